// End to end for csect-plot: csect cuts a section of a model whose values are
// known, csect-plot draws it, xmllint checks the SVG, rsvg-convert renders
// it, and the test reads pixels of the PNG: cell colours, the track, and no
// line across the map at a dateline crossing.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "csect_version.hpp"
#include "plot/colormap.hpp"
#include "plot/colour_table.hpp"
#include "plot/geometry.hpp"
#include "plot/map_view.hpp"
#include "plot/raster.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "plot/text_width.hpp"

namespace {

namespace fs = std::filesystem;
using csect::testing_util::read_file;
using csect::testing_util::write_file;
using namespace csect::plot;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The colour of absolute values at the fraction t of their scale: roma's.
Rgb absolute_colour(double t) {
  static const ColourTable roma = builtin_colour_map(kAbsoluteMap)->stretched(0, 1, false);
  return roma.at(t);
}

int sh(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// An 8-bit RGB or RGBA PNG, as rsvg-convert writes it, decoded.
struct Image {
  int width = 0, height = 0, channels = 4;
  std::vector<std::uint8_t> pixels;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels);
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

std::uint32_t be32(const std::string& s, std::size_t i) {
  return (std::uint32_t(std::uint8_t(s[i])) << 24) | (std::uint32_t(std::uint8_t(s[i + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[i + 2])) << 8) | std::uint32_t(std::uint8_t(s[i + 3]));
}

Image decode_png(const std::string& png) {
  Image img;
  std::string idat;
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::uint32_t len = be32(png, i);
    const std::string type = png.substr(i + 4, 4);
    if (type == "IHDR") {
      img.width = static_cast<int>(be32(png, i + 8));
      img.height = static_cast<int>(be32(png, i + 12));
      EXPECT_EQ(png[i + 16], 8);   // bit depth
      EXPECT_TRUE(png[i + 17] == 6 || png[i + 17] == 2);  // RGBA or RGB
      img.channels = png[i + 17] == 6 ? 4 : 3;
      EXPECT_EQ(png[i + 20], 0);   // not interlaced
    } else if (type == "IDAT") {
      idat += png.substr(i + 8, len);
    }
    i += 12 + len;
  }
  const auto bpp = static_cast<std::size_t>(img.channels);
  const std::size_t stride = static_cast<std::size_t>(img.width) * bpp;
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(img.height));
  uLongf raw_len = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
  img.pixels.resize(stride * static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    const std::uint8_t* line = &raw[static_cast<std::size_t>(y) * (stride + 1)];
    std::uint8_t* out = &img.pixels[static_cast<std::size_t>(y) * stride];
    const std::uint8_t* prev = y > 0 ? out - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= bpp ? out[x - bpp] : 0, b = prev ? prev[x] : 0;
      const int c = (prev && x >= bpp) ? prev[x - bpp] : 0;
      int p = line[1 + x];
      switch (line[0]) {
        case 1: p += a; break;
        case 2: p += b; break;
        case 3: p += (a + b) / 2; break;
        case 4: {
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          p += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      out[x] = static_cast<std::uint8_t>(p);
    }
  }
  return img;
}

bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
bool reddish(Rgb c) { return c.r > 150 && c.g < 110 && c.b < 110; }
bool bluish(Rgb c) { return c.b > c.r + 40; }
bool warm(Rgb c) { return c.r > c.b + 40; }
bool purple(Rgb c) { return c.r > 90 && c.r < 160 && c.g < 90 && c.b > 110; }  // the overlays' colour

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text of the SVG group with this id.
// The first number after `key` in text, from `from`.
double number_after(const std::string& text, const std::string& key, std::size_t from = 0) {
  const std::size_t at = text.find(key, from);
  return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + key.size());
}

std::string group(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("<g id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find("</g>", at) - at);
}

// A model of three layers holding 1, 2 and 3 at every node.
std::string layered_model() {
  std::string text = "3\n0 1000 2000\n";
  for (int k = 1; k <= 3; ++k) {
    char field[16];
    std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(k));
    for (int line = 0; line < 222; ++line) {
      for (int f = 0; f < 12; ++f) text += field;
      text += '\n';
    }
  }
  return text;
}

class PlotEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have("xmllint") || !have("rsvg-convert")) {
      GTEST_SKIP() << "xmllint and rsvg-convert are needed (Debian libxml2-utils, librsvg2-bin)";
    }
    std::string tmpl = (fs::temp_directory_path() / "csect-plot-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "model.txt") << layered_model();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // csect then csect-plot in the directory; the rendered picture.
  Image draw(const std::string& endpoints, const std::string& plot_args = "", const std::string& model = "model.txt") {
    std::ofstream(dir_ / "in") << model << "\n" << endpoints << "\n";
    const std::string cd = "cd " + dir_.string() + " && ";
    EXPECT_EQ(sh(cd + CSECT_BIN + " < in"), 0);
    EXPECT_EQ(sh(cd + CSECT_PLOT_BIN + " " + plot_args), 0);
    EXPECT_EQ(sh(cd + "xmllint --noout csect.svg"), 0);
    EXPECT_EQ(sh(cd + "rsvg-convert csect.svg -o csect.png"), 0);
    section_ = read_section((dir_ / "csect.rtv").string());
    track_ = read_track((dir_ / "AA.xy").string());
    check_same_walk(section_, track_, "csect.rtv", "AA.xy");
    Options opt;
    opt.world = plot_args.find("--world") != std::string::npos;
    view_ = map_view(section_, track_, opt);
    svg_ = read_file(dir_ / "csect.svg");
    return decode_png(read_file(dir_ / "csect.png"));
  }
  // The pixel at the middle of the cell of group g, layer k (0-based).
  Vec2 cell_centre(std::size_t g, std::size_t k) const {
    const Frame f = wedge_frame(section_);
    const Span sp = layer_spans(section_.groups[g].radius, 63.71)[k];
    return to_svg(f, section_.groups[g].itheta, (sp.inner + sp.outer) / 2);
  }
  Rgb cell(const Image& img, std::size_t g, std::size_t k) const {
    const Vec2 p = cell_centre(g, k);
    return img.at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  // Whether some pixel within 2 px of the map point passes the test.
  template <typename Test>
  bool map_near(const Image& img, LonLat p, Test test) const {
    const Vec2 v = view_.at(view_.wrap(p.lon), p.lat);
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = static_cast<int>(v.x) + dx, y = static_cast<int>(v.y) + dy;
        if (x >= 0 && y >= 0 && x < img.width && y < img.height && test(img.at(x, y))) return true;
      }
    }
    return false;
  }
  bool track_near(const Image& img, LonLat p) const { return map_near(img, p, reddish); }
  // The walked entry nearest a longitude.
  std::size_t entry_at_lon(double lon) const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < track_.size(); ++i) {
      if (std::fabs(track_[i].lon - lon) < std::fabs(track_[best].lon - lon)) best = i;
    }
    return best;
  }

  fs::path dir_;
  Section section_;
  std::vector<LonLat> track_;
  MapView view_;
  std::string svg_;
};

TEST_F(PlotEndToEnd, CellsTakeTheirValuesColours) {
  const Image img = draw("30 100 40 120", "--label 'Vs (km/s)'");
  ASSERT_EQ(img.width, 1000);
  ASSERT_EQ(section_.groups.size(), 22u);
  // Limits 1..3: layer 1 at the bottom of the map, 2 in the middle, 3 at the top.
  for (std::size_t g : {0u, 11u, 21u}) {
    EXPECT_TRUE(near(cell(img, g, 0), absolute_colour(0), 3)) << g;
    EXPECT_TRUE(near(cell(img, g, 1), absolute_colour(0.5), 3)) << g;
    EXPECT_TRUE(near(cell(img, g, 2), absolute_colour(1), 3)) << g;
  }
  // The track passes through its walked points; far from it, no red.
  // (the ends lie under the A and B markers)
  for (std::size_t i : {3u, 8u, 12u, 17u}) EXPECT_TRUE(track_near(img, track_[i])) << i;
  EXPECT_FALSE(track_near(img, {0, 0}));
  EXPECT_FALSE(track_near(img, {-100, 30}));
}

TEST_F(PlotEndToEnd, PerturbationOfAUniformLayerIsWhite) {
  const Image img = draw("10 -60 20 -30", "--perturbation");
  for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(cell(img, 10, k), {255, 255, 255}, 2)) << k;
}

