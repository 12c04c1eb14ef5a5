#include "plot/wedge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "plot/earth.hpp"
#include "plot/figure_style.hpp"
#include "plot/labels.hpp"
#include "plot/scale_image.hpp"
#include "plot/text_width.hpp"
#include "plot/ticks.hpp"

namespace csect::plot {

using earth::kKmPerDeg;
using earth::kPi;
using earth::kRadiusKm;
using earth::kRadiusUnitKm;
using earth::kSurfaceRadius;
using earth::rad;
using earth::radius_of;

Span section_extent(const Section& s, bool depth_range, double min_km, double max_km) {
  const std::vector<Span> spans = layer_spans(s.groups.front().radius, kSurfaceRadius);
  Span all = spans.front();
  for (const Span& sp : spans) {
    all.inner = std::min(all.inner, sp.inner);
    all.outer = std::max(all.outer, sp.outer);
  }
  all.inner = std::max(all.inner, 0.0);  // nothing is drawn past the centre
  all.outer = std::min(all.outer, kSurfaceRadius);
  if (depth_range) {
    all.inner = std::max(all.inner, radius_of(max_km));
    all.outer = std::min(all.outer, radius_of(min_km));
  }
  return all;
}

// Room around the wedge for the ticks and their labels.
constexpr double kWedgeMargin = 64;

Frame fit_wedge(const Section& s, const Span& extent, const Rect& w, bool close_up, double& spare_px) {
  const double a1 = cell_edge_a_side(s, 0);
  const double a0 = cell_edge_b_side(s, point_count(s) - 1);
  const Box box = sector_box(a0, a1, extent.inner, extent.outer);
  const double height = w.h - kWedgeMargin;
  Frame f = fit(box, w.x + kWedgeMargin, w.y + kWedgeMargin / 2, w.w - 2 * kWedgeMargin, height);
  spare_px = 0;
  if (close_up) {
    // A wide, shallow wedge (the upper mantle under a long arc) sits at the
    // top of its rectangle.
    spare_px = std::max(0.0, height - f.scale * (box.ymax - box.ymin));
    f.cy -= spare_px / 2;
  }
  return f;
}

Wedge make_wedge(const Section& s, const Span& extent, const Frame& frame) {
  Wedge w;
  w.frame = frame;
  w.extent = extent;
  w.spans = layer_spans(s.groups.front().radius, kSurfaceRadius);
  for (Span& sp : w.spans) {
    sp.outer = std::min(sp.outer, extent.outer);
    sp.inner = std::max(sp.inner, extent.inner);
  }
  w.a_left = cell_edge_a_side(s, 0);
  w.a_right = cell_edge_b_side(s, point_count(s) - 1);
  return w;
}

namespace {


// Past this many cells the wedge is drawn as one image: librsvg took 2.4 GB
// and 3 minutes over the million cells of a large netCDF section's SVG.
constexpr std::size_t kMaxWedgePaths = 50000;
constexpr double kWedgeImagePxPerSvgPx = 2;  // the image's pixels per SVG pixel

// The wedge as an image: each pixel the colour of the cell its centre lies
// in, by its polar angle (the column) and radius (the layer); missing cells
// transparent over the no-data hatch.
void draw_cells_as_image(SvgWriter& svg, const Section& s, const Wedge& p,
                         const std::vector<std::vector<double>>& values, const ColourScale& sc) {
  const Frame& f = p.frame;
  const Box box = sector_box(p.a_right, p.a_left, p.extent.inner, p.extent.outer);
  const double x0 = f.cx + f.scale * box.xmin, y0 = f.cy - f.scale * box.ymax;
  const double wsvg = f.scale * (box.xmax - box.xmin), hsvg = f.scale * (box.ymax - box.ymin);
  const int w = std::max(1, static_cast<int>(std::lround(wsvg * kWedgeImagePxPerSvgPx)));
  const int h = std::max(1, static_cast<int>(std::lround(hsvg * kWedgeImagePxPerSvgPx)));
  struct Band {
    double inner, outer;
    std::size_t k;
  };
  std::vector<Band> bands;
  for (std::size_t k = 0; k < p.spans.size(); ++k) {
    if (p.spans[k].outer > p.spans[k].inner) bands.push_back({std::max(p.spans[k].inner, 0.0), p.spans[k].outer, k});
  }
  std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.outer > b.outer; });
  const int columns = point_count(s);
  std::vector<double> a_side(static_cast<std::size_t>(columns)), b_side(static_cast<std::size_t>(columns));
  for (int n = 0; n < columns; ++n) {
    a_side[static_cast<std::size_t>(n)] = cell_edge_a_side(s, n);
    b_side[static_cast<std::size_t>(n)] = cell_edge_b_side(s, n);
  }
  std::vector<std::uint8_t> index(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  for (int j = 0; j < h; ++j) {
    const double my = (f.cy - (y0 + (j + 0.5) * hsvg / h)) / f.scale;
    for (int i = 0; i < w; ++i) {
      const double mx = (x0 + (i + 0.5) * wsvg / w - f.cx) / f.scale;
      const double r = std::hypot(mx, my);
      if (!(r <= p.extent.outer && r >= p.extent.inner)) continue;
      double t = std::atan2(my, mx) * 180 / kPi;
      while (t < p.a_right) t += 360;
      while (t >= p.a_right + 360) t -= 360;
      if (t > p.a_left) continue;
      // The column: the first whose B-side edge lies at or below t (the edges fall from A to B).
      const auto col = std::partition_point(b_side.begin(), b_side.end(), [&](double e) { return e > t; });
      if (col == b_side.end()) continue;
      const auto n = static_cast<std::size_t>(col - b_side.begin());
      if (t > a_side[n]) continue;
      const auto band = std::partition_point(bands.begin(), bands.end(), [&](const Band& b) { return b.inner >= r; });
      if (band == bands.end() || r > band->outer) continue;
      const double v = values[n][band->k];
      if (std::isnan(v)) continue;
      index[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] = image_level(sc, v);
    }
  }
  svg.begin_group("id=\"cells\"");
  if (s.missing > 0) {
    // Under the image, no data: what its transparent pixels show.
    PathData d;
    const bool large = p.a_left - p.a_right > 180;
    d.move(to_svg(f, p.a_left, p.extent.outer))
        .arc(f.scale * p.extent.outer, large, true, to_svg(f, p.a_right, p.extent.outer))
        .line(to_svg(f, p.a_right, p.extent.inner))
        .arc(f.scale * p.extent.inner, large, false, to_svg(f, p.a_left, p.extent.inner))
        .close();
    svg.path(d, "fill=\"url(#missing-hatch)\" stroke=\"none\" class=\"missing-under\"");
  }
  svg.image_png(x0, y0, wsvg, hsvg, indexed_png(index, w, h, image_palette(sc)), "id=\"cells-image\"");
  svg.end_group();
}

}  // namespace

