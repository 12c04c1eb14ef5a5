#pragma once
// Models as text: rows of "lon lat depth value" (blanks, tabs or a comma
// between values, '#' to the end of a line a comment, rows in any order)
// that together fill a grid: the distinct longitudes and latitudes each
// evenly spaced, the depths (km) at any levels, every combination present
// exactly once.
// Unlike a netCDF model, a text model is held whole once read: its rows are
// held as they are read (a file that has more than fit is read again
// instead), then its values in their nodes.

#include <cstddef>
#include <memory>
#include <string>

#include "import/source.hpp"
#include "recio/line_reader.hpp"

namespace csect::import {

// The name a text model's one variable goes by for --var and --list.
inline constexpr const char* kTextVariable = "value";

// Rows held while a text model is read, 16 bytes each, and as much again
// for each line number that does not follow on: 128 MiB.
inline constexpr std::size_t kMaxHeldRows = std::size_t{8} << 20;

// Reads the model from `lines`, whose first bytes may have been peeked at
// but not taken; `fd` is the descriptor they read, which a later pass
// rewinds when `seekable` and the rows are more than `max_held_rows` (input
// that is not seekable is then refused). `path` names the model in messages.
std::unique_ptr<Source> open_text(LineReader& lines, int fd, bool seekable, const std::string& path,
                                  const std::string& variable, std::size_t max_held_rows = kMaxHeldRows);

std::string list_text(LineReader& lines, int fd, bool seekable, const std::string& path);

}  // namespace csect::import