TEST_F(PlotEndToEnd, DatelineTrackIsOneUnbrokenLine) {
  for (const char* args : {"", "--world"}) {
    SCOPED_TRACE(args);
    const Image img = draw("10 170 -10 -170", args);
    EXPECT_EQ(count(group(svg_, "track"), "<polyline"), 1u);  // one piece
    EXPECT_EQ(view_.world, std::string(args) == "--world");
    // (the ends lie under the A and B markers)
    for (std::size_t i = 4; i + 4 < track_.size(); i += 3) EXPECT_TRUE(track_near(img, track_[i])) << i;
    // Across the map, away from the track, nothing red: no line joins its
    // two sides the long way round.
    int red = 0;
    for (double lon = view_.lon_min + 1; lon < view_.lon_max; lon += 1) {
      if (std::fabs(view_.wrap(lon) - 180) > 15) red += track_near(img, {lon, 0}) ? 1 : 0;
    }
    EXPECT_EQ(red, 0);
  }
}

TEST_F(PlotEndToEnd, LongestArcAndMeridianDraw) {
  for (const char* endpoints : {"0 0 0 180", "20 30 60 30", "90 0 40 120"}) {
    SCOPED_TRACE(endpoints);
    const Image img = draw(endpoints);
    const std::size_t mid = section_.groups.size() / 2;
    EXPECT_TRUE(near(cell(img, mid, 2), absolute_colour(1), 3));
    EXPECT_TRUE(track_near(img, track_[mid]));
  }
}

// Bad input: one line on standard error, exit 1 (2 for the command line),
// and no SVG, not even a partial one, beside an earlier picture.
TEST(PlotCommandLine, ErrorsLeaveNoPicture) {
  std::string tmpl = (fs::temp_directory_path() / "csect-plot-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "csect.rtv") << " 100  63.71   3.2000\n  99  63.71   3.2x00\n  98  63.71   3.2000\n";
  std::ofstream(dir / "AA.xy") << "99 29\n100 30\n101 31\n";
  std::ofstream(dir / "csect.svg") << "earlier picture\n";
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"", 1, "csect-plot: csect.rtv, line 2, columns 12-20: \"   3.2x00\" is not a number; expected the model value (columns 12-20)\n"},
      {"--track missing.xy", 1, "csect-plot: csect.rtv, line 2, columns 12-20: \"   3.2x00\" is not a number; expected the model value (columns 12-20)\n"},
      {"--range 3 1", 2, "csect-plot: --range needs two numbers MIN < MAX (see csect-plot --help)\n"},
      {"--label", 2, "csect-plot: --label needs a value (see csect-plot --help)\n"},
      {"extra", 2, "csect-plot: unexpected argument \"extra\" (see csect-plot --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string cmd = "cd " + dir.string() + " && " + CSECT_PLOT_BIN + " " + c.args + " 2> err";
    EXPECT_EQ(sh(cmd), c.status);
    EXPECT_EQ(read_file(dir / "err"), c.err);
    EXPECT_EQ(read_file(dir / "csect.svg"), "earlier picture\n");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.path().filename() != "err" ? 1 : 0;
    EXPECT_EQ(files, 3u);  // no temporary left
  }
  EXPECT_EQ(sh(std::string(CSECT_PLOT_BIN) + " --help > /dev/null"), 0);
  // --help says which outputs this build writes.
  EXPECT_EQ(sh("cd " + dir.string() + " && " + CSECT_PLOT_BIN + " --help > help"), 0);
  const std::string help = read_file(dir / "help");
  EXPECT_NE(help.find(can_render_raster() ? "Outputs of this build: SVG, PNG and PDF.\n"
                                          : "Outputs of this build: SVG only"),
            std::string::npos)
      << help;
  fs::remove_all(dir);
}

// A 2-layer model at 0 and 1000 km, `base` everywhere but the given nodes.
struct Node {
  int ix, iy, k;
  double value;
};
std::string model_with(double base1, double base2, std::vector<Node> nodes) {
  return csect::testing_util::model_text(2, "0 1000\n", [&](int k, int ix, int iy) {
    for (const Node& n : nodes) {
      if (n.k == k && n.ix == ix && n.iy == iy) return n.value;
    }
    return k == 1 ? base1 : base2;
  });
}

// Columns and rows of the grid: lon 5 (ix - 1) E, lat 90 - 5 (iy - 1).
constexpr int ix_of(int lon) { return lon / 5 + 1; }
constexpr int iy_of(int lat) { return (90 - lat) / 5 + 1; }

TEST_F(PlotEndToEnd, ModelPerturbationsColourOnlyTheNodesThatDiffer) {
  // Layer 1 is 2 and layer 2 is -2 everywhere but two nodes on the equator,
  // one above and one below by as much: the global means stay 2 and -2
  // exactly, so with --model every other cell is white. The negative layer
  // keeps "lower is red".
  std::ofstream(dir_ / "odd.txt") << model_with(2, -2,
                                                {{ix_of(110), iy_of(0), 1, 2.5},
                                                 {ix_of(130), iy_of(0), 1, 1.5},
                                                 {ix_of(110), iy_of(0), 2, -1},
                                                 {ix_of(130), iy_of(0), 2, -3}});
  const Image img = draw("0 100 0 140", "--model odd.txt", "odd.txt");
  const std::size_t high = entry_at_lon(110), low = entry_at_lon(130), plain = entry_at_lon(120);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(bluish(cell(img, high, k)));   // higher: faster
    EXPECT_TRUE(warm(cell(img, low, k)));      // lower: slower
    EXPECT_TRUE(near(cell(img, plain, k), {255, 255, 255}, 1));
    EXPECT_TRUE(near(cell(img, 1, k), {255, 255, 255}, 1));
  }
  EXPECT_NE(svg_.find("% deviation from each layer's global mean in odd.txt (area-weighted)"), std::string::npos);
}

TEST_F(PlotEndToEnd, CellsFollowTheTrackFromAOnTheLeft) {
  // Values rising eastwards: along an eastward track the first cell takes
  // the lowest colour, the last the highest, and A's side is on the left.
  std::ofstream(dir_ / "east.txt") << csect::testing_util::model_text(
      2, "0 1000\n", [](int, int ix, int) { return static_cast<double>(ix); });
  const Image img = draw("0 100 0 140", "", "east.txt");
  const std::size_t last = section_.groups.size() - 1;
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(near(cell(img, 0, k), absolute_colour(0), 3)) << k;
    EXPECT_TRUE(near(cell(img, last, k), absolute_colour(1), 3)) << k;
  }
  EXPECT_LT(cell_centre(0, 0).x, cell_centre(last, 0).x);
  EXPECT_LT(view_.at(track_[0]).x, view_.at(track_[last]).x);
}

TEST_F(PlotEndToEnd, OverlaySquareLandsAroundItsPoint) {
  // A square 4 degrees wide around 105 E 45 N: its edges are drawn, its
  // middle is not.
  std::ofstream(dir_ / "square.gmt") << "# a square\n> first\n103 43\n107 43\n107 47\n>\n107 47\n103 47\n103 43\n";
  const Image img = draw("30 100 40 120", "--no-coast --overlay square.gmt");
  EXPECT_FALSE(view_.world);
  for (const LonLat p : {LonLat{103, 45}, LonLat{107, 45}, LonLat{105, 43}, LonLat{105, 47}}) {
    EXPECT_TRUE(map_near(img, p, purple)) << p.lon << " " << p.lat;
  }
  EXPECT_FALSE(map_near(img, {105, 45}, purple));
  EXPECT_FALSE(map_near(img, {110, 25}, purple));
  EXPECT_EQ(group(svg_, "coastlines"), "");
}

// Each polyline of an SVG group as its bounding box, in SVG pixels.
std::vector<Box> polyline_boxes(const std::string& g) {
  std::vector<Box> out;
  for (std::size_t at = g.find("<polyline points=\""); at != std::string::npos;
       at = g.find("<polyline points=\"", at + 1)) {
    const std::size_t from = at + 18, to = g.find('"', from);
    std::istringstream in(g.substr(from, to - from));
    Box b{1e300, -1e300, 1e300, -1e300};
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) {
      b.xmin = std::min(b.xmin, x), b.xmax = std::max(b.xmax, x);
      b.ymin = std::min(b.ymin, y), b.ymax = std::max(b.ymax, y);
    }
    out.push_back(b);
  }
  return out;
}

