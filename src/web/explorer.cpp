// The explorer page's module: csect's model reader, path, walk and samplers,
// the section writer's formatting and csect-plot's picture, compiled for the
// browser and offered to the page's JavaScript as a few functions over value
// types. The page only wires its inputs to these; every number it shows comes
// from here.
//
// The files the command line reads and writes live in the module's own
// in-memory file system, in its working directory: the model as the page got
// it (under its own name, so that messages name it as csect would), and
// csect.rtv and AA.xy as csect formats them, read back by csect-plot's readers
// to draw the picture. Coordinates in and out of the map and the section are
// SVG user units of the pictures made here.

#include <emscripten.h>
#include <emscripten/bind.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <unistd.h>
#include <vector>

#include "control/control_input.hpp"
#include "control/section_file.hpp"
#include "control/write_section.hpp"
#include "make_model.hpp"
#include "model/read_model.hpp"
#include "model/sampler.hpp"
#include "path/gcp.hpp"
#include "path/walk.hpp"
#include "plot/colour_scale.hpp"
#include "plot/earth_models.hpp"
#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/map_view.hpp"
#include "plot/reference.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "plot/svg_writer.hpp"
#include "plot/utf8.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/netcdf_signature.hpp"
#include "recio/number.hpp"

namespace {

using namespace csect;
namespace sf = csect::section_file;

constexpr const char* kWorkDir = "/work";
// Embedded at link time: csect-plot's data files.
constexpr const char* kCoastPath = "/data/ne_110m_coastline.txt";
constexpr const char* kDataDir = "/data/";
constexpr int kExampleLayers = 50;
constexpr double kExampleMaxDepthKm = 2891;  // csect-make-model's default
constexpr double kEarthRadiusKm = static_cast<double>(sf::kEarthRadiusKm);
constexpr double kRadiusUnitKm = static_cast<double>(sf::kRadiusUnitKm);
constexpr double kHalfCellDeg = 0.5;     // a walked entry's cells reach half a degree either side
constexpr double kClickStepDeg = 0.1;    // a click on the map gives endpoints to a tenth of a degree

// The world map's layout, in its SVG's pixels: 2 px per degree.
constexpr double kMapWidth = 800, kMapHeight = 470;
constexpr double kMapX = 40, kMapY = 12, kMapW = 720, kMapH = 360;
constexpr double kMapBarX = 200, kMapBarY = 408, kMapBarW = 400, kMapBarH = 12;
constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

std::string csect_message(const Failure& f) {
  // As csect prints them: a refusal alone on standard output, anything else
  // after the program's name on standard error.
  return f.kind() == Failure::Kind::refusal ? std::string(f.what()) : std::string("csect: ") + f.what();
}
std::string plot_message(const Failure& f) { return std::string("csect-plot: ") + f.what(); }

// The name a file from the page is kept under: its own, unless that is no
// plain file name.
std::string file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return "model.txt";
  }
  return name;
}

