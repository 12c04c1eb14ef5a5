#include "plot/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "control/section_file.hpp"
#include "plot/colormap.hpp"
#include "plot/svg_writer.hpp"

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = static_cast<double>(csect::section_file::kEarthRadiusKm);
constexpr double kRadiusUnitKm = static_cast<double>(csect::section_file::kRadiusUnitKm);
constexpr double kHalfCellDeg = 0.5;  // each walked entry's cells reach half a degree either side

// Style: every colour, width and size of the picture, named once.
namespace style {
constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr const char* kInk = "#333333";
constexpr const char* kBackground = "#ffffff";
constexpr const char* kOcean = "#eef2f6";
constexpr const char* kGraticule = "#c3ccd5";
constexpr const char* kCoast = "#5a6470";
constexpr const char* kOverlay = "#7b3294";
constexpr const char* kTrack = "#d62728";
constexpr const char* kEventFill = "#fff34d";
constexpr double kTitleSize = 20, kLabelSize = 12, kSmallSize = 10, kCaptionSize = 13, kMarkerLabelSize = 16;
constexpr double kTickPx = 8, kTickLabelPx = 14;  // tick length; label distance from the edge
constexpr double kMarkerRadiusPx = 4.5;
constexpr double kTrackWidth = 2.5, kCoastWidth = 0.8, kOverlayWidth = 1.4, kGraticuleWidth = 0.7;
constexpr double kEventRadiusPx = 3.5;  // without a magnitude
// With a magnitude M: radius kEventRadiusPx + (M - kEventBaseMag) * kEventPxPerMag, within the limits.
constexpr double kEventBaseMag = 5, kEventPxPerMag = 2, kEventMinPx = 2, kEventMaxPx = 10;
constexpr const char* kDashed = "6 4";
}  // namespace style

// Depths worth marking wherever the section reaches them.
struct ReferenceDepth {
  double depth_km;
  const char* name;
  bool dashed;
};
constexpr ReferenceDepth kReferenceDepths[] = {{410, "410", true}, {660, "660", true}, {2891, "CMB", false}};

double rad(double deg) { return deg * kPi / 180.0; }

double wrap180(double lon) {
  double l = std::fmod(lon, 360.0);
  if (l >= 180) l -= 360;
  if (l < -180) l += 360;
  return l;
}

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
  return buf;
}

std::string lat_text(double lat, int decimals) {
  const std::string n = fixed(std::fabs(lat), decimals);
  return n + "\u00b0" + (lat > 0 ? "N" : lat < 0 ? "S" : "");
}
std::string lon_text(double lon, int decimals) {
  double l = wrap180(lon);
  if (l == -180) l = 180;
  const std::string n = fixed(std::fabs(l), decimals);
  return n + "\u00b0" + (l > 0 && l < 180 ? "E" : l < 0 ? "W" : "");
}
std::string place(const LonLat& p) { return lat_text(p.lat, 2) + " " + lon_text(p.lon, 2); }

// A tick value as short as it reads: 0.5, 1, 2.5, -3.
std::string tick_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

// A round step that gives at most about `count` ticks over `range`.
double tick_step(double range, double count) {
  const double raw = range / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * mag >= raw) return m * mag;
  }
  return 10 * mag;
}

std::string paint(const char* fill, const char* stroke, double width) {
  return std::string("fill=\"") + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"" + svg_num(width) + "\"";
}
std::string stroke(const char* colour, double width) { return paint("none", colour, width); }
std::string ink_text() { return std::string("fill=\"") + style::kInk + "\""; }

double event_radius(const Event& e) {
  if (!e.has_magnitude) return style::kEventRadiusPx;
  return std::clamp(style::kEventRadiusPx + (e.magnitude - style::kEventBaseMag) * style::kEventPxPerMag,
                    style::kEventMinPx, style::kEventMaxPx);
}

// Everything the parts of the picture share.
struct Picture {
  const Section& s;
  const std::vector<LonLat>& track;
  const Options& opt;
  std::vector<std::vector<double>> values;
  ColourScale scale;
  Frame frame;
  std::vector<Span> spans;
  Span extent;           // the wedge's bottom and surface radii
  double a_left = 0;     // the wedge's edge on A's side, degrees
  double a_right = 0;    // on B's side
  LonLat a, b;           // the first endpoint and the last whole degree
  MapView map;
  std::vector<PlacedEvent> events;
};