TEST_F(PlotEndToEnd, HawaiiSectionMapShowsTheIslandsAtItsScale) {
  // A regional map draws Natural Earth's 1:50m coastlines, in which every
  // main island but Kahoolawe is a polyline of its own; a world map the
  // 1:110m ones, which have five of them (no Niihau, no Lanai).
  struct Island {
    const char* name;
    LonLat middle;
  };
  const Island kIslands[] = {{"Hawaii", {-155.5, 19.6}},  {"Maui", {-156.3, 20.8}},   {"Molokai", {-157.0, 21.13}},
                             {"Oahu", {-158.0, 21.45}},   {"Kauai", {-159.53, 22.07}}, {"Lanai", {-156.93, 20.83}},
                             {"Niihau", {-160.15, 21.9}}};
  struct Case {
    const char* args;
    bool world;
    std::size_t islands;  // polylines wholly within the islands' window
  };
  const Case kCases[] = {{"", false, 7}, {"--world", true, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.world ? "world" : "regional");
    draw("10 -170 30 -145", c.args);
    EXPECT_EQ(view_.world, c.world);
    const std::vector<Box> boxes = polyline_boxes(group(svg_, "coastlines"));
    const Vec2 nw = view_.at(view_.wrap(-160.6), 22.4), se = view_.at(view_.wrap(-154.6), 18.8);
    std::size_t within = 0;
    for (const Box& b : boxes) within += b.xmin >= nw.x && b.xmax <= se.x && b.ymin >= nw.y && b.ymax <= se.y;
    EXPECT_EQ(within, c.islands);
    if (c.world) continue;
    for (const Island& island : kIslands) {
      // Shown: some coastline's box holds its middle.
      const Vec2 at = view_.at(view_.wrap(island.middle.lon), island.middle.lat);
      bool shown = false;
      for (const Box& b : boxes) shown = shown || (b.xmin <= at.x && at.x <= b.xmax && b.ymin <= at.y && at.y <= b.ymax);
      EXPECT_TRUE(shown) << island.name;
    }
  }
}

TEST_F(PlotEndToEnd, DepthSliceMapsEachHemisphereWhereItsProjectionPutsIt) {
  // A model holding 4 east of Greenwich (0 to 175 E) and 6 west of it, at
  // 0 and 1000 km: its slice at 500 km, on maps centred on 0, 180 and 90 W.
  // Near the equator the projections place longitude nearly linearly: 90
  // degrees east of the centre is three quarters across the map.
  std::ofstream(dir_ / "halves.txt") << csect::testing_util::model_text(
      2, "0 1000\n", [](int, int ix, int) { return ix <= 36 ? 4.0 : 6.0; });
  struct Case {
    const char* args;
    double centre;
  };
  const Case cases[] = {{"", 0}, {"--projection mollweide --centre 180", 180}, {"--projection plate --centre -90", -90}};
  const std::string cd = "cd " + dir_.string() + " && ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " --slice 500 --model halves.txt --no-coast -o slice.svg " + c.args), 0);
    const std::string svg = read_file(dir_ / "slice.svg");
    EXPECT_NE(svg.find("id=\"slice-image\""), std::string::npos);
    EXPECT_EQ(svg.find("slice-frame"), std::string::npos);  // no hatch: every place has a value
    EXPECT_NE(svg.find(">halves.txt at 500 km depth</text>"), std::string::npos);
    ASSERT_EQ(sh(cd + "rsvg-convert slice.svg -o slice.png"), 0);
    const Image img = decode_png(read_file(dir_ / "slice.png"));
    // The map spans x 30..970 on the 1000 px page; the equator is its middle row.
    const std::size_t at = svg.find("<image");
    const double top = std::stod(svg.substr(svg.find("y=\"", at) + 3));
    const double height = std::stod(svg.substr(svg.find("height=\"", at) + 8));
    const int y = static_cast<int>(std::lround(top + height / 2 - 20));
    for (const double lon : {c.centre - 135, c.centre - 45, c.centre + 45, c.centre + 135}) {
      SCOPED_TRACE(lon);
      const double east = std::fmod(std::fmod(lon, 360.0) + 360.0, 360.0);
      const int x = static_cast<int>(std::lround(30 + 940 * (lon - c.centre + 180) / 360));
      EXPECT_TRUE(near(img.at(x, y), absolute_colour(east < 180 ? 0 : 1), 3)) << x << " " << y;
    }
  }
}

TEST_F(PlotEndToEnd, DepthSliceTrackAcrossTheSeamIsCutThere) {
  // A track along the equator from 170 E to 170 W: one piece on a map
  // centred on 180, two (cut at the map's edge, none drawn across the map)
  // on one centred on 0.
  std::ofstream(dir_ / "halves.txt") << csect::testing_util::model_text(2, "0 1000\n", [](int, int, int) { return 4.0; });
  std::string track;
  for (int lon = 170; lon <= 190; ++lon) track += std::to_string(lon > 180 ? lon - 360 : lon) + " 0\n";
  std::ofstream(dir_ / "track.xy") << track;
  const std::string cd = "cd " + dir_.string() + " && ";
  for (const auto& [centre, pieces] : {std::pair{"0", 2u}, std::pair{"180", 1u}}) {
    SCOPED_TRACE(centre);
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " --slice 500 --model halves.txt --no-coast --track track.xy -o slice.svg --centre " +
                 centre),
              0);
    const std::string tracks = group(read_file(dir_ / "slice.svg"), "tracks");
    EXPECT_EQ(count(tracks, "<polyline"), pieces);
    // No piece spans more than a few degrees of the 940 px map's width.
    for (const Box& b : polyline_boxes(tracks)) EXPECT_LT(b.xmax - b.xmin, 940.0 * 25 / 360) << b.xmin << " " << b.xmax;
  }
}

TEST_F(PlotEndToEnd, EventsWithinTheWidthAreDrawnAndCounted) {
  std::ofstream(dir_ / "events.txt") << "# lon lat depth_km magnitude\n"
                                        "120 0.3 300 6.5\n"   // 33 km off the circle
                                        "125 -0.5 800\n"      // 56 km off, no magnitude
                                        "120 2 300 5\n"       // 222 km off
                                        "150 0 100 5\n"       // beyond the walked end
                                        "\n";
  const Image img = draw("0 100 0 140", "--events events.txt");
  EXPECT_NE(svg_.find("2 events within 100 km of the section"), std::string::npos);
  EXPECT_EQ(count(group(svg_, "events-wedge"), "<circle"), 2u);
  EXPECT_EQ(count(group(svg_, "events-map"), "<circle"), 2u);
  // The first sits at its place along the section and its depth.
  const Frame f = wedge_frame(section_);
  const double t_a = section_.groups[static_cast<std::size_t>(section_.shape.first_endpoint())].itheta;
  const Vec2 at = to_svg(f, t_a - 20, (6371 - 300) / 100.0);
  // A hollow circle of radius 3.5 + 2 (6.5 - 5) px: a dark rim, and the
  // cell's own colour inside it.
  const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
  auto dark = [](Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; };
  EXPECT_TRUE(dark(img.at(x + 7, y)) || dark(img.at(x + 6, y))) << int(img.at(x + 6, y).r);
  EXPECT_TRUE(dark(img.at(x, y - 7)) || dark(img.at(x, y - 6)));
  EXPECT_TRUE(near(img.at(x, y), absolute_colour(0), 3));  // layer 1 holds the lowest value, 1
  // And its centre in the SVG is there, 20 degrees from A towards B: an event
  // mirrored about A (at t_a + 20) lies 2 x 20 degrees away at that radius.
  const std::string wedge_events = group(svg_, "events-wedge");
  const std::size_t circle = wedge_events.find("<circle");
  ASSERT_NE(circle, std::string::npos);
  EXPECT_NEAR(number_after(wedge_events, "cx=\"", circle), at.x, 0.5);
  EXPECT_NEAR(number_after(wedge_events, "cy=\"", circle), at.y, 0.5);

  draw("0 100 0 140", "--events events.txt --events-width 40");
  EXPECT_NE(svg_.find("1 event within 40 km of the section"), std::string::npos);
  EXPECT_EQ(count(group(svg_, "events-wedge"), "<circle"), 1u);
}

