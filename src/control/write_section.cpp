#include "control/write_section.hpp"

#include <array>
#include <optional>
#include <cstring>
#include <string_view>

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

void append_track_line(std::string& out, real lon, real lat) {
  std::array<char, 40> text{};
  std::size_t n = format_shortest(lon, text.data());
  text[n++] = ' ';
  n += format_shortest(lat, text.data() + n);
  text[n++] = '\n';
  out.append(text.data(), n);
}

std::string columns(const section_file::Field& f) {
  return std::to_string(f.first + 1) + "-" + std::to_string(f.last_column());
}

[[noreturn]] void too_wide(std::string_view what, real v, const section_file::Field& f,
                           std::string_view range) {
  fail(section_file::kSectionName, std::string(what) + " " + shortest_text(v) +
                                       ", does not fit columns " + columns(f) + " (" +
                                       std::string(range) + "); nothing was written");
}

}  // namespace

std::string format_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler,
                           const SectionSink& sink) {
  const std::int32_t ndep = model.ndep < kMaxDepths ? model.ndep : kMaxDepths;

  // The radius of a layer is the same for every entry: format it once.
  std::array<std::array<char, kRadius.width>, kMaxDepths> radius{};
  for (int k = 0; k < ndep; ++k) {
    const real depth = model.zmid[static_cast<std::size_t>(k)];
    // A true division, not a multiplication by 0.01: a depth of 100.5 km is 62.71.
    const real r = (section_file::kEarthRadiusKm - depth) / section_file::kRadiusUnitKm;
    if (!format_fixed(r, kRadius.width, kRadius.decimals, radius[static_cast<std::size_t>(k)].data())) {
      too_wide("the radius (hundreds of km) of layer " + std::to_string(k + 1) + ", depth " +
                   shortest_text(depth) + " km,",
               r, kRadius, "-999.99 to 9999.99");
    }
  }

  std::string track;
  track.reserve(static_cast<std::size_t>(walk.size()) * 24);

  // The section goes out a piece at a time from the stack, whose pages the
  // model's reading has already brought in: built whole, its 191 kB would be
  // fresh memory, faulted in and given back again, 4 % of a 50-layer run.
  constexpr std::size_t kLine = kLineWidth + 1;
  std::array<char, 780 * kLine> piece;  // 16 kB
  std::size_t filled = 0;

  Profile res{};
  std::array<char, kLine> line{};
  line[kLineWidth] = '\n';
  for (int n = 0; n < walk.size(); ++n) {
    const WalkEntry& e = walk[n];
    append_track_line(track, e.lon, e.lat);
    sampler.profile(e.lat, e.lon, res);
    format_int(e.itheta, kTheta.width, line.data());  // -1..180 within a walk: always fits
    for (int k = 0; k < ndep; ++k) {
      const auto layer = static_cast<std::size_t>(k);
      // A fixed-size copy: std::copy of a run-time range calls memmove per line.
      std::memcpy(line.data() + kRadius.first, radius[layer].data(), kRadius.width);
      if (!format_fixed(res[layer], kValue.width, kValue.decimals, line.data() + kValue.first)) {
        too_wide("the model value of layer " + std::to_string(k + 1) + " at " +
                     sampler.describe(e.lat, e.lon) + ",",
                 res[layer], kValue, "-999.9999 to 9999.9999");
      }
      if (filled == piece.size()) {
        sink(std::string_view(piece.data(), filled));
        filled = 0;
      }
      std::memcpy(piece.data() + filled, line.data(), kLine);
      filled += kLine;
    }
  }
  if (filled > 0) sink(std::string_view(piece.data(), filled));
  return track;
}

SectionText format_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler) {
  SectionText text;
  text.track = format_section(model, walk, sampler,
                              [&](std::string_view piece) { text.section.append(piece); });
  return text;
}

void write_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler,
                   const std::string& dir) {
  // A value too wide for its field is the run's error even when the files
  // could not be made or written: an output failure is held back until the
  // whole section has been formatted.
  std::optional<Failure> output_failure;
  std::optional<OutputFile> section;
  std::optional<OutputFile> track;
  try {
    section.emplace(dir, section_file::kSectionName);
    track.emplace(dir, section_file::kTrackName);
  } catch (const Failure& f) {
    output_failure = f;
  }
  const std::string track_text =
      format_section(model, walk, sampler, [&](std::string_view piece) {
        if (output_failure) return;
        try {
          section->write(piece);
        } catch (const Failure& f) {
          output_failure = f;
        }
      });
  if (output_failure) throw *output_failure;
  track->write(track_text);
  section->close();
  track->close();
  write_both(*section, *track);
}

}  // namespace csect
