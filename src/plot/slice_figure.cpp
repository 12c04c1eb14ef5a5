/*
 * Turns map options into a page layout, works out which model node each image pixel shows, and
 * writes the finished map as SVG. Planning, page size and rendering each rebuild the same frame
 * from the options, so the region or projection must not change between them, or the image and the
 * lines over it part. Planning goes first and needs only the axes; the pixel values must be read
 * in before rendering, since a pixel still NaN counts as no data. Rendering paints back to front,
 * so the order of its calls decides what covers what.
 */
#include "plot/slice_figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "plot/colour_bar.hpp"
#include "plot/colour_table.hpp"
#include "plot/earth.hpp"
#include "plot/figure_style.hpp"
#include "plot/labels.hpp"
#include "plot/scale_image.hpp"
#include "plot/svg_writer.hpp"
#include "plot/ticks.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

using earth::kPi;
using earth::rad;

// The page: the map 940 px wide under the title, the colour bar below it.
constexpr double kPageWidth = 1000, kMapLeft = 30, kMapTop = 64, kMapWidth = 940, kMaxRegionalHeight = 620;
// A regional map's latitude labels stand outside its left edge.
constexpr double kRegionalLeft = 70, kRegionalWidth = 880;
constexpr double kBarGap = 62, kBarWidth = 400, kBarHeight = 16, kBelowBar = 70;
// The image is sampled twice as finely as the page: a box of 310 by 620 SVG pixels gets 620 by
// 1240 image pixels.
constexpr double kImagePxPerSvgPx = 2;  // the embedded image's pixels per SVG pixel
constexpr double kSeamDeg = 180;         // a step this long in longitude crosses the map's seam
constexpr double kOutlineStepDeg = 1;    // the outline's and graticule's sampling

// Where the map goes: projection units to SVG pixels.
struct MapFrame {
  Projection proj;
  bool regional = false;
  double cos_mid = 1;       // a regional map's x scale: the cosine of its middle latitude
  // uy1 is the top because projection y grows upwards while SVG y grows downwards; both
  // conversions below turn it over.
  double ux0 = 0, uy1 = 0;  // projection units at the box's left and top
  double ux1 = 0, uy0 = 0;
  Rect box;
  double px_per_unit = 1;

  // The x limits already include cos_mid, so the projected x is multiplied by it before ux0 is
  // taken off.
  Vec2 to_svg(double lon, double lat) const {
    const Vec2 u = proj.forward(lon, lat);
    return {box.x + (u.x * cos_mid - ux0) * px_per_unit, box.y + (uy1 - u.y) * px_per_unit};
  }
  // Undoes to_svg step by step, and returns false where the projection has no place for the point.
  // A regional map also checks the latitude, with a little slack for rounding, but not the
  // longitude: a caller whose point may lie beside the box must test that itself.
  bool from_svg(double x, double y, double& lon, double& lat) const {
    const Vec2 u{((x - box.x) / px_per_unit + ux0) / cos_mid, uy1 - (y - box.y) / px_per_unit};
    if (!proj.inverse(u, lon, lat)) return false;
    if (regional) return lat >= rad_to_deg(uy0) - 1e-9 && lat <= rad_to_deg(uy1) + 1e-9;
    return true;
  }
  static double rad_to_deg(double r) { return r * 180 / kPi; }
};

// Regional limits 10..30 east and 50..70 north give cos_mid 0.5, so the box is about 0.175 by
// 0.349 units. Height is the tighter limit (620 / 0.349 against 880 / 0.175), which makes it 310
// by 620 px, centred at x = 70 + (880 - 310) / 2 = 355.
MapFrame map_frame(const SliceOptions& opt) {
  MapFrame f;
  f.box.x = kMapLeft;
  f.box.y = kMapTop;
  if (opt.regional) {
    f.regional = true;
    f.proj = {ProjectionKind::plate, (opt.west + opt.east) / 2};
    // The floor of 0.1 keeps the x scale off zero near a pole, where from_svg would divide by it.
    f.cos_mid = std::max(0.1, std::cos(rad((opt.south + opt.north) / 2)));
    f.ux0 = rad(opt.west - f.proj.centre_lon) * f.cos_mid;
    f.ux1 = rad(opt.east - f.proj.centre_lon) * f.cos_mid;
    f.uy0 = rad(opt.south);
    f.uy1 = rad(opt.north);
  } else {
    f.proj = opt.projection;
    // A global map is symmetric about its centre, so the two maxima give all four limits.
    f.ux1 = f.proj.x_max();
    f.ux0 = -f.ux1;
    f.uy1 = f.proj.y_max();
    f.uy0 = -f.uy1;
  }
  const double left = opt.regional ? kRegionalLeft : kMapLeft, width = opt.regional ? kRegionalWidth : kMapWidth;
  // The huge second operand leaves a global map bound by its width alone.
  f.px_per_unit = std::min(width / (f.ux1 - f.ux0), opt.regional ? kMaxRegionalHeight / (f.uy1 - f.uy0) : 1e300);
  f.box.w = (f.ux1 - f.ux0) * f.px_per_unit;
  f.box.h = (f.uy1 - f.uy0) * f.px_per_unit;
  f.box.x = left + (width - f.box.w) / 2;
  return f;
}