TEST_F(PlotEndToEnd, PngAndPdfByTheSuffixOfTheOutput) {
  draw("30 100 40 120");
  const double page_h = fitted_page(section_, Options{}).height;
  const std::string cd = "cd " + dir_.string() + " && ";
  struct Case {
    const char* args;
    const char* file;
    int width;
  };
  const Case cases[] = {
      {"-o out.png", "out.png", 1600},
      {"-o OUT.PNG --width 800", "OUT.PNG", 800},
      {"-o odd.Png --width 333", "odd.Png", 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " " + c.args), 0);
    const std::string png = read_file(dir_ / c.file);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const Image img = decode_png(png);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, static_cast<int>(std::lround(page_h * c.width / 1000)));
    // The page is opaque: 8-bit RGB (IHDR colour type 2), no alpha channel.
    EXPECT_EQ(static_cast<int>(png[24]), 8);
    EXPECT_EQ(static_cast<int>(png[25]), 2);
    // The cells' colours at their places, scaled: layers 1, 2, 3 hold the
    // lowest, middle and highest value.
    const double k = c.width / 1000.0;
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const Vec2 p = cell_centre(11, layer);
      const Rgb got = img.at(static_cast<int>(p.x * k), static_cast<int>(p.y * k));
      EXPECT_TRUE(near(got, absolute_colour(layer / 2.0), 3)) << layer << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b);
    }
    EXPECT_TRUE(near(img.at(2, 2), {255, 255, 255}, 0));  // the white page
  }
  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " -o out.pdf"), 0);
  const std::string pdf = read_file(dir_ / "out.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos);
  // 96 pixels to the inch: the 1000 px page is 750 points wide.
  char media[64];
  std::snprintf(media, sizeof media, "/MediaBox [ 0 0 750 %g ]", page_h * 0.75);
  EXPECT_NE(pdf.find(media), std::string::npos) << media;
  // Any other name, and standard output, stay SVG.
  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " -o out.png.svg"), 0);
  EXPECT_EQ(read_file(dir_ / "out.png.svg").rfind("<?xml", 0), 0u);
  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " -o - > std.out"), 0);
  EXPECT_EQ(read_file(dir_ / "std.out").rfind("<?xml", 0), 0u);
}

TEST_F(PlotEndToEnd, UpperMantleZoomWithTheModelAtDepthOnTheMap) {
  // Layer 2 (1000 km) is 3 at 120 E on the equator, 2 elsewhere; layer 1 is
  // 1. At 500 km, halfway, that node is 2 against a mean a hair above 1.5:
  // faster, blue; the other nodes a hair slower than the mean, near white.
  std::ofstream(dir_ / "fast.txt") << model_with(1, 2, {{ix_of(120), iy_of(0), 2, 3}});
  const Image img = draw("0 100 0 140", "--model fast.txt --depth-range 0 1000 --map-depth 500 --label 'Vs (km/s)'",
                         "fast.txt");
  EXPECT_NE(svg_.find("Map: the model at 500 km depth"), std::string::npos);
  EXPECT_NE(svg_.find("Vs: % deviation from each layer's global mean in fast.txt"), std::string::npos);
  EXPECT_TRUE(map_near(img, {120, 1.5}, bluish));
  EXPECT_FALSE(map_near(img, {110, 1.5}, bluish));
  EXPECT_TRUE(map_near(img, {110, 1.5}, [](Rgb c) { return near(c, {255, 255, 255}, 12); }));
  // The wedge stops at 1000 km.
  EXPECT_EQ(count(group(svg_, "cells"), "<path"), section_.groups.size() * 2);
}

#ifdef CSECT_NCGEN
// A regional netCDF model, 100..130 E by 20..40 N every degree, five levels,
// vs rising eastwards; a hole (the default fill) at 110..113 E, 30..33 N on
// the levels at 100 and 200 km.
std::string regional_model_cdl() {
  std::string t =
      "netcdf reg {\ndimensions:\n  depth = 5 ;\n  lat = 21 ;\n  lon = 31 ;\nvariables:\n"
      "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
      "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
      "  float vs(depth, lat, lon) ; vs:units = \"km/s\" ; vs:long_name = \"shear velocity\" ;\n"
      "data:\n  depth = 50, 100, 200, 400, 700 ;\n  lat = ";
  for (int j = 0; j <= 20; ++j) t += std::to_string(20 + j) + (j < 20 ? ", " : " ;\n  lon = ");
  for (int i = 0; i <= 30; ++i) t += std::to_string(100 + i) + (i < 30 ? ", " : " ;\n  vs = ");
  for (int k = 0; k < 5; ++k) {
    for (int j = 0; j <= 20; ++j) {
      for (int i = 0; i <= 30; ++i) {
        const bool hole = (k == 1 || k == 2) && j >= 10 && j <= 13 && i >= 10 && i <= 13;
        char v[32];
        std::snprintf(v, sizeof v, "%.3f", 4 + 0.1 * k + 0.004 * (i - 15));
        t += hole ? std::string("_") : std::string(v);
        t += (k == 4 && j == 20 && i == 30) ? " ;\n}\n" : ", ";
      }
      t += "\n";
    }
  }
  return t;
}

// A neutral grey, no colour of either scale, nor white, nor the ocean's grey-blue.
bool no_data_grey(Rgb c) {
  return std::abs(c.r - c.g) <= 6 && std::abs(c.g - c.b) <= 6 && c.r <= 225 && c.r >= 110;
}

// Missing samples of a netCDF section (those beyond a regional model, and
// its hole) and the model's missing nodes on the map, and the map beyond
// it, are hatched grey and named in the legend; the reference of a
// regional model is its regional mean.
TEST_F(PlotEndToEnd, NoDataIsGreyInTheWedgeAndOnTheMapAndTheMeanIsRegional) {
  const std::string cd = "cd " + dir_.string() + " && ";
  std::ofstream(dir_ / "reg.cdl") << regional_model_cdl();
  ASSERT_EQ(sh(cd + CSECT_NCGEN + " -o reg.nc reg.cdl"), 0);
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf sreg.nc --step 0.25 --interp bilinear reg.nc 25 95 35 125"), 0);
  struct Case {
    const char* args;
    const char* legend_map;  // what the legend says of the map after the samples
    const char* caption;     // a piece of the colour bar's caption
  };
  const Case cases[] = {
      {"--section sreg.nc", "", "shear velocity (km/s)"},
      {"--section sreg.nc --model reg.nc", "", "% deviation from each level's regional mean in reg.nc (area-weighted)"},
      {"--section sreg.nc --model reg.nc --map-depth 150", "; on the map, 16 nodes and beyond the model",
       "% deviation from each level's regional mean in reg.nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " " + c.args + " -o s.svg"), 0);
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " " + c.args + " -o s.png"), 0);
    const std::string svg = read_file(dir_ / "s.svg");
    const Image img = decode_png(read_file(dir_ / "s.png"));
    const double k = img.width / number_after(svg, " width=\"", svg.find("<svg"));
    ASSERT_NEAR(k, 1.6, 1e-9);
    EXPECT_NE(svg.find(c.caption), std::string::npos);
    EXPECT_EQ(svg.find("global mean"), std::string::npos);
    // Every missing cell of the wedge is grey at its middle.
    const std::string cells = group(svg, "cells");
    std::size_t missing = 0;
    for (std::size_t at = cells.find("<path d=\"M"); at != std::string::npos; at = cells.find("<path d=\"M", at + 1)) {
      const std::size_t end = cells.find('>', at);
      if (cells.substr(at, end - at).find("class=\"missing\"") == std::string::npos) continue;
      ++missing;
      double x = 0, y = 0;
      std::size_t p = at + 10;  // past <path d="M
      for (int corner = 0; corner < 4; ++corner) {  // M x y L x y L x y L x y Z
        char* next = nullptr;
        x += std::strtod(cells.c_str() + p, &next) / 4;
        y += std::strtod(next, &next) / 4;
        p = static_cast<std::size_t>(next - cells.c_str()) + 1;
      }
      // (A's white marker covers the corner of its cell)
      bool under_marker = false;
      for (std::size_t c0 = svg.find("<circle cx=\""); c0 != std::string::npos; c0 = svg.find("<circle cx=\"", c0 + 1)) {
        under_marker = under_marker || std::hypot(number_after(svg, "cx=\"", c0) - x, number_after(svg, "cy=\"", c0) - y) < 7;
      }
      if (under_marker) continue;
      const Rgb got = img.at(static_cast<int>(x * k), static_cast<int>(y * k));
      EXPECT_TRUE(no_data_grey(got)) << x << " " << y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b);
    }
    // Beyond the model near A (95 E) and the hole at 100 and 200 km.
    EXPECT_GT(missing, 40u);
    const std::string legend = group(svg, "missing-legend");
    EXPECT_NE(legend.find(">no data: " + std::to_string(missing) + " samples" + c.legend_map + "</text>"),
              std::string::npos)
        << legend;
    // The map's north-west corner, 80 E 50 N, lies beyond the model: grey
    // with --map-depth, the ocean's colour without.
    const double mx = number_after(svg, "x=\"", svg.rfind("<rect", svg.find("id=\"map-frame\"")));
    const double my = number_after(svg, "y=\"", svg.rfind("<rect", svg.find("id=\"map-frame\"")));
    const bool map_depth = std::string(c.args).find("--map-depth") != std::string::npos;
    for (int dy = 6; dy <= 14; dy += 4) {
      for (int dx = 6; dx <= 14; dx += 4) {
        const Rgb got = img.at(static_cast<int>((mx + dx) * k), static_cast<int>((my + dy) * k));
        EXPECT_EQ(no_data_grey(got), map_depth) << dx << " " << dy << ": " << int(got.r) << " " << int(got.g) << " "
                                                << int(got.b);
      }
    }
  }
  // A section wholly beyond the model has nothing to draw: refused, no picture.
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf out.nc --step 1 reg.nc 0 0 0 10"), 0);
  EXPECT_EQ(sh(cd + CSECT_PLOT_BIN + " --section out.nc -o none.svg 2> err"), 1);
  EXPECT_EQ(read_file(dir_ / "err"), "csect-plot: out.nc: every one of its 55 samples is missing: nothing to draw\n");
  EXPECT_FALSE(fs::exists(dir_ / "none.svg"));
}

