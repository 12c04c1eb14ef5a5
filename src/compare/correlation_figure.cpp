/*
 * Draws one SVG page from a list of depths and correlations: the depth range is fixed first, two
 * mappings turn r and depth into page positions, and grid, frame, labels and curve all go through
 * those mappings. Later items paint over earlier ones, so the order of the drawing calls matters.
 * Rows must come in increasing depth, since the range is read from the first and last only.
 */
#include "compare/correlation_figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/svg_writer.hpp"

namespace csect::compare {

namespace {

using plot::PathData;
using plot::SvgWriter;
using plot::Vec2;

constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr double kPageW = 640, kPageH = 800;
constexpr double kLeft = 90, kRight = 30, kTop = 70, kBottom = 70;
constexpr double kTitleSize = 17, kLabelSize = 14, kTickSize = 12;
constexpr double kDiscontinuitiesKm[] = {410, 660};

std::string tick_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A round depth step giving about six ticks over `span` km.
double depth_tick_step(double span) {
  // For a span of 2890 km raw is about 482 and p is 100, so the first multiple that reaches it is
  // 5, a step of 500 km. The span must be positive for the logarithm.
  const double raw = span / 6;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

}  // namespace

std::string correlation_svg(const std::vector<DepthCorrelation>& rows, const std::string& title) {
  SvgWriter svg(kPageW, kPageH, kFont);
  const double x0 = kLeft, x1 = kPageW - kRight, y0 = kTop, y1 = kPageH - kBottom;
  double top = 0, bottom = 0;
  if (!rows.empty()) {
    top = rows.front().depth_km;
    bottom = rows.back().depth_km;
  }
  // The axis starts at the surface even when the first row is deeper.
  top = std::min(top, 0.0);
  // No rows, or a single one at depth 0, would leave a zero span and a division by zero in y_of.
  if (!(bottom > top)) bottom = top + 1;
  // r = -1, 0 and 1 land at x = 90, 350 and 610.
  const auto x_of = [&](double r) { return x0 + (r + 1) / 2 * (x1 - x0); };
  const auto y_of = [&](double d) { return y0 + (d - top) / (bottom - top) * (y1 - y0); };

  svg.rect(0, 0, kPageW, kPageH, "fill=\"white\"");
  svg.text({kPageW / 2, 36}, title, "middle", kTitleSize, "font-weight=\"bold\"");

  // Grid: r every 0.5, depth at round steps; r = 0 darker.
  for (int i = -4; i <= 4; ++i) {
    // Lines fall every 0.25, but only even i gets a label.
    const double r = i * 0.25;
    const double x = x_of(r);
    svg.line({x, y0}, {x, y1}, i == 0 ? "stroke=\"#777\" stroke-width=\"1.2\"" : "stroke=\"#ddd\" stroke-width=\"1\"");
    if (i % 2 == 0) svg.text({x, y1 + 20}, tick_text(r), "middle", kTickSize);
  }
  const double step = depth_tick_step(bottom - top);
  const double first_tick = std::ceil(top / step);
  for (int i = 0;; ++i) {
    const double d = (first_tick + i) * step;
    // The tolerance keeps a tick that rounding puts just past the bottom.
    if (d > bottom + 1e-9) break;
    const double y = y_of(d);
    svg.line({x0, y}, {x1, y}, "stroke=\"#ddd\" stroke-width=\"1\"");
    svg.text({x0 - 8, y + 4}, tick_text(d), "end", kTickSize);
  }
  for (const double d : kDiscontinuitiesKm) {
    if (d < top || d > bottom) continue;
    const double y = y_of(d);
    svg.line({x0, y}, {x1, y}, "stroke=\"#555\" stroke-width=\"1\" stroke-dasharray=\"6 4\"");
    svg.text({x1 - 4, y - 5}, tick_text(d) + " km", "end", kTickSize, "fill=\"#555\"");
  }
  svg.rect(x0, y0, x1 - x0, y1 - y0, "fill=\"none\" stroke=\"black\" stroke-width=\"1.2\"");
  svg.text({(x0 + x1) / 2, y1 + 45}, "correlation r (area-weighted)", "middle", kLabelSize);
  svg.raw("<text x=\"22\" y=\"" + plot::svg_num((y0 + y1) / 2) + "\" transform=\"rotate(-90 22 " +
          plot::svg_num((y0 + y1) / 2) + ")\" text-anchor=\"middle\" font-size=\"14\">depth (km)</text>\n");

  // The curve, broken where r is undefined, and a dot per depth.
  PathData d;
  bool pen = false;
  for (const DepthCorrelation& row : rows) {
    // An undefined r lifts the pen, so the next defined row starts a new stretch instead of
    // bridging the gap.
    if (std::isnan(row.r)) {
      pen = false;
      continue;
    }
    const Vec2 p{x_of(row.r), y_of(row.depth_km)};
    if (pen) {
      d.line(p);
    } else {
      d.move(p);
    }
    pen = true;
  }
  if (!d.str().empty()) svg.path(d, "fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"2\"");
  // A row with undefined neighbours on both sides has no line segment and shows only through its
  // dot.
  for (const DepthCorrelation& row : rows) {
    if (std::isnan(row.r)) continue;
    svg.circle({x_of(row.r), y_of(row.depth_km)}, 3, "fill=\"#1f4e9c\"");
  }
  return svg.finish();
}

}  // namespace csect::compare