// --- the wedge ---------------------------------------------------------------

void draw_title(SvgWriter& svg, const Picture& p) {
  svg.text({kWidth / 2, 36},
           "A " + place(p.a) + "  \u2013  B " + place(p.b) + ", arc of " + std::to_string(p.s.shape.i_arc()) +
               " whole degrees",
           "middle", style::kTitleSize, "font-weight=\"bold\"");
}

void draw_cells(SvgWriter& svg, const Picture& p) {
  svg.begin_group("id=\"cells\"");
  PathData d;
  std::string attrs;
  for (int n = 0; n < p.s.shape.size(); ++n) {
    // The cells' two edges, as unit vectors in SVG axes (y down), taken once
    // per column: a 50-layer picture has 9,100 cells.
    const double t = entry_angle(p.s, n);
    const double c0 = std::cos(rad(t + kHalfCellDeg)), s0 = -std::sin(rad(t + kHalfCellDeg));
    const double c1 = std::cos(rad(t - kHalfCellDeg)), s1 = -std::sin(rad(t - kHalfCellDeg));
    const Frame& f = p.frame;
    auto at = [&](double c, double sn, double r) { return Vec2{f.cx + f.scale * r * c, f.cy + f.scale * r * sn}; };
    for (int k = 0; k < p.s.layers; ++k) {
      const Span sp = p.spans[static_cast<std::size_t>(k)];
      if (!(sp.outer > sp.inner)) continue;  // a layer repeated at one depth, or outside the depth range
      const double inner = std::max(sp.inner, 0.0);
      const std::string c = hex(p.scale.colour(p.values[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)]));
      d.clear();
      d.move(at(c0, s0, sp.outer))
          .arc(f.scale * sp.outer, false, true, at(c1, s1, sp.outer))
          .line(at(c1, s1, inner))
          .arc(f.scale * inner, false, false, at(c0, s0, inner))
          .close();
      // The stroke in the fill's colour closes the hairline seams renderers
      // leave between adjacent cells.
      attrs.assign("fill=\"").append(c).append("\" stroke=\"").append(c).append("\" stroke-width=\"0.5\"");
      svg.path(d, attrs);
    }
  }
  svg.end_group();
}

// An arc at radius r across the whole wedge, from A's edge to B's.
PathData wedge_arc(const Picture& p, double r) {
  PathData d;
  d.move(to_svg(p.frame, p.a_left, r))
      .arc(p.frame.scale * r, p.a_left - p.a_right > 180, true, to_svg(p.frame, p.a_right, r));
  return d;
}

