#include "plot/map_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "plot/figure_style.hpp"
#include "plot/labels.hpp"
#include "plot/scale_image.hpp"

namespace csect::plot {

bool cell_shows(const MapView& m, const MapCell& c) {
  if (!(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) return false;
  const double centre = m.wrap((c.lon_west + c.lon_east) / 2);
  const double half = (c.lon_east - c.lon_west) / 2;
  for (const double shift : {-360.0, 0.0, 360.0}) {
    if (centre + half + shift > m.lon_min && centre - half + shift < m.lon_max) return true;
  }
  return false;
}

namespace {

// Past this many cells on the map, the model is drawn as an image of the
// map's pixels instead of a rectangle per cell: a 0.25-degree model on a
// world map was a million rectangles, a 94 MB SVG that took 2.2 GB to render.
constexpr std::size_t kMaxMapRects = 20000;

}  // namespace

// One rectangle per node; a node's cell is drawn again a turn east or west
// where that shows it on the map (a world map's seam cuts the cells on it in
// two). A model with more cells than kMaxMapRects on the map is drawn as one
// image, a pixel of the map per pixel, each taking the colour of the cell
// its centre lies in.
void draw_map_cells(SvgWriter& svg, const MapView& m, const std::vector<MapCell>& cells, const ColourScale& sc) {
  if (cells.empty()) return;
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
  for (const MapCell& c : cells) {
    if (std::isnan(c.value) || !(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
    pieces(c, [&](const Piece&) { ++shown; });
  }
  svg.begin_group("id=\"map-depth\" clip-path=\"url(#map-clip)\" shape-rendering=\"crispEdges\"");
  if (shown > kMaxMapRects) {
    const int w = std::max(1, static_cast<int>(std::lround(m.width_px())));
    const int h = std::max(1, static_cast<int>(std::lround(m.height_px())));
    std::vector<std::uint8_t> index(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    const double sx = w / m.width_px(), sy = h / m.height_px();
    for (const MapCell& c : cells) {
      if (std::isnan(c.value) || !(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
      const std::uint8_t level = image_level(sc, c.value);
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
    svg.image_png(m.x, m.y, m.width_px(), m.height_px(), indexed_png(index, w, h, image_palette(sc)),
                  "id=\"map-depth-image\"");
  } else {
    std::string attrs;
    for (const MapCell& c : cells) {
      if (!(c.lat_north > m.lat_min && c.lat_south < m.lat_max)) continue;
      if (std::isnan(c.value)) continue;  // a netCDF model's missing node: the hatching beneath shows
      const std::string colour = hex(sc.colour(c.value));
      pieces(c, [&](const Piece& q) {
        // Stroked in its own colour, as the wedge's cells are, to close the seams.
        attrs.assign("fill=\"").append(colour).append("\" stroke=\"").append(colour).append("\" stroke-width=\"0.5\"");
        svg.rect(q.nw.x, q.nw.y, q.se.x - q.nw.x, q.se.y - q.nw.y, attrs);
      });
    }
  }
  svg.end_group();
}

void draw_map_frame(SvgWriter& svg, const MapView& m, bool under_cells) {
  svg.raw("<defs><clipPath id=\"map-clip\"><rect x=\"" + svg_num(m.x) + "\" y=\"" + svg_num(m.y) + "\" width=\"" +
          svg_num(m.width_px()) + "\" height=\"" + svg_num(m.height_px()) + "\"/></clipPath></defs>\n");
  // Under a model's cells, "no data": what they leave uncovered (missing
  // nodes, the world beyond a regional model) is hatched.
  svg.rect(m.x, m.y, m.width_px(), m.height_px(),
           std::string("id=\"map-frame\" fill=\"") + (under_cells ? "url(#missing-hatch)" : style::kOcean) + "\"");
}

void draw_graticule(SvgWriter& svg, const MapView& m) {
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

namespace {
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

}  // namespace

void draw_map_lines(SvgWriter& svg, const MapView& m, const std::vector<Polyline>& lines, const char* id,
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

void draw_map_track(SvgWriter& svg, const MapView& m, const Section& s, const std::vector<LonLat>& track, bool cased) {
  if (cased) {
    // Over the model's colours (red among them) the track keeps a white casing.
    svg.begin_group("id=\"track-casing\" clip-path=\"url(#map-clip)\"");
    for (const Polyline& piece : map_pieces(m, track)) {
      std::vector<Vec2> pts;
      for (const LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, "stroke-linejoin=\"round\" " + stroke(style::kBackground, style::kTrackWidth + 3));
    }
    svg.end_group();
  }
  svg.begin_group("id=\"track\" clip-path=\"url(#map-clip)\"");
  for (const Polyline& piece : map_pieces(m, track)) {
    std::vector<Vec2> pts;
    for (const LonLat& q : piece) pts.push_back(m.at(q));
    svg.polyline(pts, "class=\"track\" stroke-linejoin=\"round\" " + stroke(style::kTrack, style::kTrackWidth));
  }
  // Ticks across the track every 10 degrees from A.
  constexpr int kTickEveryDeg = 10;
  constexpr double kHalfTickPx = 5;
  for (int n = a_point(s) + 1; n <= b_point(s); ++n) {
    // At the first point at or past each multiple of the tick spacing.
    if (std::floor(point_along_deg(s, n) / kTickEveryDeg + 1e-9) ==
        std::floor(point_along_deg(s, n - 1) / kTickEveryDeg + 1e-9)) {
      continue;
    }
    const Vec2 at = m.at(m.wrap(track[static_cast<std::size_t>(n)].lon), track[static_cast<std::size_t>(n)].lat);
    const LonLat before = track[static_cast<std::size_t>(n - 1)];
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

void draw_map_events(SvgWriter& svg, const MapView& m, const std::vector<PlacedEvent>& events) {
  if (events.empty()) return;
  svg.begin_group("id=\"events-map\" clip-path=\"url(#map-clip)\"");
  for (const PlacedEvent& e : events) {
    svg.circle(m.at(m.wrap(e.event.lon), e.event.lat), std::min(event_radius(e.event), 5.0),
               paint("none", style::kEventRim, 1.2));
  }
  svg.end_group();
}

void draw_map_ends(SvgWriter& svg, const MapView& m, const LonLat& a, const LonLat& b) {
  for (const auto& [name, q] : {std::pair{"A", a}, std::pair{"B", b}}) {
    const Vec2 at = m.at(m.wrap(q.lon), q.lat);
    marker(svg, at, name, {at.x + 7, at.y - 7}, "start");
  }
  svg.rect(m.x, m.y, m.width_px(), m.height_px(), stroke(style::kInk, 1));
}


}  // namespace csect::plot
