// csect-plot: draws csect's section as a wedge of the Earth and its track on
// a map, as one SVG file. This file wires the readers and the picture to the
// command line and turns failures into messages and exit statuses.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "control/section_file.hpp"
#include "csect_version.hpp"
#include "model/read_model.hpp"
#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "plot/netcdf_section.hpp"
#include "plot/map_slice.hpp"
#include "plot/raster.hpp"
#include "plot/reference.hpp"
#include "plot/panels.hpp"
#include "plot/render.hpp"
#include "plot/section_difference.hpp"
#include "plot/section_files.hpp"
#include "plot/labels.hpp"
#include "plot/slice_figure.hpp"
#include "plot/utf8.hpp"
#include "plot/value_kind.hpp"
#include "recio/directory_lock.hpp"
#include "recio/failure.hpp"
#include "recio/number.hpp"
#include "recio/output_file.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

// The body of --help; usage_text adds the line on this build's outputs. The largest widths are
// typed out here, while main computes its limit with max_png_width, so a change to a page's size
// or to the pixel limit has to be repeated in this text. For the stacked page of 1000 x 1090, a
// width of 6636 gives about 7233 rows, just under 48 million pixels.
constexpr const char* kUsage =
    "usage: csect-plot [options]\n"
    "\n"
    "Draws the section that csect wrote as a wedge of the Earth (one cell per\n"
    "walked point and layer, the first endpoint A on the left, 410 and 660 km\n"
    "and the core-mantle boundary marked) with a colour bar, and the track on a\n"
    "map with coastlines, as SVG. B marks the last whole degree of the arc, the\n"
    "walked point nearest the second endpoint that the files hold.\n"
    "\n"
    "Options:\n"
    "  --section PATH      the section file (default csect.rtv), or a netCDF\n"
    "                      section from csect --netcdf, which holds its track\n"
    "                      given again, netCDF sections of one track side by side,\n"
    "                      each titled by its model and variable, on one scale\n"
    "  --difference        with two netCDF sections A and B: B minus A, B taken\n"
    "                      onto A's points and depths (linear); units must agree\n"
    "  --track PATH        the track file (default AA.xy; not with a netCDF section)\n"
    "  -o PATH             the figure to write (default csect.svg; - for standard\n"
    "                      output): PNG for a name ending .png, PDF for .pdf (any\n"
    "                      case), SVG otherwise\n"
    "  --width PX          the PNG's width in pixels (default 1600; at most 6636\n"
    "                      stacked, 9237 side: 48 million pixels)\n"
    "  --values absolute|percent|fraction  what the values are (default: from a\n"
    "                      netCDF section's units, or csect.rtv's netCDF --model's,\n"
    "                      \"%\" or \"percent\" meaning percent; else absolute); a\n"
    "                      perturbation is drawn as it is about 0, a fraction in\n"
    "                      percent\n"
    "  --perturbation      colour absolute values by the percent deviation\n"
    "                      100 (v - ref) / |ref|, red (slower, lower) to white to\n"
    "                      blue (faster, higher), with limits symmetric about 0;\n"
    "                      ref is each layer's mean along the section unless\n"
    "                      --model or --reference is given\n"
    "  --model PATH        the model the section was cut from, text or netCDF: for\n"
    "                      absolute values ref is each layer's area-weighted mean\n"
    "                      over the whole sphere (a regional netCDF model's: over\n"
    "                      its area), implying --perturbation; for a perturbation\n"
    "                      it gives --map-depth its map (and --demean its means)\n"
    "  --var NAME          the variable of a netCDF --model with several (default:\n"
    "                      a netCDF section's own)\n"
    "  --demean            for a perturbation with --model: subtract each layer's\n"
    "                      area-weighted mean, in percentage points\n"
    "  --cmap NAME|FILE.cpt  the colours: rdbu (the default for perturbations),\n"
    "                      roma (for absolute values), vik, broc, batlow, viridis,\n"
    "                      NAME-r reversed; or a GMT CPT file, whose z values are\n"
    "                      the colour limits unless --range stretches it\n"
    "  --reference FILE    ref: a 1-D profile, \"depth_km value\" lines (# comments),\n"
    "                      linear in depth (implies --perturbation; not with --model)\n"
    "  --reference NAME    ref: a built-in 1-D model at each layer's depth: prem-vs,\n"
    "                      prem-vp, prem-density (isotropic PREM without its ocean),\n"
    "                      ak135-vs, ak135-vp, ak135-density (to 2891.5 km)\n"
    "  --range MIN MAX     fix the colour limits (percent with --perturbation);\n"
    "                      values beyond them take the end colours (a CPT file's\n"
    "                      B and F)\n"
    "  --label TEXT        the colour bar's caption, e.g. \"Vs (km/s)\"\n"
    "  --world             draw the whole world rather than a map around the track\n"
    "  --no-coast          leave the coastlines out\n"
    "  --overlay FILE      draw the polylines of FILE on the map (\">\"-separated\n"
    "                      \"lon lat\" lines, as GMT writes them); may be repeated\n"
    "  --events FILE       draw the events of FILE (\"lon lat depth_km [magnitude]\"\n"
    "                      lines, or a CSV catalogue whose header names latitude,\n"
    "                      longitude, depth and mag, as USGS and ISC write them)\n"
    "                      that lie near the section, on the wedge and the map\n"
    "  --events-width KM   how near: within KM of the great circle (default 100)\n"
    "  --depth-range MIN MAX  draw only the depths MIN to MAX km: the wedge's\n"
    "                      bottom at MAX, the colour limits from the layers shown\n"
    "  --map-depth KM      with --model: the map's background is the model at KM\n"
    "                      depth (linear between its layers), on the section's scale\n"
    "  --distance deg|km   along-arc ticks and the title's length in degrees (default)\n"
    "                      or km on the 6371 km sphere\n"
    "  --flat              draw the section as a rectangular panel, distance across\n"
    "                      and depth down, km for km (a regional slab figure)\n"
    "  --exaggeration X    with --flat: depths drawn X times the distances' scale\n"
    "  --depth-ticks KM    depth ticks every KM (default: 4 to 8 at a round step)\n"
    "  --distance-ticks STEP  distance ticks every STEP degrees (km with --distance\n"
    "                      km; default: 4 to 8 at a round step)\n"
    "  --layout stacked|side  the map below the wedge (default, 1000 x 1090 px) or\n"
    "                      beside it (1600 x 900, a 16:9 slide)\n"
    "  --endpoints LAT1 LON1 LAT2 LON2  the endpoints given to csect, for the title\n"
    "  --slice KM          instead of a section: the --model at KM depth (linear\n"
    "                      between its levels) as a map, at the model's resolution;\n"
    "                      --track (AA.xy or netCDF sections, repeatable) and\n"
    "                      --events drawn on it; --perturbation: percent deviation\n"
    "                      from the slice's area-weighted mean\n"
    "  --projection robinson|mollweide|plate  a slice's global map (default robinson)\n"
    "  --centre LON        the global map's central meridian (default 0; 150 for the\n"
    "                      Pacific whole)\n"
    "  --region W E S N    a regional slice map, equidistant cylindrical\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 when the figure was written; 1 when a file could not be read\n"
    "or written (one line on standard error; no figure is left half-written); 2\n"
    "for a bad command line.\n";

// The outputs this build writes, for --help.
std::string usage_text() {
  return std::string(kUsage) + "\nOutputs of this build: " +
         (csect::plot::can_render_raster() ? "SVG, PNG and PDF" : "SVG only (built without librsvg and cairo)") + ".\n";
}

