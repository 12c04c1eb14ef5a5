/*
 * Turns a checked request into output files and a table on standard output, in one of two runs.
 * Voting samples each model at the common grid's nodes, converts the values to percent and counts,
 * depth by depth, how many models pass a threshold. Correlating samples two models at the same
 * nodes and gets one weighted coefficient per depth. Both runs check the output names before they
 * open a model, plan the points before they sample them, and print the table last, so a failed
 * file leaves no table behind.
 */
#include "compare/runs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>

#include "compare/common_grid.hpp"
#include "compare/correlate.hpp"
#include "compare/correlation_figure.hpp"
#include "compare/layer_stats.hpp"
#include "compare/map_file.hpp"
#include "compare/model_input.hpp"
#include "compare/vote.hpp"
#include "csect_version.hpp"
#include "path/step_walk.hpp"
#include "plot/raster.hpp"
#include "compare/text.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/output_file.hpp"
#include "section/netcdf_section.hpp"

namespace csect::compare {

namespace {

constexpr const char* kSource = "csect-compare " CSECT_VERSION;

// NaN is spelled out here because printf may give it a sign or another spelling on some platforms.
// A number too long for the buffer is cut by snprintf, not written past its end.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}


// Text that already fills the width is returned whole, never cut. The same test keeps the unsigned
// subtraction from wrapping round.
std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void put(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) fail("standard output", "cannot write");
}

// An output must not replace one of the models it is made from.
void refuse_model_as_output(const std::string& output, const char* option, const std::vector<std::string>& models) {
  for (const std::string& m : models) {
    if (names_same_file(output, m)) {
      fail(escaped(output), std::string(option) + " names a model file; the output would replace it");
    }
  }
}

// Sorts a copy, so the depths used by default increase whatever order the model lists its levels
// in.
std::vector<double> sorted_levels(const ModelInput& m) {
  std::vector<double> levels = m.levels_km();
  std::sort(levels.begin(), levels.end());
  return levels;
}

// "slow by 0.5 % or more", "fast by its RMS or more": what a vote means.
std::string vote_meaning(const Request& r) {
  // r.threshold must hold a value by now, since it is dereferenced without a test.
  const std::string side = r.side == Side::slow ? "slow" : "fast";
  return side + " by " + (r.threshold->rms ? std::string("its own RMS") : general(r.threshold->percent) + " %") +
         " or more";
}

// One line of the summary table, gathered while the depths are walked. Each lo/hi pair starts at
// the first depth's value and widens from there.
struct ModelVote {
  std::string label;
  ValueKind kind;
  double mean_lo = 0, mean_hi = 0;  ///< the layer means (absolute models), over the depths
  double thr_lo = 0, thr_hi = 0;    ///< the thresholds used, percent, over the depths
};

// Compares the values before rounding, so two that differ only beyond the printed decimals still
// show as a range: 0.50001 and 0.50002 at 4 decimals give "0.5000..0.5000".
std::string range_text(double lo, double hi, int decimals) {
  return lo == hi ? fixed(lo, decimals) : fixed(lo, decimals) + ".." + fixed(hi, decimals);
}

}  // namespace

