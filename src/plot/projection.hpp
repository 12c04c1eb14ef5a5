#pragma once
// Map projections of the unit sphere for the depth-slice maps: plate carrée
// (equidistant cylindrical), Robinson (Snyder's table, linear between its
// 5-degree rows) and Mollweide (equal-area), each centred on a longitude.
// Forward gives projection units, x east and y north; inverse returns false
// off the projection's outline.

#include <optional>
#include <string_view>

#include "plot/geometry.hpp"

namespace csect::plot {

enum class ProjectionKind { plate, robinson, mollweide };

// "plate", "robinson", "mollweide"; nothing for anything else.
std::optional<ProjectionKind> parse_projection(std::string_view name);

struct Projection {
  ProjectionKind kind = ProjectionKind::robinson;
  double centre_lon = 0;  ///< degrees

  // Longitude (any turn) and latitude in degrees to x, y.
  Vec2 forward(double lon, double lat) const;
  // x, y back to longitude (within 180 of the centre) and latitude.
  bool inverse(Vec2 xy, double& lon, double& lat) const;
  // The largest |x| (at the equator, 180 degrees from the centre) and |y| (at the poles).
  double x_max() const;
  double y_max() const;
  // The longitude brought within 180 degrees of the centre.
  double wrap(double lon) const;
};

}  // namespace csect::plot