void draw_outline_and_reference_depths(SvgWriter& svg, const Picture& p) {
  const double top = p.extent.outer, bottom = p.extent.inner;
  svg.begin_group("id=\"reference-depths\"");
  for (const ReferenceDepth& rd : kReferenceDepths) {
    const double r = (kEarthRadiusKm - rd.depth_km) / kRadiusUnitKm;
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

void draw_depth_ticks(SvgWriter& svg, const Picture& p) {
  const double top = p.extent.outer, bottom = p.extent.inner;
  const double depth_min = kEarthRadiusKm - top * kRadiusUnitKm, depth_max = kEarthRadiusKm - bottom * kRadiusUnitKm;
  // About one tick per 45 px of edge, so that labels never touch.
  const double step = tick_step(std::max(depth_max - depth_min, 1.0), std::max(2.0, p.frame.scale * (top - bottom) / 45));
  svg.begin_group(std::string("id=\"depth-ticks\" stroke=\"") + style::kInk + "\"");
  for (const double edge : {p.a_left, p.a_right}) {
    // The outward normal of the edge, in SVG axes: away from the wedge.
    const double e = rad(edge);
    const double sign = edge == p.a_left ? 1 : -1;
    const Vec2 out = {-std::sin(e) * sign, -std::cos(e) * sign};
    const char* anchor = out.x < -0.3 ? "end" : (out.x > 0.3 ? "start" : "middle");
    for (double i = std::ceil(depth_min / step - 1e-9); i * step <= depth_max + 1e-9; ++i) {
      const double d = i * step;
      const Vec2 at = to_svg(p.frame, edge, (kEarthRadiusKm - d) / kRadiusUnitKm);
      svg.line(at, {at.x + style::kTickPx * out.x, at.y + style::kTickPx * out.y}, "stroke-width=\"1\"");
      svg.text({at.x + style::kTickLabelPx * out.x, at.y + style::kTickLabelPx * out.y + 4},
               std::to_string(static_cast<long>(d)), anchor, style::kLabelSize, "stroke=\"none\" " + ink_text());
    }
    if (edge == p.a_left) {
      // Along the middle of the edge, beyond the tick labels: reading away
      // from the centre where the edge leans right, towards it where it
      // leans left, so that the letters never stand on their heads.
      constexpr double kAxisLabelPx = 58;
      const Vec2 mid = to_svg(p.frame, edge, (top + bottom) / 2);
      const Vec2 at = {mid.x + kAxisLabelPx * out.x, mid.y + kAxisLabelPx * out.y};
      const double turn = edge > 90 ? 180 - edge : -edge;
      svg.text(at, "depth (km)", "middle", style::kCaptionSize,
               "stroke=\"none\" " + ink_text() + " transform=\"rotate(" + svg_num(turn) + " " + svg_num(at.x) + " " +
                   svg_num(at.y) + ")\"");
    }
  }
  svg.end_group();
}

void marker(SvgWriter& svg, Vec2 at, const char* name, Vec2 label_at, const char* anchor) {
  svg.circle(at, style::kMarkerRadiusPx, paint(style::kBackground, "#000000", 1.5));
  svg.text(label_at, name, anchor, style::kMarkerLabelSize, "font-weight=\"bold\"");
}

void draw_degree_ticks_and_ends(SvgWriter& svg, const Picture& p) {
  const double top = p.extent.outer;
  const int arc = p.s.shape.i_arc();
  const double step = tick_step(std::max(arc, 1), std::max(2.0, p.frame.scale * top * arc * kPi / 180 / 50));
  const double t_a = entry_angle(p.s, p.s.shape.first_endpoint());
  svg.begin_group(std::string("id=\"degree-ticks\" stroke=\"") + style::kInk + "\"");
  for (double i = 0; i * step <= arc + 1e-9; ++i) {
    const double d = i * step;
    svg.line(to_svg(p.frame, t_a - d, top), to_svg(p.frame, t_a - d, top + style::kTickPx / p.frame.scale),
             "stroke-width=\"1\"");
    svg.text(to_svg(p.frame, t_a - d, top + 20 / p.frame.scale), tick_text(d) + "\u00b0", "middle", style::kLabelSize,
             "stroke=\"none\" " + ink_text());
  }
  svg.end_group();
  const double t_b = entry_angle(p.s, p.s.shape.last_whole_degree());
  for (const auto& [name, t] : {std::pair{"A", t_a}, std::pair{"B", t_b}}) {
    marker(svg, to_svg(p.frame, t, top), name, to_svg(p.frame, t, top + 40 / p.frame.scale), "middle");
  }
}

void draw_events_on_wedge(SvgWriter& svg, const Picture& p) {
  if (p.events.empty()) return;
  const double t_a = entry_angle(p.s, p.s.shape.first_endpoint());
  svg.begin_group("id=\"events-wedge\"");
  for (const PlacedEvent& e : p.events) {
    const Vec2 at = to_svg(p.frame, t_a - e.along_deg, (kEarthRadiusKm - e.event.depth_km) / kRadiusUnitKm);
    svg.circle(at, event_radius(e.event), paint(style::kEventFill, "#000000", 1));
  }
  svg.end_group();
}

// --- the colour bar ----------------------------------------------------------

std::string caption(const Picture& p) {
  if (!p.opt.perturbation) return p.opt.label;
  const std::string words = p.opt.reference ? p.opt.reference->description : "each layer's mean along the section";
  return (p.opt.label.empty() ? std::string() : p.opt.label + ": ") + "% deviation from " + words;
}

void draw_colour_bar(SvgWriter& svg, const Picture& p) {
  const ColourScale& sc = p.scale;
  std::string defs = "<defs><linearGradient id=\"bar\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  constexpr int kStops = 20;
  for (int i = 0; i <= kStops; ++i) {
    const double t = static_cast<double>(i) / kStops;
    defs += "<stop offset=\"" + svg_num(t) + "\" stop-color=\"" + hex(sc.colour(sc.lo + t * (sc.hi - sc.lo))) + "\"/>\n";
  }
  defs += "</linearGradient></defs>\n";
  svg.raw(defs);
  svg.begin_group("id=\"colour-bar\"");
  svg.rect(kBarX, kBarY, kBarW, kBarH, std::string("fill=\"url(#bar)\" stroke=\"") + style::kInk + "\"");
  // Triangles at an end beyond which some values were drawn in its colour.
  constexpr double kTriangle = 14;
  if (sc.clipped_low) {
    svg.polygon({{kBarX - kTriangle, kBarY + kBarH / 2}, {kBarX, kBarY}, {kBarX, kBarY + kBarH}},
                paint(hex(sc.colour(sc.lo)).c_str(), style::kInk, 1) + " id=\"clipped-low\"");
  }
  if (sc.clipped_high) {
    svg.polygon({{kBarX + kBarW + kTriangle, kBarY + kBarH / 2}, {kBarX + kBarW, kBarY}, {kBarX + kBarW, kBarY + kBarH}},
                paint(hex(sc.colour(sc.hi)).c_str(), style::kInk, 1) + " id=\"clipped-high\"");
  }
  for (double v : sc.ticks) {
    const double x = kBarX + kBarW * sc.fraction(v);
    svg.line({x, kBarY + kBarH}, {x, kBarY + kBarH + 5}, stroke(style::kInk, 1));
    svg.text({x, kBarY + kBarH + 18}, tick_text(v), "middle", style::kLabelSize, ink_text());
  }
  const std::string cap = caption(p);
  if (!cap.empty()) svg.text({kBarX + kBarW / 2, kBarY - 24}, cap, "middle", style::kCaptionSize);
  if (p.opt.perturbation) {
    svg.text({kBarX, kBarY - 6}, "slower / lower", "start", style::kSmallSize, ink_text());
    svg.text({kBarX + kBarW, kBarY - 6}, "faster / higher", "end", style::kSmallSize, ink_text());
  }
  svg.end_group();
}

void draw_events_legend(SvgWriter& svg, const Picture& p) {
  if (!p.opt.show_events) return;
  const std::size_t n = p.events.size();
  const std::string words = std::to_string(n) + (n == 1 ? " event" : " events") + " within " +
                            tick_text(p.opt.events_width_km) + " km of the section";
  svg.begin_group("id=\"events-legend\"");
  svg.circle({kWidth / 2 - 150, kLegendY - 4}, style::kEventRadiusPx, paint(style::kEventFill, "#000000", 1));
  svg.text({kWidth / 2 - 140, kLegendY}, words, "start", style::kLabelSize, ink_text());
  svg.end_group();
}

// --- the map -----------------------------------------------------------------

void draw_map_frame_and_graticule(SvgWriter& svg, const Picture& p) {
  const MapView& m = p.map;
  svg.raw("<defs><clipPath id=\"map-clip\"><rect x=\"" + svg_num(m.x) + "\" y=\"" + svg_num(m.y) + "\" width=\"" +
          svg_num(m.width_px()) + "\" height=\"" + svg_num(m.height_px()) + "\"/></clipPath></defs>\n");
  svg.rect(m.x, m.y, m.width_px(), m.height_px(), std::string("id=\"map-frame\" fill=\"") + style::kOcean + "\"");
  svg.begin_group("id=\"graticule\"");
  const std::string grid = stroke(style::kGraticule, style::kGraticuleWidth);
  const int decimals = m.step < 1 ? 1 : 0;
  for (double i = std::ceil(m.lon_min / m.step - 1e-9); i * m.step <= m.lon_max + 1e-9; ++i) {
    const double lon = i * m.step;
    svg.line(m.at(lon, m.lat_max), m.at(lon, m.lat_min), grid);
    const bool last_of_world = m.world && lon >= m.lon_max - 1e-9;  // the same meridian as the first
    if (!last_of_world) {
      const Vec2 at = m.at(lon, m.lat_min);
      svg.text({at.x, at.y + 14}, lon_text(lon, decimals), "middle", style::kSmallSize, ink_text());
    }
  }
  for (double i = std::ceil(m.lat_min / m.step - 1e-9); i * m.step <= m.lat_max + 1e-9; ++i) {
    const double lat = i * m.step;
    svg.line(m.at(m.lon_min, lat), m.at(m.lon_max, lat), grid);
    const Vec2 at = m.at(m.lon_min, lat);
    svg.text({at.x - 5, at.y + 4}, lat_text(lat, decimals), "end", style::kSmallSize, ink_text());
  }
  svg.end_group();
}

// Whether a piece may show in the map's window (longitudes already wrapped).
bool may_show(const MapView& m, const Polyline& piece) {
  double lon_lo = 1e300, lon_hi = -1e300, lat_lo = 1e300, lat_hi = -1e300;
  for (const LonLat& q : piece) {
    lon_lo = std::min(lon_lo, q.lon);
    lon_hi = std::max(lon_hi, q.lon);
    lat_lo = std::min(lat_lo, q.lat);
    lat_hi = std::max(lat_hi, q.lat);
  }
  return lon_hi >= m.lon_min && lon_lo <= m.lon_max && lat_hi >= m.lat_min && lat_lo <= m.lat_max;
}

void draw_lines(SvgWriter& svg, const MapView& m, const std::vector<Polyline>& lines, const char* id,
                const std::string& attrs) {
  if (lines.empty()) return;
  svg.begin_group(std::string("id=\"") + id + "\" clip-path=\"url(#map-clip)\"");
  for (const Polyline& line : lines) {
    for (const Polyline& piece : map_pieces(m, line)) {
      if (!may_show(m, piece)) continue;
      std::vector<Vec2> pts;
      for (const LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, attrs);
    }
  }
  svg.end_group();
}

void draw_coast_and_overlays(SvgWriter& svg, const Picture& p) {
  draw_lines(svg, p.map, p.opt.coast, "coastlines", stroke(style::kCoast, style::kCoastWidth));
  draw_lines(svg, p.map, p.opt.overlay, "overlays", stroke(style::kOverlay, style::kOverlayWidth));
}

void draw_track(SvgWriter& svg, const Picture& p) {
  const MapView& m = p.map;
  svg.begin_group("id=\"track\" clip-path=\"url(#map-clip)\"");
  for (const Polyline& piece : map_pieces(m, p.track)) {
    std::vector<Vec2> pts;
    for (const LonLat& q : piece) pts.push_back(m.at(q));
    svg.polyline(pts, "class=\"track\" stroke-linejoin=\"round\" " + stroke(style::kTrack, style::kTrackWidth));
  }
  // Ticks across the track every 10 degrees from A.
  constexpr int kTickEveryDeg = 10;
  constexpr double kHalfTickPx = 5;
  const WalkShape& w = p.s.shape;
  for (int n = w.first_endpoint() + kTickEveryDeg; n <= w.last_whole_degree(); n += kTickEveryDeg) {
    const Vec2 at = m.at(m.wrap(p.track[static_cast<std::size_t>(n)].lon), p.track[static_cast<std::size_t>(n)].lat);
    const LonLat before = p.track[static_cast<std::size_t>(n - 1)];
    const Vec2 prev = m.at(m.wrap(before.lon), before.lat);
    double dx = at.x - prev.x, dy = at.y - prev.y;
    const double len = std::hypot(dx, dy);
    if (!(len > 0) || len > m.width_px() / 2) continue;  // across the map's edge
    dx /= len;
    dy /= len;
    svg.line({at.x - kHalfTickPx * dy, at.y + kHalfTickPx * dx}, {at.x + kHalfTickPx * dy, at.y - kHalfTickPx * dx},
             stroke("#000000", 1.5));
  }
  svg.end_group();
}

void draw_events_on_map(SvgWriter& svg, const Picture& p) {
  if (p.events.empty()) return;
  svg.begin_group("id=\"events-map\" clip-path=\"url(#map-clip)\"");
  for (const PlacedEvent& e : p.events) {
    svg.circle(p.map.at(p.map.wrap(e.event.lon), e.event.lat), std::min(event_radius(e.event), 5.0),
               paint(style::kEventFill, "#000000", 0.8));
  }
  svg.end_group();
}

void draw_map_ends(SvgWriter& svg, const Picture& p) {
  for (const auto& [name, q] : {std::pair{"A", p.a}, std::pair{"B", p.b}}) {
    const Vec2 at = p.map.at(p.map.wrap(q.lon), q.lat);
    marker(svg, at, name, {at.x + 7, at.y - 7}, "start");
  }
  svg.rect(p.map.x, p.map.y, p.map.width_px(), p.map.height_px(), stroke(style::kInk, 1));
}

}  // namespace

Span wedge_extent(const Section& s) {
  const std::vector<Span> spans = layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm);
  Span all = spans.front();
  for (const Span& sp : spans) {
    all.inner = std::min(all.inner, sp.inner);
    all.outer = std::max(all.outer, sp.outer);
  }
  all.inner = std::max(all.inner, 0.0);  // nothing is drawn past the centre
  all.outer = std::min(all.outer, kEarthRadiusKm / kRadiusUnitKm);
  return all;
}

