/*
 * Does the arithmetic that places the wedge on a page: it derives cell edges from layer radii,
 * bounds an annular sector, fits that box into a rectangle and maps model points to SVG points.
 * The functions keep no state; the Frame that fit returns is what to_svg needs to place a point.
 */
#include "plot/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace csect::plot {

namespace {
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }
}  // namespace

Vec2 to_svg(const Frame& f, double angle_deg, double radius) {
  // The y term is subtracted because SVG's y points down: an angle of 90 lands straight above the
  // centre.
  return {f.cx + f.scale * radius * std::cos(rad(angle_deg)), f.cy - f.scale * radius * std::sin(rad(angle_deg))};
}

std::vector<Span> layer_spans(const std::vector<double>& r, double surface_radius) {
  const std::size_t n = r.size();
  std::vector<Span> spans(n);
  if (n == 1) {
    // The inner max keeps the outer edge from falling below a layer that itself lies above the
    // surface.
    spans[0] = {r[0] - kSingleLayerBand, std::min(r[0] + kSingleLayerBand, std::max(r[0], surface_radius))};
    return spans;
  }
  // Outermost first; equal radii share their edges.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return r[a] > r[b]; });
  // Radii 63, 61, 57 give the spans 62..63, 59..62 and 57..59, stored under each layer's original
  // index.
  for (std::size_t i = 0; i < n; ++i) {
    const double here = r[order[i]];
    const double outer = i == 0 ? here : (r[order[i - 1]] + here) / 2;
    const double inner = i + 1 == n ? here : (here + r[order[i + 1]]) / 2;
    spans[order[i]] = {inner, outer};
  }
  return spans;
}

Box sector_box(double a0, double a1, double r0, double r1) {
  // Inverted limits, so that the first point taken sets all four.
  Box b{1e300, -1e300, 1e300, -1e300};
  auto take = [&](double a, double r) {
    const double x = r * std::cos(rad(a)), y = r * std::sin(rad(a));
    b.xmin = std::min(b.xmin, x);
    b.xmax = std::max(b.xmax, x);
    b.ymin = std::min(b.ymin, y);
    b.ymax = std::max(b.ymax, y);
  };
  for (double a : {a0, a1}) {
    take(a, r0);
    take(a, r1);
  }
  // The outer arc bulges out wherever it passes an axis.
  for (double axis = std::ceil(a0 / 90.0) * 90.0; axis <= a1; axis += 90.0) {
    take(axis, r1);
    take(axis, r0);
  }
  return b;
}

Frame fit(const Box& box, double x, double y, double width, double height) {
  const double bw = std::max(box.xmax - box.xmin, 1e-9);
  const double bh = std::max(box.ymax - box.ymin, 1e-9);
  Frame f;
  f.scale = std::min(width / bw, height / bh);
  f.cx = x + width / 2 - f.scale * (box.xmin + box.xmax) / 2;
  // The sign differs from cx because y is flipped. A box of x -10..10, y 0..10 in a 400 x 100
  // rectangle at the origin gets scale 10, cx 200, cy 100.
  f.cy = y + height / 2 + f.scale * (box.ymin + box.ymax) / 2;
  return f;
}

}  // namespace csect::plot
