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
#include <limits>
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
#include "model/depth_plan.hpp"
#include "model/grid_sampler.hpp"
#include "model/netcdf_rows.hpp"
#include "model/read_model.hpp"
#include "model/sampler.hpp"
#include "path/gcp.hpp"
#include "netcdf/classic_storage.hpp"
#include "netcdf/grid_file.hpp"
#include "path/step_walk.hpp"
#include "path/walk.hpp"
#include "plot/colour_scale.hpp"
#include "plot/earth_models.hpp"
#include "plot/geometry.hpp"
#include "plot/grid_section.hpp"
#include "plot/labels.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/netcdf_section.hpp"
#include "plot/map_view.hpp"
#include "plot/reference.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "plot/svg_writer.hpp"
#include "plot/utf8.hpp"
#include "plot/value_kind.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/netcdf_signature.hpp"
#include "recio/number.hpp"
#include "web/js_storage.hpp"

namespace {

using namespace csect;
namespace sf = csect::section_file;

constexpr const char* kWorkDir = "/work";
// Embedded at link time: csect-plot's data files.
constexpr const char* kCoastPath = "/data/ne_110m_coastline.txt";          // the world map's
constexpr const char* kRegionalCoastPath = "/data/ne_50m_coastline.txt";  // a section's map, as csect-plot draws it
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

using plot::wrap180;

std::string place_text(double lat, double lon) {
  const double l = wrap180(lon);
  return fixed_text(std::fabs(lat), 2) + "\u00b0" + (lat > 0 ? "N" : lat < 0 ? "S" : "") + " " +
         fixed_text(std::fabs(l), 2) + "\u00b0" + (l > 0 ? "E" : l < 0 ? "W" : "");
}

// --- what the page asks and gets ----------------------------------------------

struct LoadResult {
  bool ok = false;
  bool pending = false;  ///< a read went unanswered: the page fetches it and asks again
  std::string message;  ///< the program's one-line message when not ok
  std::string hint;     ///< what to do instead, when there is a better way
  std::string name;     ///< the name messages give the model
  int layers = 0;
  std::vector<std::string> depths;  ///< each layer's depth in km, as the file has it
  bool netcdf = false;
  std::string variable, units, long_name;  ///< a netCDF model's data variable
  std::vector<std::string> variables;      ///< the file's data variables
  bool perturbation = false;               ///< its values are already deviations (% or a fraction)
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
  std::string cmap;  ///< --cmap: a built-in colour map; empty: the default
};

// The section's files stay in the module (sectionRtv, sectionXy, sectionSvg
// give them); what the page shows comes back: csect-plot's figure without its
// cells and background (`frame`), over which the page lays the cells painted
// by renderCells. Nine thousand path elements cost the browser 60 to 150 ms
// to build and paint; a painted image of the same cells, a few.
struct SectionResult {
  bool ok = false;
  bool pending = false;
  std::string message;
  std::string frame;       ///< the figure to show over the cells
  bool cells_apart = false;  ///< false: `frame` is the whole figure, cells included
  double width = 0, height = 0;                        ///< the figure's size, SVG pixels
  double a_lat = 0, a_lon = 0, b_lat = 0, b_lon = 0;  ///< A and B as the figure marks them
  int arc = 0;                                         ///< whole degrees of the arc
  int points = 0;                                      ///< the section's points
  bool text_files = false;                             ///< csect.rtv and AA.xy to download (a text model's)
  double scale_lo = 0, scale_hi = 0;                   ///< the colour scale's limits, in the plotted unit
  bool diverging = false;                              ///< the scale is centred on 0
  double section_ms = 0, picture_ms = 0;               ///< time taken by each half
};

struct MapRequest {
  int layer = 1;  ///< 1-based
  std::string reference = "global";
  std::string range_min, range_max;
  std::string label;
  std::string interp = "nearest";  ///< how the readout samples between nodes
  std::string cmap;                ///< a built-in colour map; empty: the default
};

struct MapResult {
  bool ok = false;
  bool pending = false;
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

// A netCDF model, read through the page's storage (js_storage.hpp).
struct GridModel {
  emscripten::val source = emscripten::val::undefined();
  std::unique_ptr<netcdf::GridFile> file;
  std::unique_ptr<plot::LayeredGrid> levels;  // for the map and the means
  std::vector<std::string> variables;
  std::vector<std::size_t> by_depth;          // file levels from the shallowest
  std::vector<std::optional<double>> means;   // each file level's global mean, once asked for
  plot::ValueKind kind = plot::ValueKind::absolute;  // from the variable's units
};

struct State {
  std::unique_ptr<Model> model;       // a text model, or
  std::unique_ptr<GridModel> grid;    // a netCDF one
  std::unique_ptr<plot::TextModelGrid> text_grid;
  std::string model_name;
  std::vector<double> means;  // each layer's global mean
  std::vector<plot::Polyline> coast, regional_coast;
  bool coast_read = false, regional_coast_read = false;

  bool have_section = false;
  std::string rtv, xy, svg;  // csect.rtv, AA.xy and csect-plot's figure
  plot::Section section;
  std::vector<plot::LonLat> track;
  plot::Options options;
  plot::Reference reference;
  std::vector<std::vector<double>> plotted;
  std::vector<plot::Rgb> cell_colours;  // per walked entry and layer, as the figure fills them
  std::vector<bool> cell_missing;       // cells without a value: hatched
  std::vector<std::uint8_t> pixels;     // renderCells' image

  plot::ColourScale section_scale;      // the last section's, which the map shares
  // Another model's samples at this model's section (values[d * points + p]),
  // subtracted from the section's before it is drawn: their difference.
  std::vector<double> subtract;
  std::string subtract_label;
  plot::ColourChoice colours;           // the section's --cmap
  bool section_is_grid = false;