// A polyline projected, in pieces cut where a step crosses the seam.
std::vector<std::vector<Vec2>> projected(const MapFrame& f, const Polyline& line) {
  // Starting with one empty piece keeps back() valid; an empty line returns that piece, and
  // draw_lines drops it as too short.
  std::vector<std::vector<Vec2>> pieces(1);
  double prev = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const double lon = f.proj.wrap(line[i].lon);
    // Wrapped longitudes of 179 and -179 are 358 apart though the places are neighbours; joining
    // them would draw a stroke across the whole map.
    if (i > 0 && std::fabs(lon - prev) > kSeamDeg && !pieces.back().empty()) pieces.emplace_back();
    pieces.back().push_back(f.to_svg(lon, line[i].lat));
    prev = lon;
  }
  return pieces;
}

void draw_lines(SvgWriter& svg, const MapFrame& f, const std::vector<Polyline>& lines, const char* id,
                const std::string& attrs) {
  if (lines.empty()) return;
  svg.begin_group(std::string("id=\"") + id + "\" clip-path=\"url(#slice-clip)\"");
  for (const Polyline& line : lines) {
    for (const std::vector<Vec2>& piece : projected(f, line)) {
      // A cut can leave a single point, which makes no line.
      if (piece.size() >= 2) svg.polyline(piece, attrs);
    }
  }
  svg.end_group();
}

// The map's outline: the box of a regional map, the globe's edge otherwise.
PathData outline(const MapFrame& f) {
  PathData d;
  if (f.regional) {
    d.move({f.box.x, f.box.y})
        .line({f.box.x + f.box.w, f.box.y})
        .line({f.box.x + f.box.w, f.box.y + f.box.h})
        .line({f.box.x, f.box.y + f.box.h})
        .close();
    return d;
  }
  // The two edges are the same meridian, so the west one is moved by a hair to stay distinct from
  // the east one when projected.
  const double east = f.proj.centre_lon + 180, west = f.proj.centre_lon - 180 + 1e-9;
  // Up the east edge from pole to pole, across the top, and down the west edge; close() then draws
  // the bottom.
  d.move(f.to_svg(east, -90));
  for (double lat = -90 + kOutlineStepDeg; lat <= 90 + 1e-9; lat += kOutlineStepDeg) d.line(f.to_svg(east, lat));
  for (double lat = 90; lat >= -90 - 1e-9; lat -= kOutlineStepDeg) d.line(f.to_svg(west, lat));
  d.close();
  return d;
}

// The map's pixels as palette indices, and how many within the outline have no value.
struct SliceImage {
  int w = 0, h = 0;
  std::vector<std::uint8_t> index;
  std::size_t no_data = 0;
};

// Pixels without a value keep index 0. Planning counts a pixel in on_map before it can get an
// entry, so the valued pixels are a subset and the subtraction cannot wrap below zero. The
// remainder covers both places no node reaches and nodes whose value is NaN.
SliceImage slice_image(const SlicePixels& px, const ColourScale& scale) {
  SliceImage img;
  img.w = px.w;
  img.h = px.h;
  img.index.assign(px.entry_of.size(), 0);
  std::size_t valued = 0;
  for (std::size_t p = 0; p < px.entry_of.size(); ++p) {
    const double v = px.at(p);
    if (std::isnan(v)) continue;
    ++valued;
    img.index[p] = image_level(scale, v);
  }
  img.no_data = px.on_map - valued;
  return img;
}

