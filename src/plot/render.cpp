/*
 * Turns a section and its options into one SVG page: the section as a wedge or a flat panel, a
 * colour bar, legends and a map of the track. render_svg drives it, filling one Picture that the
 * drawing helpers read: page and plotted values first, then the colour scale made from those
 * values, then the panel's geometry, then the map's slice. Only after that does it draw, since the
 * slice still marks the scale as clipped and counts missing nodes, which the colour bar and the
 * legend print. The public helpers work from the section and options alone, so a caller can ask
 * for a page, a frame or a caption without drawing.
 */
#include "plot/render.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "plot/colour_bar.hpp"
#include "plot/earth.hpp"
#include "plot/figure_style.hpp"
#include "plot/flat_panel.hpp"
#include "plot/labels.hpp"
#include "plot/map_drawing.hpp"
#include "plot/svg_writer.hpp"
#include "plot/ticks.hpp"
#include "plot/wedge.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

// Everything the parts of the page share.
struct Picture {
  // The section, track and options are held by reference, so a Picture must not outlive the
  // arguments of the render_svg call that builds it.
  const Section& s;
  const std::vector<LonLat>& track;
  const Options& opt;
  Page page;
  // By group, then by layer, in the units of the colour bar: percent where a perturbation is
  // drawn, otherwise as read or less the reference.
  std::vector<std::vector<double>> values;
  // Its range comes from the section's values; the map's slice can only set the clipped flags.
  ColourScale scale;
  // Only one of wedge and flat is filled, by opt.flat; the other keeps its default state and must
  // not be drawn.
  Wedge wedge;
  FlatPanel flat;
  LonLat a, b;           // the first endpoint and the last whole degree
  MapView map;
  std::vector<PlacedEvent> events;
  // Empty without a map model, and this emptiness is what the drawing steps test.
  std::vector<MapCell> slice;  // the map's background, plotted values
  std::size_t map_missing = 0;  // the slice's nodes without a value, within the map
  bool map_beyond_model = false;  // the slice is of a regional model: the map reaches past it
};

// The finest the map's background is kept, cells per SVG pixel along each
// axis: its image has a pixel per SVG pixel.
constexpr double kMapCellsPerPx = 1;

// A tick step from the command line that would crowd its axis is refused.
void check_given_ticks(const Section& s, const Options& opt) {
  // Radii are turned back into depths, and rounding to whole km clears the noise of the
  // conversion, so 409.9999997 becomes 410 before ticks are counted. A step of 0 means none was
  // given and skips the check.
  const Span e = wedge_extent(s, opt);
  const double top = std::round((earth::kSurfaceRadius - e.outer) * earth::kRadiusUnitKm);
  const double bottom = std::round((earth::kSurfaceRadius - e.inner) * earth::kRadiusUnitKm);
  if (opt.depth_tick_km > 0 && multiples_count(top, bottom, opt.depth_tick_km) > kMostGivenTicks) {
    fail("", "--depth-ticks " + tick_text(opt.depth_tick_km) + " makes " +
                 std::to_string(multiples_count(top, bottom, opt.depth_tick_km)) + " ticks over the depths drawn (" +
                 tick_text(top) + " to " + tick_text(bottom) + " km); at most " + std::to_string(kMostGivenTicks));
  }
  // The length is in the unit the step is given in, km or degrees. The count uses it unrounded;
  // only the message rounds it to hundredths.
  const double length = section_arc_deg(s) * (opt.distance_km ? earth::kKmPerDeg : 1);
  if (opt.distance_tick > 0 && multiples_count(0, length, opt.distance_tick) > kMostGivenTicks) {
    fail("", "--distance-ticks " + tick_text(opt.distance_tick) + " makes " +
                 std::to_string(multiples_count(0, length, opt.distance_tick)) + " ticks along the section (" +
                 tick_text(std::round(length * 100) / 100) + (opt.distance_km ? " km" : " degrees") + "); at most " +
                 std::to_string(kMostGivenTicks));
  }
}

// Whether some part of the picture shows no data.
bool shows_no_data(const Picture& p) { return p.s.missing > 0 || p.map_missing > 0 || p.map_beyond_model; }

