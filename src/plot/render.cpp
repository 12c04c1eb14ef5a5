#include "plot/render.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "recio/float_charconv.hpp"

#include "control/section_file.hpp"
#include "plot/colormap.hpp"
#include "plot/svg_writer.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = static_cast<double>(csect::section_file::kEarthRadiusKm);
constexpr double kRadiusUnitKm = static_cast<double>(csect::section_file::kRadiusUnitKm);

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
constexpr const char* kEventRim = "#111111";  // events are hollow: the coast and cells under them show
constexpr double kEventRimWidth = 1.6;
// No text under 12 px: the default 1000 px figure stays readable on a slide.
constexpr double kTitleSize = 20, kLabelSize = 13, kSmallSize = 12, kCaptionSize = 14, kMarkerLabelSize = 16;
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
  char buf[64];
#if CSECT_STD_FLOAT_CHARCONV
  const auto r = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
#else
  // Without std::to_chars for double (the browser build): printf's digits,
  // the same (both round the exact binary value, ties to even).
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
#endif
}

// At most `decimals` decimals, without trailing zeros: 20, 130.83, 38.5.
std::string trimmed(double v, int decimals) {
  std::string t = fixed(v, decimals);
  if (t.find('.') != std::string::npos) {
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
  }
  if (t == "-0") t = "0";
  return t;
}

// The hemisphere letter goes with the number as written, so that a value
// that rounds to 0 carries none.
std::string lat_text(double lat, int decimals, bool trim = false) {
  const std::string n = trim ? trimmed(std::fabs(lat), decimals) : fixed(std::fabs(lat), decimals);
  const bool zero = n.find_first_not_of("0.") == std::string::npos;
  return n + "\u00b0" + (zero ? "" : lat > 0 ? "N" : "S");
}
std::string lon_text(double lon, int decimals, bool trim = false) {
  double l = wrap180(lon);
  if (l == -180) l = 180;
  const std::string n = trim ? trimmed(std::fabs(l), decimals) : fixed(std::fabs(l), decimals);
  const bool zero = n.find_first_not_of("0.") == std::string::npos;
  return n + "\u00b0" + (zero || n == "180" ? (n == "180" ? "E" : "") : l > 0 ? "E" : "W");
}
// A place as a reader writes it: "20\u00b0N 130.83\u00b0W".
std::string place(const LonLat& p) { return lat_text(p.lat, 2, true) + " " + lon_text(p.lon, 2, true); }

// A tick value as short as it reads: 0.5, 1, 2.5, -3 (six significant digits at most).
std::string tick_text(double v) {
  char buf[64];
#if CSECT_STD_FLOAT_CHARCONV
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v) < 1e-12 ? 0.0 : v, std::chars_format::general, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
#else
  // printf's "%.6g", which std::to_chars's general form with a precision is defined as.
  const int n = std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
#endif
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

// The radius, in hundreds of km, of a depth in km.
double radius_of(double depth_km) { return (kEarthRadiusKm - depth_km) / kRadiusUnitKm; }

constexpr double kKmPerDeg = kEarthRadiusKm * kPi / 180;  // along a great circle of the 6371 km sphere

// Everything the parts of the picture share.
struct Picture {
  const Section& s;
  const std::vector<LonLat>& track;
  const Options& opt;
  Page page;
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
  std::vector<MapCell> slice;  // the map's background, plotted values
  std::size_t map_missing = 0;  // the slice's nodes without a value, within the map
  bool map_beyond_model = false;  // the slice is of a regional model: the map reaches past it
};

// --- the wedge ---------------------------------------------------------------

void draw_title(SvgWriter& svg, const Picture& p) {
  svg.text(p.page.title, title_text(p.s, p.track, p.opt), "middle", style::kTitleSize, "font-weight=\"bold\"");
}

// The fill of "no data": a netCDF section's missing samples, the map's
// nodes without a value and the map beyond a regional model, and the
// legend's square. Neutral grey hatching, which no scale has: white is the
// diverging scale's 0 %, and a plain light grey reads as nearly white.
constexpr const char* kMissingHatch =
    "<defs><pattern id=\"missing-hatch\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#d4d4d4\"/>"
    "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#8c8c8c\" stroke-width=\"2\"/></pattern></defs>\n";

// Whether some part of the picture shows no data.
bool shows_no_data(const Picture& p) { return p.s.missing > 0 || p.map_missing > 0 || p.map_beyond_model; }

// Past this many cells the wedge is drawn as one image: librsvg took 2.4 GB
// and 3 minutes over the million cells of a large netCDF section's SVG.
constexpr std::size_t kMaxWedgePaths = 50000;
constexpr double kWedgeImagePxPerSvgPx = 2;  // the image's pixels per SVG pixel
constexpr int kWedgeLevels = 255;            // colours along the scale; index 0 is no data

