#pragma once
// Where things go in the wedge. Model units: angles in degrees counter-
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
// layers' radii (in whatever order the layers come), and no further than the
// shallowest and the deepest layer themselves, so that the wedge ends where
// the data do. A single layer spans a band of kSingleLayerBand below its
// depth and as much above it, but never above the surface.
struct Span {
  double inner = 0, outer = 0;
};
constexpr double kSingleLayerBand = 0.25;  ///< hundreds of km: a 50 km band
std::vector<Span> layer_spans(const std::vector<double>& radius, double surface_radius);

// Bounding box, in model units with y up, of the annular sector between the
// angles a0 < a1 and the radii r0 < r1.
struct Box {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
Box sector_box(double a0, double a1, double r0, double r1);

// A rectangle on the page, in SVG pixels.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The frame that centres the box in the rectangle (x, y, width, height).
Frame fit(const Box& box, double x, double y, double width, double height);

}  // namespace csect::plot