// A global model every 10 degrees at these depths, vs = 4 + 0.001 depth +
// 0.01 lon / 10 + offset, in `units`.
std::string global_cdl(const std::vector<int>& depths, const std::string& units, double offset) {
  std::string t = "netcdf g {\ndimensions:\n  depth = " + std::to_string(depths.size()) +
                  " ;\n  lat = 19 ;\n  lon = 36 ;\nvariables:\n"
                  "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
                  "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
                  "  float vs(depth, lat, lon) ; vs:units = \"" + units + "\" ;\ndata:\n  depth = ";
  for (std::size_t k = 0; k < depths.size(); ++k) t += std::to_string(depths[k]) + (k + 1 < depths.size() ? ", " : " ;\n  lat = ");
  for (int j = 0; j < 19; ++j) t += std::to_string(-90 + 10 * j) + (j < 18 ? ", " : " ;\n  lon = ");
  for (int i = 0; i < 36; ++i) t += std::to_string(10 * i) + (i < 35 ? ", " : " ;\n  vs = ");
  for (std::size_t k = 0; k < depths.size(); ++k) {
    for (int j = 0; j < 19; ++j) {
      for (int i = 0; i < 36; ++i) {
        char v[32];
        std::snprintf(v, sizeof v, "%.4f", 4 + 0.001 * depths[k] + 0.01 * i + offset);
        t += v;
        t += (k + 1 == depths.size() && j == 18 && i == 35) ? " ;\n}\n" : ", ";
      }
    }
  }
  return t;
}

// Sections of one track side by side: a panel each, titled by model and
// variable, on one colour scale with one bar; --difference draws B minus A
// on A's depths, those B lacks hatched as no data.
TEST_F(PlotEndToEnd, SectionsSideBySideAndTheirDifference) {
  const std::string cd = "cd " + dir_.string() + " && ";
  std::ofstream(dir_ / "a.cdl") << global_cdl({50, 100, 200, 400, 700}, "km/s", 0);
  std::ofstream(dir_ / "b.cdl") << global_cdl({100, 200, 400}, "km/s", 0.1);
  std::ofstream(dir_ / "p.cdl") << global_cdl({100, 200, 400}, "%", 0);
  for (const char* m : {"a", "b", "p"}) {
    ASSERT_EQ(sh(cd + CSECT_NCGEN + " -o " + m + ".nc " + m + ".cdl"), 0);
    ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf s" + m + ".nc --step 1 " + m + ".nc 0 5 0 45"), 0);
  }
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf other.nc --step 1 b.nc 10 5 10 45"), 0);

  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " --section sa.nc --section sb.nc -o panels.svg"), 0);
  ASSERT_EQ(sh(cd + "xmllint --noout panels.svg"), 0);
  const std::string panels = read_file(dir_ / "panels.svg");
  EXPECT_NE(group(panels, "panel-1").find(">a.nc: vs</text>"), std::string::npos);
  EXPECT_NE(group(panels, "panel-2").find(">b.nc: vs</text>"), std::string::npos);
  EXPECT_EQ(count(panels, "id=\"colour-bar\""), 1u);
  // One scale: B at 100 km holds A's value at 200 km (4.2 + 0.01 lon / 10
  // km/s), and a cell of each takes one colour only on a shared scale.
  const auto fills = [&](const std::string& panel) {
    const std::string g = group(panels, panel);
    std::vector<std::string> out;
    for (std::size_t at = g.find("fill=\"#", g.find("id=\"cells\"")); at != std::string::npos; at = g.find("fill=\"#", at + 1)) {
      out.push_back(g.substr(at + 6, 7));
    }
    return out;
  };
  const std::vector<std::string> fa = fills("panel-1"), fb = fills("panel-2");
  ASSERT_EQ(fa.size(), 41u * 5u);
  ASSERT_EQ(fb.size(), 41u * 3u);
  for (std::size_t n = 0; n < 41; n += 8) EXPECT_EQ(fa[n * 5 + 2], fb[n * 3 + 0]) << n;
  EXPECT_NE(fa[2], fa[40 * 5 + 2]);  // and the scale does vary along the track

  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " --section sa.nc --section sb.nc --difference -o diff.svg"), 0);
  ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " --section sa.nc --section sb.nc --difference -o diff.png"), 0);
  const std::string diff = read_file(dir_ / "diff.svg");
  // 41 points; A's 50 and 700 km lie outside B's depths.
  EXPECT_EQ(count(group(diff, "cells"), "class=\"missing\""), 2u * 41u);
  EXPECT_NE(group(diff, "missing-legend").find(">no data: 82 samples</text>"), std::string::npos);
  EXPECT_NE(diff.find("b.nc: vs minus a.nc: vs (km/s)"), std::string::npos);
  // B is faster than A everywhere: every cell drawn is blue, none red (the
  // wedge of so short a depth range lies in the page's top quarter, above
  // the colour bar's red end and the map's red track).
  const Image img = decode_png(read_file(dir_ / "diff.png"));
  std::size_t blue = 0, red = 0;
  for (int y = 0; y < img.height / 4; y += 3) {
    for (int x = 0; x < img.width; x += 3) {
      const Rgb c = img.at(x, y);
      if (bluish(c)) ++blue;
      if (reddish(c)) ++red;
    }
  }
  EXPECT_GT(blue, 1000u);
  EXPECT_EQ(red, 0u);

  struct Case {
    const char* args;
    int status;
    std::string err;
  };
  const Case refusals[] = {
      {"--section sa.nc --section sp.nc", 1,
       "csect-plot: sp.nc: holds units \"%\" and sa.nc units \"km/s\": panels on one colour scale need the same units\n"},
      {"--section sa.nc --section sp.nc --difference", 1,
       "csect-plot: sp.nc: holds units \"%\" and sa.nc units \"km/s\": B minus A needs the same units\n"},
      {"--section sa.nc --section other.nc", 1,
       "csect-plot: other.nc: runs along another track than sa.nc: panels side by side are sections of one track\n"},
      {"--section sa.nc --section sb.nc --section sp.nc --difference", 2,
       "csect-plot: --difference draws B minus A: give --section A.nc --section B.nc (see csect-plot --help)\n"},
      {"--section sa.nc --section sb.nc --model a.nc", 2,
       "csect-plot: --model goes with one section; several --section draw netCDF sections as they are (see csect-plot --help)\n"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(sh(cd + CSECT_PLOT_BIN + " " + c.args + " -o refused.svg 2> err"), c.status);
    EXPECT_EQ(read_file(dir_ / "err"), c.err);
    EXPECT_FALSE(fs::exists(dir_ / "refused.svg"));
  }
}