// Each model is opened, sampled at all depths and released before the next one, so only the two
// count arrays and the summary lines grow with the run. Statistics are taken with the common grid
// even for a section, whose own samples only receive votes.
void run_vote(const Request& r) {
  const CommonGrid grid = make_common_grid(r.grid_deg, r.grid_text);
  const bool section = r.section.has_value();
  if (section && !r.netcdf) fail("", "--section writes a netCDF section: give --netcdf FILE");
  if (r.netcdf) refuse_model_as_output(*r.netcdf, "--netcdf", r.models);

  // The grid's nodes come first and the section's points follow, so one sample call per depth
  // serves both. The slices taken below depend on this order: indices 0 to ng-1 are nodes, the
  // next np are section points.
  std::vector<SurfacePoint> points = grid.points();
  StepWalk walk;
  if (section) {
    const Endpoints e{static_cast<real>(r.section->lat1), static_cast<real>(r.section->lon1),
                      static_cast<real>(r.section->lat2), static_cast<real>(r.section->lon2)};
    // Without a step of its own the section takes the grid's spacing, held within the limits for a
    // step.
    walk = make_step_walk(e, r.section->step_deg.value_or(std::clamp(r.grid_deg, kMinStepDeg, kMaxStepDeg)));
    for (const StepPoint& p : walk.points) points.push_back({p.lat_deg, p.lon_deg});
  }
  const std::size_t ng = grid.size();
  const std::size_t np = section ? walk.points.size() : ng;

  std::vector<double> depths;
  if (r.depths) depths = *r.depths;
  // A single depth replaces any list, so a map run has exactly one layer.
  if (r.depth_km) depths = {*r.depth_km};
  std::vector<std::uint16_t> votes, present;
  std::vector<ModelVote> used;
  const char* depth_option = section ? "--depths" : "--depth";
  std::vector<float> sampled;
  for (std::size_t i = 0; i < r.models.size(); ++i) {
    std::unique_ptr<ModelInput> m = open_model(r.models[i], r.read_options(i));
    // Without --depths a section is cut at the first model's own depths.
    if (depths.empty()) depths = sorted_levels(*m);
    // The arrays are sized here because the number of depths may be known only after the first
    // model is open. They hold one depth after another: with np = 100, point 5 at depth index 2 is
    // element 205.
    if (votes.empty()) {
      votes.assign(depths.size() * np, 0);
      present.assign(depths.size() * np, 0);
    }
    m->plan(points);
    ModelVote mv{m->label(), m->kind};
    for (std::size_t d = 0; d < depths.size(); ++d) {
      m->sample(depths[d], depth_option, sampled);
      LayerStats raw;
      const std::vector<double> pct = percent_values(grid, sampled, m->kind, m->where(), depths[d], &raw);
      double threshold = r.threshold->percent;
      // With rms the threshold is the layer's own, so it changes with model and depth. The negated
      // tests below also catch NaN. A zero RMS has to be refused because a value of 0 would then
      // pass as slow and as fast.
      if (r.threshold->rms) {
        const LayerStats s = layer_stats(grid, pct);
        if (!(s.weight > 0)) fail(m->where(), "has no value at " + general(depths[d]) + " km on the comparison grid");
        if (!(s.rms > 0)) {
          fail(m->where(), "does not vary at " + general(depths[d]) +
                               " km (its RMS is 0), so --threshold rms gives it no threshold");
        }
        threshold = s.rms;
      }
      // Only these samples vote. With 1000 nodes and 50 section points, a section takes elements
      // 1000 to 1049 and a map takes 0 to 999.
      const std::span<const double> at = section ? std::span<const double>(pct).subspan(ng, np)
                                                 : std::span<const double>(pct).first(ng);
      add_votes(at, r.side, threshold, std::span<std::uint16_t>(votes).subspan(d * np, np),
                std::span<std::uint16_t>(present).subspan(d * np, np));
      // The first depth sets both ends of each range. If they kept their initial 0, thresholds of
      // 1.2 and 1.5 would be reported as 0 to 1.5.
      if (d == 0) {
        mv.mean_lo = mv.mean_hi = raw.mean;
        mv.thr_lo = mv.thr_hi = threshold;
      }
      mv.mean_lo = std::min(mv.mean_lo, raw.mean);
      mv.mean_hi = std::max(mv.mean_hi, raw.mean);
      mv.thr_lo = std::min(mv.thr_lo, threshold);
      mv.thr_hi = std::max(mv.thr_hi, threshold);
    }
    used.push_back(mv);
  }

  const std::size_t n_models = r.models.size();
  std::string models_text;
  for (const std::string& m : r.models) models_text += (models_text.empty() ? "" : " ") + m;
  const std::string meaning = vote_meaning(r);
  std::string thresholds_text;
  for (const ModelVote& mv : used) {
    thresholds_text += (thresholds_text.empty() ? "" : ", ") + mv.label + ": " + range_text(mv.thr_lo, mv.thr_hi, 4) + " %";
  }

  if (r.netcdf && section) {
    section::Section s;
    for (const StepPoint& p : walk.points) {
      s.distance_deg.push_back(p.distance_deg);
      s.lat_deg.push_back(p.lat_deg);
      s.lon_deg.push_back(p.lon_deg);
    }
    s.depth_km = depths;
    s.values.resize(votes.size());
    for (std::size_t k = 0; k < votes.size(); ++k) {
      // NaN marks a sample where no model has a value, which keeps it apart from 0, where models
      // have values but none votes.
      s.values[k] = present[k] == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(votes[k]);
    }
    s.name = "votes";
    s.units = "count";
    s.long_name = "number of models (of " + std::to_string(n_models) + ") " + meaning;
    s.first_endpoint = general(r.section->lat1) + " " + general(r.section->lon1);
    s.second_endpoint = general(r.section->lat2) + " " + general(r.section->lon2);
    s.model = models_text;
    s.interpolation = "bilinear";
    s.step_deg = walk.step_deg;
    s.source = kSource;
    section::write_netcdf_section(s, *r.netcdf);
  } else if (r.netcdf) {
    // The map reads r.depth_km directly, so a run without a section must have one. The depth list
    // then has a single entry and element k is grid node k.
    MapVariable v{"votes", "count", "number of models (of " + std::to_string(n_models) + ") " + meaning, {}};
    MapVariable p{"models", "count", "number of models with a value", {}};
    for (std::size_t k = 0; k < ng; ++k) {
      v.values.push_back(present[k] == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(votes[k]));
      p.values.push_back(static_cast<float>(present[k]));
    }
    write_map(*r.netcdf, grid, *r.depth_km, {v, p},
              {{"title", "vote map at " + general(*r.depth_km) + " km: models " + meaning},
               {"models", models_text},
               {"side", r.side == Side::slow ? "slow" : "fast"},
               {"threshold", r.threshold_text},
               {"thresholds_percent", thresholds_text},
               {"source", kSource}},
              {{"depth_km", *r.depth_km}, {"grid_degrees", grid.step_deg}, {"model_count", static_cast<double>(n_models)}});
  }

  // The summary: each model's values and threshold, then how many nodes
  // (or section samples) gather each count, and their share of the area.
  std::string out = "# vote: " + std::to_string(n_models) + " model" + (n_models == 1 ? "" : "s") + " " + meaning +
                    (section ? ", along the section " + r.section->text + " at " + std::to_string(depths.size()) + " depths"
                             : ", at " + general(*r.depth_km) + " km") +
                    ", on a " + general(grid.step_deg) + "-degree grid\n";
  out += "# model values layer_mean threshold_percent\n";
  for (const ModelVote& mv : used) {
    out += mv.label + " " + value_kind_name(mv.kind) + " " +
           (mv.kind == ValueKind::absolute ? range_text(mv.mean_lo, mv.mean_hi, 4) : std::string("-")) + " " +
           range_text(mv.thr_lo, mv.thr_hi, 4) + "\n";
  }
  // One bin for each possible count, zero included: 3 models need bins 0 to 3. A model adds at
  // most one vote to a sample, so votes[k] is always a valid index.
  std::vector<std::size_t> count(n_models + 1, 0);
  std::vector<double> area(n_models + 1, 0);
  std::size_t uncovered = 0;
  double total_area = 0;
  for (std::size_t k = 0; k < votes.size(); ++k) {
    if (present[k] == 0) {
      ++uncovered;
      continue;
    }
    ++count[votes[k]];
    // Only in a map is k a grid node. In a section it runs over depths and samples, which have no
    // node weight.
    if (!section) {
      area[votes[k]] += grid.node_weight(k);
      total_area += grid.node_weight(k);
    }
  }
  out += section ? "votes samples\n" : "votes nodes area_percent\n";
  for (std::size_t c = 0; c <= n_models; ++c) {
    out += padded(std::to_string(c), 5) + " " + padded(std::to_string(count[c]), 7);
    if (!section) {
      out += ' ';
      // The share is of the area where some model has a value, not of the whole grid: a weight of
      // 3 out of 12 covered prints 25.00. With nothing covered it prints 0.00 and avoids dividing
      // by zero.
      out += padded(fixed(total_area > 0 ? 100 * area[c] / total_area : 0, 2), 7);
    }
    out += "\n";
  }
  if (uncovered > 0) out += "# " + std::to_string(uncovered) + (section ? " samples" : " nodes") + " where no model has a value\n";
  put(out);
}