// The count is printed even when it is zero, so a reader can tell "no events nearby" from "events
// not asked for".
void draw_events_legend(SvgWriter& svg, const Picture& p) {
  if (!p.opt.show_events) return;
  const std::size_t n = p.events.size();
  const std::string words = std::to_string(n) + (n == 1 ? " event" : " events") + " within " +
                            tick_text(p.opt.events_width_km) + " km of the section";
  svg.begin_group("id=\"events-legend\"");
  const double mid = p.page.bar.x + p.page.bar.w / 2;
  // SVG places text by its baseline, so the circle's centre is raised 4 px to stand level with the
  // words.
  svg.circle({mid - 150, p.page.legend_y - 4}, style::kEventRadiusPx + 1,
             paint("none", style::kEventRim, style::kEventRimWidth));
  svg.text({mid - 140, p.page.legend_y}, words, "start", style::kLabelSize, ink_text());
  svg.end_group();
}

// "No data", hatched grey wherever it shows, named in the legend with how
// much: the section's samples without a value and the map's nodes.
std::string no_data_words(const Picture& p) {
  // With 3 samples, 1 node and a regional model this gives "no data: 3 samples; on the map, 1 node
  // and beyond the model"; with 2 nodes alone, "no data: on the map, 2 nodes".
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
  // Goes 17 px below the events legend when that is shown, and otherwise takes its line.
  const double y = p.page.legend_y + (p.opt.show_events ? 17 : 0);
  svg.begin_group("id=\"missing-legend\"");
  // The swatch refers to the hatch by id, so it relies on the pattern that render_svg writes into
  // the same document.
  svg.rect(mid - 155, y - 9, 10, 10, std::string("fill=\"url(#missing-hatch)\" stroke=\"") + style::kInk + "\"");
  svg.text({mid - 140, y}, no_data_words(p), "start", style::kLabelSize, ink_text());
  svg.end_group();
}

}  // namespace

// The nominal page, before any spare height is taken off. The bar is centred under the wedge in
// both layouts: 330 + 200 = 30 + 500 on a side page, 300 + 200 = 70 + 430 on a stacked one. Keep
// that when moving either, because the legends are placed from the bar's middle.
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

// Ticks, panel geometry and colour scale all take the drawn depths from here, which keeps them in
// agreement.
Span wedge_extent(const Section& s, const Options& opt) {
  return section_extent(s, opt.depth_range, opt.depth_min_km, opt.depth_max_km);
}

// Tests the layers' own depths, ends included, not the cells around them. With layers at 410 and
// 450 km, a range of 420 to 440 holds none, although cells may cover it.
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
// The wedge's frame, and the height of its rectangle it leaves unused: a
// stacked page closes up below a wide, shallow wedge.
FlatPanel flat_panel(const Section& s, const Options& opt, double& spare_px) {
  return fit_flat_panel(s, wedge_extent(s, opt), page_for(opt).wedge, opt.exaggeration,
                        opt.layout == Options::Layout::stacked, spare_px);
}
Frame wedge_frame_and_spare(const Section& s, const Options& opt, double& spare_px) {
  return fit_wedge(s, wedge_extent(s, opt), page_for(opt).wedge, opt.layout == Options::Layout::stacked, spare_px);
}
}  // namespace

Frame wedge_frame(const Section& s, const Options& opt) {
  double spare = 0;
  return wedge_frame_and_spare(s, opt, spare);
}

// What stands below the section moves up by the spare height and the page shrinks by as much. With
// 120 px spare on a stacked page, the bar goes from 600 to 480, the map from 700 to 580 and the
// height from 1090 to 970, so the 30 px under the map remain.
Page fitted_page(const Section& s, const Options& opt) {
  Page pg = page_for(opt);
  double spare = 0;
  if (opt.flat) {
    flat_panel(s, opt, spare);
  } else {
    wedge_frame_and_spare(s, opt, spare);
  }
  pg.bar.y -= spare;
  pg.legend_y -= spare;
  pg.map.y -= spare;
  pg.height -= spare;
  return pg;
}

