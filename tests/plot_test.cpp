#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "plot/colormap.hpp"
#include "plot/geometry.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect::plot {
namespace {

constexpr double kPxTol = 1e-9;

TEST(PlotGeometry, PolarIndexAndRadiusToSvg) {
  const Frame f{500, 600, 2};
  struct Case {
    double angle, radius, x, y;
  };
  const Case cases[] = {
      {90, 10, 500, 580},   // straight up
      {0, 10, 520, 600},    // to the right
      {180, 10, 480, 600},  // to the left: the first endpoint's side
      {-1, 0, 500, 600},    // the centre, whatever the angle
      {270, 5, 500, 610},   // y grows downwards in SVG
  };
  for (const Case& c : cases) {
    const Vec2 p = to_svg(f, c.angle, c.radius);
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.angle;
    EXPECT_NEAR(p.y, c.y, 1e-9) << c.angle;
  }
}

TEST(PlotGeometry, CellEdgesLieHalfwayToTheNeighbours) {
  struct Case {
    const char* name;
    std::vector<double> radius;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      {"three layers", {63.71, 62.71, 60.71}, {{63.21, 64.21}, {61.71, 63.21}, {59.71, 61.71}}},
      {"one layer", {34.8}, {{34.3, 35.3}}},
      {"depths out of order", {60, 62}, {{59, 61}, {61, 63}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Span> got = layer_spans(c.radius);
    ASSERT_EQ(got.size(), c.spans.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].inner, c.spans[k].inner, kPxTol) << k;
      EXPECT_NEAR(got[k].outer, c.spans[k].outer, kPxTol) << k;
    }
  }
}

TEST(PlotGeometry, SectorBoxIncludesTheBulgeOfTheArc) {
  const double d = 3.14159265358979323846 / 180;
  struct Case {
    double a0, a1, r0, r1;
    Box box;
  };
  const Case cases[] = {
      {80, 100, 30, 60, {60 * std::cos(100 * d), 60 * std::cos(80 * d), 30 * std::sin(80 * d), 60}},
      {-1.5, 180.5, 34, 64,
       {-64, 64, 64 * std::sin(-1.5 * d), 64}},  // the longest arc: a half disk and a little more
      {10, 20, 40, 50,
       {40 * std::cos(20 * d), 50 * std::cos(10 * d), 40 * std::sin(10 * d), 50 * std::sin(20 * d)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a0);
    const Box b = sector_box(c.a0, c.a1, c.r0, c.r1);
    EXPECT_NEAR(b.xmin, c.box.xmin, 1e-9);
    EXPECT_NEAR(b.xmax, c.box.xmax, 1e-9);
    EXPECT_NEAR(b.ymin, c.box.ymin, 1e-9);
    EXPECT_NEAR(b.ymax, c.box.ymax, 1e-9);
  }
}

TEST(PlotGeometry, TrackIsSplitAtTheDateline) {
  struct Case {
    const char* name;
    std::vector<LonLat> track;
    std::vector<std::vector<LonLat>> pieces;
  };
  const Case cases[] = {
      {"no crossing", {{-10, 0}, {10, 5}}, {{{-10, 0}, {10, 5}}}},
      {"east to west",
       {{170, 10}, {179, 2}, {-179, 0}, {-170, -8}},
       {{{170, 10}, {179, 2}, {180, 1}}, {{-180, 1}, {-179, 0}, {-170, -8}}}},
      {"west to east", {{-178, -4}, {176, 2}}, {{{-178, -4}, {-180, -2}}, {{180, -2}, {176, 2}}}},
      {"crossing 0 is no jump", {{-1, 0}, {1, 0}}, {{{-1, 0}, {1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = split_at_dateline(c.track);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.pieces[i].size()) << i;
      for (std::size_t j = 0; j < got[i].size(); ++j) {
        EXPECT_NEAR(got[i][j].lon, c.pieces[i][j].lon, 1e-9);
        EXPECT_NEAR(got[i][j].lat, c.pieces[i][j].lat, 1e-9);
      }
    }
  }
}

TEST(PlotColours, EndsAndMiddles) {
  EXPECT_EQ(hex(sequential(0)), "#440154");
  EXPECT_EQ(hex(sequential(1)), "#fde725");
  EXPECT_EQ(hex(sequential(0.5)), "#21908d");
  EXPECT_EQ(hex(sequential(-3)), "#440154");  // clamped
  EXPECT_EQ(hex(sequential(NAN)), "#440154");
  EXPECT_EQ(hex(diverging(0.5)), "#ffffff");   // white at zero
  const Rgb slow = diverging(0.1), fast = diverging(0.9);
  EXPECT_GT(slow.r, slow.b);  // red: slower, lower
  EXPECT_GT(fast.b, fast.r);  // blue: faster, higher
}

Section two_layer_section(std::vector<std::pair<double, double>> values) {
  Section s;
  s.layers = 2;
  int t = 100;
  for (const auto& [v1, v2] : values) s.groups.push_back(Group{t--, {63.71, 62.71}, {v1, v2}});
  return s;
}

TEST(PlotValues, PerturbationIsPercentFromTheLayerMean) {
  const Section s = two_layer_section({{4, 10}, {5, 10}, {6, 10}});
  const auto v = plotted_values(s, true);
  EXPECT_NEAR(v[0][0], -20, 1e-12);
  EXPECT_NEAR(v[1][0], 0, 1e-12);
  EXPECT_NEAR(v[2][0], 20, 1e-12);
  EXPECT_NEAR(v[1][1], 0, 1e-12);
  Options opt;
  opt.perturbation = true;
  double lo = 0, hi = 0;
  colour_limits(v, opt, lo, hi);
  EXPECT_EQ(lo, -20);  // symmetric
  EXPECT_EQ(hi, 20);
  opt.fixed_range = true;
  opt.range_min = -5;
  opt.range_max = 3;
  colour_limits(v, opt, lo, hi);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 3);

  EXPECT_THROW(plotted_values(two_layer_section({{-1, 1}, {1, 1}, {0, 1}}), true), Failure);
}

TEST(PlotFiles, MalformedLinesNameFileAndLine) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {"empty", "", ": holds no section line: nothing to draw"},
      {"short line", " 100  63.71  3.2000\n", ", line 1: \" 100  63.71  3.2000\" has 19 columns"},
      {"not a number", " 100  63.71   3.2x00\n", ", line 1, columns 12-20: \"   3.2x00\" is not a number"},
      {"index does not fall by one", " 100  63.71   3.2000\n  98  63.71   3.2000\n",
       ", line 2: polar-angle index 98 after 100"},
      {"layers differ", " 100  63.71   3.2000\n 100  62.71   3.2000\n  99  63.71   3.2000\n  98  63.71   3.2000\n",
       ", line 4: the point with index 99 has 1 layers; expected 2"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("csect.rtv");
    write_file(path, c.text);
    try {
      read_section(path);
      ADD_FAILURE() << "read";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_EQ(what.rfind(path + c.message, 0), 0u) << what;
    }
  }
  const std::string track = dir.file("AA.xy");
  write_file(track, "100 30\n100 north\n");
  EXPECT_THROW(read_track(track), Failure);
  write_file(track, "99.089165 29.40097\n100 30\r\n100.92896 30.59721");
  const auto t = read_track(track);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NEAR(t[2].lon, 100.92896, 1e-5);
}

}  // namespace
}  // namespace csect::plot
