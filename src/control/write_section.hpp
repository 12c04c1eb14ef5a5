#pragma once

#include <cstdint>
#include <string>

#include "model/model.hpp"
#include "path/gcp.hpp"

namespace csect {

constexpr const char* kSectionFile = "csect.rtv";
constexpr const char* kTrackFile = "AA.xy";

// The two output files' contents, built in memory before any file is touched.
struct SectionText {
  std::string section;  ///< csect.rtv: "%4d%7.2f%9.4f" lines, ndep per walked entry
  std::string track;    ///< AA.xy: "lon lat" per walked entry
};

// Walks entries 360 - i_over .. 360, then 1 .. trunc(rcal) + i_over; for each
// writes its track line, lowers itheta by one and writes the profile of the
// nearest node, layer by layer. A radius or model value too wide for its
// field is a Failure, not a corrupt column.
SectionText format_section(const Model& model, const PathArray& gclat, const PathArray& gclon,
                           real rcal, std::int32_t i_over, std::int32_t& itheta);

// Formats the section and replaces csect.rtv and AA.xy in the working
// directory with it; both files are renamed into place only once both are
// written, so a failed run leaves the files of an earlier run as they were.
void write_section(const Model& model, const PathArray& gclat, const PathArray& gclon,
                   real rcal, std::int32_t i_over, std::int32_t& itheta);

}  // namespace csect
