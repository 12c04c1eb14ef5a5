/*
 * Draws several sections as wedges on one page with a shared colour bar and map. The layout comes
 * first, from the panel count alone. Then every section's values are worked out and pooled into
 * one colour scale before any wedge is drawn, because a cell's colour depends on all the panels.
 * The title, the track and its ends come from the first panel, so the list must not be empty and
 * the panels are taken to share a track.
 */
#include "plot/panels.hpp"

#include "plot/colour_bar.hpp"
#include "plot/figure_style.hpp"
#include "plot/map_drawing.hpp"
#include "plot/svg_writer.hpp"
#include "plot/wedge.hpp"

namespace csect::plot {

namespace {

constexpr double kPageW = 1000;
constexpr double kTitleY = 36;
constexpr double kPanelsTop = 60;
constexpr double kPanelW = 470, kPanelH = 330, kPanelGap = 20;
constexpr double kPanelTitleH = 26;
constexpr double kBarW = 400, kBarH = 16;
constexpr double kMapW = 820, kMapH = 320;
constexpr std::size_t kColumns = 2;

// Centres the columns in use: one panel takes 470 px and starts at 265, two or more take 960 and
// start at 20. n must be at least 1, since cols - 1 is unsigned.
double panels_left(std::size_t n) {
  const std::size_t cols = n < kColumns ? n : kColumns;
  const double used = static_cast<double>(cols) * kPanelW + static_cast<double>(cols - 1) * kPanelGap;
  return (kPageW - used) / 2;
}

// Rounds up, so 3 panels take 2 rows.
std::size_t rows_of(std::size_t n) { return (n + kColumns - 1) / kColumns; }

}  // namespace

Page panels_page(std::size_t n) {
  Page pg;
  pg.width = kPageW;
  pg.title = {kPageW / 2, kTitleY};
  const double bottom = kPanelsTop + static_cast<double>(rows_of(n)) * kPanelH;
  // Here the wedge rectangle spans the whole block of panels, not one wedge; the renderer takes
  // its left edge from it.
  pg.wedge = {panels_left(n), kPanelsTop, kPageW - 2 * panels_left(n), bottom - kPanelsTop};
  // From here each item is placed below the one before. With 3 panels the block ends at 720, the
  // bar is at 770, the legend at 825, the map at 855 and the page is 1205 high.
  pg.bar = {(kPageW - kBarW) / 2, bottom + 50, kBarW, kBarH};
  pg.legend_y = pg.bar.y + 55;
  pg.map = {(kPageW - kMapW) / 2, pg.legend_y + 30, kMapW, kMapH};
  pg.height = pg.map.y + pg.map.h + 30;
  return pg;
}

std::string render_panels_svg(const std::vector<Panel>& panels, const Options& opt) {
  const Page page = panels_page(panels.size());
  std::vector<std::vector<std::vector<double>>> values;
  std::vector<std::vector<double>> shown;
  std::size_t missing = 0;
  for (const Panel& p : panels) {
    values.push_back(plotted_values(p.section, opt));
    // The pooled rows serve only to set the scale; the cells are drawn later from values[i], so
    // both lists are kept.
    for (std::vector<double>& row : shown_values(p.section, values.back(), opt)) shown.push_back(std::move(row));
    missing += p.section.missing;
  }
  const bool diverging = diverging_values(opt);
  const ColourScale scale = make_scale(shown, diverging, opt.fixed_range, opt.range_min, opt.range_max,
                                       opt.colours != nullptr ? *opt.colours : default_colours(diverging));

  SvgWriter svg(page.width, page.height, style::kFont);
  svg.rect(0, 0, page.width, page.height, std::string("fill=\"") + style::kBackground + "\"");
  // Written under the same condition as the legend below, whose swatch refers to the hatch by its
  // id.
  if (missing > 0) svg.raw(kMissingHatch);
  const Section& first = panels.front().section;
  const std::vector<LonLat>& track = panels.front().track;
  svg.text(page.title, title_text(first, track, opt), "middle", style::kTitleSize, "font-weight=\"bold\"");
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    // Panels fill row by row: i = 3 gives column 1, row 1, so x = 510 and y = 390. An odd last
    // panel stays in the left column.
    const double x = page.wedge.x + static_cast<double>(i % kColumns) * (kPanelW + kPanelGap);
    const double y = kPanelsTop + static_cast<double>(i / kColumns) * kPanelH;
    svg.begin_group("id=\"panel-" + std::to_string(i + 1) + "\"");
    svg.text({x + kPanelW / 2, y + 18}, p.title, "middle", style::kCaptionSize, "font-weight=\"bold\" " + ink_text());
    const Rect r{x, y + kPanelTitleH, kPanelW, kPanelH - kPanelTitleH};
    const Span extent = wedge_extent(p.section, opt);
    double spare = 0;
    // Each wedge is fitted to its own section's extent, so panels share colours but not
    // necessarily a length scale. The spare room reported is not used here.
    const Wedge w = make_wedge(p.section, extent, fit_wedge(p.section, extent, r, false, spare));
    draw_wedge_cells(svg, p.section, w, values[i], scale);
    draw_wedge_outline(svg, w);
    draw_wedge_depth_ticks(svg, w, opt.depth_tick_km);
    draw_wedge_distance_ticks(svg, p.section, w, opt.distance_km, opt.distance_tick);
    svg.end_group();
  }
  draw_colour_bar(svg, scale, page.bar, colour_caption(opt), diverging);
  if (missing > 0) {
    const double mid = page.bar.x + page.bar.w / 2;
    svg.begin_group("id=\"missing-legend\"");
    svg.rect(mid - 155, page.legend_y - 9, 10, 10, std::string("fill=\"url(#missing-hatch)\" stroke=\"") + style::kInk + "\"");
    svg.text({mid - 140, page.legend_y}, "no data: " + std::to_string(missing) + (missing == 1 ? " sample" : " samples"),
             "start", style::kLabelSize, ink_text());
    svg.end_group();
  }
  const MapView m = make_map_view(track, opt.world, page.map.x, page.map.y, page.map.w, page.map.h);
  draw_map_frame(svg, m, false);
  draw_graticule(svg, m);
  draw_map_lines(svg, m, opt.coast, "coastlines", stroke(style::kCoast, style::kCoastWidth));
  draw_map_lines(svg, m, opt.overlay, "overlays", stroke(style::kOverlay, style::kOverlayWidth));
  draw_map_track(svg, m, first, track, false);
  // The end points are indices into the track, which therefore needs a point for every sample of
  // the first section.
  draw_map_ends(svg, m, track[static_cast<std::size_t>(a_point(first))], track[static_cast<std::size_t>(b_point(first))]);
  return svg.finish();
}

}  // namespace csect::plot