bool put_file(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string fixed_text(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // no "-0.0"
  return s;
}

double wrap180(double lon) {
  double l = std::fmod(lon, 360.0);
  if (l >= 180) l -= 360;
  if (l < -180) l += 360;
  return l;
}

std::string place_text(double lat, double lon) {
  const double l = wrap180(lon);
  return fixed_text(std::fabs(lat), 2) + "\u00b0" + (lat > 0 ? "N" : lat < 0 ? "S" : "") + " " +
         fixed_text(std::fabs(l), 2) + "\u00b0" + (l > 0 ? "E" : l < 0 ? "W" : "");
}

// --- what the page asks and gets ----------------------------------------------

struct LoadResult {
  bool ok = false;
  std::string message;  ///< the program's one-line message when not ok
  std::string hint;     ///< what to do instead, when there is a better way
  std::string name;     ///< the name messages give the model
  int layers = 0;
  std::vector<std::string> depths;  ///< each layer's depth in km, as the file has it
};

// A section as the command line would be asked for it: the four endpoint
// fields as typed (csect's LAT1 LON1 LAT2 LON2), --interp, and csect-plot's
// options. reference: "global" (--model, each layer's global mean), "section"
// (--perturbation, each layer's mean along the section), a built-in 1-D model
// ("prem-vs", "ak135-vs" and the others of --reference) or "absolute" (the
// values themselves). An empty range_min and range_max leave the colour
// limits to the data (--range otherwise); so do depth_min and depth_max the
// depths (--depth-range otherwise).
struct SectionRequest {
  std::string lat1, lon1, lat2, lon2;
  std::string interp = "nearest";
  std::string reference = "global";
  std::string range_min, range_max;
  std::string depth_min, depth_max;
  std::string label;
};

// The section's files stay in the module (sectionRtv, sectionXy, sectionSvg
// give them); what the page shows comes back: csect-plot's figure without its
// cells and background (`frame`), over which the page lays the cells painted
// by renderCells. Nine thousand path elements cost the browser 60 to 150 ms
// to build and paint; a painted image of the same cells, a few.
struct SectionResult {
  bool ok = false;
  std::string message;
  std::string frame;       ///< the figure to show over the cells
  bool cells_apart = false;  ///< false: `frame` is the whole figure, cells included
  double width = 0, height = 0;                        ///< the figure's size, SVG pixels
  double a_lat = 0, a_lon = 0, b_lat = 0, b_lon = 0;  ///< A and B as the figure marks them
  int arc = 0;                                         ///< whole degrees of the arc
  double section_ms = 0, picture_ms = 0;               ///< time taken by each half
};

struct MapRequest {
  int layer = 1;  ///< 1-based
  std::string reference = "global";
  std::string range_min, range_max;
  std::string label;
  std::string interp = "nearest";  ///< how the readout samples between nodes
};

struct MapResult {
  bool ok = false;
  std::string message;
  std::string svg;
  std::string depth;  ///< the layer's depth, km
};

// What lies under the cursor.
struct Probe {
  bool inside = false;
  double lat = 0, lon = 0;
  std::string lat_text, lon_text;  ///< to a tenth of a degree, for the endpoint fields
  std::string text;                ///< the readout line
};

// --- the module's state: the model, the coastlines, the last section -----------

struct State {
  std::unique_ptr<Model> model;
  std::string model_name;
  std::vector<double> means;  // each layer's global mean
  std::vector<plot::Polyline> coast;
  bool coast_read = false;

  bool have_section = false;
  std::string rtv, xy, svg;  // csect.rtv, AA.xy and csect-plot's figure
  plot::Section section;
  std::vector<plot::LonLat> track;
  plot::Options options;
  plot::Reference reference;
  std::vector<std::vector<double>> plotted;
  std::vector<plot::Rgb> cell_colours;  // per walked entry and layer, as the figure fills them
  std::vector<std::uint8_t> pixels;     // renderCells' image

  plot::MapView map;
  MapRequest map_request;
  double map_ref = 0;  // the map layer's reference value
};

State& state() {
  static State s;
  return s;
}

const std::vector<plot::Polyline>& coast() {
  State& st = state();
  if (!st.coast_read) {
    st.coast = plot::read_polylines(kCoastPath);
    st.coast_read = true;
  }
  return st.coast;
}

plot::MapView world_view() {
  return plot::make_map_view({{0, 0}}, true, kMapX, kMapY, kMapW, kMapH);
}

// csect-plot's --range: two numbers read as it reads them, MIN < MAX.
bool read_range(const std::string& lo, const std::string& hi, bool& fixed, double& min, double& max,
                std::string& message) {
  fixed = !(lo.empty() && hi.empty());
  if (!fixed) return true;
  real a = 0, b = 0;
  if (parse_free_real(lo, a) != NumberStatus::ok || parse_free_real(hi, b) != NumberStatus::ok ||
      !(a < b)) {
    message = "csect-plot: --range needs two numbers MIN < MAX";
    return false;
  }
  min = static_cast<double>(a);
  max = static_cast<double>(b);
  return true;
}

bool perturbation_of(const std::string& reference) { return reference != "absolute"; }

bool known_reference(const std::string& r) {
  return r == "global" || r == "section" || r == "absolute" || plot::is_builtin_reference(r);
}

// The model's layers as a section of one point would give them: each layer's
// radius as csect.rtv writes it, which is where csect-plot takes the depths
// of a section's layers from.
plot::Section layers_section(const Model& model) {
  plot::Section s;
  s.layers = model.ndep;
  plot::Group g;
  for (int k = 0; k < model.ndep; ++k) {
    const real r = (sf::kEarthRadiusKm - model.zmid[static_cast<std::size_t>(k)]) / sf::kRadiusUnitKm;
    std::array<char, sf::kRadius.width> text{};
    real back = r;
    if (format_fixed(r, sf::kRadius.width, sf::kRadius.decimals, text.data())) {
      std::string_view t(text.data(), text.size());
      t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
      if (parse_free_real(t, back) != NumberStatus::ok) back = r;
    }
    g.radius.push_back(static_cast<double>(back));
    g.value.push_back(0);
  }
  s.groups.push_back(std::move(g));
  return s;
}

// The reference of each layer the map's deviations are measured from: the
// global means, or a built-in 1-D model at the layers' depths.
std::vector<double> map_reference(const State& st, const std::string& reference) {
  if (plot::is_builtin_reference(reference)) {
    return plot::builtin_reference(reference, kDataDir + plot::builtin_reference_file(reference), layers_section(*st.model))
        .value;
  }
  return st.means;
}

// The figure for showing over painted cells: csect-plot's SVG without its
// white background (the first element) and its group of cells. False, with
// the figure whole, when it is not laid out so.
bool split_figure(const std::string& svg, std::string& frame) {
  const std::string kCells = "<g id=\"cells\"";
  const std::string kBackground = "<rect x=\"0.00\" y=\"0.00\" ";
  const std::size_t root = svg.find("<svg");
  const std::size_t background = svg.find("<rect ", root);
  const std::size_t background_end = svg.find("/>\n", background);
  const std::size_t cells = svg.find(kCells);
  const std::size_t cells_end = svg.find("</g>\n", cells);
  const std::size_t cells_tag_end = svg.find(">\n", cells);
  const bool laid_out = root != std::string::npos && background != std::string::npos &&
                        background_end != std::string::npos && cells != std::string::npos &&
                        cells_end != std::string::npos && background_end < cells &&
                        svg.compare(background, kBackground.size(), kBackground) == 0 &&
                        cells_tag_end < cells_end && svg.find("<g ", cells_tag_end) > cells_end;
  if (!laid_out) {
    frame = svg;
    return false;
  }
  frame.clear();
  frame.append(svg, 0, background);
  frame.append(svg, background_end + 3, cells - background_end - 3);
  frame.append(svg, cells_end + 5, std::string::npos);
  return true;
}

// The cell of the last section under (x, y) of its figure: walked entry n and
// layer k (0-based), as csect-plot lays them out (each entry's cells half a
// degree either side of its polar angle, each layer's between the radii
// halfway to its neighbours, all within the wedge); and the radius there.
struct WedgeGeometry {
  plot::Frame frame;
  plot::Span extent;
  std::vector<plot::Span> spans;  // clamped to the wedge, as drawn
  int first_itheta = 0;
  int entries = 0;
};

WedgeGeometry wedge_geometry(const plot::Section& s, const plot::Options& opt) {
  WedgeGeometry g{plot::wedge_frame(s, opt), plot::wedge_extent(s, opt),
                  plot::layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm), s.groups.front().itheta,
                  s.shape.size()};
  for (plot::Span& sp : g.spans) {
    sp.outer = std::min(sp.outer, g.extent.outer);
    sp.inner = std::max(sp.inner, g.extent.inner);
  }
  return g;
}