// The wedge as an image: each pixel the colour of the cell its centre lies
// in, by its polar angle (the column) and radius (the layer); missing cells
// transparent over the no-data hatch.
void draw_cells_as_image(SvgWriter& svg, const Picture& p) {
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
  const int columns = point_count(p.s);
  std::vector<double> a_side(static_cast<std::size_t>(columns)), b_side(static_cast<std::size_t>(columns));
  for (int n = 0; n < columns; ++n) {
    a_side[static_cast<std::size_t>(n)] = cell_edge_a_side(p.s, n);
    b_side[static_cast<std::size_t>(n)] = cell_edge_b_side(p.s, n);
  }
  const ColourScale& sc = p.scale;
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
      const double v = p.values[n][band->k];
      if (std::isnan(v)) continue;
      const double fr = sc.fraction(v);
      const double tt = fr == fr ? std::clamp(fr, 0.0, 1.0) : 0.5;
      index[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(1 + std::lround(tt * (kWedgeLevels - 1)));
    }
  }
  std::vector<std::array<std::uint8_t, 3>> palette(kWedgeLevels + 1, {0, 0, 0});
  for (int i = 1; i <= kWedgeLevels; ++i) {
    const Rgb c = sc.colour(sc.lo + (sc.hi - sc.lo) * (i - 1) / (kWedgeLevels - 1));
    palette[static_cast<std::size_t>(i)] = {c.r, c.g, c.b};
  }
  svg.begin_group("id=\"cells\"");
  if (p.s.missing > 0) {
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
  svg.image_png(x0, y0, wsvg, hsvg, indexed_png(index, w, h, palette), "id=\"cells-image\"");
  svg.end_group();
}