// A text element's box as the figure's font sets it: its corners in SVG
// pixels, turned by its transform's rotate(), if any.
std::vector<Vec2> text_corners(const std::string& element) {
  const std::size_t close = element.find('>');
  const std::string text = element.substr(close + 1, element.find("</text>") - close - 1);
  const double x = number_after(element, " x=\""), y = number_after(element, " y=\"");
  const double size = number_after(element, "font-size=\"");
  const double w = text_width(text, size);
  const std::string anchor = element.substr(element.find("text-anchor=\"") + 13, 3);
  const double x0 = anchor == "end" ? -w : (anchor == "mid" ? -w / 2 : 0);
  const double turn = element.find("rotate(") == std::string::npos ? 0 : number_after(element, "rotate(") * M_PI / 180;
  std::vector<Vec2> out;
  for (const double dx : {x0, x0 + w}) {
    for (const double dy : {-kTextAscent * size, kTextDescent * size}) {
      out.push_back({x + dx * std::cos(turn) - dy * std::sin(turn), y + dx * std::sin(turn) + dy * std::cos(turn)});
    }
  }
  return out;
}

// Whether two rectangles (four corners each, any order) overlap: no axis
// among their sides' normals separates them.
bool boxes_overlap(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
  for (const std::vector<Vec2>* r : {&a, &b}) {
    // Corners 0-1 and 0-2 are the rectangle's two sides (text_corners' order).
    for (const Vec2& side : {Vec2{(*r)[1].x - (*r)[0].x, (*r)[1].y - (*r)[0].y}, Vec2{(*r)[2].x - (*r)[0].x, (*r)[2].y - (*r)[0].y}}) {
      const Vec2 n = {-side.y, side.x};
      double a_lo = HUGE_VAL, a_hi = -HUGE_VAL, b_lo = HUGE_VAL, b_hi = -HUGE_VAL;
      for (const Vec2& p : a) a_lo = std::min(a_lo, p.x * n.x + p.y * n.y), a_hi = std::max(a_hi, p.x * n.x + p.y * n.y);
      for (const Vec2& p : b) b_lo = std::min(b_lo, p.x * n.x + p.y * n.y), b_hi = std::max(b_hi, p.x * n.x + p.y * n.y);
      if (a_hi <= b_lo || b_hi <= a_lo) return false;
    }
  }
  return true;
}

// Each panel's "depth (km)" stands clear of its depth tick labels, however
// narrow the wedge (a short arc stands nearly upright, its labels straight
// out from the edge) and however many panels share the page.
TEST_F(PlotEndToEnd, PanelsDepthLabelStandsClearOfTheTickLabels) {
  const std::string cd = "cd " + dir_.string() + " && ";
  std::ofstream(dir_ / "deep.cdl") << global_cdl({50, 400, 1000, 2000, 2850}, "km/s", 0);
  ASSERT_EQ(sh(cd + CSECT_NCGEN + " -o deep.nc deep.cdl"), 0);
  struct Case {
    const char* name;
    const char* track;  // lat1 lon1 lat2 lon2
    int panels;
  };
  for (const Case& c : std::vector<Case>{{"short", "0 5 0 17", 2},
                                         {"short", "0 5 0 17", 3},
                                         {"very short", "0 5 0 6.5", 2},
                                         {"long", "0 5 0 80", 3},
                                         {"longer", "-30 5 40 120", 2}}) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.panels) + " panels");
    ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf s.nc --step 0.5 deep.nc " + c.track + " > /dev/null"), 0);
    std::string args;
    for (int k = 0; k < c.panels; ++k) args += " --section s.nc";
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + args + " -o panels.svg"), 0);
    const std::string svg = read_file(dir_ / "panels.svg");
    for (int k = 1; k <= c.panels; ++k) {
      SCOPED_TRACE("panel " + std::to_string(k));
      const std::string ticks = group(svg.substr(svg.find("<g id=\"panel-" + std::to_string(k) + "\"")), "depth-ticks");
      std::vector<std::vector<Vec2>> labels;
      std::vector<Vec2> axis;
      for (std::size_t at = ticks.find("<text"); at != std::string::npos; at = ticks.find("<text", at + 1)) {
        const std::string element = ticks.substr(at, ticks.find("</text>", at) + 7 - at);
        (element.find(">depth (km)<") != std::string::npos ? axis : labels.emplace_back()) = text_corners(element);
      }
      ASSERT_EQ(axis.size(), 4u);
      ASSERT_GE(labels.size(), 4u);  // two on each edge at the least
      for (const std::vector<Vec2>& label : labels) EXPECT_FALSE(boxes_overlap(axis, label));
    }
  }
}

// Two sections of one model and variable get titles that tell them apart
// (by the interpolation each records, else by file), and --values percent
// settles units that differ (a "%" section beside a text model's, which
// has none), the caption saying how the values were taken.
TEST_F(PlotEndToEnd, PanelsOfOneModelAreToldApartAndValuesSettleTheirUnits) {
  const std::string cd = "cd " + dir_.string() + " && ";
  std::ofstream(dir_ / "p.cdl") << global_cdl({100, 200, 400}, "%", 0);
  ASSERT_EQ(sh(cd + CSECT_NCGEN + " -o p.nc p.cdl"), 0);
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf near.nc --interp nearest --step 1 p.nc 0 5 0 45"), 0);
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf bil.nc --interp bilinear --step 1 p.nc 0 5 0 45"), 0);
  ASSERT_EQ(sh(cd + "cp bil.nc bil2.nc"), 0);
  ASSERT_EQ(sh(cd + CSECT_BIN + " --netcdf txt.nc --step 1 model.txt 0 5 0 45"), 0);

  struct Case {
    const char* args;
    int status;
    std::vector<std::string> texts;  // in the figure, or the message
  };
  const Case cases[] = {
      {"--section near.nc --section bil.nc", 0, {">p.nc: vs (nearest)</text>", ">p.nc: vs (bilinear)</text>"}},
      {"--section bil.nc --section bil2.nc", 0, {">p.nc: vs (bil.nc)</text>", ">p.nc: vs (bil2.nc)</text>"}},
      {"--section near.nc --section bil.nc --difference", 0, {">p.nc: vs (bilinear) minus p.nc: vs (nearest) (percentage points)</text>"}},
      {"--section near.nc --section txt.nc --values percent", 0,
       {">p.nc: vs</text>", ">model.txt</text>", ">perturbation (%), values taken as percent (--values percent)</text>"}},
      {"--section near.nc --section txt.nc --values percent --difference", 0,
       {">model.txt minus p.nc: vs (percentage points), values taken as percent (--values percent)</text>"}},
      {"--section near.nc --section txt.nc", 1,
       {"csect-plot: txt.nc: holds values without units and near.nc units \"%\": panels on one colour scale need the same units\n"}},
      {"--section near.nc --section txt.nc --values absolute --difference", 1,
       {"csect-plot: txt.nc: holds values without units and near.nc units \"%\": B minus A needs the same units\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir_ / "out.svg");
    ASSERT_EQ(sh(cd + CSECT_PLOT_BIN + " " + c.args + " -o out.svg 2> err"), c.status);
    if (c.status != 0) {
      EXPECT_EQ(read_file(dir_ / "err"), c.texts.front());
      EXPECT_FALSE(fs::exists(dir_ / "out.svg"));
      continue;
    }
    EXPECT_EQ(read_file(dir_ / "err"), "");
    ASSERT_EQ(sh(cd + "xmllint --noout out.svg"), 0);
    const std::string svg = read_file(dir_ / "out.svg");
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      // Panel titles in their panels, the caption anywhere.
      const bool title = c.texts.size() == 3 ? i < 2 : !std::string(c.args).ends_with("--difference");
      EXPECT_NE((title ? group(svg, "panel-" + std::to_string(i + 1)) : svg).find(c.texts[i]), std::string::npos) << c.texts[i];
    }
  }
}
#endif

TEST_F(PlotEndToEnd, LabelIsEscapedAndTheSvgStaysValid) {
  draw("30 100 40 120", "--label 'P & S <fast> \"quoted\"'");
  EXPECT_NE(svg_.find("P &amp; S &lt;fast&gt; &quot;quoted&quot;"), std::string::npos);
}

// Runs a command in dir with standard output and error to files.
struct RunResult {
  int status;
  std::string out, err;
};
RunResult run_in(const fs::path& dir, const std::string& cmd) {
  const int status = sh("cd " + dir.string() + " && " + cmd + " > out 2> err");
  return {status, read_file(dir / "out"), read_file(dir / "err")};
}

// A directory holding csect's files for the 3-layer model, cut 30 100 40 120
// (22 points), and an earlier picture.
class PlotInputs : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "csect-plot-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "model.txt") << layered_model();
    std::ofstream(dir_ / "in") << "model.txt\n30 100 40 120\n";
    ASSERT_EQ(sh("cd " + dir_.string() + " && " + CSECT_BIN + " < in"), 0);
    std::ofstream(dir_ / "csect.svg") << "earlier picture\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Files in the directory but the fixture's own and the run's out and err.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (!known_.count(n)) names.push_back(n);
    }
    return names;
  }
  void add_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    known_.insert(name);
  }
  fs::path dir_;
  std::set<std::string> known_{"model.txt", "in", "csect.rtv", "AA.xy", "csect.svg", "out", "err"};
};