// A perturbation takes precedence over a plain subtraction. A value of 4.4 against a reference of
// 4.0 becomes 10 percent, while subtraction gives 0.4. Groups and layers keep the section's order,
// which later steps index by, and a missing value stays NaN in each case.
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

// Rows come out shorter than the layers when some are hidden or missing, so an index in a row no
// longer names a layer. Use the result for ranges, not for drawing.
std::vector<std::vector<double>> shown_values(const Section& s, const std::vector<std::vector<double>>& values,
                                              const Options& opt) {
  const Span extent = wedge_extent(s, opt);
  // The first group's radii stand for every group, so the section needs at least one group.
  const std::vector<Span> spans = layer_spans(s.groups.front().radius, earth::kSurfaceRadius);
  std::vector<std::vector<double>> shown;
  for (const std::vector<double>& g : values) {
    std::vector<double> row;
    for (std::size_t k = 0; k < g.size(); ++k) {
      // The overlap must be more than a touch: a cell from 0.95 to 0.97 against an extent ending
      // at 0.95 gives 0.95 > 0.95 and is left out.
      if (std::min(spans[k].outer, extent.outer) > std::max(spans[k].inner, extent.inner) && !std::isnan(g[k])) {
        row.push_back(g[k]);
      }
    }
    shown.push_back(std::move(row));
  }
  return shown;
}

// Leaving out hidden layers keeps an extreme value at an undrawn depth from stretching the range
// and washing out the visible cells.
ColourScale picture_scale(const Section& s, const std::vector<std::vector<double>>& values, const Options& opt) {
  // Only the layers whose cells show.
  const std::vector<std::vector<double>> shown = shown_values(s, values, opt);
  const bool diverging = diverging_values(opt);
  return make_scale(shown, diverging, opt.fixed_range, opt.range_min, opt.range_max,
                    opt.colours != nullptr ? *opt.colours : default_colours(diverging));
}

double reference_at_depth(const Section& s, const Reference& ref, double depth_km) {
  std::vector<double> depths;
  for (int k = 0; k < s.layers; ++k) depths.push_back(layer_depth_km(s, k));
  DepthBracket b;
  // The ends are found by smallest and largest depth, so it does not matter whether the layers run
  // downwards or upwards.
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
  // Only a parenthesis that closes the label counts as a unit: "Vs (km/s)" becomes "Vs", while "Vs
  // (SV) model" stays whole because words follow the bracket.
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
  // Reached when fractions were turned into percent and nothing was subtracted, so no reference is
  // named.
  return (name.empty() ? "perturbation" : name) + " (%, fractions \u00d7 100)";
}

namespace {
using earth::rad;
// The haversine form stays accurate for the hundredths of a degree compared below, where an
// arccosine would lose digits. It also takes longitudes 359.99 and -0.01 as the same. The cap at 1
// stops rounding from handing asin a value that yields NaN.
double arc_deg(LonLat p, LonLat q) {
  const double h = std::pow(std::sin(rad(q.lat - p.lat) / 2), 2) +
                   std::cos(rad(p.lat)) * std::cos(rad(q.lat)) * std::pow(std::sin(rad(q.lon - p.lon) / 2), 2);
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 180 / earth::kPi;
}
}  // namespace

