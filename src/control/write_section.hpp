#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "model/sampler.hpp"
#include "path/walk.hpp"

namespace csect {

// Takes csect.rtv's text a piece at a time, in order.
using SectionSink = std::function<void(std::string_view piece)>;

// For each walked entry, in walk order: its track line, then the profile that
// `sampler` gives under it, layer by layer, each line carrying the entry's
// polar-angle index. The section's lines go to `sink`, the track comes back
// whole. A radius or model value too wide for its field is a Failure, not a
// corrupt column.
std::string format_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler,
                           const SectionSink& sink);

// Both files' text whole.
struct SectionText {
  std::string section;  ///< csect.rtv: one 20-column line per walked entry and layer
  std::string track;    ///< AA.xy: "lon lat" per walked entry
};
SectionText format_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler);

// Formats the section and replaces csect.rtv and AA.xy in `dir` ("." for the
// working directory) with it: both or neither (see write_both). The section
// is written to its temporary file as it is formatted; a failure on the way
// leaves the earlier files as they were.
void write_section(const ModelLayers& model, const Walk& walk, const Sampler& sampler,
                   const std::string& dir);

}  // namespace csect