void draw_graticule(SvgWriter& svg, const MapFrame& f) {
  const std::string grid = stroke(style::kGraticule, style::kGraticuleWidth);
  const std::string halo = ink_text() + " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"";
  svg.begin_group("id=\"graticule\" clip-path=\"url(#slice-clip)\"");
  double lon_step = 30, lat_step = 30, lon_lo = f.proj.centre_lon - 180, lon_hi = f.proj.centre_lon + 180;
  double lat_lo = -90, lat_hi = 90;
  if (f.regional) {
    // Dividing by cos_mid undoes the x scale: for limits 10..30 with cos_mid 0.5, ux0 is -5
    // degrees in radians, which gives -10, and adding the centre 20 returns 10.
    lon_lo = f.proj.centre_lon + MapFrame::rad_to_deg(f.ux0 / f.cos_mid);
    lon_hi = f.proj.centre_lon + MapFrame::rad_to_deg(f.ux1 / f.cos_mid);
    lat_lo = MapFrame::rad_to_deg(f.uy0);
    lat_hi = MapFrame::rad_to_deg(f.uy1);
    lon_step = round_step(lon_lo, lon_hi, 7, false, 0.5);
    lat_step = round_step(lat_lo, lat_hi, 7, false, 0.5);
  }
  const std::vector<double> meridians = multiples_within(lon_lo, lon_hi, lon_step);
  const std::vector<double> parallels = multiples_within(lat_lo, lat_hi, lat_step);
  for (const double lon : meridians) {
    std::vector<Vec2> pts;
    // Sampled at short steps because a meridian may be a curve on the chosen projection.
    for (double lat = lat_lo; lat <= lat_hi + 1e-9; lat += kOutlineStepDeg) pts.push_back(f.to_svg(lon, std::min(lat, lat_hi)));
    svg.polyline(pts, grid);
  }
  for (const double lat : parallels) {
    std::vector<Vec2> pts;
    for (double lon = lon_lo; lon <= lon_hi + 1e-9; lon += kOutlineStepDeg) pts.push_back(f.to_svg(lon, lat));
    svg.polyline(pts, grid);
  }
  svg.end_group();
  // A step under one degree needs a decimal, or 10 and 10.5 could not be told apart by their
  // labels.
  const int decimals = lon_step < 1 || lat_step < 1 ? 1 : 0;
  // A group of its own without the clip path, since many of these labels stand outside the outline
  // and would be cut away.
  svg.begin_group("id=\"graticule-labels\"");
  if (f.regional) {
    for (const double lon : meridians) {
      const Vec2 at = f.to_svg(lon, lat_lo);
      // The 180th meridian is east and west alike: "180°".
      const std::string label = std::fabs(wrap180(lon)) >= 180 - 1e-9 ? "180\u00b0" : lon_text(lon, decimals);
      svg.text({at.x, at.y + 16}, label, "middle", style::kSmallSize, ink_text());
    }
    for (const double lat : parallels) {
      const Vec2 at = f.to_svg(lon_lo, lat);
      svg.text({at.x - 6, at.y + 4}, lat_text(lat, decimals), "end", style::kSmallSize, ink_text());
    }
  } else {
    // Parallels beside the globe's left edge; meridians along the equator, inside.
    for (const double lat : parallels) {
      if (std::fabs(lat) >= 90) continue;
      const Vec2 at = f.to_svg(f.proj.centre_lon - 180 + 1e-9, lat);
      svg.text({at.x - 6, at.y + 4}, lat_text(lat, 0), "end", style::kSmallSize, ink_text());
    }
    for (const double lon : meridians) {
      // The edge meridians coincide with the outline, so they get no label.
      if (lon <= lon_lo + 1e-9 || lon >= lon_hi - 1e-9) continue;
      const Vec2 at = f.to_svg(lon, 0);
      std::string label = lon_text(lon, 0);
      if (std::fabs(wrap180(lon)) >= 180 - 1e-9) label = "180\u00b0";
      // The halo's white stroke is painted beneath the letters, to keep them legible over the
      // image.
      svg.text({at.x, at.y + 15}, label, "middle", style::kSmallSize, halo);
    }
  }
  svg.end_group();
}

}  // namespace