void draw_wedge_cells(SvgWriter& svg, const Section& s, const Wedge& p,
                      const std::vector<std::vector<double>>& values, const ColourScale& scale) {
  if (static_cast<std::size_t>(point_count(s)) * static_cast<std::size_t>(s.layers) > kMaxWedgePaths) {
    draw_cells_as_image(svg, s, p, values, scale);
    return;
  }
  // Without anti-aliasing: neighbours share their edges exactly, so no seam
  // shows, and librsvg renders the 9,100 cells of a 50-layer section in
  // about two thirds of the time.
  svg.begin_group("id=\"cells\" shape-rendering=\"crispEdges\" stroke-width=\"0.5\"");
  PathData d;
  std::string attrs;
  for (int n = 0; n < point_count(s); ++n) {
    // The cells' two edges, as unit vectors in SVG axes (y down), taken once
    // per column: a 50-layer picture has 9,100 cells.
    const double ta = cell_edge_a_side(s, n), tb = cell_edge_b_side(s, n);
    const double c0 = std::cos(rad(ta)), s0 = -std::sin(rad(ta));
    const double c1 = std::cos(rad(tb)), s1 = -std::sin(rad(tb));
    const Frame& f = p.frame;
    auto at = [&](double c, double sn, double r) { return Vec2{f.cx + f.scale * r * c, f.cy + f.scale * r * sn}; };
    for (int k = 0; k < s.layers; ++k) {
      const Span sp = p.spans[static_cast<std::size_t>(k)];
      if (!(sp.outer > sp.inner)) continue;  // a layer repeated at one depth, or outside the depth range
      const double inner = std::max(sp.inner, 0.0);
      const double v = values[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
      // A missing sample: grey hatching, not a colour of the scale (white
      // would read as no deviation), counted in the legend.
      const bool missing = std::isnan(v);
      const std::string c = missing ? std::string() : hex(scale.colour(v));
      // A cell spans one degree: its arcs are drawn as chords, which lie
      // within r (1 - cos 0.5 degree), 0.02 px of a 500 px radius, of them.
      d.clear();
      d.move(at(c0, s0, sp.outer)).line(at(c1, s1, sp.outer)).line(at(c1, s1, inner)).line(at(c0, s0, inner)).close();
      // The stroke in the fill's colour closes the hairline seams that
      // anti-aliasing renderers (PDF viewers) leave between adjacent cells.
      if (missing) {
        attrs.assign("fill=\"url(#missing-hatch)\" stroke=\"none\" class=\"missing\"");
      } else {
        attrs.assign("fill=\"").append(c).append("\" stroke=\"").append(c).append("\"");
      }
      svg.path(d, attrs);
    }
  }
  svg.end_group();
}

namespace {
// An arc at radius r across the whole wedge, from A's edge to B's.
PathData wedge_arc(const Wedge& p, double r) {
  PathData d;
  d.move(to_svg(p.frame, p.a_left, r))
      .arc(p.frame.scale * r, p.a_left - p.a_right > 180, true, to_svg(p.frame, p.a_right, r));
  return d;
}

}  // namespace

void draw_wedge_outline(SvgWriter& svg, const Wedge& p) {
  const double top = p.extent.outer, bottom = p.extent.inner;
  svg.begin_group("id=\"reference-depths\"");
  for (const ReferenceDepth& rd : kReferenceDepths) {
    const double r = radius_of(rd.depth_km);
    if (!(r >= bottom - 1e-9 && r <= top + 1e-9)) continue;
    svg.path(wedge_arc(p, r), stroke(style::kInk, 1.2) + (rd.dashed ? std::string(" stroke-dasharray=\"") +
                                                                          style::kDashed + "\""
                                                                    : std::string()));
    // The name just inside B's edge, on the line's outer side, along it.
    const double inset_deg = 6 / (p.frame.scale * std::max(r, 1e-6)) * 180 / kPi;
    const Vec2 at = to_svg(p.frame, p.a_right + inset_deg, r + 3 / p.frame.scale);
    const double turn = 90 - (p.a_right + inset_deg);  // the arc's direction towards B, in SVG degrees
    svg.text(at, rd.name, "end", style::kSmallSize,
             ink_text() + " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\" transform=\"rotate(" +
                 svg_num(turn) + " " + svg_num(at.x) + " " + svg_num(at.y) + ")\"");
  }
  svg.end_group();
  PathData d;
  const bool large = p.a_left - p.a_right > 180;
  d.move(to_svg(p.frame, p.a_left, top))
      .arc(p.frame.scale * top, large, true, to_svg(p.frame, p.a_right, top))
      .line(to_svg(p.frame, p.a_right, bottom))
      .arc(p.frame.scale * bottom, large, false, to_svg(p.frame, p.a_left, bottom))
      .close();
  svg.path(d, std::string("id=\"outline\" ") + stroke(style::kInk, 1));
}

namespace {

// How far text set at `at` (its baseline, anchored "start", "middle" or
// "end") reaches from the line through `origin` in the direction `dir`
// (a unit vector): the farthest corner of its box.
double text_reach(const Vec2& at, const std::string& text, const char* anchor, double size, const Vec2& origin,
                  const Vec2& dir) {
  const double w = text_width(text, size);
  const std::string_view a = anchor;
  const double x0 = a == "end" ? at.x - w : (a == "middle" ? at.x - w / 2 : at.x);
  double reach = -HUGE_VAL;
  for (const double x : {x0, x0 + w}) {
    for (const double y : {at.y - kTextAscent * size, at.y + kTextDescent * size}) {
      reach = std::max(reach, (x - origin.x) * dir.x + (y - origin.y) * dir.y);
    }
  }
  return reach;
}

}  // namespace

void draw_wedge_depth_ticks(SvgWriter& svg, const Wedge& p, double step_km) {
  const double top = p.extent.outer, bottom = p.extent.inner;
  // Whole km, the radius column's resolution: the surface read back from
  // its single-precision 63.71 is 0.0001 km deep, and lost its 0 tick.
  const double depth_min = std::round(kRadiusKm - top * kRadiusUnitKm);
  const double depth_max = std::round(kRadiusKm - bottom * kRadiusUnitKm);
  const double edge_px = p.frame.scale * (top - bottom);
  svg.begin_group(std::string("id=\"depth-ticks\" stroke=\"") + style::kInk + "\"");
  for (const double edge : {p.a_left, p.a_right}) {
    // The outward normal of the edge, in SVG axes: away from the wedge.
    const double e = rad(edge);
    const double sign = edge == p.a_left ? 1 : -1;
    const Vec2 out = {-std::sin(e) * sign, -std::cos(e) * sign};
    const char* anchor = out.x < -0.3 ? "end" : (out.x > 0.3 ? "start" : "middle");
    const double across = std::fabs(std::cos(e));  // the edge's horizontal share
    const std::vector<double> depths =
        depth_tick_values(depth_min, depth_max, edge_px, across, std::sqrt(std::max(0.0, 1 - across * across)), step_km);
    const Vec2 mid = to_svg(p.frame, edge, (top + bottom) / 2);
    double labels_reach = 0;  // how far the tick labels stand out from the edge
    for (const double d : depths) {
      const Vec2 at = to_svg(p.frame, edge, (kRadiusKm - d) / kRadiusUnitKm);
      svg.line(at, {at.x + style::kTickPx * out.x, at.y + style::kTickPx * out.y}, "stroke-width=\"1\"");
      const Vec2 label = {at.x + style::kTickLabelPx * out.x, at.y + style::kTickLabelPx * out.y + 4};
      const std::string text = tick_text(d);
      svg.text(label, text, anchor, style::kLabelSize, "stroke=\"none\" " + ink_text());
      labels_reach = std::max(labels_reach, text_reach(label, text, anchor, style::kLabelSize, mid, out));
    }
    if (edge == p.a_left) {
      // Along the middle of the edge, beyond the tick labels: reading away
      // from the centre where the edge leans right, towards it where it
      // leans left, so that the letters never stand on their heads. Its
      // side nearer the edge (the letters' tops or their descenders) stands
      // clear of the farthest tick label, however the edge leans and
      // however wide the labels are.
      constexpr double kAxisLabelPx = 58, kClearPx = 3;
      const double turn = edge > 90 ? 180 - edge : -edge;
      const double t = rad(turn);
      const bool tops_out = std::sin(t) * out.x - std::cos(t) * out.y > 0;  // the text's up, rotated, against out
      const double near_side = (tops_out ? kTextDescent : kTextAscent) * style::kCaptionSize;
      const double axis_label_px = std::max(kAxisLabelPx, labels_reach + kClearPx + near_side);
      const Vec2 at = {mid.x + axis_label_px * out.x, mid.y + axis_label_px * out.y};
      svg.text(at, "depth (km)", "middle", style::kCaptionSize,
               "stroke=\"none\" " + ink_text() + " transform=\"rotate(" + svg_num(turn) + " " + svg_num(at.x) + " " +
                   svg_num(at.y) + ")\"");
    }
  }
  svg.end_group();
}

void draw_wedge_distance_ticks(SvgWriter& svg, const Section& s, const Wedge& p, bool distance_km, double step) {
  const double top = p.extent.outer;
  const double arc = section_arc_deg(s);
  // In degrees or in km along the 6371 km sphere, at round steps of the unit shown.
  const double per_deg = distance_km ? kKmPerDeg : 1;
  const double length = arc * per_deg;
  const double t_a = point_angle(s, a_point(s));
  svg.begin_group(std::string("id=\"degree-ticks\" stroke=\"") + style::kInk + "\"");
  const std::vector<double> ticks = distance_tick_values(length, p.frame.scale * top * arc * kPi / 180, distance_km, step);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double d = ticks[i];
    const double t = t_a - d / per_deg;
    svg.line(to_svg(p.frame, t, top), to_svg(p.frame, t, top + style::kTickPx / p.frame.scale), "stroke-width=\"1\"");
    const std::string text = distance_km ? tick_text(d) + (i == 0 ? " km" : "") : tick_text(d) + "\u00b0";
    svg.text(to_svg(p.frame, t, top + 20 / p.frame.scale), text, "middle", style::kLabelSize,
             "stroke=\"none\" " + ink_text());
  }
  svg.end_group();
  const double t_b = point_angle(s, b_point(s));
  for (const auto& [name, t] : {std::pair{"A", t_a}, std::pair{"B", t_b}}) {
    marker(svg, to_svg(p.frame, t, top), name, to_svg(p.frame, t, top + 40 / p.frame.scale), "middle");
  }
}

void draw_wedge_events(SvgWriter& svg, const Section& s, const Wedge& p, const std::vector<PlacedEvent>& events) {
  if (events.empty()) return;
  const double t_a = point_angle(s, a_point(s));
  svg.begin_group("id=\"events-wedge\"");
  for (const PlacedEvent& e : events) {
    const double r = radius_of(e.event.depth_km);
    if (!(r >= p.extent.inner && r <= p.extent.outer)) continue;  // outside the depth range drawn
    const Vec2 at = to_svg(p.frame, t_a - e.along_deg, r);
    svg.circle(at, event_radius(e.event), paint("none", style::kEventRim, style::kEventRimWidth));
  }
  svg.end_group();
}


}  // namespace csect::plot
