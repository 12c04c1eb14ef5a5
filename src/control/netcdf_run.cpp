#include "control/netcdf_run.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "control/batch_file.hpp"
#include "control/companion.hpp"
#include "control/write_grid_section.hpp"
#include "csect_version.hpp"
#include "model/depth_plan.hpp"
#include "model/grid_sampler.hpp"
#include "model/netcdf_rows.hpp"
#include "model/read_model.hpp"
#include "model/sampler.hpp"
#include "path/gcp.hpp"
#include "path/step_walk.hpp"
#include "path/walk.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/input_file.hpp"
#include "recio/output_file.hpp"
#include "recio/parallel.hpp"
#include "section/netcdf_section.hpp"

namespace csect {

namespace {

constexpr double kDefaultMaxStepDeg = 1.0;

std::string endpoint_text(real lat, real lon) { return shortest_text(lat) + " " + shortest_text(lon); }

FillRule fill_rule(const NetcdfRequest& r) {
  FillRule fill;
  if (!r.fill) return fill;
  if (*r.fill == "nearest") {
    fill.kind = FillRule::Kind::nearest;
  } else if (*r.fill == "mean") {
    fill.kind = FillRule::Kind::mean;
  } else {
    // Whatever is neither word is a number here, since parse_command_line refused any other text;
    // option_number would not report a bad one.
    fill.kind = FillRule::Kind::value;
    fill.value = option_number(*r.fill);
  }
  return fill;
}

// The value at a depth `t` of the way from one level's value to the next's.
float blend(float upper, float lower, double t) {
  return t == 0 ? upper : static_cast<float>((1 - t) * static_cast<double>(upper) + t * static_cast<double>(lower));
}

// The samples at the mixed depths: values[d * np + p]. Each level the mix
// draws on is read once.
std::vector<float> sample_depths(GridSampler& sampler, const std::vector<DepthMix>& mix, std::size_t np) {
  std::map<std::size_t, std::size_t> slot;  // file level -> its place among those read
  for (const DepthMix& m : mix) {
    slot[m.upper];
    slot[m.lower];
  }
  std::vector<std::size_t> order;
  for (auto& [level, i] : slot) {
    i = order.size();
    order.push_back(level);
  }
  sampler.plan_levels(order);
  std::vector<float> sampled(order.size() * np);
  sampler.levels(order, sampled.data());
  // The model's own levels, each once and in order: the samples as read.
  bool as_read = mix.size() == order.size();
  for (std::size_t d = 0; as_read && d < mix.size(); ++d) as_read = mix[d].upper == order[d] && mix[d].t == 0;
  if (as_read) return sampled;
  std::vector<float> values(mix.size() * np);
  for (std::size_t d = 0; d < mix.size(); ++d) {
    const float* a = sampled.data() + slot[mix[d].upper] * np;
    const float* b = sampled.data() + slot[mix[d].lower] * np;
    const double t = mix[d].t;
    for (std::size_t p = 0; p < np; ++p) values[d * np + p] = blend(a[p], b[p], t);
  }
  return values;
}

// The depths --depths lists or --depth-step spaces over `levels_km`, or
// none (the model's own levels).
std::optional<std::vector<double>> requested_depths(const NetcdfRequest& r, const std::vector<double>& levels_km,
                                                    const std::string& where) {
  if (r.depth_step) return even_depths(levels_km, option_number(*r.depth_step), where);
  if (!r.depths) return std::nullopt;
  std::vector<double> depths;
  std::string why;
  if (!parse_depth_list(*r.depths, depths, why)) throw UsageError(why);
  return depths;
}


section::Section section_frame(const std::string& model, const Endpoints& e, const StepWalk& walk, Interp interp) {
  section::Section s;
  for (const StepPoint& p : walk.points) {
    s.distance_deg.push_back(p.distance_deg);
    s.lat_deg.push_back(p.lat_deg);
    s.lon_deg.push_back(p.lon_deg);
  }
  s.first_endpoint = endpoint_text(e.elat, e.elon);
  s.second_endpoint = endpoint_text(e.slat, e.slon);
  s.model = model;
  s.interpolation = interp_name(interp);
  s.step_deg = walk.step_deg;
  s.source = "csect " CSECT_VERSION;
  return s;
}

// --step, else the model's spacing within kMinStepDeg..kDefaultMaxStepDeg
// (a 0.01-degree grid's spacing comes out a hair under 0.01; a grid of one
// latitude has none).
double step_of(const CommandLine& cl, double default_deg) {
  // Not clamped, since parse_command_line has already held --step to its range.
  if (cl.netcdf.step) return option_number(*cl.netcdf.step);
  // std::clamp would let a NaN through, so a spacing that is not a finite positive number is
  // caught first. Of the others, 0.25 stays 0.25 and 5 becomes 1.
  if (!std::isfinite(default_deg) || default_deg <= 0) return kDefaultMaxStepDeg;
  return std::clamp(default_deg, kMinStepDeg, kDefaultMaxStepDeg);
}

// A text model's section as netCDF: the text sampler at each point of `walk`.
section::Section text_model_section(const CommandLine& cl, const std::string& model, const Model& grid,
                                    const Endpoints& e, const StepWalk& walk) {
  const Interp interp = cl.run.interp.value_or(kTextModelInterp);
  section::Section s = section_frame(model, e, walk, interp);
  const std::size_t np = walk.points.size();
  const auto layers = static_cast<std::size_t>(std::clamp<std::int32_t>(grid.ndep, 0, kMaxDepths));
  // The model's layers as they are, or the even depths of --depth-step
  // between them.
  std::vector<DepthMix> mix;
  if (cl.netcdf.depth_step) {
    std::vector<double> levels_km;
    for (std::size_t k = 0; k < layers; ++k) levels_km.push_back(static_cast<double>(grid.zmid[k]));
    mix = plan_depth_mix(levels_km, requested_depths(cl.netcdf, levels_km, escaped(model)), escaped(model));
  } else {
    for (std::size_t k = 0; k < layers; ++k) mix.push_back({static_cast<double>(grid.zmid[k]), k, k, 0.0});
  }
  for (const DepthMix& m : mix) s.depth_km.push_back(m.depth_km);
  s.values.resize(mix.size() * np);
  const Sampler sampler(grid, interp);
  Profile res{};
  for (std::size_t p = 0; p < np; ++p) {
    sampler.profile(static_cast<real>(walk.points[p].lat_deg), static_cast<real>(walk.points[p].lon_deg), res);
    for (std::size_t d = 0; d < mix.size(); ++d) {
      s.values[d * np + p] = blend(res[mix[d].upper], res[mix[d].lower], mix[d].t);
    }
  }
  return s;
}

void text_model_to_netcdf(const CommandLine& cl, const std::string& model, const Endpoints& e) {
  auto grid = std::make_unique<Model>();
  read_model(model, *grid);
  const StepWalk walk = make_step_walk(e, step_of(cl, kDefaultMaxStepDeg));
  section::write_netcdf_section(text_model_section(cl, model, *grid, e, walk), *cl.netcdf.output);
}

// A sample beyond single precision (a value of the file, or one that
// --scale took beyond it) would be written as Infinity.
void refuse_infinite(const section::Section& s, const std::string& where, const std::optional<std::string>& scale) {
  const std::size_t np = s.distance_deg.size();
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    // NaN is let through, as it marks a missing sample.
    if (!std::isinf(s.values[i])) continue;
    // Undoes the layout d * np + p: with np = 4, i = 9 is depth 2, point 1.
    const std::size_t d = i / np, p = i % np;
    fail(where, "the sample at " + shortest_text(static_cast<real>(s.lat_deg[p])) + " N " +
                    shortest_text(static_cast<real>(s.lon_deg[p])) + " E, depth " +
                    shortest_text(static_cast<real>(s.depth_km[d])) + " km, is beyond single precision" +
                    (scale ? " once multiplied by --scale " + quoted(*scale) : std::string()) + "; nothing was written");
  }
}

// What a netCDF model's section holds: the variable's name, units and long
// name, and the --scale factor; refused when a sample is beyond single
// precision.
void describe_values(const CommandLine& cl, const netcdf::GridFile& file, section::Section& s) {
  refuse_infinite(s, file.where(), cl.netcdf.scale);
  s.name = file.variable();
  s.units = file.units();
  if (cl.netcdf.scale) s.scale = option_number(*cl.netcdf.scale);
  s.long_name = file.long_name();
}

// The sampler of a netCDF model as the options set it up.
std::unique_ptr<GridSampler> model_sampler(const CommandLine& cl, NetcdfRows& rows, Interp interp) {
  auto sampler = std::make_unique<GridSampler>(rows, interp);
  if (cl.netcdf.scale) sampler->set_scale(option_number(*cl.netcdf.scale));
  sampler->set_fill(fill_rule(cl.netcdf));
  return sampler;
}

void netcdf_model(const CommandLine& cl, const std::string& model, const Endpoints& e) {
  netcdf::GridFile file(model, cl.netcdf.variable.value_or(""));
  NetcdfRows rows(file);
  const Interp interp = cl.run.interp.value_or(kNetcdfModelInterp);
  const std::unique_ptr<GridSampler> sampler_of_model = model_sampler(cl, rows, interp);
  GridSampler& sampler = *sampler_of_model;
  const std::vector<DepthMix> mix =
      plan_depth_mix(rows.depth(), requested_depths(cl.netcdf, rows.depth(), file.where()), file.where());
  std::vector<double> depth_km;
  for (const DepthMix& m : mix) depth_km.push_back(m.depth_km);

  if (!cl.netcdf.output) {
    // The whole-degree walk of a text model's section, point for point.
    PathArray gclat{};
    PathArray gclon{};
    real rcal = 0;
    gcp(e.elat, e.elon, e.slat, e.slon, gclat, gclon, rcal);
    const Walk walk = make_walk(gclat, gclon, rcal);
    std::vector<SurfacePoint> points;
    for (int n = 0; n < walk.size(); ++n) {
      points.push_back({static_cast<double>(walk[n].lat), static_cast<double>(walk[n].lon)});
    }
    sampler.plan(points);
    const std::vector<float> values = sample_depths(sampler, mix, points.size());
    write_grid_section(depth_km, walk, values,
                       [&](int n, std::size_t d) {
                         const auto p = static_cast<std::size_t>(n);
                         std::string why = sampler.why_missing(p, mix[d].upper);
                         if (why.empty()) why = sampler.why_missing(p, mix[d].lower);
                         return why.empty() ? std::string("a node it needs has no value") : why;
                       },
                       cl.run.output_dir);
    return;
  }

  const StepWalk walk = make_step_walk(e, step_of(cl, sampler.lat_spacing_deg()));
  std::vector<SurfacePoint> points;
  for (const StepPoint& p : walk.points) points.push_back({p.lat_deg, p.lon_deg});
  sampler.plan(points);
  section::Section s = section_frame(model, e, walk, interp);
  s.depth_km = depth_km;
  s.values = sample_depths(sampler, mix, points.size());
  describe_values(cl, file, s);
  section::write_netcdf_section(s, *cl.netcdf.output);
}

// "batch.txt, line 3": where a section of the batch was given.
std::string batch_place(const std::string& batch, const BatchSection& b) {
  return escaped(batch) + ", line " + std::to_string(b.line);
}

// Runs `f`, a failure of which is told as one of the section at that line.
template <class F>
auto for_section(const std::string& batch, const BatchSection& b, F&& f) {
  try {
    return f();
  } catch (const Failure& x) {
    fail(batch_place(batch, b), x.what());
  }
}

}  // namespace

