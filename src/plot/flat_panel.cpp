/*
 * Draws a section as a flat rectangle, distance from A across and depth down. fit_flat_panel has
 * to run first: it settles the box, the two scales and the clipped layer spans in a FlatPanel,
 * which the draw functions only read, placing things through its at(). Each draw function appends
 * its own elements to the SVG, and later ones paint over earlier ones, so the cells belong before
 * the outline and the events. The hatched cells refer to the pattern missing-hatch, which has to
 * be defined in the same SVG.
 */
#include "plot/flat_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "plot/earth.hpp"
#include "plot/figure_style.hpp"
#include "plot/labels.hpp"
#include "plot/scale_image.hpp"
#include "plot/ticks.hpp"

namespace csect::plot {

using earth::kKmPerDeg;
using earth::kRadiusUnitKm;
using earth::kSurfaceRadius;

namespace {

// Room around the panel: depth labels and their caption on the left, the
// distance labels and A and B above, the exaggeration's note below.
constexpr double kLeftPx = 80, kRightPx = 56, kTopPx = 64, kBottomPx = 30;

// Past this many cells the panel is drawn as one image (as the wedge is).
constexpr std::size_t kMaxPanelRects = 50000;
// Image pixels per SVG pixel along each side: a 500 x 400 box becomes a 1000 x 800 image, which
// stays sharp when the figure is enlarged.
constexpr double kImagePxPerSvgPx = 2;

// Inverse of earth::radius_of: radius 57.11 gives (63.71 - 57.11) * 100 = 660 km.
double depth_of(double radius) { return (kSurfaceRadius - radius) * kRadiusUnitKm; }

// A cell's distances from A: its A side and its B side.
std::pair<double, double> cell_along(const Section& s, int n) {
  // Angles fall from A towards B, so subtracting from A's angle gives distances that grow: with A
  // at 120 degrees, cell edges at 110 and 109.5 become 10 and 10.5.
  const double t_a = point_angle(s, a_point(s));
  return {t_a - cell_edge_a_side(s, n), t_a - cell_edge_b_side(s, n)};
}

}  // namespace

FlatPanel fit_flat_panel(const Section& s, const Span& extent, const Rect& r, double exaggeration, bool close_up,
                         double& spare_px) {
  FlatPanel p;
  p.start_deg = cell_along(s, 0).first;
  p.end_deg = cell_along(s, point_count(s) - 1).second;
  // An extent reaching above the surface would give a negative depth; the panel starts at 0 km
  // instead.
  p.top_km = std::max(0.0, depth_of(extent.outer));
  p.bottom_km = depth_of(extent.inner);
  p.exaggeration = exaggeration;
  const double w_km = (p.end_deg - p.start_deg) * kKmPerDeg;
  // The floor keeps the division below finite when the extent has no height.
  const double h_km = std::max(p.bottom_km - p.top_km, 1e-9) * exaggeration;
  const double room_w = r.w - kLeftPx - kRightPx, room_h = r.h - kTopPx - kBottomPx;
  // The tighter direction sets one scale for both, so the panel keeps its proportions. For 1000 km
  // by 800 km in a room of 800 x 400 px: min(0.8, 0.5) = 0.5 px per km, a box of 500 x 400. With
  // an exaggeration of 2 the height counts as 1600 km, the scale drops to 0.25 and the box is 250
  // x 400: 0.25 px per km across, 0.5 down.
  const double px_per_km = std::min(room_w / w_km, room_h / h_km);
  p.box.w = w_km * px_per_km;
  p.box.h = h_km * px_per_km;
  p.box.x = r.x + kLeftPx + (room_w - p.box.w) / 2;
  p.box.y = r.y + kTopPx;
  // Height is left over only when the width was the limit. A close-up hands it to the caller;
  // otherwise it is split above and below the panel and reported as 0.
  spare_px = std::max(0.0, room_h - p.box.h);
  if (!close_up) p.box.y += spare_px / 2;
  if (!close_up) spare_px = 0;
  p.px_per_deg = px_per_km * kKmPerDeg;
  p.px_per_km = px_per_km * exaggeration;
  // The first group's radii serve for the whole section, so there must be at least one group.
  p.spans = layer_spans(s.groups.front().radius, kSurfaceRadius);
  // A layer wholly outside the extent ends up with outer <= inner; it keeps its place in the list,
  // so that indices still match the layers, and the drawing skips it.
  for (Span& sp : p.spans) {
    sp.outer = std::min(sp.outer, extent.outer);
    sp.inner = std::max(sp.inner, extent.inner);
  }
  return p;
}

void draw_flat_cells(SvgWriter& svg, const Section& s, const FlatPanel& p,
                     const std::vector<std::vector<double>>& values, const ColourScale& scale) {
  // `values` is indexed by column, then layer, and needs an entry for every cell. 1000 columns of
  // 60 layers make 60000 cells and go to the image; 500 columns make 30000 and stay rectangles.
  const int columns = point_count(s);
  const bool as_image = static_cast<std::size_t>(columns) * static_cast<std::size_t>(s.layers) > kMaxPanelRects;
  if (!as_image) {
    // Each coloured cell also gets a thin stroke in its own colour, which covers the hairline gaps
    // a renderer may leave between neighbours.
    svg.begin_group("id=\"cells\" shape-rendering=\"crispEdges\" stroke-width=\"0.5\"");
    std::string attrs;
    for (int n = 0; n < columns; ++n) {
      const auto [a, b] = cell_along(s, n);
      for (int k = 0; k < s.layers; ++k) {
        const Span sp = p.spans[static_cast<std::size_t>(k)];
        if (!(sp.outer > sp.inner)) continue;  // a layer repeated at one depth, or outside the depth range
        const Vec2 nw = p.at(a, depth_of(sp.outer)), se = p.at(b, depth_of(std::max(sp.inner, 0.0)));
        const double v = values[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
        if (std::isnan(v)) {
          attrs.assign("fill=\"url(#missing-hatch)\" stroke=\"none\" class=\"missing\"");
        } else {
          const std::string c = hex(scale.colour(v));
          attrs.assign("fill=\"").append(c).append("\" stroke=\"").append(c).append("\"");
        }
        svg.rect(nw.x, nw.y, se.x - nw.x, se.y - nw.y, attrs);
      }
    }
    svg.end_group();
    return;
  }
  // One image: each cell fills the pixels whose centres lie in it; missing
  // cells stay transparent over the no-data hatch.
  const int w = std::max(1, static_cast<int>(std::lround(p.box.w * kImagePxPerSvgPx)));
  const int h = std::max(1, static_cast<int>(std::lround(p.box.h * kImagePxPerSvgPx)));
  // Taken from the rounded image size rather than the constant, so that the box's far edges fall
  // exactly on the image's last column and row.
  const double sx = w / p.box.w, sy = h / p.box.h;
  // The first pixel whose centre is at or past v. A cell from 2.5 to 5.2 gets ceil(2.0) = 2 up to,
  // not including, ceil(4.7) = 5: pixels 2, 3 and 4. The next cell starts at 5, so neighbours
  // neither overlap nor leave a gap. The clamp keeps the fill inside the buffer.
  auto pixel = [](double v, int limit) { return std::clamp(static_cast<int>(std::ceil(v - 0.5)), 0, limit); };
  std::vector<std::uint8_t> index(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  for (int n = 0; n < columns; ++n) {
    const auto [a, b] = cell_along(s, n);
    // x does not depend on depth, so any depth serves here.
    const int x0 = pixel((p.at(a, 0).x - p.box.x) * sx, w), x1 = pixel((p.at(b, 0).x - p.box.x) * sx, w);
    for (int k = 0; k < s.layers; ++k) {
      const Span sp = p.spans[static_cast<std::size_t>(k)];
      const double v = values[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
      if (!(sp.outer > sp.inner) || std::isnan(v)) continue;
      const int y0 = pixel((p.at(a, depth_of(sp.outer)).y - p.box.y) * sy, h);
      const int y1 = pixel((p.at(a, depth_of(std::max(sp.inner, 0.0))).y - p.box.y) * sy, h);
      const std::uint8_t level = image_level(scale, v);
      for (int y = y0; y < y1; ++y) {
        std::fill_n(index.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                                                static_cast<std::size_t>(x0)),
                    std::max(0, x1 - x0), level);
      }
    }
  }
  svg.begin_group("id=\"cells\"");
  // Has to come before the image, whose transparent pixels let it show through.
  if (s.missing > 0) {
    svg.rect(p.box.x, p.box.y, p.box.w, p.box.h, "fill=\"url(#missing-hatch)\" stroke=\"none\" class=\"missing-under\"");
  }
  svg.image_png(p.box.x, p.box.y, p.box.w, p.box.h, indexed_png(index, w, h, image_palette(scale)), "id=\"cells-image\"");
  svg.end_group();
}

void draw_flat_outline(SvgWriter& svg, const FlatPanel& p) {
  svg.begin_group("id=\"reference-depths\"");
  for (const ReferenceDepth& rd : kReferenceDepths) {
    // Panel limits are computed back from radii and may miss a round depth by a rounding error;
    // the tolerance keeps a line that lies on the edge.
    if (!(rd.depth_km >= p.top_km - 1e-9 && rd.depth_km <= p.bottom_km + 1e-9)) continue;
    const double y = p.at(0, rd.depth_km).y;
    svg.line({p.box.x, y}, {p.box.x + p.box.w, y},
             stroke(style::kInk, 1.2) +
                 (rd.dashed ? std::string(" stroke-dasharray=\"") + style::kDashed + "\"" : std::string()));
    // The name just inside the right edge, above the line.
    svg.text({p.box.x + p.box.w - 6, y - 4}, rd.name, "end", style::kSmallSize,
             ink_text() + " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"");
  }
  svg.end_group();
  svg.rect(p.box.x, p.box.y, p.box.w, p.box.h, std::string("id=\"outline\" ") + stroke(style::kInk, 1));
  if (p.exaggeration != 1) {
    svg.text({p.box.x + p.box.w, p.box.y + p.box.h + 20}, "vertical exaggeration " + tick_text(p.exaggeration) + "\u00d7",
             "end", style::kSmallSize, ink_text() + " id=\"exaggeration\"");
  }
}

void draw_flat_depth_ticks(SvgWriter& svg, const FlatPanel& p, double step_km) {
  svg.begin_group(std::string("id=\"depth-ticks\" stroke=\"") + style::kInk + "\"");
  // Rounded to whole km, so that a limit computed as 659.9999999 counts as 660 when the ticks are
  // chosen.
  const std::vector<double> depths =
      depth_tick_values(std::round(p.top_km), std::round(p.bottom_km), p.box.h, 0, 1, step_km);
  for (const double x : {p.box.x, p.box.x + p.box.w}) {
    // The exact comparison holds because x is a copy of p.box.x on the first pass; the sign points
    // ticks and labels away from the panel.
    const double out = x == p.box.x ? -1 : 1;
    for (const double d : depths) {
      const double y = p.at(0, d).y;
      svg.line({x, y}, {x + out * style::kTickPx, y}, "stroke-width=\"1\"");
      svg.text({x + out * style::kTickLabelPx, y + 4}, tick_text(d), out < 0 ? "end" : "start", style::kLabelSize,
               "stroke=\"none\" " + ink_text());
    }
  }
  constexpr double kAxisLabelPx = 58;
  const Vec2 at = {p.box.x - kAxisLabelPx, p.box.y + p.box.h / 2};
  // Rotated about its own anchor, so the text reads upwards and stays centred on the panel's
  // height.
  svg.text(at, "depth (km)", "middle", style::kCaptionSize,
           "stroke=\"none\" " + ink_text() + " transform=\"rotate(-90 " + svg_num(at.x) + " " + svg_num(at.y) + ")\"");
  svg.end_group();
}

void draw_flat_distance_ticks(SvgWriter& svg, const Section& s, const FlatPanel& p, bool distance_km, double step) {
  const double per_deg = distance_km ? kKmPerDeg : 1;
  const double arc = section_arc_deg(s);
  const double length = arc * per_deg;
  const double top = p.box.y;
  svg.begin_group(std::string("id=\"degree-ticks\" stroke=\"") + style::kInk + "\"");
  const std::vector<double> ticks = distance_tick_values(length, arc * p.px_per_deg, distance_km, step);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    // Ticks are in the label's unit, at() takes degrees: 500 km is 500 / 111.19 = 4.5 degrees from
    // A.
    const double x = p.at(ticks[i] / per_deg, 0).x;
    svg.line({x, top}, {x, top - style::kTickPx}, "stroke-width=\"1\"");
    const std::string text =
        distance_km ? tick_text(ticks[i]) + (i == 0 ? " km" : "") : tick_text(ticks[i]) + "\u00b0";
    svg.text({x, top - 14}, text, "middle", style::kLabelSize, "stroke=\"none\" " + ink_text());
  }
  svg.end_group();
  // A and B go at their own distances, not at the box's edges, which are the outer sides of the
  // end cells. Their names sit above the tick labels.
  for (const auto& [name, along] : {std::pair{"A", 0.0}, std::pair{"B", point_along_deg(s, b_point(s))}}) {
    const double x = p.at(along, 0).x;
    marker(svg, {x, top}, name, {x, top - 34}, "middle");
  }
}

void draw_flat_events(SvgWriter& svg, const FlatPanel& p, const std::vector<PlacedEvent>& events) {
  if (events.empty()) return;
  svg.begin_group("id=\"events-wedge\"");
  for (const PlacedEvent& e : events) {
    // Written as a negated range test, so an event whose depth is NaN is skipped too.
    if (!(e.event.depth_km >= p.top_km && e.event.depth_km <= p.bottom_km)) continue;  // outside the depths drawn
    svg.circle(p.at(e.along_deg, e.event.depth_km), event_radius(e.event),
               paint("none", style::kEventRim, style::kEventRimWidth));
  }
  svg.end_group();
}

}  // namespace csect::plot
