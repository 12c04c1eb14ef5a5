#pragma once
// The source's axes put in order: latitudes ascending, longitudes ascending
// from a start in [0, 360) (a regional model across 0 E runs on past 360),
// depths ascending. Each position keeps its index in the file's order, so
// that a level is never rearranged.

#include <cstddef>
#include <string>
#include <vector>

#include "import/source.hpp"

namespace csect::import {

// Coordinates closer than this (degrees or km) are the same: axes stored in
// single precision put 5-degree nodes a few 1e-6 off their exact values.
constexpr double kCoordinateTolerance = 1e-6;

struct SortedAxis {
  std::vector<double> position;     ///< ascending, degrees or km
  std::vector<std::size_t> index;   ///< of the same coordinate in the file's axis
};

struct LonAxis : SortedAxis {
  // True when the longitudes go all the way round (no gap wider than 1.5
  // times the narrowest), so that the gap across the seam is bridged too.
  bool periodic = false;
};

SortedAxis sort_latitudes(const Source& source);
LonAxis sort_longitudes(const Source& source);
SortedAxis sort_depths(const Source& source);

// Shortest text of a coordinate or value, for messages ("89.5", "-180").
std::string number_text(double value);

}  // namespace csect::import