SlicePixels plan_slice_pixels(const SliceAxes& g, const SliceOptions& opt) {
  const MapFrame f = map_frame(opt);
  SlicePixels px;
  // At least one pixel each way, however thin the box.
  const int w = std::max(1, static_cast<int>(std::lround(f.box.w * kImagePxPerSvgPx)));
  const int h = std::max(1, static_cast<int>(std::lround(f.box.h * kImagePxPerSvgPx)));
  px.w = w;
  px.h = h;
  px.entry_of.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), SlicePixels::kNoNode);
  // Each pixel projected back to its place, and the node nearest it: an
  // entry per run of pixels along an image row on one node, numbered as met.
  std::vector<std::uint32_t> row_met, column_met;
  SliceNodeFinder finder(g);
  for (int j = 0; j < h; ++j) {
    // The half pixel samples at centres: the first row lies 0.25 SVG pixels below the box's top.
    const double y = f.box.y + (j + 0.5) / kImagePxPerSvgPx;
    bool run = false;  // the pixel before took the last entry
    for (int i = 0; i < w; ++i) {
      double lon = 0, lat = 0;
      std::size_t row = 0, column = 0;
      const bool on_map = f.from_svg(f.box.x + (i + 0.5) / kImagePxPerSvgPx, y, lon, lat);
      // Counted before the node search, so that a place on the map but beyond the model's nodes
      // shows up as no data.
      if (on_map) ++px.on_map;
      if (!on_map || !finder.find(lon, lat, row, column)) {
        run = false;
        continue;
      }
      // Only the previous pixel is compared, so a node met again after a gap or on the next image
      // row gets a further entry. Pixels on nodes A, A, B, none, B take entries 0, 0, 1, none, 2.
      // Testing run first also keeps back() from being called on an empty vector.
      if (!(run && row_met.back() == row && column_met.back() == column)) {
        row_met.push_back(static_cast<std::uint32_t>(row));
        column_met.push_back(static_cast<std::uint32_t>(column));
      }
      run = true;
      px.entry_of[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] =
          static_cast<std::uint32_t>(row_met.size() - 1);
    }
  }
  // The entries renumbered by their node's row (a counting sort).
  px.row_first.assign(g.lat.size() + 1, 0);
  // Counting at r + 1 lets the running sum turn counts into first positions. Entries met on rows
  // 2, 0, 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3: row 0 owns entry 0, row 1 none, row 2
  // entries 1 and 2.
  for (const std::uint32_t r : row_met) ++px.row_first[r + 1];
  for (std::size_t r = 1; r < px.row_first.size(); ++r) px.row_first[r] += px.row_first[r - 1];
  std::vector<std::uint32_t> renumbered(row_met.size());
  {
    // A copy of the starts moves on as each row's entries are placed, leaving row_first intact. In
    // the same example the old entries 0, 1, 2 become 1, 0, 2.
    std::vector<std::uint32_t> next(px.row_first.begin(), px.row_first.end() - 1);
    px.column.resize(row_met.size());
    for (std::size_t e = 0; e < row_met.size(); ++e) {
      renumbered[e] = next[row_met[e]]++;
      px.column[renumbered[e]] = column_met[e];
    }
  }
  // Swapping with an empty vector gives the memory back before the values are allocated.
  std::vector<std::uint32_t>().swap(row_met);
  std::vector<std::uint32_t>().swap(column_met);
  // The pixels still hold the numbers in order of meeting; without this step they would read other
  // nodes' values.
  for (std::uint32_t& e : px.entry_of) {
    if (e != SlicePixels::kNoNode) e = renumbered[e];
  }
  px.value.assign(px.column.size(), std::nan(""));
  return px;
}

ColourScale count_scale(int n) {
  // With n = 0 the colour position k / n below would divide by zero.
  n = std::max(n, 1);
  const ColourTable batlow = *builtin_colour_map("batlow");
  std::vector<ColourTable::Slice> slices;
  for (int k = 0; k <= n; ++k) {
    const Rgb c = batlow.at(batlow.lo() + (batlow.hi() - batlow.lo()) * k / n);
    const std::array<double, 3> rgb = {static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)};
    // The same colour at both ends keeps a class flat. For n = 4 there are five classes, and k = 1
    // takes the colour a quarter of the way along the table.
    slices.push_back({k - 0.5, k + 0.5, rgb, rgb});
  }
  ColourScale s;
  s.lo = -0.5;
  s.hi = n + 0.5;
  s.whole_classes = true;
  s.table = ColourTable(std::move(slices), false);
  s.ticks = multiples_within(0, n, round_step(0, n, 11, false, 1));
  return s;
}