bool typed_endpoints_fit(const Section& s, const std::vector<LonLat>& track, const Options& opt, std::string& why) {
  // A must agree to a hundredth of a degree. The walk stops at a whole degree, so B may lie almost
  // one degree further on, plus the same hundredth: for a 45.7 degree path the walk ends at 45,
  // and B passes at 0.7 away.
  constexpr double kSameDeg = 0.01, kBeyondDeg = 1.01;
  const LonLat a = track[static_cast<std::size_t>(a_point(s))];
  const LonLat b = track[static_cast<std::size_t>(b_point(s))];
  // Written as a negated comparison so that a NaN distance is refused too. The reason is set only
  // when the answer is false.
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
    // The km figure is derived from the degrees already rounded to hundredths, then rounded to
    // whole km.
    const std::string len = opt.distance_km ? tick_text(std::round(deg * earth::kKmPerDeg)) + " km" : tick_text(deg) + " degrees";
    return "A " + place(a) + ", B " + place(walked) + " (" + len + ")";
  }
  const int arc = s.shape.i_arc();
  const std::string length = opt.distance_km ? tick_text(std::round(arc * earth::kKmPerDeg)) + " km"
                                             : std::to_string(arc) + (arc == 1 ? " degree" : " degrees");
  if (!opt.typed_endpoints) {
    return "A " + place(a) + ", B " + place(walked) + " (the last whole degree, " + length + ")";
  }
  // B's walked end in the parts that differ from B as typed.
  const std::string lat_t = lat_text(opt.typed_b.lat, 2, true), lon_t = lon_text(opt.typed_b.lon, 2, true);
  const std::string lat_w = lat_text(walked.lat, 2, true), lon_w = lon_text(walked.lon, 2, true);
  // The coordinates are compared as printed text, so a difference too small to print is not
  // reported. If only the latitude differs it stands alone, and if neither does, the title gives
  // just the length.
  std::string differs = (lat_t != lat_w ? lat_w : "");
  if (lon_t != lon_w) differs += (differs.empty() ? "" : " ") + lon_w;
  return "A " + place(opt.typed_a) + ", B " + place(opt.typed_b) + " (" +
         (differs.empty() ? std::string() : "walked to " + differs + ", ") + length + ")";
}

