#pragma once
// Where things go in the picture. Model units: angles in degrees counter-
// clockwise from the positive x axis (the polar-angle index), radii in
// hundreds of km; the SVG's y axis points down.

#include <vector>

#include "plot/section_files.hpp"

namespace csect::plot {

struct Vec2 {
  double x = 0, y = 0;
};

// The wedge's placement: the SVG position of the Earth's centre and the
// pixels per hundred km.
struct Frame {
  double cx = 0, cy = 0, scale = 1;
};

Vec2 to_svg(const Frame& f, double angle_deg, double radius);

// The radial extent of each layer's cells: halfway to the neighbouring
// layers' radii; the outermost and innermost layers reach out by half the
// spacing to their one neighbour. A single layer spans +-0.5 (50 km).
struct Span {
  double inner = 0, outer = 0;
};
std::vector<Span> layer_spans(const std::vector<double>& radius);

// Bounding box, in model units with y up, of the annular sector between the
// angles a0 < a1 and the radii r0 < r1.
struct Box {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
Box sector_box(double a0, double a1, double r0, double r1);

// The frame that centres the box in the rectangle (x, y, width, height).
Frame fit(const Box& box, double x, double y, double width, double height);

// The track in pieces that never cross the 180th meridian: where two
// consecutive points are more than 180 degrees of longitude apart, the piece
// ends on the meridian and the next begins on it, at the latitude where the
// segment between them crosses it.
std::vector<std::vector<LonLat>> split_at_dateline(const std::vector<LonLat>& track);

// The equirectangular map: (lon, lat) to SVG, for a map of `scale` px per
// degree whose top left corner (180 W, 90 N) is at (x, y).
Vec2 map_point(double x, double y, double scale, const LonLat& p);

}  // namespace csect::plot
