#pragma once
// Models as text: rows of "lon lat depth value" (blanks, tabs or a comma
// between values, '#' to the end of a line a comment, rows in any order)
// that together fill a regular grid: the distinct longitudes, latitudes and
// depths (km) each evenly spaced, every combination present exactly once.
// Unlike a netCDF model, a text model is held whole once read: a file is
// read twice (the axes, then the values), input that can be read only once
// (a pipe) is held as rows meanwhile.

#include <memory>
#include <string>

#include "import/source.hpp"
#include "recio/line_reader.hpp"

namespace csect::import {

// The name a text model's one variable goes by for --var and --list.
inline constexpr const char* kTextVariable = "value";

// Reads the model from `lines`, whose first bytes may have been peeked at
// but not taken; `fd` is the descriptor they read, which a second pass
// rewinds when `seekable`. `path` names the model in messages.
std::unique_ptr<Source> open_text(LineReader& lines, int fd, bool seekable, const std::string& path,
                                  const std::string& variable);

std::string list_text(LineReader& lines, int fd, bool seekable, const std::string& path);

}  // namespace csect::import