TEST_F(PlotInputs, BadInputIsOneLineAndExitOneAndNoPicture) {
  const std::string rtv = read_file(dir_ / "csect.rtv");
  const std::string xy = read_file(dir_ / "AA.xy");
  std::string cut = rtv;
  cut.erase(cut.find('\n', 21 * 40) + 1, 21);  // one line of a middle point left out
  std::string bad_index = rtv;
  bad_index.replace(0, 4, " 9e9");
  add_file("short_group.rtv", cut);
  add_file("bad_index.rtv", bad_index);
  add_file("AA21.xy", xy.substr(0, xy.rfind('\n', xy.size() - 2) + 1));
  add_file("bad_value.txt", "1\n0\n" + std::string(8, ' ') + "   x.xx\n");
  add_file("toomany.txt", "51\n");
  add_file("one_layer.txt", csect::testing_util::model_text(1, "0\n", [](int, int, int) { return 3.0; }));
  add_file("ref_nan.txt", "0 3.2\n1000 fast\n");
  add_file("ref_unsorted.txt", "0 3.2\n2000 4\n1000 3.5\n");
  add_file("ref_short.txt", "0 3.2\n1500 4\n");
  add_file("ov_word.txt", ">\n100 north\n");
  add_file("ov_lat.txt", "100 30\n100 95\n");
  add_file("ev_two.txt", "# two fields\n100 30\n");
  add_file("ev_lat.txt", "100 -91 10\n");
  add_file("ev_mag.txt", "100 30 10 big\n");
  add_file("ev_usgs.csv", "time,latitude,longitude,depth,mag,place\n"
                          "2011-03-11T05:46:24.120Z,38.297,142.373,deep,9.1,\"near the east coast of Honshu, Japan\"\n");
  struct Case {
    std::string args;
    int status;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {"--model bad_value.txt", 1, "csect-plot: bad_value.txt, line 3"},
      {"--model toomany.txt", 1, "csect-plot: toomany.txt: too many depths (>50)\n"},
      {"--model one_layer.txt", 1, "csect-plot: one_layer.txt: has 1 layers but csect.rtv has 3"},
      {"--model missing.txt", 1, "csect-plot: missing.txt: cannot open"},
      {"--reference ref_nan.txt", 1, "csect-plot: ref_nan.txt, line 2: \"1000 fast\" is not a profile line"},
      {"--reference ref_unsorted.txt", 1, "csect-plot: ref_unsorted.txt, line 3: depth 1000 km after 2000"},
      {"--reference ref_short.txt", 1, "csect-plot: ref_short.txt: covers 0"},
      {"--overlay ov_word.txt", 1, "csect-plot: ov_word.txt, line 2: \"100 north\" is not a point"},
      {"--overlay ov_lat.txt", 1, "csect-plot: ov_lat.txt, line 2: \"100 95\" is not a point"},
      {"--events ev_two.txt", 1, "csect-plot: ev_two.txt, line 2: \"100 30\" is not an event"},
      {"--events ev_lat.txt", 1, "csect-plot: ev_lat.txt, line 1: \"100 -91 10\" is not an event"},
      {"--events ev_mag.txt", 1, "csect-plot: ev_mag.txt, line 1: \"100 30 10 big\" is not an event"},
      {"--events ev_usgs.csv", 1, "csect-plot: ev_usgs.csv, line 2: depth \"deep\" (column 4) is not a number\n"},
      {"--track AA21.xy", 1, "csect-plot: AA21.xy: has 21 lines but csect.rtv has 22 points"},
      {"--section short_group.rtv", 1, "csect-plot: short_group.rtv, line 42: the point with index 87 has 2 layers"},
      {"--section bad_index.rtv", 1, "csect-plot: bad_index.rtv, line 1, columns 1-4: \" 9e9\" is not a whole number"},
      {"--model model.txt --reference ref_nan.txt", 2, "csect-plot: --model and --reference are two references"},
      {"--events-width 0", 2, "csect-plot: --events-width needs a distance in km above 0"},
      {"--events-width", 2, "csect-plot: --events-width needs a distance in km above 0"},
      {"--label $'\\xed\\xa0\\x80'", 2, "csect-plot: --label must be UTF-8 text"},
      {"--overlay ''", 2, "csect-plot: --overlay needs a non-empty value"},
      {"--depth-range 2500 4000", 1,
       "csect-plot: csect.rtv: no layer lies within --depth-range 2500 4000 km (its layers lie at 0 to 2000 km)\n"},
      {"--depth-range 5 1", 2, "csect-plot: --depth-range needs two depths in km, 0 <= MIN < MAX <= 6371"},
      {"--depth-range 0", 2, "csect-plot: --depth-range needs two depths"},
      {"--map-depth 600", 2, "csect-plot: --map-depth draws the model of --model: give --model too"},
      // Without a model it would choose nothing: refused rather than left unused.
      {"--var dvs", 2, "csect-plot: --var chooses the variable of a netCDF --model: give --model too"},
      {"--model model.txt --map-depth 2500", 1,
       "csect-plot: model.txt: holds depths 0 to 2000 km; --map-depth 2500 km lies outside them\n"},
      {"--model model.txt --map-depth x", 2, "csect-plot: --map-depth needs a depth in km"},
      {"--width 800", 2, "csect-plot: --width sets a PNG's width: -o must name a .png file"},
      {"-o x.png --width 0", 2, "csect-plot: --width needs a whole number of pixels, 1 to 6636 for the stacked layout"},
      // The PNG's pixel count is bounded (48 million: under 256 MiB), so the widest depends on the layout.
      {"-o x.png --width 6637", 2, "csect-plot: --width needs a whole number of pixels, 1 to 6636 for the stacked layout (see"},
      {"-o x.png --width 20000", 2, "csect-plot: --width needs a whole number of pixels, 1 to 6636 for the stacked layout (see"},
      {"-o x.png --width 9238 --layout side", 2, "csect-plot: --width needs a whole number of pixels, 1 to 9237 for the side layout (see"},
      {"-o x.png --width 1e3", 2, "csect-plot: --width needs a whole number of pixels"},
      {"--distance miles", 2, "csect-plot: --distance needs deg or km"},
      {"--slice 100", 2, "csect-plot: --slice draws the model of --model at that depth: give --model too"},
      {"--model model.txt --slice 3000", 1, "csect-plot: model.txt: holds depths 0 to 2000 km; --slice 3000 km lies outside them\n"},
      {"--projection robinson", 2, "csect-plot: --projection sets the map of a depth slice: give --slice KM too"},
      {"--model model.txt --slice 100 --projection lambert", 2, "csect-plot: --projection needs robinson, mollweide or plate"},
      {"--model model.txt --slice 100 --region 10 20 50 40", 2, "csect-plot: --region needs WEST EAST SOUTH NORTH"},
      {"--model model.txt --slice 100 --region 10 20 30 40 --centre 150", 2,
       "csect-plot: --region draws a regional map in its own projection: leave --projection and --centre out"},
      {"--model model.txt --slice 100 --flat", 2, "csect-plot: --slice draws a map of the model alone"},
      {"--exaggeration 2", 2, "csect-plot: --exaggeration stretches the depths of the flat panel: give --flat too"},
      {"--flat --exaggeration 0", 2, "csect-plot: --exaggeration needs a factor above 0 (1: true scale)"},
      {"--depth-ticks -5", 2, "csect-plot: --depth-ticks needs a step in km above 0"},
      {"--distance-ticks", 2, "csect-plot: --distance-ticks needs a step above 0"},
      {"--distance-ticks 0.01", 1, "csect-plot: --distance-ticks 0.01 makes 1901 ticks along the section (19 degrees); at most 100\n"},
      {"--layout wide", 2, "csect-plot: --layout needs stacked or side"},
      {"--endpoints 30 100 40", 2, "csect-plot: --endpoints needs four numbers"},
      {"--endpoints 31 100 40 120", 1, "csect-plot: AA.xy: does not fit --endpoints: A 31\u00b0N 100\u00b0E is not"},
      {"--endpoints 30 100 40 125", 1, "csect-plot: AA.xy: does not fit --endpoints: B 40\u00b0N 125\u00b0E is not"},
      // Characters XML leaves out, and controls, are refused as the label's bad bytes are.
      {"--label $'a\\x01b'", 2, "csect-plot: --label must not hold control characters, U+FFFE or U+FFFF"},
      {"--label $'a\\tb'", 2, "csect-plot: --label must not hold control characters"},
      {"--label $'\\xef\\xbf\\xbe'", 2, "csect-plot: --label must not hold control characters, U+FFFE or U+FFFF"},
      {"--label $'\\xef\\xbf\\xbf'", 2, "csect-plot: --label must not hold control characters, U+FFFE or U+FFFF"},
      // A name from the command line is echoed with its control bytes escaped.
      {"--events $'ev\\x1b[31m.txt'", 1, "csect-plot: ev\\x1b[31m.txt: cannot open: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run_in(dir_, std::string("bash -c \"") + CSECT_PLOT_BIN + " " + c.args + "\"");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir_ / "csect.svg"), "earlier picture\n");
    EXPECT_TRUE(others().empty()) << others().front();  // no temporary left
  }
}