SlicePage slice_page(const SliceOptions& opt) {
  const MapFrame f = map_frame(opt);
  // A map box 620 px high gives a page of 64 + 620 + 62 + 16 + 70 = 832 px.
  return {kPageWidth, f.box.y + f.box.h + kBarGap + kBarHeight + kBelowBar};
}

std::string render_slice_svg(const SlicePixels& pixels, const ColourScale& scale, const SliceOptions& opt) {
  const MapFrame f = map_frame(opt);
  const SlicePage page = slice_page(opt);
  SvgWriter svg(page.width, page.height, style::kFont);
  svg.rect(0, 0, page.width, page.height, std::string("fill=\"") + style::kBackground + "\"");
  svg.raw(kMissingHatch);
  const PathData edge = outline(f);
  // The graticule, line and event groups refer to this clip path by its id, so the name must stay
  // the same in all of them.
  svg.raw("<defs><clipPath id=\"slice-clip\"><path d=\"" + edge.str() + "\"/></clipPath></defs>\n");
  svg.text({page.width / 2, 36}, opt.title, "middle", style::kTitleSize, "font-weight=\"bold\"");
  const SliceImage img = slice_image(pixels, scale);
  if (img.no_data > 0) {
    // Under the image, no data: what its transparent pixels show. Only
    // then: librsvg takes 0.4 s to fill a world map with the pattern.
    svg.path(edge, "id=\"slice-frame\" fill=\"url(#missing-hatch)\" stroke=\"none\"");
  }
  // Off the outline the image's pixels are transparent: it needs no clip.
  svg.image_png(f.box.x, f.box.y, f.box.w, f.box.h, indexed_png(img.index, img.w, img.h, image_palette(scale)),
                "id=\"slice-image\"");
  draw_graticule(svg, f);
  draw_lines(svg, f, opt.coast, "coastlines", stroke(style::kCoast, style::kCoastWidth));
  draw_lines(svg, f, opt.overlay, "overlays", stroke(style::kOverlay, style::kOverlayWidth));
  if (!opt.tracks.empty()) {
    // Over the model's colours (red among them) the tracks keep a white casing.
    draw_lines(svg, f, opt.tracks, "track-casing", "stroke-linejoin=\"round\" " + stroke(style::kBackground, style::kTrackWidth + 3));
    draw_lines(svg, f, opt.tracks, "tracks", "stroke-linejoin=\"round\" " + stroke(style::kTrack, style::kTrackWidth));
  }
  // Counts the events really drawn, as the legend below reports that number rather than the size
  // of the list.
  std::size_t shown = 0;
  if (opt.show_events) {
    svg.begin_group("id=\"events-map\" clip-path=\"url(#slice-clip)\"");
    for (const Event& e : opt.events) {
      const double lon = f.proj.wrap(e.lon);
      double back_lon = 0, back_lat = 0;
      const Vec2 at = f.to_svg(lon, e.lat);
      // An event whose position does not convert back lies off the map. On a regional map that
      // tests latitude only, so the box test after it is what drops events to the east or west.
      if (!f.from_svg(at.x, at.y, back_lon, back_lat)) continue;
      if (f.regional && !(at.x >= f.box.x && at.x <= f.box.x + f.box.w && at.y >= f.box.y && at.y <= f.box.y + f.box.h)) continue;
      svg.circle(at, std::min(event_radius(e), 5.0), paint("none", style::kEventRim, 1.2));
      ++shown;
    }
    svg.end_group();
  }
  // Drawn after the image, lines and events, so that none of them covers the edge.
  svg.path(edge, std::string("id=\"outline\" ") + stroke(style::kInk, 1));
  const Rect bar{(page.width - kBarWidth) / 2, f.box.y + f.box.h + kBarGap, kBarWidth, kBarHeight};
  draw_colour_bar(svg, scale, bar, opt.caption, opt.slow_fast_words);
  const double legend_y = bar.y + bar.h + 44;
  if (opt.show_events) {
    svg.circle({bar.x - 10, legend_y - 4}, style::kEventRadiusPx + 1, paint("none", style::kEventRim, style::kEventRimWidth));
    svg.text({bar.x, legend_y}, std::to_string(shown) + (shown == 1 ? " event" : " events") + " on the map", "start",
             style::kLabelSize, ink_text() + " id=\"events-legend\"");
  }
  return svg.finish();
}

}  // namespace csect::plot
