#pragma once
// Models as text: rows of "lon lat depth value" (blanks, tabs or a comma
// between values, '#' to the end of a line a comment, rows in any order)
// that together fill a regular grid: the distinct longitudes, latitudes and
// depths (km) each evenly spaced, every combination present exactly once.
// Unlike a netCDF model, a text model is held whole once read.

#include <memory>
#include <string>

#include "import/source.hpp"

namespace csect::import {

// The name a text model's one variable goes by for --var and --list.
inline constexpr const char* kTextVariable = "value";

std::unique_ptr<Source> open_text(const std::string& path, const std::string& variable);

std::string list_text(const std::string& path);

}  // namespace csect::import