// Fills in the program's name; main returns the result directly as its exit status.
int usage_error(const std::string& what) { return csect::usage_error("csect-plot", what); }

// Reads one number from the command line. `out` is written only when the parse succeeds, and the
// caller turns false into a usage error; ranges are the caller's to check.
bool number(const char* text, double& out) {
  csect::real v = 0;
  if (csect::parse_free_real(text, v) != csect::NumberStatus::ok) return false;
  out = static_cast<double>(v);
  return true;
}

// write may take fewer bytes than it is given, on a pipe for instance, so the loop drops what was
// taken and goes on with the rest. A call interrupted by a signal is repeated; any other error is
// raised under `name`, and the bytes already written stay written.
void write_all(int fd, const std::string& data, const std::string& name) {
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      csect::fail(csect::escaped(name), std::string("cannot write: ") + std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

// A regular file (or a new name) is written whole or not at all, through a
// temporary renamed into place; a symbolic link to a regular file the same
// way beside its target, so that the link stays and its target is never
// half-written. Anything else already at the path, a device such as
// /dev/stdout or a FIFO (or a link to one), is written to as it is:
// renaming over it would replace it.
void write_picture(const std::string& path, const std::string& svg) {
  if (path == "-") {
    write_all(STDOUT_FILENO, svg, "standard output");
    return;
  }
  struct stat st {};
  std::string resolved = path;
  // lstat looks at the link itself where stat would look through it, which is what tells a link
  // from the file it points to.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    struct stat t {};
    // With a null buffer realpath allocates its result, freed below whether or not it is used.
    // `resolved` moves to the target only when that is a regular file; otherwise it stays equal to
    // `path`, which the next test relies on.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      if (::stat(real, &t) == 0 && S_ISREG(t.st_mode)) {
        resolved = real;
        st = t;
      }
      std::free(real);
    }
  }
  // Reached by a device, a FIFO, or a link that was not resolved above. A dangling link comes here
  // too: the open has no O_CREAT, so it fails with a message rather than creating the target.
  if (resolved == path && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    struct stat target {};
    // stat follows a link, so this asks about what will really be opened. Only a regular file is
    // truncated, since the tail of a longer old figure would otherwise remain after the new one.
    // O_NOCTTY keeps a terminal named as output from becoming the controlling one.
    const bool regular_target = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular_target ? O_TRUNC : 0));
    if (fd < 0) csect::fail(csect::escaped(path), std::string("cannot open for writing: ") + std::strerror(errno));
    // write_all throws on an error, so the descriptor is closed here before the failure goes on to
    // main.
    try {
      write_all(fd, svg, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // close can report an error that the writes did not, on a network file system for instance, so
    // its result counts as part of the writing.
    if (::close(fd) != 0) csect::fail(csect::escaped(path), std::string("cannot write: ") + std::strerror(errno));
    return;
  }
  // commit comes last because it is the step that gives the figure its name: an exception from any
  // call before it leaves a figure already there as it was.
  csect::OutputFile out(resolved);
  out.write(svg);
  out.close();
  out.check_replaceable();
  out.commit();
}