  plot::MapView map;
  MapRequest map_request;
  double map_ref = 0;  // the map layer's reference value
  // The map's layer as coloured: one value per node, [row * columns + column]
  // of the map grid, NaN where missing; and its scale.
  std::vector<double> map_values;
  plot::ColourScale map_scale;
  bool map_ready = false;
  std::vector<std::uint8_t> map_pixels;  // renderMap's image
  std::vector<plot::Rgb> map_colours;    // each node's colour
  bool map_global = false;               // the map grid goes round the globe
};

bool have_model(const State& st) { return st.model || st.grid; }

const plot::LayeredGrid& map_grid(const State& st) {
  if (st.grid) return *st.grid->levels;
  return *st.text_grid;
}

int layer_count(const State& st) {
  if (st.grid) return static_cast<int>(st.grid->by_depth.size());
  return st.model ? st.model->ndep : 0;
}

// Layer `layer` (1-based, from the shallowest) as the map grid numbers it.
int grid_layer(const State& st, int layer) {
  if (st.grid) return static_cast<int>(st.grid->by_depth[static_cast<std::size_t>(layer - 1)]);
  return layer - 1;
}

double layer_depth(const State& st, int layer) { return map_grid(st).depth_km(grid_layer(st, layer)); }

// Whether the model's values are already a perturbation (a netCDF model's
// units say so): drawn as they are, about 0, with no reference.
bool given_perturbation(const State& st) { return st.grid && plot::is_perturbation(st.grid->kind); }

// csect-plot's --cmap among the built-in maps; empty: the default for the
// values. An unknown name gives an invalid table.
plot::ColourChoice colour_choice(const std::string& name, bool diverging) {
  if (name.empty()) return plot::default_colours(diverging);
  std::optional<plot::ColourTable> table = plot::builtin_colour_map(name);
  if (!table) return {};
  return {std::move(*table), false};
}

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

const std::vector<plot::Polyline>& regional_coast() {
  State& st = state();
  if (!st.regional_coast_read) {
    st.regional_coast = plot::read_polylines(kRegionalCoastPath);
    st.regional_coast_read = true;
  }
  return st.regional_coast;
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
plot::Section layers_section(const State& st) {
  if (st.grid) {
    plot::Section s;
    s.layers = layer_count(st);
    plot::Group g;
    for (int layer = 1; layer <= s.layers; ++layer) {
      g.radius.push_back((kEarthRadiusKm - layer_depth(st, layer)) / kRadiusUnitKm);
      g.value.push_back(0);
    }
    s.groups.push_back(std::move(g));
    return s;
  }
  const Model& model = *st.model;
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
double map_reference(State& st, const std::string& reference, int layer) {
  const auto k = static_cast<std::size_t>(layer - 1);
  if (plot::is_builtin_reference(reference)) {
    return plot::builtin_reference(reference, kDataDir + plot::builtin_reference_file(reference), layers_section(st)).value[k];
  }
  if (!st.grid) return st.means[k];
  // A netCDF level's area-weighted mean, summed a band of rows at a time.
  GridModel& g = *st.grid;
  const std::size_t level = g.by_depth[k];
  if (!g.means[level]) {
    const plot::LayeredGrid& grid = *g.levels;
    std::vector<double> lat;
    for (int j = 0; j < grid.rows(); ++j) lat.push_back(grid.lat(j));
    plot::AreaMean sum(lat);
    const auto ncol = static_cast<std::size_t>(grid.columns());
    const int band = std::max(1, static_cast<int>((std::size_t{1} << 20) / std::max<std::size_t>(1, ncol)));
    std::vector<float> rows;
    for (int j0 = 0; j0 < grid.rows(); j0 += band) {
      const int n = std::min(band, grid.rows() - j0);
      rows.resize(static_cast<std::size_t>(n) * ncol);
      grid.read_rows(static_cast<int>(level), j0, n, rows.data());
      sum.add_rows(static_cast<std::size_t>(j0), static_cast<std::size_t>(n), ncol, rows.data(), ncol);
    }
    if (web::unanswered()) return 1;  // provisional: asked again once the rows are here
    g.means[level] = sum.mean();
  }
  return *g.means[level];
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
// A netCDF section's points are not a degree apart: their cells' edges
// (polar angles, falling with n) are kept instead.
struct WedgeGeometry {
  plot::Frame frame;
  plot::Span extent;
  std::vector<plot::Span> spans;  // clamped to the wedge, as drawn
  int first_itheta = 0;
  int entries = 0;
  bool walk = true;
  std::vector<double> a_edge, b_edge;  // a sampled section's cells: from a_edge[n] down to b_edge[n]
  double angle_min = 0, angle_max = 0;  // the cells' extent
};

WedgeGeometry wedge_geometry(const plot::Section& s, const plot::Options& opt) {
  WedgeGeometry g{plot::wedge_frame(s, opt), plot::wedge_extent(s, opt),
                  plot::layer_spans(s.groups.front().radius, kEarthRadiusKm / kRadiusUnitKm), s.groups.front().itheta,
                  plot::point_count(s), plot::is_walk(s), {}, {}, 0, 0};
  for (plot::Span& sp : g.spans) {
    sp.outer = std::min(sp.outer, g.extent.outer);
    sp.inner = std::max(sp.inner, g.extent.inner);
  }
  if (g.walk) {
    g.angle_min = g.first_itheta - (g.entries - 1) - kHalfCellDeg;
    g.angle_max = g.first_itheta + kHalfCellDeg;
  } else {
    for (int n = 0; n < g.entries; ++n) {
      g.a_edge.push_back(plot::cell_edge_a_side(s, n));
      g.b_edge.push_back(plot::cell_edge_b_side(s, n));
    }
    g.angle_min = g.b_edge.back();
    g.angle_max = g.a_edge.front();
  }
  return g;
}

// The point whose cell holds polar angle `angle`, or -1.
int cell_at_angle(const WedgeGeometry& g, double angle) {
  if (g.walk) {
    const double n_at = static_cast<double>(g.first_itheta) - angle;
    const double nearest = std::round(n_at);
    if (!(std::fabs(n_at - nearest) <= kHalfCellDeg) || nearest < 0 || nearest >= g.entries) return -1;
    return static_cast<int>(nearest);
  }
  if (!(angle <= g.angle_max && angle >= g.angle_min)) return -1;
  // The first cell whose B-side edge lies at or below the angle.
  const auto it = std::lower_bound(g.b_edge.begin(), g.b_edge.end(), angle, [](double edge, double a) { return edge > a; });
  if (it == g.b_edge.end()) return -1;
  return static_cast<int>(it - g.b_edge.begin());
}

bool locate_cell(const WedgeGeometry& g, double x, double y, int& n, int& k, double& radius) {
  const double dx = (x - g.frame.cx) / g.frame.scale, dy = (g.frame.cy - y) / g.frame.scale;
  radius = std::hypot(dx, dy);
  if (!(radius <= g.extent.outer && radius >= g.extent.inner)) return false;
  double angle = std::atan2(dy, dx) * 180 / 3.14159265358979323846;
  if (angle < -90) angle += 360;  // the wedge lies between -1.5 and 181.5 degrees
  n = cell_at_angle(g, angle);
  if (n < 0) return false;
  for (std::size_t i = 0; i < g.spans.size(); ++i) {
    const plot::Span& sp = g.spans[i];
    if (sp.outer > sp.inner && radius <= sp.outer && radius >= sp.inner) {
      k = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// No data, as csect-plot fills it: grey hatching at 45 degrees, a dark line
// 2 units wide every 6 units, at (x, y) of the picture.
plot::Rgb hatch(double x, double y) {
  const double u = std::fmod((x + y) / std::sqrt(2.0), 6.0);
  return u < 2 ? plot::Rgb{0x8c, 0x8c, 0x8c} : plot::Rgb{0xd4, 0xd4, 0xd4};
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
  st.grid.reset();
  st.model = std::move(model);
  st.text_grid = std::make_unique<plot::TextModelGrid>(*st.model);
  st.model_name = r.name;
  st.means = plot::global_layer_means(*st.model);
  st.have_section = false;
  st.map_ready = false;
  r.ok = true;
  r.layers = st.model->ndep;
  for (int k = 0; k < st.model->ndep; ++k) r.depths.push_back(shortest_text(st.model->zmid[static_cast<std::size_t>(k)]));
  return r;
}

// A netCDF model from the page: kind "classic" (source.readAt serves its
// bytes) or "hdf5" (source.meta and source.read, from h5wasm); `variable`
// the data variable (empty: the file's only one). The model loaded before
// stays when this one fails.
LoadResult open_netcdf(const std::string& name, const std::string& kind, double size, emscripten::val source,
                       const std::string& variable) {
  LoadResult r;
  r.name = file_name(name);
  r.netcdf = true;
  web::take_unanswered();
  auto grid = std::make_unique<GridModel>();
  try {
    std::unique_ptr<netcdf::Storage> storage =
        kind == "classic" ? netcdf::open_classic(r.name, web::js_read_at(source), static_cast<std::uint64_t>(size))
                          : web::js_hdf5_storage(r.name, source);
    grid->variables = netcdf::data_variable_names(*storage);
    grid->file = std::make_unique<netcdf::GridFile>(std::move(storage), variable);
    grid->levels = plot::grid_levels(*grid->file);
    // Checked as the sampler checks them (monotonic axes, latitudes within the poles).
    NetcdfRows rows(*grid->file);
    const GridSampler check(rows, Interp::bilinear);
  } catch (const Failure& f) {
    r.pending = web::take_unanswered();
    if (!r.pending) r.message = csect_message(f);
    r.variables = grid->variables;
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  const std::vector<double>& depth = grid->file->depth().values;
  grid->by_depth.resize(depth.size());
  for (std::size_t k = 0; k < depth.size(); ++k) grid->by_depth[k] = k;
  std::stable_sort(grid->by_depth.begin(), grid->by_depth.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
  grid->means.assign(depth.size(), std::nullopt);
  grid->kind = plot::kind_of_units(grid->file->units());
  grid->source = std::move(source);
  State& st = state();
  st.model.reset();
  st.text_grid.reset();
  st.grid = std::move(grid);
  st.model_name = r.name;
  st.means.clear();
  st.have_section = false;
  st.map_ready = false;
  const netcdf::GridFile& f = *st.grid->file;
  r.ok = true;
  r.layers = static_cast<int>(depth.size());
  for (const std::size_t k : st.grid->by_depth) r.depths.push_back(shortest_text(static_cast<real>(depth[k])));
  r.variable = f.variable();
  r.units = f.units();
  r.long_name = f.long_name();
  r.variables = st.grid->variables;
  r.perturbation = plot::is_perturbation(st.grid->kind);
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

// A netCDF model's section as csect --netcdf cuts it: the step walk at the
// model's latitude spacing (within 0.01 to 1 degree), every level of the
// model from the shallowest, each sampled on the model's own grid.
struct GridSection {
  plot::Section section;
  std::vector<plot::LonLat> track;
};

GridSection sample_grid_section(GridModel& grid, const Endpoints& e, Interp interp) {
  constexpr double kMaxDefaultStepDeg = 1.0;
  netcdf::GridFile& f = *grid.file;
  NetcdfRows rows(f);
  GridSampler sampler(rows, interp);
  const std::vector<DepthMix> mix = plan_depth_mix(rows.depth(), std::nullopt, f.where());
  const double spacing = sampler.lat_spacing_deg();
  const double step = std::isfinite(spacing) && spacing > 0 ? std::clamp(spacing, kMinStepDeg, kMaxDefaultStepDeg)
                                                            : kMaxDefaultStepDeg;
  const StepWalk walk = make_step_walk(e, step);
  std::vector<SurfacePoint> points;
  GridSection out;
  std::vector<double> distance, depth;
  for (const StepPoint& p : walk.points) {
    points.push_back({p.lat_deg, p.lon_deg});
    distance.push_back(p.distance_deg);
    out.track.push_back({p.lon_deg, p.lat_deg});
  }
  sampler.plan(points);
  const std::size_t np = points.size();
  std::map<std::size_t, std::vector<float>> levels;
  for (const DepthMix& m : mix) {
    levels[m.upper];
    levels[m.lower];
  }
  for (auto& [k, v] : levels) {
    v.resize(np);
    sampler.level(k, v.data());
  }
  std::vector<float> values(mix.size() * np);
  for (std::size_t d = 0; d < mix.size(); ++d) {
    depth.push_back(mix[d].depth_km);
    const std::vector<float>& a = levels[mix[d].upper];
    const std::vector<float>& b = levels[mix[d].lower];
    const double t = mix[d].t;
    for (std::size_t p = 0; p < np; ++p) {
      values[d * np + p] = t == 0 ? a[p] : static_cast<float>((1 - t) * static_cast<double>(a[p]) + t * static_cast<double>(b[p]));
    }
  }
  plot::fill_sampled_section(std::move(distance), std::move(depth), values, std::numeric_limits<float>::quiet_NaN(),
                             out.section);
  return out;
}

// The caption csect-plot gives a netCDF section of its own: the long name
// (else the variable) and the units.
std::string grid_label(const netcdf::GridFile& f) {
  std::string label = f.long_name().empty() ? f.variable() : f.long_name();
  if (!f.units().empty()) label += " (" + f.units() + ")";
  return plot::valid_utf8(label) ? label : f.variable();
}

double now_ms() { return emscripten_get_now(); }

SectionResult cut_section(const SectionRequest& req) {
  SectionResult r;
  State& st = state();
  if (!have_model(st)) {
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
  GridSection grid_section;
  web::take_unanswered();
  try {
    ArgumentControl control({st.model_name, req.lat1, req.lon1, req.lat2, req.lon2});
    e = control.endpoints();
    if (st.grid) {
      grid_section = sample_grid_section(*st.grid, e, *interp);
      st.rtv.clear();
      st.xy.clear();
    } else {
      PathArray gclat{}, gclon{};
      real rcal = 0;
      gcp(e.elat, e.elon, e.slat, e.slon, gclat, gclon, rcal);
      walk = make_walk(gclat, gclon, rcal);
      SectionText text = format_section(*st.model, walk, Sampler(*st.model, *interp));
      st.rtv = std::move(text.section);
      st.xy = std::move(text.track);
    }
  } catch (const Failure& f) {
    if (!(r.pending = web::take_unanswered())) r.message = csect_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  const double t1 = now_ms();

  // csect-plot --section csect.rtv --track AA.xy [--model MODEL | --perturbation] [--range MIN MAX] [--label TEXT]
  plot::Options opt;
  if (!known_reference(req.reference)) {
    r.message = "unknown reference '" + escaped(req.reference) + "'";
    return r;
  }
  // A model of perturbations is drawn as it is (with --model, csect-plot
  // takes the model for its map only); a deviation of it is refused.
  opt.given_perturbation = given_perturbation(st);
  opt.perturbation = !opt.given_perturbation && perturbation_of(req.reference);
  if (opt.given_perturbation && req.reference != "absolute" && req.reference != "global") {
    r.message = "csect-plot: " + escaped(st.model_name) + ": its values are in " + quoted(st.grid->file->units()) +
                ", already a perturbation: " + (req.reference == "section" ? "--perturbation" : "--reference") +
                " would take a percent deviation of a percent; leave it out";
    return r;
  }
  st.colours = colour_choice(req.cmap, opt.perturbation || opt.given_perturbation);
  if (st.colours.table.slices().empty()) {
    r.message = "csect-plot: unknown colour map " + quoted(req.cmap);
    return r;
  }
  if (!req.cmap.empty()) opt.colours = &st.colours;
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
  if (st.grid && opt.label.empty()) opt.label = grid_label(*st.grid->file);
  // --endpoints, as typed, for the title (where csect-plot takes them).
  const auto d = [](real v) { return static_cast<double>(v); };
  if (std::fabs(e.elon) <= 360 && std::fabs(e.slon) <= 360) {
    opt.typed_endpoints = true;
    opt.typed_a = {d(e.elon), d(e.elat)};
    opt.typed_b = {d(e.slon), d(e.slat)};
  }
  try {
    plot::Section section;
    std::vector<plot::LonLat> track;
    if (st.grid) {
      section = std::move(grid_section.section);
      track = std::move(grid_section.track);
    } else {
      if (!put_file(sf::kSectionName, st.rtv) || !put_file(sf::kTrackName, st.xy)) {
        r.message = "csect-plot: cannot keep the section in the page's memory";
        return r;
      }
      section = plot::read_section(sf::kSectionName);
      track = plot::read_track(sf::kTrackName);
      plot::check_same_walk(section, track, sf::kSectionName, sf::kTrackName);
    }
    if (!st.subtract.empty()) {
      const auto np = static_cast<std::size_t>(plot::point_count(section));
      const auto nd = static_cast<std::size_t>(section.layers);
      if (st.subtract.size() != np * nd) {
        r.message = "the other model's samples do not fit this section";
        return r;
      }
      section.missing = 0;
      for (std::size_t pn = 0; pn < np; ++pn) {
        for (std::size_t dk = 0; dk < nd; ++dk) {
          double& v = section.groups[pn].value[dk];
          v -= st.subtract[dk * np + pn];
          if (std::isnan(v)) ++section.missing;
        }
      }
      // Drawn as it is, about 0.
      opt.given_perturbation = true;
      opt.perturbation = false;
      opt.label = st.subtract_label;
    }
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
    if (opt.given_perturbation || !st.subtract.empty()) {
      // drawn as they are
    } else if (req.reference == "global" && st.grid) {
      st.reference = plot::grid_model_reference(*st.grid->file, st.model_name, section);
    } else if (req.reference == "global") {
      st.reference = plot::model_reference(*st.model, section, st.model_name, sf::kSectionName);
    } else if (plot::is_builtin_reference(req.reference)) {
      st.reference = plot::builtin_reference(req.reference, kDataDir + plot::builtin_reference_file(req.reference), section);
    }
    // The coastlines at the map's scale, as csect-plot picks them.
    opt.coast = plot::map_view(section, track, opt).world ? coast() : regional_coast();
    st.section = std::move(section);
    st.track = std::move(track);
    st.options = std::move(opt);
    st.options.reference = st.reference.value.empty() ? nullptr : &st.reference;
    st.plotted = plot::plotted_values(st.section, st.options);
    st.svg = plot::render_svg(st.section, st.track, st.options);
    // The colours the figure gives its cells: csect-plot's scale for these values.
    const plot::ColourScale scale = plot::picture_scale(st.section, st.plotted, st.options);
    st.section_scale = scale;
    r.scale_lo = scale.lo;
    r.scale_hi = scale.hi;
    r.diverging = scale.diverging;
    st.section_is_grid = static_cast<bool>(st.grid);
    st.cell_colours.clear();
    st.cell_missing.clear();
    for (const auto& group : st.plotted) {
      for (const double v : group) {
        st.cell_colours.push_back(std::isnan(v) ? plot::Rgb{} : scale.colour(v));
        st.cell_missing.push_back(std::isnan(v));
      }
    }
    r.cells_apart = split_figure(st.svg, r.frame);
    const plot::Page page = plot::fitted_page(st.section, st.options);
    r.width = page.width;
    r.height = page.height;
  } catch (const Failure& f) {
    st.have_section = false;
    if (!(r.pending = web::take_unanswered())) r.message = plot_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  st.have_section = true;
  const plot::LonLat a = st.track[static_cast<std::size_t>(plot::a_point(st.section))];
  const plot::LonLat b = st.track[static_cast<std::size_t>(plot::b_point(st.section))];
  r.a_lat = a.lat;
  r.a_lon = a.lon;
  r.b_lat = b.lat;
  r.b_lon = b.lon;
  r.arc = static_cast<int>(plot::section_arc_deg(st.section));
  r.points = plot::point_count(st.section);
  r.text_files = !st.grid;
  r.ok = true;
  r.section_ms = t1 - t0;
  r.picture_ms = now_ms() - t1;
  return r;
}

// The last section's samples, for comparing with csect's own: points
// (distance from A, latitude, longitude), depths, and values[d * points + p]
// (NaN missing).
emscripten::val section_samples() {
  const State& st = state();
  emscripten::val out = emscripten::val::object();
  if (!st.have_section) return out;
  const plot::Section& s = st.section;
  std::vector<double> distance, lat, lon, depth, values;
  const int np = plot::point_count(s);
  for (int n = 0; n < np; ++n) {
    distance.push_back(plot::is_walk(s) ? plot::point_along_deg(s, n) : s.distance_deg[static_cast<std::size_t>(n)]);
    lat.push_back(st.track[static_cast<std::size_t>(n)].lat);
    lon.push_back(st.track[static_cast<std::size_t>(n)].lon);
  }
  for (int k = 0; k < s.layers; ++k) {
    depth.push_back(plot::layer_depth_km(s, k));
    for (int n = 0; n < np; ++n) values.push_back(s.groups[static_cast<std::size_t>(n)].value[static_cast<std::size_t>(k)]);
  }
  const auto copy = [](const std::vector<double>& v) {
    return emscripten::val::global("Float64Array").new_(emscripten::typed_memory_view(v.size(), v.data()));
  };
  out.set("distance", copy(distance));
  out.set("lat", copy(lat));
  out.set("lon", copy(lon));
  out.set("depth", copy(depth));
  out.set("values", copy(values));
  return out;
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
  if (std::isnan(value)) {
    p.text = place_text(q.lat, q.lon) + ", " + fixed_text(plot::point_along_deg(s, n), 2) + "\u00b0 from A, depth " +
             fixed_text(kEarthRadiusKm - radius * kRadiusUnitKm, 0) + " km (layer " + std::to_string(layer + 1) + ", " +
             fixed_text(plot::layer_depth_km(s, layer), 0) + " km): no data";
    return p;
  }
  p.text = place_text(q.lat, q.lon) + ", " + fixed_text(plot::point_along_deg(s, n), plot::is_walk(s) ? 0 : 2) + "\u00b0 from A, depth " +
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
    const plot::Box box = plot::sector_box(g.angle_min, g.angle_max, g.extent.inner, g.extent.outer);
    const auto first_col = static_cast<std::size_t>(std::clamp((g.frame.cx + g.frame.scale * box.xmin) / sx - 1, 0.0, static_cast<double>(w)));
    const auto last_col = static_cast<std::size_t>(std::clamp((g.frame.cx + g.frame.scale * box.xmax) / sx + 1, 0.0, static_cast<double>(w)));
    const auto first_row = static_cast<std::size_t>(std::clamp((g.frame.cy - g.frame.scale * box.ymax) / sy - 1, 0.0, static_cast<double>(h)));
    const auto last_row = static_cast<std::size_t>(std::clamp((g.frame.cy - g.frame.scale * box.ymin) / sy + 1, 0.0, static_cast<double>(h)));
    for (std::size_t j = first_row; j < last_row; ++j) {
      for (std::size_t i = first_col; i < last_col; ++i) {
        int n = 0, k = 0;
        double radius = 0;
        if (!locate_cell(g, (static_cast<double>(i) + 0.5) * sx, (static_cast<double>(j) + 0.5) * sy, n, k, radius)) continue;
        const std::size_t cell = static_cast<std::size_t>(n) * layers + static_cast<std::size_t>(k);
        const plot::Rgb c = st.cell_missing[cell] ? hatch((static_cast<double>(i) + 0.5) * sx, (static_cast<double>(j) + 0.5) * sy)
                                                  : st.cell_colours[cell];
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
// The map's layer, one value per node of the map grid as the map colours it
// ([row * columns + column], NaN missing): the value, or its percent
// deviation from `ref`.
std::vector<double> map_layer_values(const State& st, int layer, bool deviation, double ref) {
  const plot::LayeredGrid& g = map_grid(st);
  const auto ncol = static_cast<std::size_t>(g.columns()), nrow = static_cast<std::size_t>(g.rows());
  std::vector<float> raw(ncol * nrow);
  g.read_rows(grid_layer(st, layer), 0, g.rows(), raw.data());
  std::vector<double> out(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto v = static_cast<double>(raw[i]);
    out[i] = !std::isfinite(v) ? std::nan("") : deviation ? 100.0 * (v - ref) / std::fabs(ref) : v;
  }
  return out;
}

// The map grid's node under each pixel column (by longitude) and row (by
// latitude), -1 where none: each node's cell reaches halfway to its
// neighbours; a grid round the globe wraps at its seam and reaches the poles.
std::vector<int> node_columns(const plot::LayeredGrid& g, bool global, const std::vector<double>& lons) {
  const int n = g.columns();
  std::vector<double> l(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) l[static_cast<std::size_t>(i)] = g.lon(i);
  const double first_half = n > 1 ? (global ? (l.front() + 360 - l.back()) / 2 : (l[1] - l[0]) / 2) : 180;
  const double last_half = n > 1 ? (global ? first_half : (l[l.size() - 1] - l[l.size() - 2]) / 2) : 180;
  std::vector<int> out;
  for (const double lon : lons) {
    const double start = l.front() - first_half;
    double q = std::fmod(lon - start, 360.0);
    if (q < 0) q += 360;
    q += start;
    const auto it = std::lower_bound(l.begin(), l.end(), q);
    int best = -1;
    if (it == l.end()) {
      if (global) best = q - l.back() <= l.front() + 360 - q ? n - 1 : 0;
      else if (q <= l.back() + last_half) best = n - 1;
    } else if (it == l.begin()) {
      best = 0;
    } else {
      const auto i = static_cast<int>(it - l.begin());
      best = q - l[static_cast<std::size_t>(i - 1)] <= l[static_cast<std::size_t>(i)] - q ? i - 1 : i;
    }
    out.push_back(best);
  }
  return out;
}

std::vector<int> node_rows(const plot::LayeredGrid& g, bool global, const std::vector<double>& lats) {
  const int n = g.rows();
  std::vector<std::pair<double, int>> by_lat;
  for (int j = 0; j < n; ++j) by_lat.push_back({g.lat(j), j});
  std::sort(by_lat.begin(), by_lat.end());
  const double south = by_lat.front().first, north = by_lat.back().first;
  const double half_s = n > 1 ? (by_lat[1].first - south) / 2 : 90, half_n = n > 1 ? (north - by_lat[by_lat.size() - 2].first) / 2 : 90;
  std::vector<int> out;
  for (const double lat : lats) {
    if (!global && (lat < south - half_s || lat > north + half_n)) {
      out.push_back(-1);
      continue;
    }
    const auto it = std::lower_bound(by_lat.begin(), by_lat.end(), std::make_pair(lat, -1));
    if (it == by_lat.end()) out.push_back(by_lat.back().second);
    else if (it == by_lat.begin()) out.push_back(it->second);
    else out.push_back(lat - std::prev(it)->first <= it->first - lat ? std::prev(it)->second : it->second);
  }
  return out;
}

// The words for what the map's deviations are measured from.
std::string map_reference_words(const std::string& reference) {
  if (reference == "prem-vs" || reference == "prem-vp" || reference == "prem-density") return "PREM";
  if (plot::is_builtin_reference(reference)) return "ak135";
  return "the layer's global mean";
}


MapResult map_svg(const MapRequest& req) {
  MapResult r;
  State& st = state();
  if (!have_model(st)) {
    r.message = "no model is loaded";
    return r;
  }
  const int layers = layer_count(st);
  if (!(req.layer >= 1 && req.layer <= layers)) {
    r.message = "layer " + std::to_string(req.layer) + " is not one of the model's 1 to " + std::to_string(layers);
    return r;
  }
  bool fixed = false;
  double lo = 0, hi = 0;
  if (!read_range(req.range_min, req.range_max, fixed, lo, hi, r.message)) return r;
  if (const char* problem = plot::label_problem(req.label)) {
    r.message = std::string("csect-plot: ") + problem;
    return r;
  }
  // A model of perturbations is shown as it is; others as deviations from a
  // reference, or as they are.
  const bool given = given_perturbation(st);
  const bool perturbation = !given && perturbation_of(req.reference);
  const bool diverging = given || perturbation;
  double ref = 0;
  web::take_unanswered();
  try {
    ref = perturbation ? map_reference(st, req.reference, req.layer) : 0;
  } catch (const Failure& f) {
    if (!(r.pending = web::take_unanswered())) r.message = plot_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  if (perturbation && !(std::fabs(ref) > 0)) {
    r.message = "the reference of layer " + std::to_string(req.layer) + " (" + map_reference_words(req.reference) +
                ") is 0: its percent deviation is undefined; choose absolute values";
    return r;
  }
  try {
    st.map_values = map_layer_values(st, req.layer, perturbation, ref);
  } catch (const Failure& f) {
    if (!(r.pending = web::take_unanswered())) r.message = plot_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  // One scale for the map and the section: the section's, once there is one.
  const plot::ColourChoice choice = colour_choice(req.cmap, diverging);
  if (choice.table.slices().empty()) {
    r.message = "csect-plot: unknown colour map " + quoted(req.cmap);
    return r;
  }
  const plot::ColourScale scale =
      st.have_section ? st.section_scale : plot::make_scale({st.map_values}, diverging, fixed, lo, hi, choice);
  st.map_scale = scale;
  const plot::LayeredGrid& grid = map_grid(st);
  st.map_colours.resize(st.map_values.size());
  for (std::size_t i = 0; i < st.map_values.size(); ++i) {
    st.map_colours[i] = std::isnan(st.map_values[i]) ? plot::Rgb{} : scale.colour(st.map_values[i]);
  }
  st.map_global = plot::covers_globe(grid);
  st.map_ready = true;
  const plot::MapView m = world_view();
  st.map = m;
  st.map_request = req;
  st.map_ref = ref;

  plot::SvgWriter svg(kMapWidth, kMapHeight, kFont);
  svg.raw("<defs><clipPath id=\"world-clip\"><rect x=\"" + plot::svg_num(m.x) + "\" y=\"" + plot::svg_num(m.y) +
          "\" width=\"" + plot::svg_num(m.width_px()) + "\" height=\"" + plot::svg_num(m.height_px()) +
          "\"/></clipPath></defs>\n");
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
  r.depth = shortest_text(static_cast<real>(layer_depth(st, req.layer)));
  const std::string label = req.label.empty() && st.grid ? grid_label(*st.grid->file) : req.label;
  const std::string what = perturbation ? (label.empty() ? std::string() : label + ": ") +
                                              "% deviation from " + map_reference_words(req.reference)
                                        : label;
  svg.text({kMapBarX + kMapBarW / 2, kMapBarY - 8},
           "layer " + std::to_string(req.layer) + " of " + std::to_string(layers) + ", " + r.depth + " km" +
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

// The map's nodes painted into a width x height RGBA image of the whole map
// picture (kMapWidth x kMapHeight), within the map's frame only: each pixel
// the colour of the node whose cell holds its centre, no data hatched; a
// view of the module's memory, valid until the next call.
emscripten::val render_map(int width, int height) {
  State& st = state();
  const auto w = static_cast<std::size_t>(std::max(width, 0)), h = static_cast<std::size_t>(std::max(height, 0));
  st.map_pixels.assign(w * h * 4, 0);
  if (st.map_ready && have_model(st) && w > 0 && h > 0) {
    const plot::MapView& m = st.map;
    const double sx = kMapWidth / static_cast<double>(w), sy = kMapHeight / static_cast<double>(h);
    const plot::LayeredGrid& grid = map_grid(st);
    std::vector<double> lons, lats;
    std::vector<std::size_t> cols_px, rows_px;
    for (std::size_t i = 0; i < w; ++i) {
      const double x = (static_cast<double>(i) + 0.5) * sx;
      if (x < m.x || x > m.x + m.width_px()) continue;
      cols_px.push_back(i);
      lons.push_back(m.lon_min + (x - m.x) / (m.x_per_lon * m.scale));
    }
    for (std::size_t j = 0; j < h; ++j) {
      const double y = (static_cast<double>(j) + 0.5) * sy;
      if (y < m.y || y > m.y + m.height_px()) continue;
      rows_px.push_back(j);
      lats.push_back(m.lat_max - (y - m.y) / m.scale);
    }
    const std::vector<int> col = node_columns(grid, st.map_global, lons);
    const std::vector<int> row = node_rows(grid, st.map_global, lats);
    const auto ncol = static_cast<std::size_t>(grid.columns());
    for (std::size_t b = 0; b < rows_px.size(); ++b) {
      const std::size_t j = rows_px[b];
      for (std::size_t a = 0; a < cols_px.size(); ++a) {
        const std::size_t i = cols_px[a];
        std::uint8_t* px = &st.map_pixels[(j * w + i) * 4];
        const bool node = row[b] >= 0 && col[a] >= 0;
        const std::size_t at = node ? static_cast<std::size_t>(row[b]) * ncol + static_cast<std::size_t>(col[a]) : 0;
        const plot::Rgb c = node && !std::isnan(st.map_values[at])
                                ? st.map_colours[at]
                                : hatch((static_cast<double>(i) + 0.5) * sx, (static_cast<double>(j) + 0.5) * sy);
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 255;
      }
    }
  }
  return emscripten::val(emscripten::typed_memory_view(st.map_pixels.size(), st.map_pixels.data()));
}

// The track of the last section and its ends, drawn over the map (a picture
// of the map's size, transparent elsewhere); with `pending`, only A at
// (lat, lon), chosen by a first click and waiting for B.
std::string map_overlay_svg(bool pending, double lat, double lon) {
  const State& st = state();
  plot::SvgWriter svg(kMapWidth, kMapHeight, kFont);
  // The world map's own layout, whether or not its level has been drawn yet
  // (st.map is set only once it has).
  const plot::MapView m = world_view();
  if (pending) {
    map_end(svg, m.at(m.wrap(lon), lat), "A");
  } else if (st.have_section) {
    svg.begin_group("id=\"map-track\" clip-path=\"url(#world-clip)\"");
    for (const plot::Polyline& piece : plot::map_pieces(m, st.track)) {
      std::vector<plot::Vec2> pts;
      for (const plot::LonLat& q : piece) pts.push_back(m.at(q));
      svg.polyline(pts, "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4.5\" stroke-linejoin=\"round\"");
      svg.polyline(pts, "fill=\"none\" stroke=\"#d62728\" stroke-width=\"2.5\" stroke-linejoin=\"round\"");
    }
    svg.end_group();
    const std::pair<const char*, int> ends[] = {{"A", plot::a_point(st.section)}, {"B", plot::b_point(st.section)}};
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
  if (!have_model(st)) return p;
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
  const int k = std::clamp(req.layer, 1, layer_count(st));
  const Interp interp = interp_from_name(req.interp).value_or(Interp::nearest);
  double v = 0;
  if (st.grid) {
    // Sampled on the model's own grid as the section samples it.
    web::take_unanswered();
    try {
      NetcdfRows rows(*st.grid->file);
      GridSampler sampler(rows, interp);
      sampler.plan({{p.lat, p.lon}});
      float out = 0;
      sampler.level(static_cast<std::size_t>(grid_layer(st, k)), &out);
      v = static_cast<double>(out);
    } catch (const Failure&) {
      web::take_unanswered();
      return p;
    }
    if (web::take_unanswered()) return p;  // not read yet: no value to show
  } else {
    Profile res{};
    const Sampler sampler(*st.model, interp);
    try {
      sampler.profile(static_cast<real>(p.lat), static_cast<real>(p.lon), res);
    } catch (const Failure&) {
      return p;  // no place in the grid: cannot happen inside the map
    }
    v = static_cast<double>(res[static_cast<std::size_t>(k - 1)]);
  }
  p.text = place_text(p.lat, p.lon) + ", depth " + shortest_text(static_cast<real>(layer_depth(st, k))) + " km (layer " +
           std::to_string(k) + "): " + (std::isnan(v) ? std::string("no data") : fixed_text(v, 4));
  const double ref = st.map_ref;
  if (!given_perturbation(st) && !std::isnan(v) && perturbation_of(req.reference) && std::fabs(ref) > 0) {
    const double d = 100.0 * (v - ref) / std::fabs(ref);
    p.text += " (" + std::string(d >= 0 ? "+" : "") + fixed_text(d, 2) + " % from " +
              (plot::is_builtin_reference(req.reference) ? map_reference_words(req.reference) : std::string("the global mean")) + ")";
  }
  return p;
}

// --- another model at this one's points -------------------------------------------

struct SampleResult {
  bool ok = false;
  bool pending = false;
  std::string message;
  std::vector<double> values;  ///< values[d * points + p], NaN where missing or beyond the model's depths
  std::string units;           ///< the model's (empty for a text model)
};

// The model at points (lat[p], lon[p]) and depths depth[d] km, sampled as a
// section samples it, linear in depth between its levels.
SampleResult sample_at(const emscripten::val& lat_js, const emscripten::val& lon_js, const emscripten::val& depth_js,
                       const std::string& interp_name) {
  const std::vector<double> lat = emscripten::vecFromJSArray<double>(lat_js);
  const std::vector<double> lon = emscripten::vecFromJSArray<double>(lon_js);
  const std::vector<double> depth = emscripten::vecFromJSArray<double>(depth_js);
  SampleResult r;
  State& st = state();
  const std::optional<Interp> interp = interp_from_name(interp_name);
  if (!have_model(st) || !interp || lat.size() != lon.size()) {
    r.message = "nothing to sample";
    return r;
  }
  const std::size_t np = lat.size();
  const int layers = layer_count(st);
  std::vector<double> levels;
  for (int layer = 1; layer <= layers; ++layer) levels.push_back(layer_depth(st, layer));
  // Each point's profile at the model's own layers, shallowest first.
  std::vector<double> prof(np * static_cast<std::size_t>(layers));
  web::take_unanswered();
  try {
    if (st.grid) {
      NetcdfRows rows(*st.grid->file);
      GridSampler sampler(rows, *interp);
      std::vector<SurfacePoint> points;
      for (std::size_t p = 0; p < np; ++p) points.push_back({lat[p], lon[p]});
      sampler.plan(points);
      std::vector<float> level(np);
      for (int layer = 1; layer <= layers; ++layer) {
        sampler.level(static_cast<std::size_t>(grid_layer(st, layer)), level.data());
        for (std::size_t p = 0; p < np; ++p) prof[p * static_cast<std::size_t>(layers) + static_cast<std::size_t>(layer - 1)] = static_cast<double>(level[p]);
      }
    } else {
      const Sampler sampler(*st.model, *interp);
      Profile res{};
      for (std::size_t p = 0; p < np; ++p) {
        sampler.profile(static_cast<real>(lat[p]), static_cast<real>(lon[p]), res);
        for (int k = 0; k < layers; ++k) prof[p * static_cast<std::size_t>(layers) + static_cast<std::size_t>(k)] = static_cast<double>(res[static_cast<std::size_t>(k)]);
      }
    }
  } catch (const Failure& f) {
    if (!(r.pending = web::take_unanswered())) r.message = csect_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;
  r.values.assign(depth.size() * np, std::nan(""));
  for (std::size_t d = 0; d < depth.size(); ++d) {
    plot::DepthBracket b;
    if (!plot::bracket_depth(levels, depth[d], b)) continue;
    for (std::size_t p = 0; p < np; ++p) {
      const double* v = &prof[p * static_cast<std::size_t>(layers)];
      r.values[d * np + p] = (1 - b.weight) * v[b.upper] + b.weight * v[b.lower];
    }
  }
  r.units = st.grid ? st.grid->file->units() : std::string();
  r.ok = true;
  return r;
}

// The next sections are this model's minus `values` (another model's at
// their points and depths), captioned `label`; none: the model's own again.
void set_subtract(const emscripten::val& values, const std::string& label) {
  State& st = state();
  st.subtract = emscripten::vecFromJSArray<double>(values);
  st.subtract_label = label;
}

// --- a profile at a point ------------------------------------------------------

struct ProfileResult {
  bool ok = false;
  bool pending = false;
  std::string message;
  std::string svg;                 ///< the profile drawn: value against depth
  std::vector<double> depth;       ///< each layer's depth, km, from the shallowest
  std::vector<double> value;       ///< the model's value there (NaN: no data)
  std::vector<double> prem, ak135; ///< beside absolute values: the 1-D models at those depths
  std::string property;            ///< "vs", "vp" or "density": which of theirs
};

// The built-in property the 1-D models are shown for: the reference's when
// it is one of them, else shear velocity.
std::string profile_property(const std::string& reference) {
  for (const char* p : {"vp", "density"}) {
    if (reference == std::string("prem-") + p || reference == std::string("ak135-") + p) return p;
  }
  return "vs";
}

// A polyline through the finite points, broken where a value is missing.
void broken_line(plot::SvgWriter& svg, const std::vector<plot::Vec2>& pts, const std::vector<double>& v,
                 const std::string& attrs) {
  std::vector<plot::Vec2> run;
  for (std::size_t i = 0; i <= pts.size(); ++i) {
    if (i < pts.size() && std::isfinite(v[i])) {
      run.push_back(pts[i]);
      continue;
    }
    if (run.size() > 1) svg.polyline(run, "fill=\"none\" " + attrs);
    if (run.size() == 1) svg.circle(run[0], 1.5, "fill=\"#000000\"");
    run.clear();
  }
}

// The model's depth profile under (lat, lon), sampled as the section samples
// (nearest or bilinear), with PREM and ak135 beside values that are absolute.
ProfileResult profile_at(double lat, double lon, const std::string& interp_name, const std::string& reference,
                         const std::string& label) {
  ProfileResult r;
  State& st = state();
  if (!have_model(st)) {
    r.message = "no model is loaded";
    return r;
  }
  const std::optional<Interp> interp = interp_from_name(interp_name);
  if (!interp || !(lat >= -90 && lat <= 90) || !std::isfinite(lon)) {
    r.message = "no profile there";
    return r;
  }
  const int layers = layer_count(st);
  web::take_unanswered();
  try {
    for (int layer = 1; layer <= layers; ++layer) r.depth.push_back(layer_depth(st, layer));
    if (st.grid) {
      NetcdfRows rows(*st.grid->file);
      GridSampler sampler(rows, *interp);
      sampler.plan({{lat, lon}});
      for (int layer = 1; layer <= layers; ++layer) {
        float v = 0;
        sampler.level(static_cast<std::size_t>(grid_layer(st, layer)), &v);
        r.value.push_back(static_cast<double>(v));
      }
    } else {
      Profile res{};
      Sampler(*st.model, *interp).profile(static_cast<real>(lat), static_cast<real>(lon), res);
      for (int k = 0; k < layers; ++k) r.value.push_back(static_cast<double>(res[static_cast<std::size_t>(k)]));
    }
    if (!given_perturbation(st)) {
      r.property = profile_property(reference);
      r.prem = plot::builtin_reference("prem-" + r.property, kDataDir + std::string("prem.txt"), layers_section(st)).value;
      r.ak135 = plot::builtin_reference("ak135-" + r.property, kDataDir + std::string("ak135.txt"), layers_section(st)).value;
    }
  } catch (const Failure& f) {
    if (!(r.pending = web::take_unanswered())) r.message = csect_message(f);
    return r;
  }
  if ((r.pending = web::take_unanswered())) return r;

  // The picture: value across, depth down.
  constexpr double kW = 340, kH = 452, kX0 = 62, kX1 = 322, kY0 = 44, kY1 = 380;
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  for (const std::vector<double>* v : {&r.value, &r.prem, &r.ak135}) {
    for (const double x : *v) {
      if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
    }
  }
  if (!(lo <= hi)) {
    r.message = "the model has no value under " + place_text(lat, lon);
    return r;
  }
  if (given_perturbation(st)) {
    const double m = std::max(std::fabs(lo), std::fabs(hi));
    lo = -m, hi = m;  // about 0
  }
  if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5;
  const double pad = (hi - lo) * 0.05;
  lo -= pad, hi += pad;
  const double dmax = std::max(r.depth.back(), 1.0);
  const auto at = [&](double v, double d) { return plot::Vec2{kX0 + (v - lo) / (hi - lo) * (kX1 - kX0), kY0 + d / dmax * (kY1 - kY0)}; };
  plot::SvgWriter svg(kW, kH, kFont);
  svg.rect(0, 0, kW, kH, "fill=\"#ffffff\"");
  svg.text({kW / 2, 18}, "Profile at " + place_text(lat, lon), "middle", 13, "font-weight=\"bold\"");
  svg.rect(kX0, kY0, kX1 - kX0, kY1 - kY0, "fill=\"none\" stroke=\"#333333\"");
  svg.begin_group("id=\"profile-axes\" fill=\"#333333\"");
  for (const double t : plot::round_ticks(0, dmax)) {
    const plot::Vec2 p = at(lo, t);
    svg.line(p, {p.x - 4, p.y}, "stroke=\"#333333\"");
    svg.text({p.x - 6, p.y + 4}, fixed_text(t, 0), "end", 10);
  }
  for (const double t : plot::round_ticks(lo, hi)) {
    const plot::Vec2 p = at(t, dmax);
    svg.line(p, {p.x, p.y + 4}, "stroke=\"#333333\"");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", std::fabs(t) < 1e-12 ? 0.0 : t);
    svg.text({p.x, p.y + 16}, buf, "middle", 10);
  }
  svg.text({16, (kY0 + kY1) / 2}, "depth (km)", "middle", 11, "transform=\"rotate(-90 16 " + plot::svg_num((kY0 + kY1) / 2) + ")\"");
  const std::string caption = !label.empty() ? label : st.grid ? grid_label(*st.grid->file) : std::string("value");
  svg.text({(kX0 + kX1) / 2, kY1 + 32}, caption, "middle", 11);
  svg.end_group();
  if (given_perturbation(st)) svg.line(at(0, 0), at(0, dmax), "stroke=\"#999999\" stroke-dasharray=\"2 3\"");
  std::vector<plot::Vec2> model_pts, prem_pts, ak_pts;
  for (std::size_t k = 0; k < r.depth.size(); ++k) {
    model_pts.push_back(at(r.value[k], r.depth[k]));
    if (!r.prem.empty()) prem_pts.push_back(at(r.prem[k], r.depth[k]));
    if (!r.ak135.empty()) ak_pts.push_back(at(r.ak135[k], r.depth[k]));
  }
  if (!r.prem.empty()) {
    broken_line(svg, prem_pts, r.prem, "stroke=\"#888888\" stroke-width=\"1.4\" stroke-dasharray=\"6 3\"");
    broken_line(svg, ak_pts, r.ak135, "stroke=\"#2c7fb8\" stroke-width=\"1.4\" stroke-dasharray=\"2 2\"");
  }
  broken_line(svg, model_pts, r.value, "stroke=\"#000000\" stroke-width=\"1.8\"");
  // The legend.
  const std::string name = st.model_name;
  double ly = kH - 10;
  const auto entry = [&](double x, const std::string& text, const std::string& attrs) {
    svg.line({x, ly - 4}, {x + 18, ly - 4}, attrs);
    svg.text({x + 22, ly}, text, "start", 10);
  };
  entry(kX0 - 40, name.size() > 22 ? name.substr(0, 21) + "\u2026" : name, "stroke=\"#000000\" stroke-width=\"1.8\"");
  if (!r.prem.empty()) {
    entry(kX0 + 120, "PREM " + r.property, "stroke=\"#888888\" stroke-width=\"1.4\" stroke-dasharray=\"6 3\"");
    entry(kX0 + 200, "ak135 " + r.property, "stroke=\"#2c7fb8\" stroke-width=\"1.4\" stroke-dasharray=\"2 2\"");
  }
  r.svg = svg.finish();
  r.ok = true;
  return r;
}

// csect-plot's built-in colour maps (--cmap), by name.
std::vector<std::string> colour_maps() {
  std::vector<std::string> names;
  for (const plot::ColourMapInfo& m : plot::builtin_colour_maps()) names.emplace_back(m.name);
  return names;
}

}  // namespace

EMSCRIPTEN_BINDINGS(csect_explorer) {
  using namespace emscripten;
  register_vector<std::string>("StringList");
  register_vector<double>("NumberList");
  value_object<ProfileResult>("ProfileResult")
      .field("ok", &ProfileResult::ok)
      .field("pending", &ProfileResult::pending)
      .field("message", &ProfileResult::message)
      .field("svg", &ProfileResult::svg)
      .field("depth", &ProfileResult::depth)
      .field("value", &ProfileResult::value)
      .field("prem", &ProfileResult::prem)
      .field("ak135", &ProfileResult::ak135)
      .field("property", &ProfileResult::property);
  function("profileAt", &profile_at);
  value_object<SampleResult>("SampleResult")
      .field("ok", &SampleResult::ok)
      .field("pending", &SampleResult::pending)
      .field("message", &SampleResult::message)
      .field("values", &SampleResult::values)
      .field("units", &SampleResult::units);
  function("sampleAt", &sample_at);
  function("setSubtract", &set_subtract);
  value_object<LoadResult>("LoadResult")
      .field("ok", &LoadResult::ok)
      .field("message", &LoadResult::message)
      .field("hint", &LoadResult::hint)
      .field("name", &LoadResult::name)
      .field("layers", &LoadResult::layers)
      .field("depths", &LoadResult::depths)
      .field("pending", &LoadResult::pending)
      .field("netcdf", &LoadResult::netcdf)
      .field("variable", &LoadResult::variable)
      .field("units", &LoadResult::units)
      .field("longName", &LoadResult::long_name)
      .field("variables", &LoadResult::variables)
      .field("perturbation", &LoadResult::perturbation);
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
      .field("label", &SectionRequest::label)
      .field("cmap", &SectionRequest::cmap);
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
      .field("pending", &SectionResult::pending)
      .field("points", &SectionResult::points)
      .field("textFiles", &SectionResult::text_files)
      .field("scaleLo", &SectionResult::scale_lo)
      .field("scaleHi", &SectionResult::scale_hi)
      .field("diverging", &SectionResult::diverging)
      .field("pictureMs", &SectionResult::picture_ms);
  value_object<MapRequest>("MapRequest")
      .field("layer", &MapRequest::layer)
      .field("reference", &MapRequest::reference)
      .field("rangeMin", &MapRequest::range_min)
      .field("rangeMax", &MapRequest::range_max)
      .field("label", &MapRequest::label)
      .field("interp", &MapRequest::interp)
      .field("cmap", &MapRequest::cmap);
  value_object<MapResult>("MapResult")
      .field("ok", &MapResult::ok)
      .field("message", &MapResult::message)
      .field("svg", &MapResult::svg)
      .field("depth", &MapResult::depth)
      .field("pending", &MapResult::pending);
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
  function("renderMap", &render_map);
  function("colourMaps", &colour_maps);
  function("openNetcdf", &open_netcdf);
  function("unanswered", &web::unanswered);
  function("sectionRtv", &section_rtv);
  function("sectionSamples", &section_samples);
  function("sectionXy", &section_xy);
  function("sectionSvg", &section_svg);
}

int main() {
  // Every file the module makes goes to its working directory.
  ::mkdir(kWorkDir, 0777);
  if (::chdir(kWorkDir) != 0) return 1;
  return 0;
}