bool locate_cell(const WedgeGeometry& g, double x, double y, int& n, int& k, double& radius) {
  const double dx = (x - g.frame.cx) / g.frame.scale, dy = (g.frame.cy - y) / g.frame.scale;
  radius = std::hypot(dx, dy);
  if (!(radius <= g.extent.outer && radius >= g.extent.inner)) return false;
  double angle = std::atan2(dy, dx) * 180 / 3.14159265358979323846;
  if (angle < -90) angle += 360;  // the wedge lies between -1.5 and 181.5 degrees
  const double n_at = static_cast<double>(g.first_itheta) - angle;
  const double nearest = std::round(n_at);
  if (!(std::fabs(n_at - nearest) <= kHalfCellDeg) || nearest < 0 || nearest >= g.entries) return false;
  n = static_cast<int>(nearest);
  for (std::size_t i = 0; i < g.spans.size(); ++i) {
    const plot::Span& sp = g.spans[i];
    if (sp.outer > sp.inner && radius <= sp.outer && radius >= sp.inner) {
      k = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// --- loading --------------------------------------------------------------------

// Whether text whose reading as a csect model failed looks like rows of
// "lon lat depth value" (a header line or comments first, perhaps): the
// first line that holds numbers holds four of them, where a csect model's
// first line holds its layer count alone.
bool looks_like_point_rows(std::string_view text) {
  int lines = 0;
  while (!text.empty() && lines < 5) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lines;
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t start = line.find_first_not_of(" \t\r,;", i);
      if (start == std::string_view::npos) break;
      const std::size_t stop = std::min(line.find_first_of(" \t\r,;", start), line.size());
      fields.push_back(line.substr(start, stop - start));
      i = stop;
    }
    if (fields.empty() || fields.front().front() == '#') continue;
    std::size_t numbers = 0;
    for (const std::string_view f : fields) {
      real v = 0;
      if (parse_free_real(f, v) == NumberStatus::ok) ++numbers;
    }
    if (numbers == 0) continue;  // a header line of names
    return numbers == fields.size() && fields.size() == 4;
  }
  return false;
}

// The line that follows a refusal to say what to do instead.
std::string load_hint(const std::string& name, const std::string& bytes) {
  if (is_netcdf_signature(std::string_view(bytes).substr(0, 8))) {
    return escaped(name) + " is a netCDF model: csect --netcdf cuts it on the command line, and csect-import " +
           escaped(name) + " -o model.txt makes the page a csect model of it";
  }
  if (looks_like_point_rows(bytes)) {
    return escaped(name) + " looks like rows of lon lat depth value: csect-import " + escaped(name) +
           " -o model.txt makes a csect model of them";
  }
  return "";
}

LoadResult load_model(const std::string& name, const std::string& bytes) {
  LoadResult r;
  r.name = file_name(name);
  if (!put_file(r.name, bytes)) {
    r.message = "csect: " + escaped(r.name) + ": cannot keep the file in the page's memory";
    return r;
  }
  auto model = std::make_unique<Model>();
  try {
    read_model(r.name, *model);
  } catch (const Failure& f) {
    ::unlink(r.name.c_str());
    r.message = csect_message(f);
    r.hint = load_hint(r.name, bytes);
    return r;
  }
  ::unlink(r.name.c_str());  // read whole: the grid is in memory now
  State& st = state();
  st.model = std::move(model);
  st.model_name = r.name;
  st.means = plot::global_layer_means(*st.model);
  st.have_section = false;
  r.ok = true;
  r.layers = st.model->ndep;
  for (int k = 0; k < st.model->ndep; ++k) r.depths.push_back(shortest_text(st.model->zmid[static_cast<std::size_t>(k)]));
  return r;
}

// The bundled example: csect-make-model --layers 50, made here.
std::string example_model_text() {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&data, &size);
  if (out == nullptr) return "";
  try {
    write_model(out, kExampleLayers, kExampleMaxDepthKm, false, plot::read_prem(std::string(kDataDir) + "prem.txt"));
  } catch (const Failure&) {
    std::fclose(out);
    std::free(data);
    return "";
  }
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// --- the section ------------------------------------------------------------------

double now_ms() { return emscripten_get_now(); }

SectionResult cut_section(const SectionRequest& req) {
  SectionResult r;
  State& st = state();
  if (!st.model) {
    r.message = "no model is loaded";
    return r;
  }
  const double t0 = now_ms();
  // csect MODEL LAT1 LON1 LAT2 LON2 [--interp METHOD]
  const std::optional<Interp> interp = interp_from_name(req.interp);
  if (!interp) {
    r.message = "csect: unknown sampling method '" + escaped(req.interp) + "' for --interp; expected one of " +
                kInterpNames;
    return r;
  }
  st.have_section = false;
  Walk walk;
  Endpoints e;
  try {
    ArgumentControl control({st.model_name, req.lat1, req.lon1, req.lat2, req.lon2});
    e = control.endpoints();
    PathArray gclat{}, gclon{};
    real rcal = 0;
    gcp(e.elat, e.elon, e.slat, e.slon, gclat, gclon, rcal);
    walk = make_walk(gclat, gclon, rcal);
    SectionText text = format_section(*st.model, walk, Sampler(*st.model, *interp));
    st.rtv = std::move(text.section);
    st.xy = std::move(text.track);
  } catch (const Failure& f) {
    r.message = csect_message(f);
    return r;
  }
  const double t1 = now_ms();

  // csect-plot --section csect.rtv --track AA.xy [--model MODEL | --perturbation] [--range MIN MAX] [--label TEXT]
  plot::Options opt;
  opt.perturbation = perturbation_of(req.reference);
  if (!known_reference(req.reference)) {
    r.message = "unknown reference '" + escaped(req.reference) + "'";
    return r;
  }
  if (!read_range(req.range_min, req.range_max, opt.fixed_range, opt.range_min, opt.range_max, r.message)) return r;
  opt.depth_range = !(req.depth_min.empty() && req.depth_max.empty());
  if (opt.depth_range) {
    real lo = 0, hi = 0;
    if (parse_free_real(req.depth_min, lo) != NumberStatus::ok || parse_free_real(req.depth_max, hi) != NumberStatus::ok ||
        !(lo >= 0 && lo < hi && hi <= 6371)) {
      r.message = "csect-plot: --depth-range needs two depths in km, 0 <= MIN < MAX <= 6371";
      return r;
    }
    opt.depth_min_km = static_cast<double>(lo);
    opt.depth_max_km = static_cast<double>(hi);
  }
  if (const char* problem = plot::label_problem(req.label)) {
    r.message = std::string("csect-plot: ") + problem;
    return r;
  }
  opt.label = req.label;
  // --endpoints, as typed, for the title (where csect-plot takes them).
  const auto d = [](real v) { return static_cast<double>(v); };
  if (std::fabs(e.elon) <= 360 && std::fabs(e.slon) <= 360) {
    opt.typed_endpoints = true;
    opt.typed_a = {d(e.elon), d(e.elat)};
    opt.typed_b = {d(e.slon), d(e.slat)};
  }
  try {
    if (!put_file(sf::kSectionName, st.rtv) || !put_file(sf::kTrackName, st.xy)) {
      r.message = "csect-plot: cannot keep the section in the page's memory";
      return r;
    }
    plot::Section section = plot::read_section(sf::kSectionName);
    std::vector<plot::LonLat> track = plot::read_track(sf::kTrackName);
    plot::check_same_walk(section, track, sf::kSectionName, sf::kTrackName);
    if (!plot::depth_range_holds_a_layer(section, opt)) {
      fail(sf::kSectionName, "no layer lies within --depth-range " + std::to_string(std::lround(opt.depth_min_km)) + " " +
                                 std::to_string(std::lround(opt.depth_max_km)) + " km (its layers lie at " +
                                 std::to_string(std::lround(plot::layer_depth_km(section, 0))) + " to " +
                                 std::to_string(std::lround(plot::layer_depth_km(section, section.layers - 1))) + " km)");
    }
    std::string why;
    if (opt.typed_endpoints && !plot::typed_endpoints_fit(section, track, opt, why)) {
      fail(sf::kTrackName, "does not fit --endpoints: " + why);
    }
    st.reference = {};
    if (req.reference == "global") {
      st.reference = plot::model_reference(*st.model, section, st.model_name, sf::kSectionName);
    } else if (plot::is_builtin_reference(req.reference)) {
      st.reference = plot::builtin_reference(req.reference, kDataDir + plot::builtin_reference_file(req.reference), section);
    }
    opt.coast = coast();
    st.section = std::move(section);
    st.track = std::move(track);
    st.options = std::move(opt);
    st.options.reference = st.reference.value.empty() ? nullptr : &st.reference;
    st.plotted = plot::plotted_values(st.section, st.options);
    st.svg = plot::render_svg(st.section, st.track, st.options);
    // The colours the figure gives its cells: csect-plot's scale for these values.
    const plot::ColourScale scale = plot::picture_scale(st.section, st.plotted, st.options);
    st.cell_colours.clear();
    for (const auto& group : st.plotted) {
      for (const double v : group) st.cell_colours.push_back(scale.colour(v));
    }
    r.cells_apart = split_figure(st.svg, r.frame);
    const plot::Page page = plot::fitted_page(st.section, st.options);
    r.width = page.width;
    r.height = page.height;
  } catch (const Failure& f) {
    st.have_section = false;
    r.message = plot_message(f);
    return r;
  }
  st.have_section = true;
  const plot::LonLat a = st.track[static_cast<std::size_t>(st.section.shape.first_endpoint())];
  const plot::LonLat b = st.track[static_cast<std::size_t>(st.section.shape.last_whole_degree())];
  r.a_lat = a.lat;
  r.a_lon = a.lon;
  r.b_lat = b.lat;
  r.b_lon = b.lon;
  r.arc = st.section.shape.i_arc();
  r.ok = true;
  r.section_ms = t1 - t0;
  r.picture_ms = now_ms() - t1;
  return r;
}

std::string section_rtv() { return state().have_section ? state().rtv : std::string(); }
std::string section_xy() { return state().have_section ? state().xy : std::string(); }
std::string section_svg() { return state().have_section ? state().svg : std::string(); }

// Under (x, y) of the section's picture: the walked point, the depth there and
// the cell's value as csect.rtv has it (and its deviation when coloured so).
Probe probe_section(double x, double y) {
  Probe p;
  const State& st = state();
  if (!st.have_section) return p;
  const plot::Section& s = st.section;
  int n = 0, layer = 0;
  double radius = 0;
  if (!locate_cell(wedge_geometry(s, st.options), x, y, n, layer, radius)) return p;
  const auto gi = static_cast<std::size_t>(n);
  const auto ki = static_cast<std::size_t>(layer);
  const plot::LonLat& q = st.track[gi];
  p.inside = true;
  p.lat = q.lat;
  p.lon = q.lon;
  p.lat_text = fixed_text(q.lat, 1);
  p.lon_text = fixed_text(wrap180(q.lon), 1);
  const double value = s.groups[gi].value[ki];
  p.text = place_text(q.lat, q.lon) + ", " + fixed_text(plot::along_deg(s.shape, n), 0) + "\u00b0 from A, depth " +
           fixed_text(kEarthRadiusKm - radius * kRadiusUnitKm, 0) + " km (layer " + std::to_string(layer + 1) + ", " +
           fixed_text(plot::layer_depth_km(s, layer), 0) + " km): " + fixed_text(value, 4);
  if (st.options.perturbation) {
    const double d = st.plotted[gi][ki];
    p.text += " (" + std::string(d >= 0 ? "+" : "") + fixed_text(d, 2) + " %)";
  }
  return p;
}

// The last section's cells painted into a width x height RGBA image of the
// whole figure (pixel (i, j) samples the figure at its centre), transparent
// where there is no cell; a view of the module's memory, valid until the
// next call.
emscripten::val render_cells(int width, int height) {
  State& st = state();
  const auto w = static_cast<std::size_t>(std::max(width, 0)), h = static_cast<std::size_t>(std::max(height, 0));
  st.pixels.assign(w * h * 4, 0);
  if (st.have_section && w > 0 && h > 0) {
    const WedgeGeometry g = wedge_geometry(st.section, st.options);
    const plot::Page page = plot::fitted_page(st.section, st.options);
    const double sx = page.width / static_cast<double>(w), sy = page.height / static_cast<double>(h);
    const auto layers = static_cast<std::size_t>(st.section.layers);
    // Only the rows and columns of the wedge's box.
    const plot::Box box = plot::sector_box(g.first_itheta - (g.entries - 1) - kHalfCellDeg, g.first_itheta + kHalfCellDeg,
                                           g.extent.inner, g.extent.outer);
    const auto first_col = static_cast<std::size_t>(std::clamp((g.frame.cx + g.frame.scale * box.xmin) / sx - 1, 0.0, static_cast<double>(w)));
    const auto last_col = static_cast<std::size_t>(std::clamp((g.frame.cx + g.frame.scale * box.xmax) / sx + 1, 0.0, static_cast<double>(w)));
    const auto first_row = static_cast<std::size_t>(std::clamp((g.frame.cy - g.frame.scale * box.ymax) / sy - 1, 0.0, static_cast<double>(h)));
    const auto last_row = static_cast<std::size_t>(std::clamp((g.frame.cy - g.frame.scale * box.ymin) / sy + 1, 0.0, static_cast<double>(h)));
    for (std::size_t j = first_row; j < last_row; ++j) {
      for (std::size_t i = first_col; i < last_col; ++i) {
        int n = 0, k = 0;
        double radius = 0;
        if (!locate_cell(g, (static_cast<double>(i) + 0.5) * sx, (static_cast<double>(j) + 0.5) * sy, n, k, radius)) continue;
        const plot::Rgb c = st.cell_colours[static_cast<std::size_t>(n) * layers + static_cast<std::size_t>(k)];
        std::uint8_t* px = &st.pixels[(j * w + i) * 4];
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 255;
      }
    }
  }
  return emscripten::val(emscripten::typed_memory_view(st.pixels.size(), st.pixels.data()));
}

// --- the world map ------------------------------------------------------------------

// A layer's value at node (ix, iy) as the map colours it: the value, or its
// percent deviation from the layer's global mean.
double map_value(const State& st, const MapRequest& req, double ref, int ix, int iy) {
  const auto v = static_cast<double>(st.model->vs[vs_index(req.layer, ix, iy)]);
  if (!perturbation_of(req.reference)) return v;
  return 100.0 * (v - ref) / std::fabs(ref);
}

// The words for what the map's deviations are measured from.
std::string map_reference_words(const std::string& reference) {
  if (reference == "prem-vs" || reference == "prem-vp" || reference == "prem-density") return "PREM";
  if (plot::is_builtin_reference(reference)) return "ak135";
  return "the layer's global mean";
}

std::string paint(const std::string& fill) { return "fill=\"" + fill + "\" stroke=\"" + fill + "\" stroke-width=\"0.3\""; }

MapResult map_svg(const MapRequest& req) {
  MapResult r;
  State& st = state();
  if (!st.model) {
    r.message = "no model is loaded";
    return r;
  }
  if (!(req.layer >= 1 && req.layer <= st.model->ndep)) {
    r.message = "layer " + std::to_string(req.layer) + " is not one of the model's 1 to " + std::to_string(st.model->ndep);
    return r;
  }
  bool fixed = false;
  double lo = 0, hi = 0;
  if (!read_range(req.range_min, req.range_max, fixed, lo, hi, r.message)) return r;
  if (const char* problem = plot::label_problem(req.label)) {
    r.message = std::string("csect-plot: ") + problem;
    return r;
  }
  const bool perturbation = perturbation_of(req.reference);
  double ref = 0;
  try {
    ref = perturbation ? map_reference(st, req.reference)[static_cast<std::size_t>(req.layer - 1)] : 0;
  } catch (const Failure& f) {
    r.message = plot_message(f);
    return r;
  }
  if (perturbation && !(std::fabs(ref) > 0)) {
    r.message = "the reference of layer " + std::to_string(req.layer) + " (" + map_reference_words(req.reference) +
                ") is 0: its percent deviation is undefined; choose absolute values";
    return r;
  }
  std::vector<std::vector<double>> values(kLatRows, std::vector<double>(kLonColumns));
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) {
      values[static_cast<std::size_t>(iy - 1)][static_cast<std::size_t>(ix - 1)] = map_value(st, req, ref, ix, iy);
    }
  }
  const plot::ColourScale scale = plot::make_scale(values, perturbation, fixed, lo, hi);
  const plot::MapView m = world_view();
  st.map = m;
  st.map_request = req;
  st.map_ref = ref;

  plot::SvgWriter svg(kMapWidth, kMapHeight, kFont);
  svg.raw("<defs><clipPath id=\"world-clip\"><rect x=\"" + plot::svg_num(m.x) + "\" y=\"" + plot::svg_num(m.y) +
          "\" width=\"" + plot::svg_num(m.width_px()) + "\" height=\"" + plot::svg_num(m.height_px()) +
          "\"/></clipPath></defs>\n");
  svg.begin_group("id=\"nodes\" clip-path=\"url(#world-clip)\"");
  // Each node's cell: 5 x 5 degrees around it (the pole rows' cells end at
  // the pole); the column at 180 E is drawn at both edges of the map.
  const double half = kNodeSpacing / 2.0;
  for (int iy = 1; iy <= kLatRows; ++iy) {
    const double lat = 90.0 - kNodeSpacing * (iy - 1);
    const double top = std::min(lat + half, 90.0), bottom = std::max(lat - half, -90.0);
    for (int ix = 1; ix <= kLonColumns; ++ix) {
      const double lon = m.wrap(kNodeSpacing * (ix - 1));
      const std::string fill =
          plot::hex(scale.colour(values[static_cast<std::size_t>(iy - 1)][static_cast<std::size_t>(ix - 1)]));
      for (const double shift : {0.0, 360.0, -360.0}) {
        const double west = lon - half + shift, east = lon + half + shift;
        if (east <= m.lon_min || west >= m.lon_max) continue;
        const plot::Vec2 a = m.at(west, top), b = m.at(east, bottom);
        svg.rect(a.x, a.y, b.x - a.x, b.y - a.y, paint(fill));
      }
    }
  }
  svg.end_group();
  svg.begin_group("id=\"graticule\" fill=\"none\" stroke=\"#ffffff\" stroke-opacity=\"0.5\" stroke-width=\"0.6\"");
  for (double lon = m.lon_min; lon <= m.lon_max + 1e-9; lon += m.step) svg.line(m.at(lon, 90), m.at(lon, -90), "");
  for (double lat = -90 + m.step; lat < 90; lat += m.step) svg.line(m.at(m.lon_min, lat), m.at(m.lon_max, lat), "");
  svg.end_group();
  svg.begin_group("id=\"coastlines\" clip-path=\"url(#world-clip)\" fill=\"none\" stroke=\"#222222\" stroke-width=\"0.8\"");
  for (const plot::Polyline& line : coast()) {
    for (const plot::Polyline& piece : plot::map_pieces(m, line)) {
      std::vector<plot::Vec2> pts;
      for (const plot::LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, "");
    }
  }
  svg.end_group();
  svg.rect(m.x, m.y, m.width_px(), m.height_px(), "fill=\"none\" stroke=\"#333333\"");
  svg.begin_group("id=\"map-axes\" fill=\"#333333\"");
  for (double lon = m.lon_min; lon <= m.lon_max + 1e-9; lon += m.step) {
    const plot::Vec2 at = m.at(lon, -90);
    const double l = wrap180(lon) == -180 && lon > 0 ? 180 : lon;
    svg.text({at.x, at.y + 14}, fixed_text(std::fabs(l), 0) + "\u00b0" + (l > 0 && l < 180 ? "E" : l < 0 && l > -180 ? "W" : ""),
             "middle", 10);
  }
  for (double lat = -60; lat <= 60; lat += m.step) {
    const plot::Vec2 at = m.at(m.lon_min, lat);
    svg.text({at.x - 4, at.y + 4}, fixed_text(std::fabs(lat), 0) + "\u00b0" + (lat > 0 ? "N" : lat < 0 ? "S" : ""), "end", 10);
  }
  svg.end_group();

  // The colour bar and what the map shows.
  std::string defs = "<defs><linearGradient id=\"map-bar\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    defs += "<stop offset=\"" + plot::svg_num(t) + "\" stop-color=\"" + plot::hex(scale.colour(scale.lo + t * (scale.hi - scale.lo))) +
            "\"/>\n";
  }
  svg.raw(defs + "</linearGradient></defs>\n");
  svg.begin_group("id=\"map-colour-bar\" fill=\"#333333\"");
  svg.rect(kMapBarX, kMapBarY, kMapBarW, kMapBarH, "fill=\"url(#map-bar)\" stroke=\"#333333\"");
  for (const double v : scale.ticks) {
    const double x = kMapBarX + kMapBarW * scale.fraction(v);
    svg.line({x, kMapBarY + kMapBarH}, {x, kMapBarY + kMapBarH + 4}, "stroke=\"#333333\"");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
    svg.text({x, kMapBarY + kMapBarH + 16}, buf, "middle", 10);
  }
  r.depth = shortest_text(st.model->zmid[static_cast<std::size_t>(req.layer - 1)]);
  const std::string what = perturbation ? (req.label.empty() ? std::string() : req.label + ": ") +
                                              "% deviation from " + map_reference_words(req.reference)
                                        : req.label;
  svg.text({kMapBarX + kMapBarW / 2, kMapBarY - 8},
           "layer " + std::to_string(req.layer) + " of " + std::to_string(st.model->ndep) + ", " + r.depth + " km" +
               (what.empty() ? std::string() : "  \u2013  " + what),
           "middle", 12);
  svg.end_group();
  r.svg = svg.finish();
  r.ok = true;
  return r;
}