// Absolute values (a velocity, a density) are never negative: values of both
// signs are a perturbation's, and their percent deviation from a layer's mean
// near 0 runs to thousands of percent. Drawn as asked, and said in one line.
void warn_of_signed_values(const csect::plot::Section& s, const std::string& section_path) {
  // The limits start inverted, so a section without a single finite value keeps lo above hi and
  // fails the test for both signs below.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (const csect::plot::Group& g : s.groups) {
    for (double v : g.value) {
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Both signs must really occur: values from -2.1 to 1.8 are reported, while 0 to 4.5, or values
  // all below 0, pass without a word.
  if (!(lo < 0 && hi > 0)) return;
  std::fprintf(stderr,
               "csect-plot: %s: its values run from %.4g to %.4g, both signs as a perturbation's do: their percent "
               "deviation means little; --values percent (or fraction) draws them as they are\n",
               csect::escaped(section_path).c_str(), lo, hi);
}

// What the command line says about files and how to read them; most settings of the picture itself
// go to Options. Each --section and --track overwrites `section` or `track` and is also appended
// to `sections` or `tracks`. A figure of one section therefore reads the single members, with
// their defaults, while an empty list shows that the option was not given.
struct Paths {
  std::string section = csect::section_file::kSectionName;
  std::string track = csect::section_file::kTrackName;
  std::string out = "csect.svg";
  std::string model, reference, events;
  std::string var, cmap;
  std::optional<csect::plot::ValueKind> values;  // --values
  bool perturbation = false;                     // --perturbation, as given
  std::vector<std::string> overlays;
  bool no_coast = false;
  int png_width_px = 0;  // 0: not given
  bool png_width_given = false;
  // Kept as text until every option has been read, because the widest PNG allowed depends on the
  // layout, which may come later on the command line.
  std::string png_width_text;
  bool track_given = false;
  // A depth slice (--slice): the model at slice_km as a map of its own.
  bool slice = false;
  double slice_km = 0;
  csect::plot::Projection projection;
  // The projection's defaults are also valid choices, so its values cannot show whether they were
  // asked for. main needs these flags to refuse --projection and --centre without --slice or
  // beside --region.
  bool projection_given = false, centre_given = false;
  bool region = false;
  // In degrees, with west below east: an east not above west has had 360 added when it was parsed,
  // so region_e may pass 180, as in 170 to 190.
  double region_w = 0, region_e = 0, region_s = 0, region_n = 0;
  std::vector<std::string> tracks;  // every --track, drawn on a slice
  std::vector<std::string> sections;  // every --section, in order
  bool difference = false;            // --difference: the second less the first
};

// The coastlines (unless --no-coast), at the scale of a world map or a
// regional one, and every --overlay file's polylines.
void load_map_lines(const Paths& paths, bool world, csect::plot::Options& opt) {
  using namespace csect::plot;
  if (!paths.no_coast) {
    const std::string exe_dir = executable_dir();
    const std::string coast = find_coastline_file(exe_dir, world);
    // An empty result means that none of the candidates was found. The message lists every place
    // tried, since the coastline file is looked for in locations that depend on where the program
    // is installed.
    if (coast.empty()) {
      std::string places;
      for (const std::string& c : coastline_candidates(exe_dir, world)) places += (places.empty() ? "" : ", ") + csect::escaped(c);
      csect::fail("", "cannot find the coastline file (looked for " + places +
                          "); --no-coast draws the map without coastlines");
    }
    opt.coast = read_polylines(coast);
  }
  // One allowance shared by all the overlay files in the order given. With room for 100 points, a
  // first file of 70 leaves 30 for the second.
  std::size_t overlay_room = kMaxOverlayPoints;
  for (const std::string& o : paths.overlays) {
    std::size_t dropped = 0;
    for (Polyline& line : read_polylines(o, overlay_room, dropped)) {
      // The room is unsigned, so this relies on read_polylines returning no more points than the
      // room it was passed; a larger total would wrap it round to a huge allowance.
      overlay_room -= line.size();
      opt.overlay.push_back(std::move(line));
    }
    // Going over the limit does not stop the figure: the extra points are counted per file and
    // reported on standard error.
    if (dropped > 0) {
      std::fprintf(stderr, "csect-plot: %s: %zu more overlay points than the %zu drawn were left out\n",
                   csect::escaped(o).c_str(), dropped, kMaxOverlayPoints);
    }
  }
}

// The figure in the format -o names.
void write_figure(const Paths& paths, const std::string& svg) {
  using namespace csect::plot;
  // A PNG or PDF is converted in memory before write_picture is called, so a conversion that fails
  // has not touched the output path. A width of 0 stands for the default.
  switch (format_for_path(paths.out)) {
    case OutputFormat::svg: write_picture(paths.out, svg); break;
    case OutputFormat::png: write_picture(paths.out, svg_to_png(svg, paths.png_width_px > 0 ? paths.png_width_px : kDefaultPngWidthPx)); break;
    case OutputFormat::pdf: write_picture(paths.out, svg_to_pdf(svg)); break;
  }
}

// --slice: the model at one depth as a map figure.
// A text model, its loader's refusals named by the file (they carry no name).
std::unique_ptr<csect::Model> read_text_model(const std::string& path) {
  auto model = std::make_unique<csect::Model>();
  try {
    csect::read_model(path, *model);
  } catch (const csect::Failure& f) {
    // Only a refusal is raised again with the path in front; a failure of any other kind passes
    // through unchanged.
    if (f.kind() == csect::Failure::Kind::refusal) csect::fail(csect::escaped(path), f.what());
    throw;
  }
  return model;
}

// Draws --slice: opens the model as a LayeredGrid, settles what its values are, reads the one
// level into pixels and statistics, builds the colour scale from those, then adds coastlines,
// tracks and events. The figure is written in the last statement, so a failure in any input comes
// before the output is touched.
void run_slice(const Paths& paths, csect::plot::Options& opt) {
  using namespace csect::plot;
  // These own what `grid` points to, and are declared ahead of `level`, which is built on `*grid`,
  // so that they outlive it. Locals are destroyed in reverse order, so text_grid also goes before
  // the model it was made from.
  std::unique_ptr<csect::Model> model;
  std::unique_ptr<TextModelGrid> text_grid;
  std::unique_ptr<LayeredGrid> netcdf_grid;
  const LayeredGrid* grid = nullptr;
  std::string name, units, long_name;
  int count_top = 0;  // a vote map's number of models
  if (is_netcdf_file(paths.model)) {
    // Without --var the file's default variable is used, and the same name goes to both calls
    // below, so the values and the units describe one variable.
    const std::string var = paths.var.empty() ? netcdf_default_variable(paths.model) : paths.var;
    netcdf_grid = netcdf_layered_grid(paths.model, var);
    grid = netcdf_grid.get();
    const NetcdfVariable v = netcdf_model_variable(paths.model, var);
    name = v.name;
    units = v.units;
    long_name = v.long_name;
    count_top = v.count_top;
  } else {
    if (!paths.var.empty()) {
      csect::fail(csect::escaped(paths.model), "is a text model, which holds one variable: --var chooses one of a netCDF model's");
    }
    model = read_text_model(paths.model);
    text_grid = std::make_unique<TextModelGrid>(*model);
    grid = text_grid.get();
  }
  // --values overrides the file. A text model leaves `units` empty, so without --values its kind
  // is whatever kind_of_units gives for no units.
  const ValueKind kind = paths.values ? *paths.values : kind_of_units(units);
  const SliceLevel level(*grid, paths.slice_km, paths.model);
  // main already refuses --perturbation beside --values percent or fraction, so what this catches
  // is a model whose own units make it a perturbation.
  if (paths.perturbation && is_perturbation(kind)) {
    csect::fail(csect::escaped(paths.model), "holds a perturbation already (" + std::string(units.empty() ? "--values" : "its units") +
                                                 " say so): --perturbation takes a percent deviation of absolute values");
  }
  // Chooses colours that part at a middle value, for a deviation computed here as well as for a
  // perturbation read from the file.
  const bool diverging = paths.perturbation || is_perturbation(kind);
  ColourChoice colours = default_colours(diverging);
  if (!paths.cmap.empty()) {
    bool is_file = false;
    colours.table = colour_map(paths.cmap, is_file);
    // Marks the table as a CPT file's, whose z values are then the colour limits unless --range is
    // given.
    colours.own_z = is_file;
  }
  // A count (a vote map's) takes a colour per whole number, 0 to the number
  // of models the file says were counted (else its largest count), or to
  // --range's upper limit.
  const bool counts = units == "count" && paths.cmap.empty() && !paths.perturbation;

  SliceOptions so;
  so.projection = paths.projection;
  so.regional = paths.region;
  so.west = paths.region_w;
  so.east = paths.region_e;
  so.south = paths.region_s;
  so.north = paths.region_n;
  // The level is read in bands into the image's pixels and the scale's
  // statistics, never held whole.
  SlicePixels pixels = plan_slice_pixels(level.axes(), so);
  // Fractions are multiplied while they are read, so the statistics, the scale and --range are all
  // in percent. The magnitude for the limits is asked for only when the limits depend on it: the
  // scale of counts does without it, and needs_limit_magnitude weighs a fixed range and the colour
  // table.
  const SliceValues values =
      read_slice(level, pixels, kind == ValueKind::fraction ? kPercentPerFraction : 1, paths.perturbation,
                 !counts && needs_limit_magnitude(diverging, opt.fixed_range, colours), paths.model, paths.slice_km);
  if (values.count == 0) csect::fail(csect::escaped(paths.model), "has no value at " + trimmed(paths.slice_km, 1) + " km: nothing to draw");
  // For counts the top is a whole number. A file that records 5 models but whose largest count is
  // 3 gets a scale up to 5; --range 0 3.5 gives a scale up to 4.
  ColourScale scale =
      counts ? count_scale(static_cast<int>(std::ceil(opt.fixed_range ? opt.range_max : std::max<double>(values.largest, count_top))))
             : make_scale(values.summary, diverging, opt.fixed_range, opt.range_min, opt.range_max, colours);
  // count_scale is told only the top number, so whether some count lies above it is worked out
  // here. That can happen when --range asks for a lower top.
  if (counts) scale.clipped_high = values.largest > scale.hi;

  const std::string depth = trimmed(paths.slice_km, 1) + " km";
  const std::string quantity = name.empty() ? std::string("the model") : name;
  so.title = csect::escaped(paths.model) + (name.empty() ? "" : ": " + name) + " at " + depth + " depth";
  // The first rule that applies gives the caption: --label, then a computed deviation, then
  // fractions, then the file's own words. A text model drawn as it is has no name and is left
  // without a caption.
  if (!opt.label.empty()) {
    so.caption = opt.label;
  } else if (paths.perturbation) {
    so.caption = quantity + ": % deviation from its area-weighted mean at " + depth;
  } else if (kind == ValueKind::fraction) {
    so.caption = quantity + " (%, fractions \u00d7 100)";
  } else if (!name.empty()) {
    // As a section's: the long name, which says what the values are (and
    // what a deviation is measured against), else the variable's name.
    const std::string words = long_name.empty() ? name : long_name;
    const std::string caption = units.empty() ? words : words + " (" + units + ")";
    // Words from the file go into the figure only as valid UTF-8, reduced to a caption; otherwise
    // the variable's name takes their place.
    so.caption = valid_utf8(caption) ? caption_text(caption) : name;
  }
  so.slow_fast_words = diverging;
  // load_map_lines fills `opt`, while a slice is drawn from `so`, so the lines are moved across
  // right after. A regional map asks for the regional coastlines.
  load_map_lines(paths, !paths.region, opt);
  so.coast = std::move(opt.coast);
  so.overlay = std::move(opt.overlay);
  for (const std::string& t : paths.tracks) {
    // A netCDF section holds its own track, so only that part of it is kept; any other file is
    // read as a plain track file.
    so.tracks.push_back(is_netcdf_file(t) ? read_netcdf_section(t).track : read_track(t));
  }
  if (!paths.events.empty()) {
    so.show_events = true;
    std::size_t dropped = 0;
    // Events are taken one at a time and the first kMaxEventsKept in the file's order are kept.
    // The rest are only counted, so memory stays bounded for a catalogue of any length.
    for_each_event(paths.events, [&](const Event& e) {
      if (so.events.size() < kMaxEventsKept) {
        so.events.push_back(e);
      } else {
        ++dropped;
      }
    });
    if (dropped > 0) {
      std::fprintf(stderr, "csect-plot: %s: %zu more events than the %zu drawn were left out\n",
                   csect::escaped(paths.events).c_str(), dropped, kMaxEventsKept);
    }
  }
  write_figure(paths, render_slice_svg(pixels, scale, so));
}

// A netCDF section's caption: its long name (else its variable's name) and
// units; empty for csect's anonymous "value" of a text model.
std::string netcdf_label(const csect::plot::NetcdfSection& nc) {
  // All three must hold: a variable that is called "value" but has units or a long name still gets
  // a caption from them.
  if (nc.variable == "value" && nc.long_name.empty() && nc.units.empty()) return "";
  std::string label = nc.long_name.empty() ? nc.variable : nc.long_name;
  if (!nc.units.empty()) label += " (" + nc.units + ")";
  // The file's words as a one-line caption, as --label would be checked.
  return csect::plot::valid_utf8(label) ? csect::plot::caption_text(label) : nc.variable;
}

std::string base_name(const std::string& path) {
  // A path without a slash is returned whole; one that ends in a slash gives an empty name.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "S40RTS.nc: dvs": the model a section was cut from (else the section's own
// file) and its variable.
std::string panel_title(const csect::plot::NetcdfSection& nc, const std::string& path) {
  std::string title = base_name(nc.model.empty() ? path : nc.model);
  // "value" is left out because it says nothing about the quantity; netcdf_label treats it as
  // anonymous too.
  if (!nc.variable.empty() && nc.variable != "value") title += ": " + nc.variable;
  return csect::plot::valid_utf8(title) ? csect::plot::caption_text(title) : csect::escaped(title);
}

// Applies panel_title's rule to a word added later: valid UTF-8 is reduced to a caption, other
// bytes are shown escaped.
std::string caption_word(const std::string& text) {
  return csect::plot::valid_utf8(text) ? csect::plot::caption_text(text) : csect::escaped(text);
}

// Each section's title, told apart where two would read alike (one model and
// variable cut twice): by the interpolation each records where those differ,
// then by the section's own file, then by the path as given.
std::vector<std::string> panel_titles(const std::vector<csect::plot::NetcdfSection>& read,
                                      const std::vector<std::string>& paths) {
  // Titles start from model and variable, and go through three rounds that add a word in brackets
  // only where two are still equal. The result keeps the order of `read`, which must be as long as
  // `paths`.
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < read.size(); ++i) titles.push_back(panel_title(read[i], paths[i]));
  const auto alike = [&titles](std::size_t i) {
    for (std::size_t j = 0; j < titles.size(); ++j) {
      if (j != i && titles[j] == titles[i]) return true;
    }
    return false;
  };
  const auto tell_apart = [&](const auto& word) {
    // Changes go to a copy so that the whole round compares the titles it started with. Changed in
    // place, the first of two equal titles would no longer match the second, which would then go
    // without its word.
    std::vector<std::string> next = titles;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (!alike(i)) continue;
      bool differ = false;
      // A word is added only if it separates this title from at least one of its twins. Two titles
      // "m.nc: vs" with interpolations "a" and "b" become "m.nc: vs (a)" and "m.nc: vs (b)"; with
      // "a" twice they wait for the next round.
      for (std::size_t j = 0; j < titles.size(); ++j) differ |= titles[j] == titles[i] && word(j) != word(i);
      // An empty word adds no brackets. The twin that has a word still receives it, and that is
      // enough to part the two.
      if (differ && !word(i).empty()) next[i] += " (" + caption_word(word(i)) + ")";
    }
    titles = std::move(next);
  };
  // The rounds run from the most telling word to the least. Each works on the titles the last one
  // left, so a pair already told apart is not lengthened again. The same path given twice still
  // ends with equal titles.
  tell_apart([&read](std::size_t i) { return read[i].interpolation; });
  tell_apart([&paths](std::size_t i) { return base_name(paths[i]); });
  tell_apart([&paths](std::size_t i) { return paths[i]; });
  return titles;
}

