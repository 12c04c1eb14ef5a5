// End to end for csect-plot: csect cuts a section of a model whose values are
// known, csect-plot draws it, xmllint checks the SVG, rsvg-convert renders
// it, and the test reads pixels of the PNG: cell colours, the track, and no
// line across the map at a dateline crossing.

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "plot/colormap.hpp"
#include "plot/geometry.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"

namespace {

namespace fs = std::filesystem;
using csect::testing_util::read_file;
using csect::testing_util::write_file;
using namespace csect::plot;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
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
  Image draw(const std::string& endpoints, const std::string& plot_args = "") {
    std::ofstream(dir_ / "in") << "model.txt\n" << endpoints << "\n";
    const std::string cd = "cd " + dir_.string() + " && ";
    EXPECT_EQ(sh(cd + CSECT_BIN + " < in"), 0);
    EXPECT_EQ(sh(cd + CSECT_PLOT_BIN + " " + plot_args), 0);
    EXPECT_EQ(sh(cd + "xmllint --noout csect.svg"), 0);
    EXPECT_EQ(sh(cd + "rsvg-convert csect.svg -o csect.png"), 0);
    section_ = read_section((dir_ / "csect.rtv").string());
    track_ = read_track((dir_ / "AA.xy").string());
    return decode_png(read_file(dir_ / "csect.png"));
  }
  // The pixel at the middle of the cell of group g, layer k (0-based).
  Rgb cell(const Image& img, std::size_t g, std::size_t k) const {
    const Frame f = wedge_frame(section_);
    const Span sp = layer_spans(section_.groups[g].radius)[k];
    const Vec2 p = to_svg(f, section_.groups[g].itheta, (sp.inner + sp.outer) / 2);
    return img.at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  // Whether some pixel within 2 px of the track point is the track's red.
  bool track_near(const Image& img, LonLat p) const {
    const Vec2 v = map_point(kMapX, kMapY, kMapScale, p);
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (reddish(img.at(static_cast<int>(v.x) + dx, static_cast<int>(v.y) + dy))) return true;
      }
    }
    return false;
  }

  fs::path dir_;
  Section section_;
  std::vector<LonLat> track_;
};

TEST_F(PlotEndToEnd, CellsTakeTheirValuesColours) {
  const Image img = draw("30 100 40 120", "--label 'Vs (km/s)'");
  ASSERT_EQ(img.width, 1000);
  ASSERT_EQ(section_.groups.size(), 22u);
  // Limits 1..3: layer 1 at the bottom of the map, 2 in the middle, 3 at the top.
  for (std::size_t g : {0u, 11u, 21u}) {
    EXPECT_TRUE(near(cell(img, g, 0), sequential(0), 3)) << g;
    EXPECT_TRUE(near(cell(img, g, 1), sequential(0.5), 3)) << g;
    EXPECT_TRUE(near(cell(img, g, 2), sequential(1), 3)) << g;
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

TEST_F(PlotEndToEnd, DatelineTrackDoesNotCrossTheMap) {
  const Image img = draw("10 170 -10 -170");
  EXPECT_TRUE(track_near(img, track_[3]));   // east of the meridian
  EXPECT_TRUE(track_near(img, track_[25]));  // west of it
  // At the latitude of the crossing, nothing red between 170 W and 170 E.
  int red = 0;
  for (double lon = -165; lon <= 165; lon += 1) red += track_near(img, {lon, 0}) ? 1 : 0;
  EXPECT_EQ(red, 0);
}

TEST_F(PlotEndToEnd, LongestArcAndMeridianDraw) {
  for (const char* endpoints : {"0 0 0 180", "20 30 60 30", "90 0 40 120"}) {
    SCOPED_TRACE(endpoints);
    const Image img = draw(endpoints);
    const std::size_t mid = section_.groups.size() / 2;
    EXPECT_TRUE(near(cell(img, mid, 2), sequential(1), 3));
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
      {"extra", 2, "csect-plot: unexpected argument 'extra' (see csect-plot --help)\n"},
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
  fs::remove_all(dir);
}

}  // namespace