// An end of the section drawn over the map: a ringed dot and its letter.
void map_end(plot::SvgWriter& svg, plot::Vec2 at, const char* name) {
  svg.circle(at, 4.5, "fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1.5\"");
  svg.text({at.x + 7, at.y - 7}, name, "start", 15,
           "font-weight=\"bold\" stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"");
}

// The track of the last section and its ends, drawn over the map (a picture
// of the map's size, transparent elsewhere); with `pending`, only A at
// (lat, lon), chosen by a first click and waiting for B.
std::string map_overlay_svg(bool pending, double lat, double lon) {
  const State& st = state();
  plot::SvgWriter svg(kMapWidth, kMapHeight, kFont);
  if (pending) {
    const plot::MapView m = world_view();
    map_end(svg, m.at(m.wrap(lon), lat), "A");
  } else if (st.have_section) {
    const plot::MapView& m = st.map;
    svg.begin_group("id=\"map-track\" clip-path=\"url(#world-clip)\"");
    for (const plot::Polyline& piece : plot::map_pieces(m, st.track)) {
      std::vector<plot::Vec2> pts;
      for (const plot::LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4.5\" stroke-linejoin=\"round\"");
      svg.polyline(pts, "fill=\"none\" stroke=\"#d62728\" stroke-width=\"2.5\" stroke-linejoin=\"round\"");
    }
    svg.end_group();
    const WalkShape& w = st.section.shape;
    const std::pair<const char*, int> ends[] = {{"A", w.first_endpoint()}, {"B", w.last_whole_degree()}};
    for (const auto& [name, n] : ends) {
      const plot::LonLat& q = st.track[static_cast<std::size_t>(n)];
      map_end(svg, m.at(m.wrap(q.lon), q.lat), name);
    }
  }
  return svg.finish();
}

// Under (x, y) of the map: the place (and the endpoint a click there gives),
// and the value at the map's depth, sampled as the section samples it.
Probe probe_map(double x, double y) {
  Probe p;
  const State& st = state();
  if (!st.model) return p;
  const plot::MapView m = world_view();
  if (!(x >= m.x && x <= m.x + m.width_px() && y >= m.y && y <= m.y + m.height_px())) return p;
  const double lon = m.lon_min + (x - m.x) / (m.x_per_lon * m.scale);
  const double lat = m.lat_max - (y - m.y) / m.scale;
  p.inside = true;
  p.lat = std::round(lat / kClickStepDeg) * kClickStepDeg;
  p.lon = wrap180(std::round(lon / kClickStepDeg) * kClickStepDeg);
  if (p.lon == -180) p.lon = 180;
  p.lat_text = fixed_text(p.lat, 1);
  p.lon_text = fixed_text(p.lon, 1);
  const MapRequest& req = st.map_request;
  const int k = std::clamp(req.layer, 1, st.model->ndep);
  const Interp interp = interp_from_name(req.interp).value_or(Interp::nearest);
  Profile res{};
  const Sampler sampler(*st.model, interp);
  try {
    sampler.profile(static_cast<real>(p.lat), static_cast<real>(p.lon), res);
  } catch (const Failure&) {
    return p;  // no place in the grid: cannot happen inside the map
  }
  const auto v = static_cast<double>(res[static_cast<std::size_t>(k - 1)]);
  p.text = place_text(p.lat, p.lon) + ", depth " + shortest_text(st.model->zmid[static_cast<std::size_t>(k - 1)]) +
           " km (layer " + std::to_string(k) + "): " + fixed_text(v, 4);
  const double ref = st.map_ref;
  if (perturbation_of(req.reference) && std::fabs(ref) > 0) {
    const double d = 100.0 * (v - ref) / std::fabs(ref);
    p.text += " (" + std::string(d >= 0 ? "+" : "") + fixed_text(d, 2) + " % from " +
              (plot::is_builtin_reference(req.reference) ? map_reference_words(req.reference) : std::string("the global mean")) + ")";
  }
  return p;
}

}  // namespace