std::string trimmed_units(const std::string& u) {
  const std::size_t a = u.find_first_not_of(" \t");
  // Blank text gives an empty result, the same as no units. For " km/s " the first kept character
  // is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters are taken.
  return a == std::string::npos ? "" : u.substr(a, u.find_last_not_of(" \t") - a + 1);
}

// Several netCDF sections: side by side on one scale, or with --difference
// the second less the first.
void run_several(const Paths& paths, csect::plot::Options& opt) {
  using namespace csect::plot;
  // Everything is read and compared before anything is drawn, so the first section that does not
  // fit stops the run with its own name in the message.
  std::vector<NetcdfSection> read;
  for (const std::string& path : paths.sections) {
    if (!is_netcdf_file(path)) {
      csect::fail(csect::escaped(path), "is not a netCDF section: sections side by side and --difference take "
                                        "netCDF sections (csect --netcdf), which hold their tracks");
    }
    read.push_back(read_netcdf_section(path));
    // Used only within this turn of the loop: the next push_back may move the elements and leave
    // the reference dangling.
    const Section& s = read.back().section;
    const std::size_t samples = static_cast<std::size_t>(point_count(s)) * static_cast<std::size_t>(s.layers);
    // A section with no samples at all is refused here as well, since 0 >= 0.
    if (s.missing >= samples) {
      csect::fail(csect::escaped(path), "every one of its " + std::to_string(samples) + " samples is missing: nothing to draw");
    }
  }
  // One colour scale: values of one kind, in one unit, along one track.
  // Units that differ are settled by --values percent or fraction, which
  // says what every section holds; absolute values in two units are not.
  const bool units_settled = paths.values && is_perturbation(*paths.values);
  bool units_differ = false;
  // Each section is compared with the first, not with its neighbour, so all that pass share the
  // first one's track. units_differ is recorded even where a difference is allowed, because the
  // caption mentions it later.
  for (std::size_t i = 1; i < read.size(); ++i) {
    units_differ |= trimmed_units(read[i].units) != trimmed_units(read[0].units);
    // Not applied to --difference: there the units are left to section_difference, which is told
    // through units_settled whether --values has already decided the matter.
    if (!paths.difference && !units_settled && trimmed_units(read[i].units) != trimmed_units(read[0].units)) {
      csect::fail(csect::escaped(paths.sections[i]),
                  "holds " + (read[i].units.empty() ? std::string("values without units") : "units " + csect::quoted(read[i].units)) +
                      " and " + csect::escaped(paths.sections[0]) + " " +
                      (read[0].units.empty() ? std::string("values without units") : "units " + csect::quoted(read[0].units)) +
                      ": panels on one colour scale need the same units");
    }
    if (!same_track(read[0], read[i])) {
      csect::fail(csect::escaped(paths.sections[i]), "runs along another track than " + csect::escaped(paths.sections[0]) +
                                                         ": panels side by side are sections of one track");
    }
  }
  // The first section can speak for all the panels: by now their units agree or --values has
  // replaced them.
  const ValueKind kind = paths.values ? *paths.values : kind_of_units(read[0].units);
  // Where --values overrode units that differ, the caption says so.
  const std::string taken_as = !(units_settled && units_differ) ? std::string()
                               : kind == ValueKind::percent     ? ", values taken as percent (--values percent)"
                                                                : ", values taken as fractions (--values fraction)";
  // Taken while `read` is still intact, since the panels below move parts out of it.
  const std::vector<std::string> titles = panel_titles(read, paths.sections);
  if (paths.difference) {
    // main lets --difference through only with exactly two --section options, so read[1] exists.
    // The result is the second minus the first.
    NetcdfSection diff = section_difference(read[0], read[1], paths.sections[0], paths.sections[1], units_settled);
    Section& s = diff.section;
    if (kind == ValueKind::fraction) {
      // Multiplying after the subtraction gives percentage points: 0.012 minus 0.010 is 0.002,
      // drawn as 0.2. A missing sample is NaN and stays NaN.
      for (Group& g : s.groups) {
        for (double& v : g.value) v *= kPercentPerFraction;
      }
    }
    const std::size_t samples = static_cast<std::size_t>(point_count(s)) * static_cast<std::size_t>(s.layers);
    // Both sections hold values by now, but depth ranges that do not overlap can still leave the
    // difference without any.
    if (s.missing >= samples) {
      csect::fail(csect::escaped(paths.sections[1]), "shares no depth with " + csect::escaped(paths.sections[0]) +
                                                         ": every sample of the difference is missing");
    }
    if (opt.label.empty()) {
      const std::string units = kind == ValueKind::fraction ? "percentage points"
                                : is_perturbation(kind)     ? "percentage points"
                                                            : trimmed_units(read[0].units);
      // Reads "B minus A" in the order of the subtraction, using the titles already told apart, so
      // two cuts of one model can be recognised in the caption.
      opt.label = titles[1] + " minus " + titles[0] + (units.empty() ? std::string() : " (" + units + ")") + taken_as;
    }
    // About 0 whatever the values: red where B is lower (slower) than A.
    opt.given_perturbation = true;
    // The scale of the coastlines follows the extent of the map, so the view is worked out from
    // the track and the options first.
    load_map_lines(paths, map_view(s, diff.track, opt).world, opt);
    write_figure(paths, render_svg(s, diff.track, opt));
    return;
  }
  std::vector<Panel> panels;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Only the section and the track are moved out. The words of read[i] stay, and netcdf_label
    // still needs them a few lines on.
    Panel p{std::move(read[i].section), std::move(read[i].track), titles[i]};
    if (kind == ValueKind::fraction) {
      for (Group& g : p.section.groups) {
        for (double& v : g.value) v *= kPercentPerFraction;
      }
      opt.from_fraction = true;
    }
    // All the panels share one caption, from the first section that yields one. It is not used
    // when --values overrode units that differ, because any one section's units would then be
    // wrong for the others.
    if (opt.label.empty() && taken_as.empty()) opt.label = netcdf_label(read[i]);
    panels.push_back(std::move(p));
  }
  if (opt.label.empty() && !taken_as.empty()) {
    opt.label = (kind == ValueKind::percent ? "perturbation (%)" : "perturbation") + taken_as;
  }
  opt.given_perturbation = is_perturbation(kind);
  // The sections were checked to follow one track, so the first panel's track and the page's
  // single map frame decide the extent for all of them.
  const Rect map = panels_page(panels.size()).map;
  load_map_lines(paths, make_map_view(panels[0].track, opt.world, map.x, map.y, map.w, map.h).world, opt);
  write_figure(paths, render_panels_svg(panels, opt));
}

