#pragma once
// The shape of csect's two output files, shared by csect's writer and by
// csect-plot's reader: their names, the section line's columns, and the units
// the radius column is written in.

#include "recio/real.hpp"

namespace csect::section_file {

inline constexpr const char* kSectionName = "csect.rtv";
inline constexpr const char* kTrackName = "AA.xy";

// A right-aligned field of the section line; `first` counts from 0.
struct Field {
  int first;
  int width;
  int decimals;
  int last_column() const { return first + width; }  ///< 1-based, for messages
};

// "%4d%7.2f%9.4f": the polar-angle index, the radius, the model value.
inline constexpr Field kTheta{0, 4, 0};
inline constexpr Field kRadius{4, 7, 2};
inline constexpr Field kValue{11, 9, 4};
inline constexpr int kLineWidth = kTheta.width + kRadius.width + kValue.width;  // 20 columns
static_assert(kRadius.first == kTheta.width && kValue.first == kRadius.first + kRadius.width);

inline constexpr real kEarthRadiusKm = 6371.0f;
inline constexpr real kRadiusUnitKm = 100.0f;  ///< km per unit of the radius column

}  // namespace csect::section_file
