#include "control/write_section.hpp"

#include <array>
#include <string_view>

#include "model/vs_kirn.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/output_file.hpp"

namespace csect {

namespace {

// Section line layout: itheta, radius in hundreds of km, model value.
constexpr int kThetaWidth = 4;
constexpr int kRadiusWidth = 7;
constexpr int kRadiusDecimals = 2;
constexpr int kValueWidth = 9;
constexpr int kValueDecimals = 4;
constexpr int kLineWidth = kThetaWidth + kRadiusWidth + kValueWidth;  // 20 columns

constexpr real kEarthRadius = 6371.0f;  // km
constexpr real kRadiusUnit = 100.0f;    // km per unit of the radius column

void append_track_line(std::string& out, real lon, real lat) {
  std::array<char, 40> text{};
  std::size_t n = format_shortest(lon, text.data());
  text[n++] = ' ';
  n += format_shortest(lat, text.data() + n);
  text[n++] = '\n';
  out.append(text.data(), n);
}

[[noreturn]] void too_wide(std::string_view what, real v, std::string_view columns,
                           std::string_view range) {
  fail(kSectionFile, std::string(what) + " " + shortest_text(v) + ", does not fit columns " +
                         std::string(columns) + " (" + std::string(range) +
                         "); nothing was written");
}

}  // namespace

SectionText format_section(const Model& model, const PathArray& gclat, const PathArray& gclon,
                           real rcal, std::int32_t i_over, std::int32_t& itheta) {
  const std::int32_t ndep = model.ndep < kMaxDepths ? model.ndep : kMaxDepths;
  const int last = static_cast<int>(rcal) + i_over;  // bound of the second stretch

  // The radius of a layer is the same for every entry: format it once.
  std::array<std::array<char, kRadiusWidth>, kMaxDepths> radius{};
  for (int k = 0; k < ndep; ++k) {
    const real depth = model.zmid[static_cast<std::size_t>(k)];
    const real r = (kEarthRadius - depth) / kRadiusUnit;  // a true division, as written
    if (!format_fixed(r, kRadiusWidth, kRadiusDecimals, radius[static_cast<std::size_t>(k)].data())) {
      too_wide("the radius (hundreds of km) of layer " + std::to_string(k + 1) + ", depth " +
                   shortest_text(depth) + " km,",
               r, "5-11", "-999.99 to 9999.99");
    }
  }

  SectionText text;
  const auto entries = static_cast<std::size_t>(last + i_over + 1);
  text.track.reserve(entries * 24);
  text.section.reserve(entries * static_cast<std::size_t>(ndep > 0 ? ndep : 0) * (kLineWidth + 1));

  Profile res{};
  auto visit = [&](int j) {
    const auto at = static_cast<std::size_t>(j - 1);
    const real gl = gclon[at];
    append_track_line(text.track, gl, gclat[at]);
    itheta = itheta - 1;
    vs_kirn(model.vs, gclat[at], gclon[at], res, ndep);
    std::array<char, kLineWidth + 1> line{};
    line[kLineWidth] = '\n';
    format_int(itheta, kThetaWidth, line.data());  // -1..180 within a walk: always fits
    for (int k = 0; k < ndep; ++k) {
      const auto layer = static_cast<std::size_t>(k);
      std::copy(radius[layer].begin(), radius[layer].end(), line.begin() + kThetaWidth);
      if (!format_fixed(res[layer], kValueWidth, kValueDecimals,
                        line.data() + kThetaWidth + kRadiusWidth)) {
        const Node node = nearest_node(gclat[at], gclon[at]);
        const int lat = 90 - kNodeSpacing * (node.jloc - 1);
        too_wide("the model value of layer " + std::to_string(k + 1) + " at the node " +
                     std::to_string(lat < 0 ? -lat : lat) + (lat < 0 ? " S " : " N ") +
                     std::to_string(kNodeSpacing * (node.iloc - 1)) + " E,",
                 res[layer], "12-20", "-999.9999 to 9999.9999");
      }
      text.section.append(line.data(), line.size());
    }
  };
  for (int j = kPathEntries - i_over; j <= kPathEntries; ++j) visit(j);
  for (int j = 1; j <= last; ++j) visit(j);
  return text;
}

void write_section(const Model& model, const PathArray& gclat, const PathArray& gclon,
                   real rcal, std::int32_t i_over, std::int32_t& itheta) {
  const SectionText text = format_section(model, gclat, gclon, rcal, i_over, itheta);
  OutputFile section(kSectionFile);
  OutputFile track(kTrackFile);
  section.write(text.section);
  track.write(text.track);
  section.close();
  track.close();
  // Both or neither: the checks come before the first rename.
  section.check_replaceable();
  track.check_replaceable();
  section.commit();
  track.commit();
}

}  // namespace csect