void draw_cells(SvgWriter& svg, const Picture& p) {
  if (static_cast<std::size_t>(point_count(p.s)) * static_cast<std::size_t>(p.s.layers) > kMaxWedgePaths) {
    draw_cells_as_image(svg, p);
    return;
  }
  // Without anti-aliasing: neighbours share their edges exactly, so no seam
  // shows, and librsvg renders the 9,100 cells of a 50-layer section in
  // about two thirds of the time.
  svg.begin_group("id=\"cells\" shape-rendering=\"crispEdges\" stroke-width=\"0.5\"");
  PathData d;
  std::string attrs;
  for (int n = 0; n < point_count(p.s); ++n) {
    // The cells' two edges, as unit vectors in SVG axes (y down), taken once
    // per column: a 50-layer picture has 9,100 cells.
    const double ta = cell_edge_a_side(p.s, n), tb = cell_edge_b_side(p.s, n);
    const double c0 = std::cos(rad(ta)), s0 = -std::sin(rad(ta));
    const double c1 = std::cos(rad(tb)), s1 = -std::sin(rad(tb));
    const Frame& f = p.frame;
    auto at = [&](double c, double sn, double r) { return Vec2{f.cx + f.scale * r * c, f.cy + f.scale * r * sn}; };
    for (int k = 0; k < p.s.layers; ++k) {
      const Span sp = p.spans[static_cast<std::size_t>(k)];
      if (!(sp.outer > sp.inner)) continue;  // a layer repeated at one depth, or outside the depth range
      const double inner = std::max(sp.inner, 0.0);
      const double v = p.values[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
      // A missing sample: grey hatching, not a colour of the scale (white
      // would read as no deviation), counted in the legend.
      const bool missing = std::isnan(v);
      const std::string c = missing ? std::string() : hex(p.scale.colour(v));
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

void draw_depth_ticks(SvgWriter& svg, const Picture& p) {
  const double top = p.extent.outer, bottom = p.extent.inner;
  // Whole km, the radius column's resolution: the surface read back from
  // its single-precision 63.71 is 0.0001 km deep, and lost its 0 tick.
  const double depth_min = std::round(kEarthRadiusKm - top * kRadiusUnitKm);
  const double depth_max = std::round(kEarthRadiusKm - bottom * kRadiusUnitKm);
  // About one tick per 45 px of edge, so that labels never touch (on an edge
  // that runs across the page, where the labels stand side by side, 80 px);
  // an edge shorter than that (a thin wedge: few depths under a long arc)
  // has its two ends labelled, and one too short for two labels its bottom
  // alone.
  const double edge_px = p.frame.scale * (top - bottom);
  svg.begin_group(std::string("id=\"depth-ticks\" stroke=\"") + style::kInk + "\"");
  for (const double edge : {p.a_left, p.a_right}) {
    // The outward normal of the edge, in SVG axes: away from the wedge.
    const double e = rad(edge);
    const double sign = edge == p.a_left ? 1 : -1;
    const Vec2 out = {-std::sin(e) * sign, -std::cos(e) * sign};
    const char* anchor = out.x < -0.3 ? "end" : (out.x > 0.3 ? "start" : "middle");
    const double across = std::fabs(std::cos(e));  // the edge's horizontal share
    const double px_per_tick = 45 + 35 * across, px_two_labels = 18 + 22 * across;
    const double step = edge_px >= px_per_tick
                            ? tick_step(std::max(depth_max - depth_min, 1.0), std::max(2.0, edge_px / px_per_tick))
                            : std::max(depth_max - depth_min, 1.0);
    const double first = edge_px >= px_two_labels ? depth_min : depth_max;
    std::vector<double> depths;
    if (edge_px >= px_per_tick) {
      for (double i = std::ceil(depth_min / step - 1e-9); i * step <= depth_max + 1e-9; ++i) depths.push_back(i * step);
    } else {
      for (double d = first; d <= depth_max + 1e-9; d += step) depths.push_back(d);
    }
    for (const double d : depths) {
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
  const double arc = section_arc_deg(p.s);
  // In degrees or in km along the 6371 km sphere, at round steps of the
  // unit shown; about one tick per 50 px of the surface arc.
  const double per_deg = p.opt.distance_km ? kKmPerDeg : 1;
  const double length = arc * per_deg;
  const double step = tick_step(std::max(length, 1.0), std::max(2.0, p.frame.scale * top * arc * kPi / 180 / 50));
  const double t_a = entry_angle(p.s, a_point(p.s));
  svg.begin_group(std::string("id=\"degree-ticks\" stroke=\"") + style::kInk + "\"");
  for (double i = 0; i * step <= length + 1e-9; ++i) {
    const double d = i * step;
    const double t = t_a - d / per_deg;
    svg.line(to_svg(p.frame, t, top), to_svg(p.frame, t, top + style::kTickPx / p.frame.scale), "stroke-width=\"1\"");
    const std::string text = p.opt.distance_km ? tick_text(d) + (i == 0 ? " km" : "") : tick_text(d) + "\u00b0";
    svg.text(to_svg(p.frame, t, top + 20 / p.frame.scale), text, "middle", style::kLabelSize,
             "stroke=\"none\" " + ink_text());
  }
  svg.end_group();
  const double t_b = entry_angle(p.s, b_point(p.s));
  for (const auto& [name, t] : {std::pair{"A", t_a}, std::pair{"B", t_b}}) {
    marker(svg, to_svg(p.frame, t, top), name, to_svg(p.frame, t, top + 40 / p.frame.scale), "middle");
  }
}

void draw_events_on_wedge(SvgWriter& svg, const Picture& p) {
  if (p.events.empty()) return;
  const double t_a = entry_angle(p.s, a_point(p.s));
  svg.begin_group("id=\"events-wedge\"");
  for (const PlacedEvent& e : p.events) {
    const double r = radius_of(e.event.depth_km);
    if (!(r >= p.extent.inner && r <= p.extent.outer)) continue;  // outside the depth range drawn
    const Vec2 at = to_svg(p.frame, t_a - e.along_deg, r);
    svg.circle(at, event_radius(e.event), paint("none", style::kEventRim, style::kEventRimWidth));
  }
  svg.end_group();
}

// --- the colour bar ----------------------------------------------------------


// A table of at most this many slices is drawn on the bar slice by slice
// (a CPT file's discrete steps stay steps); a longer one, a continuous map
// of 256 slices, is sampled evenly.
constexpr std::size_t kBarSlicesAsStops = 64;

void draw_colour_bar(SvgWriter& svg, const Picture& p) {
  const ColourScale& sc = p.scale;
  const double kBarX = p.page.bar.x, kBarY = p.page.bar.y, kBarW = p.page.bar.w, kBarH = p.page.bar.h;
  std::string defs = "<defs><linearGradient id=\"bar\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  auto stop = [&](double t, Rgb c) {
    defs += "<stop offset=\"" + svg_num(std::clamp(t, 0.0, 1.0)) + "\" stop-color=\"" + hex(c) + "\"/>\n";
  };
  const std::vector<ColourTable::Slice>& slices = sc.table.slices();
  if (slices.size() <= kBarSlicesAsStops) {
    // Each slice's two ends: a discrete slice stays one colour, with a sharp step at its edges.
    for (const ColourTable::Slice& sl : slices) {
      stop(sc.fraction(sl.z0), sc.colour(sl.z0));
      stop(sc.fraction(sl.z1), sc.colour(std::nextafter(sl.z1, sl.z0)));
    }
  } else {
    constexpr int kStops = 32;
    for (int i = 0; i <= kStops; ++i) {
      const double t = static_cast<double>(i) / kStops;
      stop(t, sc.colour(sc.lo + t * (sc.hi - sc.lo)));
    }
  }
  defs += "</linearGradient></defs>\n";
  svg.raw(defs);
  svg.begin_group("id=\"colour-bar\"");
  svg.rect(kBarX, kBarY, kBarW, kBarH, std::string("fill=\"url(#bar)\" stroke=\"") + style::kInk + "\"");
  // Triangles at an end beyond which some values were drawn, in their colour
  // (a CPT file's B or F, else the end colour).
  constexpr double kTriangle = 14;
  if (sc.clipped_low) {
    svg.polygon({{kBarX - kTriangle, kBarY + kBarH / 2}, {kBarX, kBarY}, {kBarX, kBarY + kBarH}},
                paint(hex(sc.colour(-HUGE_VAL)).c_str(), style::kInk, 1) + " id=\"clipped-low\"");
  }
  if (sc.clipped_high) {
    svg.polygon({{kBarX + kBarW + kTriangle, kBarY + kBarH / 2}, {kBarX + kBarW, kBarY}, {kBarX + kBarW, kBarY + kBarH}},
                paint(hex(sc.colour(HUGE_VAL)).c_str(), style::kInk, 1) + " id=\"clipped-high\"");
  }
  // The end values always labelled; round ticks too near an end to be
  // read beside its label left out.
  constexpr double kMinLabelGapPx = 36;
  auto tick = [&](double v, const std::string& text) {
    const double x = kBarX + kBarW * sc.fraction(v);
    svg.line({x, kBarY + kBarH}, {x, kBarY + kBarH + 5}, stroke(style::kInk, 1));
    svg.text({x, kBarY + kBarH + 19}, text, "middle", style::kLabelSize, ink_text());
  };
  const double span = sc.hi - sc.lo;
  auto end_text = [&](double v) {
    for (double t : sc.ticks) {
      if (std::fabs(t - v) <= 1e-9 * std::max(1.0, std::fabs(span))) return tick_text(t);
    }
    // Enough digits that the two ends read apart.
    const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(std::max(span, 1e-12)))), 0, 6);
    return trimmed(v, decimals);
  };
  tick(sc.lo, end_text(sc.lo));
  tick(sc.hi, end_text(sc.hi));
  for (double v : sc.ticks) {
    const double x = kBarX + kBarW * sc.fraction(v);
    if (x - kBarX < kMinLabelGapPx || kBarX + kBarW - x < kMinLabelGapPx) continue;
    tick(v, tick_text(v));
  }
  const std::string cap = colour_caption(p.opt);
  if (!cap.empty()) svg.text({kBarX + kBarW / 2, kBarY - 24}, cap, "middle", style::kCaptionSize);
  if (diverging_values(p.opt)) {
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
  const double mid = p.page.bar.x + p.page.bar.w / 2;
  svg.circle({mid - 150, p.page.legend_y - 4}, style::kEventRadiusPx + 1,
             paint("none", style::kEventRim, style::kEventRimWidth));
  svg.text({mid - 140, p.page.legend_y}, words, "start", style::kLabelSize, ink_text());
  svg.end_group();
}

// "No data", hatched grey wherever it shows, named in the legend with how
// much: the section's samples without a value and the map's nodes.
std::string no_data_words(const Picture& p) {
  const std::size_t n = p.s.missing, m = p.map_missing;
  std::string words = "no data";
  if (n > 0) words += ": " + std::to_string(n) + (n == 1 ? " sample" : " samples");
  if (m > 0 || p.map_beyond_model) {
    words += std::string(n > 0 ? ";" : ":") + " on the map, ";
    if (m > 0) words += std::to_string(m) + (m == 1 ? " node" : " nodes") + (p.map_beyond_model ? " and " : "");
    if (p.map_beyond_model) words += "beyond the model";
  }
  return words;
}

void draw_missing_legend(SvgWriter& svg, const Picture& p) {
  if (!shows_no_data(p)) return;
  const double mid = p.page.bar.x + p.page.bar.w / 2;
  const double y = p.page.legend_y + (p.opt.show_events ? 17 : 0);
  svg.begin_group("id=\"missing-legend\"");
  svg.rect(mid - 155, y - 9, 10, 10, std::string("fill=\"url(#missing-hatch)\" stroke=\"") + style::kInk + "\"");
  svg.text({mid - 140, y}, no_data_words(p), "start", style::kLabelSize, ink_text());
  svg.end_group();
}

// --- the map -----------------------------------------------------------------

// Whether a node's cell shows on the map, a turn east or west included.
bool cell_shows(const MapView& m, const MapCell& c) {
  if (!(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) return false;
  const double centre = m.wrap((c.lon_west + c.lon_east) / 2);
  const double half = (c.lon_east - c.lon_west) / 2;
  for (const double shift : {-360.0, 0.0, 360.0}) {
    if (centre + half + shift > m.lon_min && centre - half + shift < m.lon_max) return true;
  }
  return false;
}

// Past this many cells on the map, the model is drawn as an image of the
// map's pixels instead of a rectangle per cell: a 0.25-degree model on a
// world map was a million rectangles, a 94 MB SVG that took 2.2 GB to render.
constexpr std::size_t kMaxMapRects = 20000;
// The finest the map's background is kept, cells per SVG pixel along each
// axis: its image has a pixel per SVG pixel.
constexpr double kMapCellsPerPx = 1;
constexpr int kPaletteLevels = 255;  // the image's colours along the scale; index 0 is "none"

// The model at --map-depth, one rectangle per node, on the section's colour
// scale; a node's cell is drawn again a turn east or west where that shows
// it on the map (a world map's seam cuts the cells on it in two). A model
// with more cells than kMaxMapRects on the map is drawn as one image, a
// pixel of the map per pixel, each taking the colour of the cell its centre
// lies in (one of kPaletteLevels along the scale).
void draw_map_slice(SvgWriter& svg, const Picture& p) {
  if (p.slice.empty()) return;
  const MapView& m = p.map;
  // Each visible cell's rectangles on the map, in SVG pixels.
  struct Piece {
    Vec2 nw, se;
  };
  auto pieces = [&](const MapCell& c, auto&& use) {
    const double centre = m.wrap((c.lon_west + c.lon_east) / 2);
    const double half = (c.lon_east - c.lon_west) / 2;
    for (const double shift : {-360.0, 0.0, 360.0}) {
      const double west = centre - half + shift, east = centre + half + shift;
      if (!(east > m.lon_min && west < m.lon_max)) continue;
      use(Piece{m.at(west, c.lat_north), m.at(east, c.lat_south)});
    }
  };
  std::size_t shown = 0;
  for (const MapCell& c : p.slice) {
    if (std::isnan(c.value) || !(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
    pieces(c, [&](const Piece&) { ++shown; });
  }
  svg.begin_group("id=\"map-depth\" clip-path=\"url(#map-clip)\" shape-rendering=\"crispEdges\"");
  if (shown > kMaxMapRects) {
    const int w = std::max(1, static_cast<int>(std::lround(m.width_px())));
    const int h = std::max(1, static_cast<int>(std::lround(m.height_px())));
    std::vector<std::uint8_t> index(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    const double sx = w / m.width_px(), sy = h / m.height_px();
    const ColourScale& sc = p.scale;
    for (const MapCell& c : p.slice) {
      if (std::isnan(c.value) || !(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
      const double f = sc.fraction(c.value);
      const double t = f == f ? std::clamp(f, 0.0, 1.0) : 0.5;
      const auto level = static_cast<std::uint8_t>(1 + std::lround(t * (kPaletteLevels - 1)));
      pieces(c, [&](const Piece& q) {
        // The pixels whose centres lie in the rectangle.
        const int x0 = std::clamp(static_cast<int>(std::ceil((q.nw.x - m.x) * sx - 0.5)), 0, w);
        const int x1 = std::clamp(static_cast<int>(std::ceil((q.se.x - m.x) * sx - 0.5)), 0, w);
        const int y0 = std::clamp(static_cast<int>(std::ceil((q.nw.y - m.y) * sy - 0.5)), 0, h);
        const int y1 = std::clamp(static_cast<int>(std::ceil((q.se.y - m.y) * sy - 0.5)), 0, h);
        for (int y = y0; y < y1; ++y) {
          std::fill_n(index.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                                                  static_cast<std::size_t>(x0)),
                      std::max(0, x1 - x0), level);
        }
      });
    }
    std::vector<std::array<std::uint8_t, 3>> palette(kPaletteLevels + 1, {0, 0, 0});
    for (int i = 1; i <= kPaletteLevels; ++i) {
      const Rgb c = sc.colour(sc.lo + (sc.hi - sc.lo) * (i - 1) / (kPaletteLevels - 1));
      palette[static_cast<std::size_t>(i)] = {c.r, c.g, c.b};
    }
    svg.image_png(m.x, m.y, m.width_px(), m.height_px(), indexed_png(index, w, h, palette), "id=\"map-depth-image\"");
  } else {
    std::string attrs;
    for (const MapCell& c : p.slice) {
      if (!(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
      if (std::isnan(c.value)) continue;  // a netCDF model's missing node: the hatching beneath shows
      const std::string colour = hex(p.scale.colour(c.value));
      pieces(c, [&](const Piece& q) {
        // Stroked in its own colour, as the wedge's cells are, to close the seams.
        attrs.assign("fill=\"").append(colour).append("\" stroke=\"").append(colour).append("\" stroke-width=\"0.5\"");
        svg.rect(q.nw.x, q.nw.y, q.se.x - q.nw.x, q.se.y - q.nw.y, attrs);
      });
    }
  }
  svg.end_group();
  const std::string words = "Map: the model at " + trimmed(p.opt.map_depth_km, 1) + " km depth" +
                            (p.opt.perturbation ? ", % deviation on the section's scale"
                             : p.opt.demean ? ", less its mean, on the section's scale"
                                            : ", on the section's scale");
  svg.text({m.x, m.y - 8}, words, "start", style::kLabelSize, ink_text() + " id=\"map-depth-caption\"");
}

void draw_map_frame_and_graticule(SvgWriter& svg, const Picture& p) {
  const MapView& m = p.map;
  svg.raw("<defs><clipPath id=\"map-clip\"><rect x=\"" + svg_num(m.x) + "\" y=\"" + svg_num(m.y) + "\" width=\"" +
          svg_num(m.width_px()) + "\" height=\"" + svg_num(m.height_px()) + "\"/></clipPath></defs>\n");
  // Under the model at --map-depth, "no data": what its cells leave uncovered
  // (missing nodes, the world beyond a regional model) is hatched.
  svg.rect(m.x, m.y, m.width_px(), m.height_px(),
           std::string("id=\"map-frame\" fill=\"") + (p.slice.empty() ? style::kOcean : "url(#missing-hatch)") + "\"");
  draw_map_slice(svg, p);
  svg.begin_group("id=\"graticule\"");
  const std::string grid = stroke(style::kGraticule, style::kGraticuleWidth);
  const int decimals = m.step < 1 ? 1 : 0;
  // Every graticule line, but labels far enough apart to read ("150°W"
  // is about 40 px wide): on a narrow map every second or third line's.
  constexpr double kLonLabelGapPx = 48, kLatLabelGapPx = 18;
  auto every = [&](double px_per_step, double gap) {
    return px_per_step > 0 ? std::max(1.0, std::ceil(gap / px_per_step - 1e-9)) : 1.0;
  };
  const double lon_every = every(m.width_px() / (m.lon_max - m.lon_min) * m.step, kLonLabelGapPx);
  const double lat_every = every(m.height_px() / (m.lat_max - m.lat_min) * m.step, kLatLabelGapPx);
  auto labelled = [](double i, double k) { return std::fmod(std::fabs(i), k) < 0.5; };
  for (double i = std::ceil(m.lon_min / m.step - 1e-9); i * m.step <= m.lon_max + 1e-9; ++i) {
    const double lon = i * m.step;
    svg.line(m.at(lon, m.lat_max), m.at(lon, m.lat_min), grid);
    const bool last_of_world = m.world && lon >= m.lon_max - 1e-9;  // the same meridian as the first
    if (!last_of_world && labelled(i, lon_every)) {
      const Vec2 at = m.at(lon, m.lat_min);
      // The 180th meridian is east and west alike: "180°".
      std::string label = lon_text(lon, decimals);
      if (std::fabs(wrap180(lon)) >= 180 - 1e-9) label = "180\u00b0";
      svg.text({at.x, at.y + 14}, label, "middle", style::kSmallSize, ink_text());
    }
  }
  for (double i = std::ceil(m.lat_min / m.step - 1e-9); i * m.step <= m.lat_max + 1e-9; ++i) {
    const double lat = i * m.step;
    svg.line(m.at(m.lon_min, lat), m.at(m.lon_max, lat), grid);
    if (!labelled(i, lat_every)) continue;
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
  if (!p.slice.empty()) {
    // Over the model's colours (red among them) the track keeps a white casing.
    svg.begin_group("id=\"track-casing\" clip-path=\"url(#map-clip)\"");
    for (const Polyline& piece : map_pieces(m, p.track)) {
      std::vector<Vec2> pts;
      for (const LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, "stroke-linejoin=\"round\" " + stroke(style::kBackground, style::kTrackWidth + 3));
    }
    svg.end_group();
  }
  svg.begin_group("id=\"track\" clip-path=\"url(#map-clip)\"");
  for (const Polyline& piece : map_pieces(m, p.track)) {
    std::vector<Vec2> pts;
    for (const LonLat& q : piece) pts.push_back(m.at(q));
    svg.polyline(pts, "class=\"track\" stroke-linejoin=\"round\" " + stroke(style::kTrack, style::kTrackWidth));
  }
  // Ticks across the track every 10 degrees from A.
  constexpr int kTickEveryDeg = 10;
  constexpr double kHalfTickPx = 5;
  for (int n = a_point(p.s) + 1; n <= b_point(p.s); ++n) {
    // At the first point at or past each multiple of the tick spacing.
    if (std::floor(point_along_deg(p.s, n) / kTickEveryDeg + 1e-9) ==
        std::floor(point_along_deg(p.s, n - 1) / kTickEveryDeg + 1e-9)) {
      continue;
    }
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
               paint("none", style::kEventRim, 1.2));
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

Page page_for(const Options& opt) {
  Page pg;
  if (opt.layout == Options::Layout::side) {
    pg.width = 1600;
    pg.height = 900;
    pg.title = {800, 40};
    pg.wedge = {30, 70, 1000, 600};
    pg.bar = {330, 730, 400, 16};
    pg.legend_y = 800;
    pg.map = {1080, 110, 490, 720};
  } else {
    pg.width = 1000;
    pg.height = 1090;
    pg.title = {500, 36};
    pg.wedge = {70, 60, 860, 470};
    pg.bar = {300, 600, 400, 16};
    pg.legend_y = 660;
    pg.map = {90, 700, 820, 360};
  }
  return pg;
}

Span wedge_extent(const Section& s, const Options& opt) {
  const std::vector<Span> spans = layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm);
  Span all = spans.front();
  for (const Span& sp : spans) {
    all.inner = std::min(all.inner, sp.inner);
    all.outer = std::max(all.outer, sp.outer);
  }
  all.inner = std::max(all.inner, 0.0);  // nothing is drawn past the centre
  all.outer = std::min(all.outer, kEarthRadiusKm / kRadiusUnitKm);
  if (opt.depth_range) {
    all.inner = std::max(all.inner, radius_of(opt.depth_max_km));
    all.outer = std::min(all.outer, radius_of(opt.depth_min_km));
  }
  return all;
}

bool depth_range_holds_a_layer(const Section& s, const Options& opt) {
  if (!opt.depth_range) return true;
  for (int k = 0; k < s.layers; ++k) {
    const double d = layer_depth_km(s, k);
    if (d >= opt.depth_min_km && d <= opt.depth_max_km) return true;
  }
  return false;
}

double entry_angle(const Section& s, int n) { return point_angle(s, n); }

namespace {
// Room around the wedge for the ticks and their labels.
constexpr double kWedgeMargin = 64;

// The wedge's frame, and the height of its rectangle it leaves unused: a
// wide, shallow wedge (the upper mantle under a long arc) sits at the top
// of its rectangle, and a stacked page closes up below it.
Frame wedge_frame_and_spare(const Section& s, const Options& opt, double& spare_px) {
  const Span extent = wedge_extent(s, opt);
  const double a1 = cell_edge_a_side(s, 0);
  const double a0 = cell_edge_b_side(s, point_count(s) - 1);
  const Rect w = page_for(opt).wedge;
  const Box box = sector_box(a0, a1, extent.inner, extent.outer);
  const double height = w.h - kWedgeMargin;
  Frame f = fit(box, w.x + kWedgeMargin, w.y + kWedgeMargin / 2, w.w - 2 * kWedgeMargin, height);
  spare_px = 0;
  if (opt.layout == Options::Layout::stacked) {
    spare_px = std::max(0.0, height - f.scale * (box.ymax - box.ymin));
    f.cy -= spare_px / 2;
  }
  return f;
}
}  // namespace

Frame wedge_frame(const Section& s, const Options& opt) {
  double spare = 0;
  return wedge_frame_and_spare(s, opt, spare);
}

Page fitted_page(const Section& s, const Options& opt) {
  Page pg = page_for(opt);
  double spare = 0;
  wedge_frame_and_spare(s, opt, spare);
  pg.bar.y -= spare;
  pg.legend_y -= spare;
  pg.map.y -= spare;
  pg.height -= spare;
  return pg;
}

std::vector<std::vector<double>> plotted_values(const Section& s, const Options& opt) {
  if (opt.perturbation) return deviations(s, opt.reference ? *opt.reference : section_reference(s));
  std::vector<std::vector<double>> out;
  for (const Group& g : s.groups) out.push_back(g.value);
  if (opt.demean && opt.reference != nullptr) {
    for (std::vector<double>& g : out) {
      for (std::size_t k = 0; k < g.size(); ++k) g[k] -= opt.reference->value[k];
    }
  }
  return out;
}

ColourScale picture_scale(const Section& s, const std::vector<std::vector<double>>& values, const Options& opt) {
  // Only the layers whose cells show.
  const Span extent = wedge_extent(s, opt);
  const std::vector<Span> spans = layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm);
  std::vector<std::vector<double>> shown;
  for (const std::vector<double>& g : values) {
    std::vector<double> row;
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (std::min(spans[k].outer, extent.outer) > std::max(spans[k].inner, extent.inner) && !std::isnan(g[k])) {
        row.push_back(g[k]);
      }
    }
    shown.push_back(std::move(row));
  }
  const bool diverging = diverging_values(opt);
  return make_scale(shown, diverging, opt.fixed_range, opt.range_min, opt.range_max,
                    opt.colours != nullptr ? *opt.colours : default_colours(diverging));
}

double reference_at_depth(const Section& s, const Reference& ref, double depth_km) {
  std::vector<double> depths;
  for (int k = 0; k < s.layers; ++k) depths.push_back(layer_depth_km(s, k));
  DepthBracket b;
  if (!bracket_depth(depths, depth_km, b)) {
    // Beyond the section's layers: the nearest layer's reference.
    const auto far = std::distance(depths.begin(), depth_km < *std::min_element(depths.begin(), depths.end())
                                                       ? std::min_element(depths.begin(), depths.end())
                                                       : std::max_element(depths.begin(), depths.end()));
    return ref.value[static_cast<std::size_t>(far)];
  }
  return (1 - b.weight) * ref.value[static_cast<std::size_t>(b.upper)] +
         b.weight * ref.value[static_cast<std::size_t>(b.lower)];
}

std::string colour_caption(const Options& opt) {
  if (!opt.perturbation && !opt.demean && !opt.from_fraction) {
    return opt.label.empty() && opt.given_perturbation ? "perturbation (%)" : opt.label;
  }
  const std::string words = opt.reference ? opt.reference->description : "each layer's mean along the section";
  // The label names the quantity; a unit in parentheses belongs to the values as read.
  std::string name = opt.label;
  const std::size_t open = name.rfind('(');
  if (open != std::string::npos && name.find(')', open) != std::string::npos &&
      name.find_first_not_of(" \t", name.find(')', open) + 1) == std::string::npos) {
    name.erase(open);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  const std::string lead = name.empty() ? std::string() : name + ": ";
  if (opt.perturbation) return lead + "% deviation from " + words;
  const std::string fractions = opt.from_fraction ? " (fractions \u00d7 100)" : "";
  if (opt.demean) return lead + "percentage points from " + words + fractions;
  return (name.empty() ? "perturbation" : name) + " (%, fractions \u00d7 100)";
}

namespace {
double arc_deg(LonLat p, LonLat q) {
  const double h = std::pow(std::sin(rad(q.lat - p.lat) / 2), 2) +
                   std::cos(rad(p.lat)) * std::cos(rad(q.lat)) * std::pow(std::sin(rad(q.lon - p.lon) / 2), 2);
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 180 / kPi;
}
}  // namespace

bool typed_endpoints_fit(const Section& s, const std::vector<LonLat>& track, const Options& opt, std::string& why) {
  constexpr double kSameDeg = 0.01, kBeyondDeg = 1.01;
  const LonLat a = track[static_cast<std::size_t>(a_point(s))];
  const LonLat b = track[static_cast<std::size_t>(b_point(s))];
  if (!(arc_deg(a, opt.typed_a) <= kSameDeg)) {
    why = "A " + place(opt.typed_a) + " is not the track's first endpoint " + place(a);
    return false;
  }
  if (!(arc_deg(b, opt.typed_b) <= kBeyondDeg)) {
    why = "B " + place(opt.typed_b) + " is not within a degree of the track's last whole degree " + place(b);
    return false;
  }
  return true;
}

std::string title_text(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  const LonLat a = track[static_cast<std::size_t>(a_point(s))];
  const LonLat walked = track[static_cast<std::size_t>(b_point(s))];
  if (!is_walk(s)) {
    // A netCDF section's last point is B itself.
    const double deg = std::round(section_arc_deg(s) * 100) / 100;
    const std::string len = opt.distance_km ? tick_text(std::round(deg * kKmPerDeg)) + " km" : tick_text(deg) + " degrees";
    return "A " + place(a) + ", B " + place(walked) + " (" + len + ")";
  }
  const int arc = s.shape.i_arc();
  const std::string length = opt.distance_km ? tick_text(std::round(arc * kKmPerDeg)) + " km"
                                             : std::to_string(arc) + (arc == 1 ? " degree" : " degrees");
  if (!opt.typed_endpoints) {
    return "A " + place(a) + ", B " + place(walked) + " (the last whole degree, " + length + ")";
  }
  // B's walked end in the parts that differ from B as typed.
  const std::string lat_t = lat_text(opt.typed_b.lat, 2, true), lon_t = lon_text(opt.typed_b.lon, 2, true);
  const std::string lat_w = lat_text(walked.lat, 2, true), lon_w = lon_text(walked.lon, 2, true);
  std::string differs = (lat_t != lat_w ? lat_w : "");
  if (lon_t != lon_w) differs += (differs.empty() ? "" : " ") + lon_w;
  return "A " + place(opt.typed_a) + ", B " + place(opt.typed_b) + " (" +
         (differs.empty() ? std::string() : "walked to " + differs + ", ") + length + ")";
}

MapView map_view(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  const Rect r = fitted_page(s, opt).map;
  return make_map_view(track, opt.world, r.x, r.y, r.w, r.h);
}

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  Picture p{s,  track, opt, fitted_page(s, opt), plotted_values(s, opt), {}, wedge_frame(s, opt), {}, wedge_extent(s, opt),
            0,  0,     {},  {},                 map_view(s, track, opt), {}, {}};
  p.scale = picture_scale(s, p.values, opt);
  p.spans = layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm);
  for (Span& sp : p.spans) {
    sp.outer = std::min(sp.outer, p.extent.outer);
    sp.inner = std::max(sp.inner, p.extent.inner);
  }
  p.a_left = cell_edge_a_side(s, 0);
  p.a_right = cell_edge_b_side(s, point_count(s) - 1);
  p.a = track[static_cast<std::size_t>(a_point(s))];
  p.b = track[static_cast<std::size_t>(b_point(s))];
  if (opt.show_events) p.events = events_near(s, track, opt.events, opt.events_width_km);
  if (opt.map_model != nullptr) {
    // Cells finer than an SVG pixel would not show: the slice is kept at a
    // cell a pixel, and only where the map shows it.
    SliceDetail detail;
    detail.lon_deg = 1 / (kMapCellsPerPx * p.map.x_per_lon * p.map.scale);
    detail.lat_deg = 1 / (kMapCellsPerPx * p.map.scale);
    detail.shows = [&p](const MapCell& c) { return cell_shows(p.map, c); };
    p.slice = depth_slice(*opt.map_model, opt.map_depth_km, opt.map_model_name, detail);
    // In the section's units: csect's --scale (and a fraction's 100) multiplied its values.
    if (s.scale != 1) {
      for (MapCell& c : p.slice) c.value *= s.scale;
    }
    if (opt.demean && opt.reference != nullptr) {
      const double ref = reference_at_depth(s, *opt.reference, opt.map_depth_km);
      for (MapCell& c : p.slice) c.value -= ref;
    } else if (opt.perturbation) {
      const double ref = reference_at_depth(s, opt.reference ? *opt.reference : section_reference(s), opt.map_depth_km);
      if (!(ref != 0)) fail("", "the reference at --map-depth " + trimmed(opt.map_depth_km, 1) + " km is 0: no percent deviation");
      for (MapCell& c : p.slice) c.value = 100 * (c.value - ref) / std::fabs(ref);
    }
    for (const MapCell& c : p.slice) {
      p.scale.clipped_low = p.scale.clipped_low || c.value < p.scale.lo;
      p.scale.clipped_high = p.scale.clipped_high || c.value > p.scale.hi;
      p.map_missing += c.missing_nodes;
    }
    p.map_beyond_model = !covers_globe(*opt.map_model);
  }

  SvgWriter svg(p.page.width, p.page.height, style::kFont);
  svg.rect(0, 0, p.page.width, p.page.height, std::string("fill=\"") + style::kBackground + "\"");
  if (p.s.missing > 0 || !p.slice.empty()) svg.raw(kMissingHatch);
  draw_title(svg, p);
  draw_cells(svg, p);
  draw_outline_and_reference_depths(svg, p);
  draw_depth_ticks(svg, p);
  draw_degree_ticks_and_ends(svg, p);
  draw_events_on_wedge(svg, p);
  draw_colour_bar(svg, p);
  draw_events_legend(svg, p);
  draw_missing_legend(svg, p);
  draw_map_frame_and_graticule(svg, p);
  draw_coast_and_overlays(svg, p);
  draw_track(svg, p);
  draw_events_on_map(svg, p);
  draw_map_ends(svg, p);
  return svg.finish();
}

}  // namespace csect::plot