// Draws one section. The order matters: the section and its track are read first, then its units
// (or the model's) decide what the values are, then come the scaling of fractions, the reference,
// the colours and the map. Later steps read what earlier ones put into `section` and `opt`. The
// figure is written in the last statement.
void run(const Paths& paths, csect::plot::Options& opt) {
  using namespace csect::plot;
  Section section;
  std::vector<LonLat> track;
  std::string section_variable;  // a netCDF section's, for a netCDF --model
  std::string units;             // a netCDF section's, which say what its values are
  if (is_netcdf_file(paths.section)) {
    // The track is in the file.
    if (paths.track_given) csect::fail(csect::escaped(paths.section), "is a netCDF section, which holds its own track: leave --track out");
    NetcdfSection nc = read_netcdf_section(paths.section);
    section = std::move(nc.section);
    track = std::move(nc.track);
    section_variable = nc.variable;
    units = nc.units;
    const std::size_t samples = static_cast<std::size_t>(point_count(section)) * static_cast<std::size_t>(section.layers);
    // The first test keeps a section with no samples at all from being reported as one whose
    // samples are all missing.
    if (section.missing > 0 && section.missing >= samples) {
      csect::fail(csect::escaped(paths.section),
                  "every one of its " + std::to_string(samples) + " samples is missing: nothing to draw");
    }
    if (opt.label.empty()) opt.label = netcdf_label(nc);
  } else {
    // Under csect's directory lock, shared: the pair of one run.
    const csect::DirectoryLock section_lock(directory_of(paths.section), csect::DirectoryLock::Kind::shared);
    // Both locks are held to the end of this block, so the two files are read with no writer that
    // honours the lock coming in between.
    const csect::DirectoryLock track_lock(directory_of(paths.track), csect::DirectoryLock::Kind::shared);
    section = read_section(paths.section);
    track = read_track(paths.track);
    // The locks cannot tell whether the two paths belong together at all, for example when
    // --section and --track name files of different runs, so the contents are compared too.
    check_same_walk(section, track, paths.section, paths.track);
  }
  // Checked before any model is read, and the message gives the depths the section does have,
  // rounded to whole km.
  if (!depth_range_holds_a_layer(section, opt)) {
    csect::fail(csect::escaped(paths.section),
                "no layer lies within --depth-range " + std::to_string(std::lround(opt.depth_min_km)) + " " +
                    std::to_string(std::lround(opt.depth_max_km)) + " km (its layers lie at " +
                    std::to_string(std::lround(layer_depth_km(section, 0))) + " to " +
                    std::to_string(std::lround(layer_depth_km(section, section.layers - 1))) + " km)");
  }
  std::string why;
  // `why` is filled by the check and completes the message. Endpoints are compared only when
  // --endpoints was given.
  if (opt.typed_endpoints && !typed_endpoints_fit(section, track, opt, why)) {
    csect::fail(csect::escaped(paths.track), "does not fit --endpoints: " + why);
  }

  // The variable of a netCDF --model: --var, else the one a netCDF section was cut from.
  const bool netcdf_model = !paths.model.empty() && is_netcdf_file(paths.model);
  // "value" is the name of a variable that says nothing about its origin, so it counts as no
  // record: it neither conflicts with --var nor chooses the model's variable.
  const std::string recorded = section_variable == "value" ? "" : section_variable;
  if (netcdf_model && !paths.var.empty() && !recorded.empty() && paths.var != recorded) {
    csect::fail(csect::escaped(paths.section), "was cut from the variable " + csect::quoted(recorded) + " but --var names " +
                                                   csect::quoted(paths.var) +
                                                   ": the model's means and map must be of the section's own variable");
  }
  if (!paths.model.empty() && !netcdf_model && !paths.var.empty()) {
    csect::fail(csect::escaped(paths.model), "is a text model, which holds one variable: --var chooses one of a netCDF model's");
  }
  const std::string variable = paths.var.empty() ? recorded : paths.var;
  // What the values are: --values, else the section's units; csect.rtv has
  // none, and takes a netCDF --model's.
  std::string units_from = csect::escaped(paths.section);
  // Asked only when nothing better is known: --values would win anyway, and a section that is not
  // a walk brings units of its own.
  if (!paths.values && is_walk(section) && netcdf_model) {
    const NetcdfVariable v = netcdf_model_variable(paths.model, variable);
    units = v.units;
    // The refusals below then name the file whose units led to them, here the model and not the
    // section.
    units_from = csect::escaped(paths.model);
    const std::string label = v.name + " (" + units + ")";
    // Used only for a perturbation, which is drawn in these units. Absolute values with --model
    // are drawn as a percent deviation, so the model's unit would be wrong on the colour bar. A
    // label that would be refused from --label is skipped, not reported.
    if (opt.label.empty() && is_perturbation(kind_of_units(units)) && label_problem(label) == nullptr) opt.label = label;
  }
  const ValueKind kind = paths.values ? *paths.values : kind_of_units(units);
  if (!paths.values && is_perturbation(kind)) {
    // The command line's own refusals came before; these follow from the file.
    if (paths.perturbation || !paths.reference.empty()) {
      csect::fail(units_from,
                  "its values are in " + csect::quoted(units) + ", already a perturbation: " +
                      (paths.perturbation ? "--perturbation" : "--reference") +
                      " would take a percent deviation of a percent; leave it out (--demean with --model removes each "
                      "layer's mean; --values absolute if the units are wrong)");
    }
  }
  // main refuses --demean with --values absolute; this catches values that turn out to be absolute
  // from their units, or from having none.
  if (opt.demean && !is_perturbation(kind)) {
    csect::fail(units_from,
                "its values are absolute" + (units.empty() ? std::string() : " (units " + csect::quoted(units) + ")") +
                    ": --demean subtracts each layer's mean from a perturbation; --model alone gives their percent "
                    "deviation (--values percent if they are one)");
  }
  if (kind == ValueKind::fraction) {
    // Drawn in percent; the model's means and map follow through the section's scale.
    for (Group& g : section.groups) {
      for (double& v : g.value) v *= kPercentPerFraction;
    }
    // Must be done before any reference is computed, because the model's means are multiplied by
    // this scale to match the section. A fraction of 0.02 becomes 2, and with a scale that was 1 a
    // level's mean of 0.001 becomes 0.1.
    section.scale *= kPercentPerFraction;
    opt.from_fraction = true;
  }
  opt.given_perturbation = is_perturbation(kind);
  // A model or a reference implies the deviation only for absolute values. With --model, a section
  // in km/s is drawn as percent deviation, while one in percent is drawn as it is and the model
  // serves --demean and --map-depth.
  opt.perturbation = paths.perturbation || (!opt.given_perturbation && (!paths.model.empty() || !paths.reference.empty()));
  // The means read whole levels of the model, so they are computed only when a deviation or
  // --demean uses them, not for a map alone.
  const bool needs_means = opt.perturbation || opt.demean;

  // `opt` takes plain pointers to the reference and the map's grid. They are declared at the level
  // of the function so that they last until render_svg; moved into the branches below, they would
  // be gone before the drawing.
  Reference reference;
  std::unique_ptr<csect::Model> model;
  std::unique_ptr<TextModelGrid> map_model;
  std::unique_ptr<LayeredGrid> netcdf_map;
  if (netcdf_model) {
    netcdf_map = netcdf_layered_grid(paths.model, variable);  // its axes; a level is read only when drawn
    if (needs_means) {
      reference = netcdf_model_reference(paths.model, variable, section);
      // Replaces only the description, so that the figure does not call the mean of a regional
      // model global; the values stay as computed.
      if (!covers_globe(*netcdf_map)) {
        // The means are over the model's own area.
        reference.description = "each level's regional mean in " + csect::escaped(paths.model) + " (area-weighted)";
      }
      opt.reference = &reference;
    }
    if (opt.map_depth) {
      opt.map_model = netcdf_map.get();
      opt.map_model_name = paths.model;
    }
  } else if (!paths.model.empty()) {
    model = read_text_model(paths.model);
    if (needs_means) {
      // Computed from the section as it now stands, that is, after fractions were turned into
      // percent.
      reference = model_reference(*model, section, paths.model, paths.section);
      // A fraction's section is in percent: so are its means.
      for (double& v : reference.value) v *= section.scale;
      opt.reference = &reference;
    }
    if (opt.map_depth) {
      map_model = std::make_unique<TextModelGrid>(*model);
      opt.map_model = map_model.get();
      opt.map_model_name = paths.model;
    }
  } else if (is_builtin_reference(paths.reference)) {
    const std::string file = builtin_reference_file(paths.reference);
    reference = builtin_reference(paths.reference, require_data_file(file, "the reference model " + file), section);
    opt.reference = &reference;
  } else if (!paths.reference.empty()) {
    reference = profile_reference(read_profile(paths.reference), section, paths.reference);
    opt.reference = &reference;
  }
  // Also reached by pointer from `opt`, and so declared outside the test. Without --cmap the
  // pointer keeps its initial value.
  ColourChoice colours;
  if (!paths.cmap.empty()) {
    bool is_file = false;
    colours.table = colour_map(paths.cmap, is_file);
    colours.own_z = is_file;
    opt.colours = &colours;
  }
  // Comes after the options above are settled, since map_view takes them into account in deciding
  // between a world map and a regional one.
  load_map_lines(paths, map_view(section, track, opt).world, opt);
  if (!paths.events.empty()) {
    std::size_t dropped = 0;
    // At most kMaxEventsKept events near the section are kept; `dropped` receives the number of
    // those near it that were left out.
    opt.events = read_events_near(paths.events, section, track, opt.events_width_km, kMaxEventsKept, dropped);
    opt.show_events = true;
    if (dropped > 0) {
      // The picture is still drawn: say what it leaves out.
      std::fprintf(stderr, "csect-plot: %s: %zu more events near the section than the %zu drawn were left out\n",
                   csect::escaped(paths.events).c_str(), dropped, kMaxEventsKept);
    }
  }
  // Once every input has been read: a run that fails says one thing.
  if (opt.perturbation) warn_of_signed_values(section, paths.section);
  write_figure(paths, render_svg(section, track, opt));
}

}  // namespace

