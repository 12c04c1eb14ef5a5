#pragma once
// The Earth as the figures measure it: the 6371 km sphere, radii in the
// section file's hundreds of km, degrees along a great circle.

#include "control/section_file.hpp"

namespace csect::plot::earth {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiusKm = static_cast<double>(csect::section_file::kEarthRadiusKm);
inline constexpr double kRadiusUnitKm = static_cast<double>(csect::section_file::kRadiusUnitKm);
inline constexpr double kKmPerDeg = kRadiusKm * kPi / 180;  ///< along a great circle
inline constexpr double kSurfaceRadius = kRadiusKm / kRadiusUnitKm;  ///< in the radius column's unit

inline double rad(double deg) { return deg * kPi / 180.0; }
// The radius, in hundreds of km, of a depth in km.
inline double radius_of(double depth_km) { return (kRadiusKm - depth_km) / kRadiusUnitKm; }

}  // namespace csect::plot::earth