TEST_F(PlotInputs, InputWithoutLineEndsFailsPromptlyInLittleMemory) {
  // /dev/zero has no end: a reader that keeps a whole line never returns
  // (timeout only stops such a reader from taking the machine's memory).
  for (const char* flag : {"--section", "--track"}) {
    SCOPED_TRACE(flag);
    const RunResult r = run_in(dir_, std::string("timeout 60 ") + CSECT_PLOT_BIN + " " + flag + " /dev/zero");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("csect-plot: /dev/zero, line 1: \"\\x00", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("... is the start of a line longer than 64 bytes"), std::string::npos) << r.err;
  }
  // 200 MB of zero bytes on a pipe: the peak resident size stays a few MiB
  // (well under 100 MiB even in a sanitizer build), not the input's size.
  if (!have("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time is needed to measure the peak (Debian time)";
  const RunResult r = run_in(dir_, std::string("head -c 200000000 /dev/zero | /usr/bin/time -f %M -o rss ") +
                                       CSECT_PLOT_BIN + " --section /dev/stdin");
  known_.insert("rss");
  EXPECT_NE(r.err.find("/dev/stdin, line 1: "), std::string::npos) << r.err;
  const std::string rss = read_file(dir_ / "rss");  // "Command exited with ...", then the peak in KiB
  const long peak_kib = std::stol(rss.substr(rss.rfind('\n', rss.size() - 2) + 1));
  EXPECT_LT(peak_kib, 100 * 1024);
}

TEST_F(PlotInputs, OutputToStandardOutputDevicesFifosAndLinks) {
  // -o -: the SVG on standard output, no file.
  const RunResult r = run_in(dir_, std::string(CSECT_PLOT_BIN) + " -o -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "</svg>\n");
  EXPECT_EQ(read_file(dir_ / "csect.svg"), "earlier picture\n");
  EXPECT_EQ(sh("cd " + dir_.string() + " && xmllint --noout out"), 0);

  // A symlink stays a symlink: the SVG goes to its target.
  fs::create_symlink("target.svg", dir_ / "link.svg");
  std::ofstream(dir_ / "target.svg") << "a much longer earlier picture than the new one could ever be... "
                                     << std::string(2000000, 'x');
  EXPECT_EQ(run_in(dir_, std::string(CSECT_PLOT_BIN) + " -o link.svg").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.svg"));
  EXPECT_EQ(read_file(dir_ / "target.svg"), r.out);  // replaced whole, by a rename beside it

  // A link to a device: written to, never replaced.
  fs::create_symlink("/dev/null", dir_ / "null.svg");
  EXPECT_EQ(run_in(dir_, std::string(CSECT_PLOT_BIN) + " -o null.svg").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "null.svg"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO: its reader gets the SVG; the FIFO stays.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.svg").c_str(), 0600), 0);
  const RunResult f = run_in(dir_, std::string("(cat pipe.svg > got.svg &) ; ") + CSECT_PLOT_BIN + " -o pipe.svg; sleep 0.2");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.svg"));
  for (int i = 0; i < 50 && read_file(dir_ / "got.svg").size() < r.out.size(); ++i) ::usleep(100000);
  EXPECT_EQ(read_file(dir_ / "got.svg"), r.out);

  // A directory: refused, left alone.
  fs::create_directory(dir_ / "dir.svg");
  const RunResult d = run_in(dir_, std::string(CSECT_PLOT_BIN) + " -o dir.svg");
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("dir.svg"), std::string::npos) << d.err;
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.svg"));
}

TEST_F(PlotInputs, FileSizeLimitIsAnErrorNotASignal) {
  // Through a symbolic link to a regular file too: the target is written
  // beside itself and renamed, never truncated and left half-written.
  fs::create_symlink("target.svg", dir_ / "link.svg");
  add_file("target.svg", "earlier target\n");
  known_.insert("link.svg");
  for (const char* out : {"csect.svg", "link.svg", "new.png"}) {
    SCOPED_TRACE(out);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit lim{4096, 4096};  // far below the picture's size
      if (::chdir(dir_.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(120);
      const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(121);
      ::execl(CSECT_PLOT_BIN, CSECT_PLOT_BIN, "-o", out, static_cast<char*>(nullptr));
      ::_exit(122);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = read_file(dir_ / "err");
    const std::string named = out == std::string("link.svg") ? (fs::canonical(dir_) / "target.svg").string() : out;
    EXPECT_EQ(err.rfind("csect-plot: " + named + ": cannot write: File too large", 0), 0u) << err;
    EXPECT_EQ(read_file(dir_ / "csect.svg"), "earlier picture\n");
    EXPECT_EQ(read_file(dir_ / "target.svg"), "earlier target\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.svg"));
    EXPECT_TRUE(others().empty()) << others().front();
  }
}

TEST_F(PlotInputs, InstalledCoastlinesAreFoundBesideTheExecutable) {
  // bin/csect-plot with share/csect/ne_110m_coastline.txt beside it: that
  // file is the one read (a fault in it is reported with its path), wherever
  // csect-plot is run from.
  fs::create_directories(dir_ / "inst/bin");
  fs::create_directories(dir_ / "inst/share/csect");
  fs::copy_file(CSECT_PLOT_BIN, dir_ / "inst/bin/csect-plot");
  const fs::path coast = dir_ / "inst/share/csect/ne_110m_coastline.txt";
  std::ofstream(coast) << ">\n100 35\n110 35\n";
  known_.insert("inst");
  EXPECT_EQ(run_in(dir_, "inst/bin/csect-plot -o mine.svg").status, 0);
  known_.insert("mine.svg");
  EXPECT_EQ(count(group(read_file(dir_ / "mine.svg"), "coastlines"), "<polyline"), 1u);
  std::ofstream(coast) << ">\n100 35\n110 north\n";
  const RunResult r = run_in(dir_, "inst/bin/csect-plot -o mine.svg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("inst/bin/../share/csect/ne_110m_coastline.txt, line 3"), std::string::npos) << r.err;
  // The build tree's own csect-plot reads the repository's data.
  EXPECT_EQ(run_in(dir_, std::string(CSECT_PLOT_BIN) + " -o mine.svg").status, 0);
  EXPECT_GT(count(group(read_file(dir_ / "mine.svg"), "coastlines"), "<polyline"), 1u);
  EXPECT_EQ(run_in(dir_, std::string(CSECT_PLOT_BIN) + " --no-coast -o mine.svg").status, 0);
  EXPECT_EQ(group(read_file(dir_ / "mine.svg"), "coastlines"), "");
}

TEST(PlotCommandLine, Version) {
  std::string tmpl = (fs::temp_directory_path() / "csect-plot-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const RunResult r = run_in(tmpl, std::string(CSECT_PLOT_BIN) + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("csect-plot ") + CSECT_VERSION + "\n");
  fs::remove_all(tmpl);
}

}  // namespace
