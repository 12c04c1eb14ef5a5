#pragma once

#include <string>

#include "model/model.hpp"
#include "model/sampler.hpp"
#include "path/walk.hpp"

namespace csect {

// The two output files' contents, built in memory before any file is touched.
struct SectionText {
  std::string section;  ///< csect.rtv: one 20-column line per walked entry and layer
  std::string track;    ///< AA.xy: "lon lat" per walked entry
};

// For each walked entry, in walk order: its track line, then the profile that
// `sampler` gives under it, layer by layer, each line carrying the entry's
// polar-angle index. A radius or model value too wide for its field is a
// Failure, not a corrupt column.
SectionText format_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler);

// Formats the section and replaces csect.rtv and AA.xy in `dir` ("." for the
// working directory) with it: both or neither (see write_both).
void write_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler,
                   const std::string& dir);

}  // namespace csect