EMSCRIPTEN_BINDINGS(csect_explorer) {
  using namespace emscripten;
  register_vector<std::string>("StringList");
  value_object<LoadResult>("LoadResult")
      .field("ok", &LoadResult::ok)
      .field("message", &LoadResult::message)
      .field("hint", &LoadResult::hint)
      .field("name", &LoadResult::name)
      .field("layers", &LoadResult::layers)
      .field("depths", &LoadResult::depths);
  value_object<SectionRequest>("SectionRequest")
      .field("lat1", &SectionRequest::lat1)
      .field("lon1", &SectionRequest::lon1)
      .field("lat2", &SectionRequest::lat2)
      .field("lon2", &SectionRequest::lon2)
      .field("interp", &SectionRequest::interp)
      .field("reference", &SectionRequest::reference)
      .field("rangeMin", &SectionRequest::range_min)
      .field("rangeMax", &SectionRequest::range_max)
      .field("depthMin", &SectionRequest::depth_min)
      .field("depthMax", &SectionRequest::depth_max)
      .field("label", &SectionRequest::label);
  value_object<SectionResult>("SectionResult")
      .field("ok", &SectionResult::ok)
      .field("message", &SectionResult::message)
      .field("frame", &SectionResult::frame)
      .field("cellsApart", &SectionResult::cells_apart)
      .field("width", &SectionResult::width)
      .field("height", &SectionResult::height)
      .field("aLat", &SectionResult::a_lat)
      .field("aLon", &SectionResult::a_lon)
      .field("bLat", &SectionResult::b_lat)
      .field("bLon", &SectionResult::b_lon)
      .field("arc", &SectionResult::arc)
      .field("sectionMs", &SectionResult::section_ms)
      .field("pictureMs", &SectionResult::picture_ms);
  value_object<MapRequest>("MapRequest")
      .field("layer", &MapRequest::layer)
      .field("reference", &MapRequest::reference)
      .field("rangeMin", &MapRequest::range_min)
      .field("rangeMax", &MapRequest::range_max)
      .field("label", &MapRequest::label)
      .field("interp", &MapRequest::interp);
  value_object<MapResult>("MapResult")
      .field("ok", &MapResult::ok)
      .field("message", &MapResult::message)
      .field("svg", &MapResult::svg)
      .field("depth", &MapResult::depth);
  value_object<Probe>("Probe")
      .field("inside", &Probe::inside)
      .field("lat", &Probe::lat)
      .field("lon", &Probe::lon)
      .field("latText", &Probe::lat_text)
      .field("lonText", &Probe::lon_text)
      .field("text", &Probe::text);
  function("exampleModel", &example_model_text);
  function("loadModel", &load_model);
  function("cutSection", &cut_section);
  function("mapSvg", &map_svg);
  function("mapOverlaySvg", &map_overlay_svg);
  function("probeMap", &probe_map);
  function("probeSection", &probe_section);
  function("renderCells", &render_cells);
  function("sectionRtv", &section_rtv);
  function("sectionXy", &section_xy);
  function("sectionSvg", &section_svg);
}

int main() {
  // Every file the module makes goes to its working directory.
  ::mkdir(kWorkDir, 0777);
  if (::chdir(kWorkDir) != 0) return 1;
  return 0;
}