// The loop records each option and checks its value alone. Rules that involve two options come
// after it, so options may be given in any order. Then inputs this build cannot read are handed
// over, and one of the three run functions draws the figure. Bad usage returns from here directly,
// while failures in the work arrive as exceptions.
int main(int argc, char** argv) {
  Paths paths;
  csect::plot::Options opt;
  // Kept apart from opt.exaggeration, whose value cannot show whether the option was given.
  bool exaggeration_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves `i` past it, or gives null at the end of the line. It does
    // not look at the text: in "--model --world" the model's path is "--world".
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      // Acts as soon as it is reached, so a mistake before it on the line is reported first, and
      // one after it is not looked at.
      return csect::print_text(usage_text());
    } else if (arg == "--version") {
      return csect::print_text("csect-plot " CSECT_VERSION "\n");
    } else if (arg == "--section" || arg == "--track" || arg == "-o" || arg == "--label" || arg == "--model" ||
               arg == "--reference" || arg == "--events" || arg == "--overlay" || arg == "--var" || arg == "--cmap") {
      const char* v = value();
      if (v == nullptr) return usage_error(arg + " needs a value");
      // An empty string stands for "not given" in Paths and in the label, so an empty value would
      // pass as if the option were absent.
      if (*v == '\0') return usage_error(arg + " needs a non-empty value");
      if (arg == "--track") paths.track_given = true;
      if (arg == "--section") paths.sections.emplace_back(v);
      if (arg == "--overlay") {
        paths.overlays.emplace_back(v);
      } else {
        // The choice below yields the string member itself, which is then assigned. Its last arm
        // takes any name not listed, so an option added to the condition above without an arm here
        // would overwrite paths.events.
        if (arg == "--track") paths.tracks.emplace_back(v);
        (arg == "--section"     ? paths.section
         : arg == "--track"     ? paths.track
         : arg == "-o"          ? paths.out
         : arg == "--label"     ? opt.label
         : arg == "--model"     ? paths.model
         : arg == "--reference" ? paths.reference
         : arg == "--var"       ? paths.var
         : arg == "--cmap"      ? paths.cmap
                                : paths.events) = v;
      }
    } else if (arg == "--difference") {
      paths.difference = true;
    } else if (arg == "--perturbation") {
      paths.perturbation = true;
    } else if (arg == "--demean") {
      opt.demean = true;
    } else if (arg == "--values") {
      const char* v = value();
      paths.values = csect::plot::parse_value_kind(v != nullptr ? v : "");
      if (!paths.values) return usage_error("--values needs absolute, percent or fraction");
    } else if (arg == "--world") {
      opt.world = true;
    } else if (arg == "--no-coast") {
      paths.no_coast = true;
    } else if (arg == "--events-width") {
      const char* v = value();
      // Ranges are written as a negated "within" test because every comparison with NaN is false:
      // a NaN is refused here, where "x <= 0 || x >= 1e5" would let it through. The checks of the
      // other numeric options follow the same form.
      if (v == nullptr || !number(v, opt.events_width_km) || !(opt.events_width_km > 0 && opt.events_width_km < 1e5)) {
        return usage_error("--events-width needs a distance in km above 0");
      }
    } else if (arg == "--depth-ticks" || arg == "--distance-ticks" || arg == "--exaggeration") {
      const char* v = value();
      double x = 0;
      if (v == nullptr || !number(v, x) || !(x > 0 && x <= 1e5)) {
        return usage_error(arg == "--depth-ticks"      ? "--depth-ticks needs a step in km above 0"
                           : arg == "--distance-ticks" ? "--distance-ticks needs a step above 0 (degrees, or km with --distance km)"
                                                       : "--exaggeration needs a factor above 0 (1: true scale)");
      }
      (arg == "--depth-ticks" ? opt.depth_tick_km : arg == "--distance-ticks" ? opt.distance_tick : opt.exaggeration) = x;
      exaggeration_given = exaggeration_given || arg == "--exaggeration";
    } else if (arg == "--slice" || arg == "--centre") {
      const char* v = value();
      double x = 0;
      if (arg == "--slice" && (v == nullptr || !number(v, x) || !(x >= 0 && x <= 6371))) {
        return usage_error("--slice needs a depth in km, 0 to 6371");
      }
      // Up to 360 either way, so longitudes counted 0 to 360 and -180 to 180 are both accepted.
      if (arg == "--centre" && (v == nullptr || !number(v, x) || !(std::fabs(x) <= 360))) {
        return usage_error("--centre needs a longitude in degrees, -360 to 360");
      }
      if (arg == "--slice") {
        paths.slice = true;
        paths.slice_km = x;
      } else {
        paths.projection.centre_lon = x;
        paths.centre_given = true;
      }
    } else if (arg == "--projection") {
      const char* v = value();
      const auto kind = csect::plot::parse_projection(v != nullptr ? v : "");
      if (!kind) return usage_error("--projection needs robinson, mollweide or plate");
      paths.projection.kind = *kind;
      paths.projection_given = true;
    } else if (arg == "--region") {
      double v[4] = {};
      for (int j = 0; j < 4; ++j) {
        // The end of the arguments is tested before argv is read. `i` stays on the option until
        // all four numbers are in, then moves by 4: with the option at 3 the numbers are at 4 to
        // 7, `i` becomes 7 and the loop goes on at 8.
        if (i + 1 + j >= argc || !number(argv[i + 1 + j], v[j])) {
          return usage_error("--region needs four numbers: WEST EAST SOUTH NORTH in degrees");
        }
      }
      if (v[1] <= v[0]) v[1] += 360;  // across the 180th meridian: 170 -170 is 170 to 190
      // Tested after the shift of one turn. "10 10" has become 10 to 370, the full circle, and
      // passes; "350 -20" has become 350 to 340, still the wrong way round, and is refused.
      if (!(v[1] - v[0] > 0 && v[1] - v[0] <= 360 && std::fabs(v[0]) <= 360 && v[2] >= -90 && v[3] <= 90 && v[2] < v[3])) {
        return usage_error("--region needs WEST EAST SOUTH NORTH: at most 360 degrees of longitude, -90 <= SOUTH < NORTH <= 90");
      }
      paths.region = true;
      paths.region_w = v[0];
      paths.region_e = v[1];
      paths.region_s = v[2];
      paths.region_n = v[3];
      i += 4;
    } else if (arg == "--flat") {
      opt.flat = true;
    } else if (arg == "--range") {
      // The count comes first, so a short line is refused before argv is read past its end. Equal
      // limits are refused too, as they leave the scale no width.
      if (i + 2 >= argc || !number(argv[i + 1], opt.range_min) || !number(argv[i + 2], opt.range_max) ||
          !(opt.range_min < opt.range_max)) {
        return usage_error("--range needs two numbers MIN < MAX");
      }
      opt.fixed_range = true;
      i += 2;
    } else if (arg == "--depth-range") {
      if (i + 2 >= argc || !number(argv[i + 1], opt.depth_min_km) || !number(argv[i + 2], opt.depth_max_km) ||
          !(opt.depth_min_km >= 0 && opt.depth_min_km < opt.depth_max_km && opt.depth_max_km <= 6371)) {
        return usage_error("--depth-range needs two depths in km, 0 <= MIN < MAX <= 6371");
      }
      opt.depth_range = true;
      i += 2;
    } else if (arg == "--map-depth") {
      const char* v = value();
      if (v == nullptr || !number(v, opt.map_depth_km) || !(opt.map_depth_km >= 0 && opt.map_depth_km <= 6371)) {
        return usage_error("--map-depth needs a depth in km, 0 to 6371");
      }
      opt.map_depth = true;
    } else if (arg == "--width") {
      const char* v = value();
      paths.png_width_text = v != nullptr ? v : "";  // checked against the layout below
      paths.png_width_given = true;
    } else if (arg == "--distance" || arg == "--layout") {
      const char* v = value();
      // A value that is absent becomes an empty string, which matches none of the accepted words
      // and so gets the same message as a wrong one.
      const std::string t = v != nullptr ? v : "";
      if (arg == "--distance" && (t == "deg" || t == "km")) {
        opt.distance_km = t == "km";
      } else if (arg == "--layout" && (t == "stacked" || t == "side")) {
        opt.layout = t == "side" ? csect::plot::Options::Layout::side : csect::plot::Options::Layout::stacked;
      } else {
        return usage_error(arg == "--distance" ? "--distance needs deg or km" : "--layout needs stacked or side");
      }
    } else if (arg == "--endpoints") {
      double v[4] = {};
      for (int j = 0; j < 4; ++j) {
        if (i + 1 + j >= argc || !number(argv[i + 1 + j], v[j])) {
          return usage_error("--endpoints needs four numbers: LAT1 LON1 LAT2 LON2 in degrees");
        }
      }
      if (!(std::fabs(v[0]) <= 90 && std::fabs(v[2]) <= 90 && std::fabs(v[1]) <= 360 && std::fabs(v[3]) <= 360)) {
        return usage_error("--endpoints needs latitudes within 90 and longitudes within 360 degrees");
      }
      opt.typed_endpoints = true;
      // The command line gives latitude first, the stored point takes longitude first, so each
      // pair is swapped: "20 -130" is stored as {-130, 20}.
      opt.typed_a = {v[1], v[0]};
      opt.typed_b = {v[3], v[2]};
      i += 4;
    } else {
      // There are no positional arguments, so a bare file name is refused here as well as an
      // unknown option.
      return usage_error("unexpected argument " + csect::quoted(arg));
    }
  }
  const bool several = paths.sections.size() > 1;
  if (paths.difference && paths.sections.size() != 2) {
    return usage_error("--difference draws B minus A: give --section A.nc --section B.nc");
  }
  // The chain below names the first option that does not fit. Its arm for --difference ends it
  // early: a difference is drawn by render_svg like a single section and can take --layout and
  // --flat, while panels have a page of their own.
  if (several) {
    // Options of one section's figure, which panels and differences do not take.
    const char* lone = paths.track_given                ? "--track"
                       : paths.perturbation             ? "--perturbation"
                       : !paths.model.empty()           ? "--model"
                       : !paths.reference.empty()       ? "--reference"
                       : opt.demean                     ? "--demean"
                       : !paths.events.empty()          ? "--events"
                       : opt.typed_endpoints            ? "--endpoints"
                       : paths.difference               ? nullptr
                       : opt.layout != csect::plot::Options::Layout::stacked ? "--layout"
                       : opt.flat                       ? "--flat"
                                                        : nullptr;
    if (lone != nullptr) {
      return usage_error(std::string(lone) + " goes with one section; " +
                         (paths.difference ? "--difference" : "several --section") + " draw netCDF sections as they are");
    }
  }
  if (paths.png_width_given) {
    // The PNG's pixel count is bounded: the widest PNG depends on the page's shape.
    const csect::plot::Page page = several && !paths.difference ? csect::plot::panels_page(paths.sections.size())
                                                                : csect::plot::page_for(opt);
    const int widest = csect::plot::max_png_width(page.width, page.height);
    const std::string_view t = paths.png_width_text;
    int w = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), w);
    // The parse must end at the end of the text, so "800px" is refused, as are "+800", which
    // from_chars does not read, and a number too large for int.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !(w >= 1 && w <= widest)) {
      return usage_error("--width needs a whole number of pixels, 1 to " + std::to_string(widest) + " for the " +
                         (opt.layout == csect::plot::Options::Layout::side ? "side" : "stacked") + " layout");
    }
    paths.png_width_px = w;
  }
  if (paths.slice && paths.model.empty()) {
    return usage_error("--slice draws the model of --model at that depth: give --model too");
  }
  if (!paths.slice && (paths.projection_given || paths.centre_given || paths.region)) {
    return usage_error(std::string(paths.region ? "--region" : paths.projection_given ? "--projection" : "--centre") +
                       " sets the map of a depth slice: give --slice KM too");
  }
  if (paths.region && (paths.projection_given || paths.centre_given)) {
    return usage_error("--region draws a regional map in its own projection: leave --projection and --centre out");
  }
  if (paths.slice && (opt.flat || opt.map_depth || opt.depth_range || opt.demean || !paths.reference.empty())) {
    return usage_error("--slice draws a map of the model alone: --flat, --map-depth, --depth-range, --demean and "
                       "--reference belong to a section");
  }
  if (exaggeration_given && !opt.flat) {
    return usage_error("--exaggeration stretches the depths of the flat panel: give --flat too");
  }
  if (opt.map_depth && paths.model.empty()) {
    return usage_error("--map-depth draws the model of --model: give --model too");
  }
  if (!paths.var.empty() && paths.model.empty()) {
    return usage_error("--var chooses the variable of a netCDF --model: give --model too");
  }
  const csect::plot::OutputFormat format = csect::plot::format_for_path(paths.out);
  // Settled from the name alone, before any drawing, so that a long run does not end in this
  // refusal.
  if (format != csect::plot::OutputFormat::svg && !csect::plot::can_render_raster()) {
    return usage_error("this csect-plot was built without librsvg and cairo: it writes SVG only, not " +
                       csect::quoted(paths.out));
  }
  if (paths.png_width_given && format != csect::plot::OutputFormat::png) {
    return usage_error("--width sets a PNG's width: -o must name a .png file");
  }
  if (!paths.model.empty() && !paths.reference.empty()) {
    return usage_error("--model and --reference are two references: give one");
  }
  // Covers only what --values says. When the units in the file make it a perturbation, run and
  // run_slice refuse it once they have read them.
  if (paths.values && csect::plot::is_perturbation(*paths.values) && (paths.perturbation || !paths.reference.empty())) {
    return usage_error(std::string(paths.perturbation ? "--perturbation" : "--reference") + " takes a percent deviation of " +
                       "absolute values, and --values " + (*paths.values == csect::plot::ValueKind::percent ? "percent" : "fraction") +
                       " says these are already a perturbation; leave it out (--demean with --model removes each "
                       "layer's mean)");
  }
  if (opt.demean && paths.model.empty()) {
    return usage_error("--demean subtracts each layer's mean in the model of --model: give --model too");
  }
  // Without --values the optional is empty and the comparison is false; run then decides from the
  // units.
  if (opt.demean && paths.values == csect::plot::ValueKind::absolute) {
    return usage_error("--demean subtracts each layer's mean from a perturbation, and --values absolute says these "
                       "are absolute; --model alone gives their percent deviation");
  }
  // A bare word that is no built-in name, does not end in .cpt and names no existing file is taken
  // for a misspelt map, and the names are listed. Anything that looks like a path goes on to be
  // opened as a file.
  if (!paths.cmap.empty() && !csect::plot::builtin_colour_map(paths.cmap) && paths.cmap.find('/') == std::string::npos &&
      !paths.cmap.ends_with(".cpt") && ::access(paths.cmap.c_str(), F_OK) != 0) {
    std::string names;
    for (const csect::plot::ColourMapInfo& m : csect::plot::builtin_colour_maps()) {
      names += (names.empty() ? "" : ", ") + std::string(m.name);
    }
    return usage_error("--cmap " + csect::quoted(paths.cmap) + " is neither a built-in colour map (" + names +
                       "; NAME-r reversed) nor a CPT file");
  }
  // Null means the label can be used. This is the text from --label; captions taken from files are
  // made later and checked where they are built.
  if (const char* problem = csect::plot::label_problem(opt.label)) return usage_error(problem);

  // A netCDF section or model is csect-plot-netcdf's to draw.
  if (!csect::plot::have_netcdf()) {
    std::vector<std::string> inputs = paths.sections;
    // `sections` is empty when --section was not given, so the single path is added to bring in
    // the default file; a repeated path does no harm here.
    inputs.push_back(paths.section);
    inputs.push_back(paths.model);
    // A slice does not read a section, so the list starts again with the model and the tracks. A
    // netCDF file at the default section path must not cause a hand-over.
    if (paths.slice) inputs = {paths.model};
    if (paths.slice) inputs.insert(inputs.end(), paths.tracks.begin(), paths.tracks.end());
    for (const std::string& path : inputs) {
      // One netCDF input is enough to hand over the whole job. argv has not been changed by the
      // parsing above, so it can be passed on as it came, and the result becomes this program's
      // exit status.
      if (!path.empty() && csect::plot::is_netcdf_file(path)) return csect::plot::hand_over_to_netcdf(argv, path);
    }
  }
  if (!csect::prepare_process("csect-plot")) return kExitFailure;

  // A Failure carries a message written for the user and is printed as it is; any other exception
  // is marked as an internal error. Both give the failure status, which differs from that of a bad
  // command line.
  try {
    if (paths.slice) {
      run_slice(paths, opt);
    } else if (several) {
      run_several(paths, opt);
    } else {
      run(paths, opt);
    }
  } catch (const csect::Failure& f) {
    std::fprintf(stderr, "csect-plot: %s\n", f.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "csect-plot: internal error: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}