void run_batch(const CommandLine& cl, const std::string& model) {
  const std::string& batch = *cl.netcdf.batch;
  const std::vector<BatchSection> list = read_batch_file(batch);
  const std::string dir = cl.netcdf.netcdf_dir.value_or(".");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail(escaped(dir), std::string("--netcdf-dir: ") + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) fail(escaped(dir), "--netcdf-dir names no directory");
  // No section may replace the model or the batch file: each name is looked
  // up once, against the two looked up once.
  struct stat model_st {}, batch_st {};
  const bool model_found = ::stat(model.c_str(), &model_st) == 0;
  const bool batch_found = ::stat(batch.c_str(), &batch_st) == 0;
  const auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
  for (const BatchSection& b : list) {
    const std::string path = dir + "/" + b.name + ".nc";
    struct stat path_st {};
    if (::stat(path.c_str(), &path_st) != 0) continue;
    if (model_found && same(path_st, model_st)) fail(batch_place(batch, b), escaped(path) + " would replace the model");
    if (batch_found && same(path_st, batch_st)) fail(batch_place(batch, b), escaped(path) + " would replace the batch file");
  }

  // Each to a temporary beside its name; renamed only once all are written,
  // so that a failure leaves none of the batch behind. The files are made
  // in memory on several threads, then written and closed, and so synced, a
  // group at a time: no more descriptors open at once than a group's.
  // At most 128, and a quarter of the descriptors the run may open (the
  // replaced files held across the renames take some of the rest).
  const std::size_t kOpenAtOnce = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{128};
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, 128);
  }();
  std::vector<std::unique_ptr<OutputFile>> files;
  const auto make_files = [&](std::size_t g, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) files.push_back(std::make_unique<OutputFile>(dir, list[g + i].name + ".nc"));
  };
  // The sections are cut on the kept threads while this thread makes the
  // first group's temporaries (here, since this thread takes the interrupts
  // that remove them). A failure to cut is the one told, as when the files
  // came after.
  const auto cut_beside_files = [&](const std::function<void()>& cut) {
    TaskGroup cutting;
    cutting.run(cut);
    try {
      make_files(0, std::min(kOpenAtOnce, list.size()));
    } catch (...) {
      cutting.wait();
      throw;
    }
    cutting.wait();
  };

  std::vector<section::Section> sections(list.size());
  if (model_is_netcdf(model)) {
    netcdf::GridFile file(model, cl.netcdf.variable.value_or(""));
    NetcdfRows rows(file);
    const Interp interp = cl.run.interp.value_or(kNetcdfModelInterp);
    const std::unique_ptr<GridSampler> sampler = model_sampler(cl, rows, interp);
    cut_beside_files([&] {
      const std::vector<DepthMix> mix =
          plan_depth_mix(rows.depth(), requested_depths(cl.netcdf, rows.depth(), file.where()), file.where());
      // Every section's points planned at once, so that each window of rows
      // the batch needs is read once, however many sections cross it.
      std::vector<StepWalk> walks;
      std::vector<std::size_t> first;  // each section's first point among them all
      std::vector<SurfacePoint> points;
      for (const BatchSection& b : list) {
        walks.push_back(for_section(batch, b, [&] { return make_step_walk(b.ends, step_of(cl, sampler->lat_spacing_deg())); }));
        first.push_back(points.size());
        for (const StepPoint& p : walks.back().points) points.push_back({p.lat_deg, p.lon_deg});
      }
      sampler->plan(points);
      const std::vector<float> values = sample_depths(*sampler, mix, points.size());
      parallel_for(list.size(), [&](std::size_t i) {
        section::Section& s = sections[i];
        s = section_frame(model, list[i].ends, walks[i], interp);
        const std::size_t np = walks[i].points.size();
        for (const DepthMix& m : mix) s.depth_km.push_back(m.depth_km);
        s.values.resize(mix.size() * np);
        for (std::size_t d = 0; d < mix.size(); ++d) {
          std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(d * points.size() + first[i]), np,
                      s.values.begin() + static_cast<std::ptrdiff_t>(d * np));
        }
        for_section(batch, list[i], [&] { describe_values(cl, file, s); });
      });
    });
  } else {
    if (const char* option = cl.netcdf.model_option()) {
      throw UsageError(std::string(option) + " needs a netCDF model; " + escaped(model) + " is not one");
    }
    auto grid = std::make_unique<Model>();
    read_model(model, *grid);
    cut_beside_files([&] {
      parallel_for(list.size(), [&](std::size_t i) {
        const BatchSection& b = list[i];
        sections[i] = for_section(batch, b, [&] {
          return text_model_section(cl, model, *grid, b.ends, make_step_walk(b.ends, step_of(cl, kDefaultMaxStepDeg)));
        });
      });
    });
  }

  for (std::size_t g = 0; g < list.size(); g += kOpenAtOnce) {
    const std::size_t n = std::min(kOpenAtOnce, list.size() - g);
    if (g > 0) make_files(g, n);
    const auto group = std::span(files).last(n);
    parallel_for(n, [&](std::size_t i) {
      group[i]->write(section::netcdf_section_bytes(sections[g + i], group[i]->path()));
      section::Section().values.swap(sections[g + i].values);  // written: let go
    });
    close_all(group);
  }
  commit_all(files);
}

void run_netcdf(const CommandLine& cl, const std::string& model, const Endpoints& e) {
  if (cl.netcdf.output && names_same_file(*cl.netcdf.output, model)) {
    fail(escaped(*cl.netcdf.output), "--netcdf names the model file itself; the section would replace the model");
  }
  // A name that cannot be replaced (a directory, a link, a FIFO) is refused
  // before the section is sampled, and checked again before the rename.
  if (cl.netcdf.output) check_replaceable_name(*cl.netcdf.output);
  if (model_is_netcdf(model)) {
    netcdf_model(cl, model, e);
    return;
  }
  if (const char* option = cl.netcdf.model_option()) {
    throw UsageError(std::string(option) + " needs a netCDF model; " + escaped(model) + " is not one");
  }
  if (!cl.netcdf.output) fail("", "internal error: a text model handed over without --netcdf; please report this");
  text_model_to_netcdf(cl, model, e);
}

}  // namespace csect