// Takes the rectangle from the fitted page, so that the map follows the bar and legend up when
// spare height is removed.
MapView map_view(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  const Rect r = fitted_page(s, opt).map;
  return make_map_view(track, opt.world, r.x, r.y, r.w, r.h);
}

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  // The initialisers follow the member order of Picture; a member added in the middle needs its
  // place in this list as well.
  Picture p{s, track, opt, fitted_page(s, opt), plotted_values(s, opt), {}, {}, {}, {}, {}, map_view(s, track, opt), {}, {}};
  p.scale = picture_scale(s, p.values, opt);
  check_given_ticks(s, opt);
  if (opt.flat) {
    // The spare height is dropped here because fitted_page has already taken it off the page.
    double spare = 0;
    p.flat = flat_panel(s, opt, spare);
  } else {
    p.wedge = make_wedge(s, wedge_extent(s, opt), wedge_frame(s, opt));
  }
  p.a = track[static_cast<std::size_t>(a_point(s))];
  p.b = track[static_cast<std::size_t>(b_point(s))];
  if (opt.show_events) p.events = events_near(s, track, opt.events, opt.events_width_km);
  if (opt.map_model != nullptr) {
    // Cells finer than an SVG pixel would not show: the slice is kept at a
    // cell a pixel, and only where the map shows it.
    SliceDetail detail;
    // The map's scale is pixels per degree of latitude, and x_per_lon narrows it for longitude. At
    // scale 4 and x_per_lon 0.5, a cell is at least 0.5 degrees of longitude by 0.25 of latitude.
    detail.lon_deg = 1 / (kMapCellsPerPx * p.map.x_per_lon * p.map.scale);
    detail.lat_deg = 1 / (kMapCellsPerPx * p.map.scale);
    // Captures the Picture by reference and reads its map view, which must be set before the slice
    // is taken.
    detail.shows = [&p](const MapCell& c) { return cell_shows(p.map, c); };
    p.slice = depth_slice(*opt.map_model, opt.map_depth_km, opt.map_model_name, detail);
    // In the section's units: csect's --scale (and a fraction's 100) multiplied its values.
    if (s.scale != 1) {
      // Must come before the reference is applied, since the reference is compared with values in
      // the section's units.
      for (MapCell& c : p.slice) c.value *= s.scale;
    }
    if (opt.demean && opt.reference != nullptr) {
      const double ref = reference_at_depth(s, *opt.reference, opt.map_depth_km);
      for (MapCell& c : p.slice) c.value -= ref;
    } else if (opt.perturbation) {
      const double ref = reference_at_depth(s, opt.reference ? *opt.reference : section_reference(s), opt.map_depth_km);
      // A NaN reference passes this test and makes the slice's values NaN, as deviations does for
      // a layer without values.
      if (!(ref != 0)) fail("", "the reference at --map-depth " + trimmed(opt.map_depth_km, 1) + " km is 0: no percent deviation");
      // Dividing by the magnitude keeps the sign of the difference under a negative reference: -2
      // against -4 is +50 percent.
      for (MapCell& c : p.slice) c.value = 100 * (c.value - ref) / std::fabs(ref);
    }
    for (const MapCell& c : p.slice) {
      // The map borrows the section's range instead of widening it, so values outside are only
      // flagged, in time for the colour bar. NaN compares false and sets neither flag, and a
      // cyclic colour table has no ends to clip at.
      p.scale.clipped_low = p.scale.clipped_low || (c.value < p.scale.lo && !p.scale.table.cyclic);
      p.scale.clipped_high = p.scale.clipped_high || (c.value > p.scale.hi && !p.scale.table.cyclic);
      p.map_missing += c.missing_nodes;
    }
    p.map_beyond_model = !covers_globe(*opt.map_model);
  }

  SvgWriter svg(p.page.width, p.page.height, style::kFont);
  // SVG paints in document order, so the background goes first and each later step covers the
  // earlier ones.
  svg.rect(0, 0, p.page.width, p.page.height, std::string("fill=\"") + style::kBackground + "\"");
  // The hatch is written ahead of the cells, and a slice brings it in even when no node is
  // missing.
  if (s.missing > 0 || !p.slice.empty()) svg.raw(kMissingHatch);
  svg.text(p.page.title, title_text(s, track, opt), "middle", style::kTitleSize, "font-weight=\"bold\"");
  if (opt.flat) {
    draw_flat_cells(svg, s, p.flat, p.values, p.scale);
    draw_flat_outline(svg, p.flat);
    draw_flat_depth_ticks(svg, p.flat, opt.depth_tick_km);
    draw_flat_distance_ticks(svg, s, p.flat, opt.distance_km, opt.distance_tick);
    draw_flat_events(svg, p.flat, p.events);
  } else {
    draw_wedge_cells(svg, s, p.wedge, p.values, p.scale);
    draw_wedge_outline(svg, p.wedge);
    draw_wedge_depth_ticks(svg, p.wedge, opt.depth_tick_km);
    draw_wedge_distance_ticks(svg, s, p.wedge, opt.distance_km, opt.distance_tick);
    draw_wedge_events(svg, s, p.wedge, p.events);
  }
  draw_colour_bar(svg, p.scale, p.page.bar, colour_caption(opt), diverging_values(opt));
  draw_events_legend(svg, p);
  draw_missing_legend(svg, p);
  const MapView& m = p.map;
  draw_map_frame(svg, m, !p.slice.empty());
  if (!p.slice.empty()) {
    // Uses the same scale as the section's cells, so one colour means one value in both pictures
    // and a single bar serves them.
    draw_map_cells(svg, m, p.slice, p.scale);
    const std::string words = "Map: the model at " + trimmed(opt.map_depth_km, 1) + " km depth" +
                              (opt.perturbation ? ", % deviation on the section's scale"
                               : opt.demean     ? ", less its mean, on the section's scale"
                                                : ", on the section's scale");
    svg.text({m.x, m.y - 8}, words, "start", style::kLabelSize, ink_text() + " id=\"map-depth-caption\"");
  }
  // Graticule and coastlines go over the filled cells, which would otherwise hide them; the track,
  // events and end marks follow so that they stay on top.
  draw_graticule(svg, m);
  draw_map_lines(svg, m, opt.coast, "coastlines", stroke(style::kCoast, style::kCoastWidth));
  draw_map_lines(svg, m, opt.overlay, "overlays", stroke(style::kOverlay, style::kOverlayWidth));
  draw_map_track(svg, m, s, track, !p.slice.empty());
  draw_map_events(svg, m, p.events);
  draw_map_ends(svg, m, p.a, p.b);
  return svg.finish();
}

}  // namespace csect::plot