double entry_angle(const Section& s, int n) { return s.groups[static_cast<std::size_t>(n)].itheta; }

Frame wedge_frame(const Section& s) {
  const Span extent = wedge_extent(s);
  const double a1 = entry_angle(s, 0) + kHalfCellDeg;
  const double a0 = entry_angle(s, s.shape.size() - 1) - kHalfCellDeg;
  // Room around the wedge for the ticks and their labels.
  constexpr double kMargin = 64;
  return fit(sector_box(a0, a1, extent.inner, extent.outer), kWedgeX + kMargin, kWedgeY + kMargin / 2,
             kWedgeW - 2 * kMargin, kWedgeH - kMargin);
}

std::vector<std::vector<double>> plotted_values(const Section& s, const Options& opt) {
  if (opt.perturbation) return deviations(s, opt.reference ? *opt.reference : section_reference(s));
  std::vector<std::vector<double>> out;
  for (const Group& g : s.groups) out.push_back(g.value);
  return out;
}

MapView map_view(const std::vector<LonLat>& track, const Options& opt) {
  return make_map_view(track, opt.world, kMapX, kMapY, kMapW, kMapH);
}

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  Picture p{s, track, opt, plotted_values(s, opt), {}, wedge_frame(s), {}, wedge_extent(s), 0, 0, {}, {},
            map_view(track, opt), {}};
  p.scale = make_scale(p.values, opt.perturbation, opt.fixed_range, opt.range_min, opt.range_max);
  p.spans = layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm);
  for (Span& sp : p.spans) {
    sp.outer = std::min(sp.outer, p.extent.outer);
    sp.inner = std::max(sp.inner, p.extent.inner);
  }
  p.a_left = entry_angle(s, 0) + kHalfCellDeg;
  p.a_right = entry_angle(s, s.shape.size() - 1) - kHalfCellDeg;
  p.a = track[static_cast<std::size_t>(s.shape.first_endpoint())];
  p.b = track[static_cast<std::size_t>(s.shape.last_whole_degree())];
  if (opt.show_events) p.events = events_near(s, track, opt.events, opt.events_width_km);

  SvgWriter svg(kWidth, kHeight, style::kFont);
  svg.rect(0, 0, kWidth, kHeight, std::string("fill=\"") + style::kBackground + "\"");
  draw_title(svg, p);
  draw_cells(svg, p);
  draw_outline_and_reference_depths(svg, p);
  draw_depth_ticks(svg, p);
  draw_degree_ticks_and_ends(svg, p);
  draw_events_on_wedge(svg, p);
  draw_colour_bar(svg, p);
  draw_events_legend(svg, p);
  draw_map_frame_and_graticule(svg, p);
  draw_coast_and_overlays(svg, p);
  draw_track(svg, p);
  draw_events_on_map(svg, p);
  draw_map_ends(svg, p);
  return svg.finish();
}

}  // namespace csect::plot