// The first model supplies the default depths, so swapping the two models can change which rows
// appear. The rows go to the figure, while the counts kept beside them go only to the tables.
void run_correlate(const Request& r) {
  const CommonGrid grid = make_common_grid(r.grid_deg, r.grid_text);
  if (r.csv) refuse_model_as_output(*r.csv, "--csv", r.models);
  if (r.figure) refuse_model_as_output(*r.figure, "-o", r.models);
  if (r.csv && r.figure && *r.csv == *r.figure) fail(escaped(*r.csv), "--csv and -o name the same file");
  // Asked before any model is opened, so a format that cannot be drawn does not cost a full run
  // first.
  if (r.figure && plot::format_for_path(*r.figure) != plot::OutputFormat::svg && !plot::can_render_raster()) {
    fail(escaped(*r.figure), "this build writes SVG only (no librsvg and cairo); name an .svg file");
  }

  std::unique_ptr<ModelInput> a = open_model(r.models[0], r.read_options(0));
  std::unique_ptr<ModelInput> b = open_model(r.models[1], r.read_options(1));
  std::vector<double> depths;
  if (r.depths) {
    depths = *r.depths;
  } else {
    // Keeps the first model's levels that the second one reaches; levels found only in the second
    // are not added. If the first has 50, 100 and 2800 km and the second does not reach 2800, the
    // rows are 50 and 100.
    for (const double d : sorted_levels(*a)) {
      if (b->reaches(d)) depths.push_back(d);
    }
    if (depths.empty()) {
      fail("", a->where() + " (" + a->depth_span() + ") and " + b->where() + " (" + b->depth_span() +
                   ") share no depth");
    }
  }
  const std::vector<SurfacePoint> points = grid.points();
  a->plan(points);
  b->plan(points);
  std::vector<float> va, vb;
  std::vector<DepthCorrelation> rows;
  std::vector<Correlation> stats;
  // Both vectors grow by one per depth, so index i means the same depth in each when the tables
  // are written.
  for (const double d : depths) {
    a->sample(d, "--depths", va);
    b->sample(d, "--depths", vb);
    stats.push_back(weighted_correlation(grid, va, vb));
    rows.push_back({d, stats.back().r});
  }

  const std::string title = "r between " + a->label() + " and " + b->label();
  // Both files stay uncommitted until each has been written and closed, so a figure that fails to
  // draw stops the run before the CSV file is committed.
  std::unique_ptr<OutputFile> csv, figure;
  if (r.csv) {
    std::string text = "depth_km,r,nodes,missing\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      text += general(rows[i].depth_km) + "," + fixed(rows[i].r, 6) + "," + std::to_string(stats[i].nodes) + "," +
              std::to_string(stats[i].missing) + "\n";
    }
    csv = std::make_unique<OutputFile>(*r.csv);
    csv->write(text);
    csv->close();
  }
  if (r.figure) {
    const std::string svg = correlation_svg(rows, title);
    figure = std::make_unique<OutputFile>(*r.figure);
    switch (plot::format_for_path(*r.figure)) {
      case plot::OutputFormat::svg: figure->write(svg); break;
      case plot::OutputFormat::png:
        // A width of zero or less selects half of the plot code's default width.
        figure->write(plot::svg_to_png(svg, r.png_width_px > 0 ? r.png_width_px : plot::kDefaultPngWidthPx / 2));
        break;
      case plot::OutputFormat::pdf: figure->write(plot::svg_to_pdf(svg)); break;
    }
    figure->close();
  }
  // Both files or neither.
  if (csv && figure) {
    write_both(*csv, *figure);
  } else if (csv || figure) {
    OutputFile& only = csv ? *csv : *figure;
    only.check_replaceable();
    only.commit();
  }

  std::string out = "# " + title + ", area-weighted, on a " + general(grid.step_deg) + "-degree grid\n";
  out += "depth_km         r    nodes  missing\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += padded(general(rows[i].depth_km), 8) + " " + padded(fixed(rows[i].r, 4), 9) + " " +
           padded(std::to_string(stats[i].nodes), 8) + " " + padded(std::to_string(stats[i].missing), 8) + "\n";
  }
  put(out);
}

}  // namespace csect::compare
