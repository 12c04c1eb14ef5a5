#pragma once
// The colour data compiled into the library: the text of each file of
// data/colour (the Scientific Colour Maps as CPT files, the colour names),
// embedded at build time by data/colour/embed.cmake.

#include <cstddef>
#include <string_view>

namespace csect::plot {

struct EmbeddedText {
  std::string_view name;  ///< the file's name in data/colour, e.g. "roma.cpt"
  std::string_view text;
};

// Every file, in a fixed order; empty when `name` is not one of them.
std::string_view embedded_colour_data(std::string_view name);

}  // namespace csect::plot
