/*
 * Turns a grid of sampled values into the text of csect.rtv and AA.xy and puts both files in
 * place. The radius column is formatted once per depth, then the walk is followed entry by entry,
 * adding one track line and one section line per depth. Both texts are built whole in memory
 * before an output file is opened, so a bad depth, a missing sample or a value too wide fails
 * first. The helpers above the entry point only word those failures.
 */
#include "control/write_grid_section.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/section_file.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/output_file.hpp"

namespace csect {

namespace {

using section_file::kRadius;
using section_file::kTheta;
using section_file::kValue;
using section_file::kLineWidth;

// Zero takes the positive letter, and fabs drops the sign, so -12.5 with N and S reads "12.5 S".
std::string degrees(real v, char positive, char negative) {
  return shortest_text(std::fabs(v)) + " " + (v < 0 ? negative : positive);
}

// The shortest text that reads back as `v`.
std::string exact_text(double v) {
  // The shortest form of a double is at most 24 characters, so to_chars cannot run out of room; it
  // writes no terminator, hence the length taken from the end pointer.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), v).ptr;
  return std::string(text.data(), end);
}

std::string km_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Columns count from 1 in messages: kValue starts at 11 with width 9, giving "12-20".
std::string columns(const section_file::Field& f) {
  return std::to_string(f.first + 1) + "-" + std::to_string(f.last_column());
}

// When the missing samples all lie at a few of the depths (a level the model
// leaves empty), how to cut the section without them.
std::string depths_hint(const std::vector<double>& depth_km, std::size_t np, const std::vector<float>& values) {
  constexpr std::size_t kFew = 3;
  std::vector<double> missing;
  std::string kept;
  for (std::size_t d = 0; d < depth_km.size(); ++d) {
    bool any = false;
    // Stops at the first NaN: one missing sample is enough to drop the whole depth from the
    // suggested list.
    for (std::size_t p = 0; p < np && !any; ++p) any = std::isnan(values[d * np + p]);
    if (any) {
      missing.push_back(depth_km[d]);
    } else {
      if (!kept.empty()) kept += ',';
      kept += km_text(depth_km[d]);
    }
  }
  // No hint when more than three depths have gaps, or when leaving them out would leave no depth
  // at all.
  if (missing.size() > kFew || kept.empty()) return {};
  std::string list;
  for (const double d : missing) {
    if (!list.empty()) list += ", ";
    list += km_text(d);
  }
  return "; every missing sample lies at " + std::string(missing.size() == 1 ? "the depth " : "the depths ") + list +
         " km: --depths " + kept + " leaves them out";
}

}  // namespace

void write_grid_section(const std::vector<double>& depth_km, const Walk& walk,
                        const std::vector<float>& values, const WhyMissing& why, const std::string& dir) {
  const std::size_t np = static_cast<std::size_t>(walk.size());
  std::vector<std::array<char, kRadius.width>> radius(depth_km.size());
  for (std::size_t d = 0; d < depth_km.size(); ++d) {
    // Narrowed to single precision first, so the radius and the distinctness check below use the
    // same number; a depth of 100 km gives 62.71.
    const real depth = static_cast<real>(depth_km[d]);
    // A true division, as for a text model's layers.
    const real r = (section_file::kEarthRadiusKm - depth) / section_file::kRadiusUnitKm;
    if (!format_fixed(r, kRadius.width, kRadius.decimals, radius[d].data())) {
      fail(section_file::kSectionName, "the radius (hundreds of km) of the depth " + km_text(depth_km[d]) + " km, " +
                                           shortest_text(r) + ", does not fit columns " + columns(kRadius) +
                                           " (-999.99 to 9999.99); nothing was written");
    }
    // Depths that single precision cannot tell apart would be two layers at
    // one radius.
    if (d > 0 && !(depth > static_cast<real>(depth_km[d - 1]))) {
      fail(section_file::kSectionName, "the depths " + exact_text(depth_km[d - 1]) + " and " + exact_text(depth_km[d]) +
                                           " km are the same depth once written (" + shortest_text(depth) +
                                           "); csect needs distinct depths (--netcdf keeps them apart); nothing "
                                           "was written");
    }
  }

  std::string section;
  std::string track;
  // Exact size, 21 bytes a line with its newline, so the appends below never reallocate.
  section.reserve(np * depth_km.size() * (kLineWidth + 1));
  std::array<char, kLineWidth + 1> line{};
  line[kLineWidth] = '\n';
  for (int n = 0; n < walk.size(); ++n) {
    const WalkEntry& e = walk[n];
    std::array<char, 40> text{};
    std::size_t len = format_shortest(e.lon, text.data());
    text[len++] = ' ';
    len += format_shortest(e.lat, text.data() + len);
    text[len++] = '\n';
    track.append(text.data(), len);
    // Written once per entry; the depth loop overwrites only the radius and value columns, so the
    // index and the newline stay in place.
    format_int(e.itheta, kTheta.width, line.data());
    const std::string point = "the point " + degrees(e.lat, 'N', 'S') + " " + degrees(e.lon, 'E', 'W');
    for (std::size_t d = 0; d < depth_km.size(); ++d) {
      // Samples are stored depth by depth: with 3 walked entries, entry 1 at depth index 2 is
      // values[7].
      const float v = values[d * np + static_cast<std::size_t>(n)];
      // Tested before formatting, so that a gap is reported with its reason; why is called only
      // here.
      if (std::isnan(v)) {
        fail(section_file::kSectionName,
             "the sample at " + point + ", depth " + km_text(depth_km[d]) + " km, is missing: " + why(n, d) +
                 "; csect.rtv cannot mark a missing sample: write the section with --netcdf FILE "
                 "(which marks it), or fill it with --fill" + depths_hint(depth_km, np, values) +
                 "; nothing was written");
      }
      std::memcpy(line.data() + kRadius.first, radius[d].data(), kRadius.width);
      if (!format_fixed(v, kValue.width, kValue.decimals, line.data() + kValue.first)) {
        fail(section_file::kSectionName, "the model value at " + point + ", depth " + km_text(depth_km[d]) +
                                             " km, " + shortest_text(v) + ", does not fit columns " + columns(kValue) +
                                             " (-999.9999 to 9999.9999): --scale FACTOR rescales the values "
                                             "(0.001 for kg/m^3 to g/cm^3); nothing was written");
      }
      section.append(line.data(), line.size());
    }
  }

  // The variable does not hide the namespace of the same name, since lookup before :: ignores
  // variables.
  OutputFile section_file(dir, section_file::kSectionName);
  OutputFile track_file(dir, section_file::kTrackName);
  section_file.write(section);
  track_file.write(track);
  // Both files are closed before write_both puts them in place as a pair.
  section_file.close();
  track_file.close();
  write_both(section_file, track_file);
}

}  // namespace csect
