#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include <memory>

#include "model/model.hpp"
#include "plot/colormap.hpp"
#include "plot/colour_scale.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/map_view.hpp"
#include "plot/raster.hpp"
#include "plot/reference.hpp"
#include "plot/utf8.hpp"
#include "plot/geometry.hpp"
#include "plot/render.hpp"
#include "plot/svg_writer.hpp"
#include "plot/ticks.hpp"
#include "plot/section_files.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect::plot {
namespace {

// Used for the radii that layer_spans returns, which are in units of 100 km, so 1e-9 stands for a
// tenth of a millimetre.
constexpr double kPxTol = 1e-9;

TEST(PlotGeometry, PolarIndexAndRadiusToSvg) {
  // The centre is at (500, 600) and one unit of radius is 2 pixels. At 90 degrees a radius of 10
  // therefore ends at y = 600 - 2 * 10 = 580: the sine is subtracted because SVG's y axis points
  // down.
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

TEST(PlotGeometry, CellEdgesLieHalfwayToTheNeighboursAndEndWithTheData) {
  struct Case {
    const char* name;
    std::vector<double> radius;
    std::vector<Span> spans;
  };
  // An inner edge is the mean of two neighbouring radii: (63.71 + 62.71) / 2 = 63.21. A single
  // layer has no neighbour and gets 0.25, or 25 km, on each side, cut off at the surface.
  // Neighbours are found by radius and not by position, but the spans come back in the order of
  // the input, which the last case shows.
  const Case cases[] = {
      // The shallowest layer's cells reach no higher than its own depth, the
      // deepest's no lower: the wedge's outline follows the data.
      {"three layers", {63.71, 62.71, 60.71}, {{63.21, 63.71}, {61.71, 63.21}, {60.71, 61.71}}},
      {"one layer", {34.8}, {{34.55, 35.05}}},
      {"one layer at the surface", {63.71}, {{63.46, 63.71}}},
      {"depths out of order", {60, 62, 61}, {{60, 60.5}, {61.5, 62}, {60.5, 61.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Span> got = layer_spans(c.radius, 63.71);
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
  // The extremes of a sector lie at its corners unless it crosses an axis. From 80 to 100 degrees
  // it crosses 90, so the top is the full 60 and not 60 * sin(80) = 59.09. From -1.5 to 180.5 it
  // crosses three axes and reaches 64 to the left, right and top. From 10 to 20 it crosses none,
  // so corners decide all four sides.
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

TEST(PlotMap, LinesAreSplitWhereTheyLeaveTheMapAndOverThePoles) {
  MapView world0;  // the whole world, centred on 0
  MapView world180;
  world180.lon_min = 0;
  world180.lon_max = 360;
  struct Case {
    const char* name;
    const MapView* view;
    std::vector<LonLat> line;
    std::vector<std::vector<LonLat>> pieces;
  };
  // Where a line leaves the map, both pieces get the interpolated latitude: from (179, 2) to
  // (-179, 0) the edge is halfway, so one ends at (180, 1) and the next starts at (-180, 1). A
  // point on a pole has no longitude of its own. It takes that of the meridian the line arrives
  // on, which is why (-60, 90) appears twice, and the next piece starts from the pole on the
  // meridian of departure.
  const Case cases[] = {
      {"no crossing", &world0, {{-10, 0}, {10, 5}}, {{{-10, 0}, {10, 5}}}},
      {"east to west",
       &world0,
       {{170, 10}, {179, 2}, {-179, 0}, {-170, -8}},
       {{{170, 10}, {179, 2}, {180, 1}}, {{-180, 1}, {-179, 0}, {-170, -8}}}},
      {"west to east", &world0, {{-178, -4}, {176, 2}}, {{{-178, -4}, {-180, -2}}, {{180, -2}, {176, 2}}}},
      {"crossing 0 is no jump", &world0, {{-1, 0}, {1, 0}}, {{{-1, 0}, {1, 0}}}},
      {"Pacific-centred: 180 is no edge", &world180, {{179, 2}, {-179, 0}}, {{{179, 2}, {181, 0}}}},
      {"Pacific-centred: 0 is", &world180, {{1, 0}, {-1, 2}}, {{{1, 0}, {0, 1}}, {{360, 1}, {359, 2}}}},
      {"over the north pole", &world0, {{-60, 89}, {0, 90}, {120, 89}},
       {{{-60, 89}, {-60, 90}, {-60, 90}}, {{120, 90}, {120, 89}}}},
      {"over the south pole", &world0, {{-60, -89}, {0, -90}, {120, -89}},
       {{{-60, -89}, {-60, -90}, {-60, -90}}, {{120, -90}, {120, -89}}}},
      {"across the south pole between two points near it", &world0, {{10, -88}, {-170, -87}},
       {{{10, -88}, {10, -90}}, {{-170, -90}, {-170, -87}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = map_pieces(*c.view, c.line);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.pieces[i].size()) << i;
      for (std::size_t j = 0; j < got[i].size(); ++j) {
        EXPECT_NEAR(got[i][j].lon, c.pieces[i][j].lon, 1e-9) << i << " " << j;
        EXPECT_NEAR(got[i][j].lat, c.pieces[i][j].lat, 1e-9) << i << " " << j;
      }
    }
  }
}

// A track of n points along the equator from lon0, one degree apart.
std::vector<LonLat> equator_track(double lon0, int n) {
  std::vector<LonLat> t;
  // Longitudes are not wrapped at 180, so a long track holds values such as 181.
  for (int i = 0; i < n; ++i) t.push_back({lon0 + i, 0});
  return t;
}

TEST(PlotMap, RegionalViewCoversTheTrackWithItsMargin) {
  struct Case {
    const char* name;
    std::vector<LonLat> track;
    bool world;
    double lon_min, lon_max, lat_min, lat_max;
    bool is_world;
  };
  std::vector<LonLat> dateline;
  // Runs from 170 E to 160 W and wraps to negative values past 180, so neighbouring points jump by
  // nearly 360. The view has to unwrap them to 170..200 before adding the 10-degree margin, which
  // gives 160..210. The latitudes 10 to -5 become 20 and -15, and the latter goes outwards to -20.
  for (int i = 0; i <= 30; ++i) dateline.push_back({170.0 + i > 180 ? 170.0 + i - 360 : 170.0 + i, 10.0 - i * 0.5});
  const Case cases[] = {
      // 30 degrees of track: a margin of 10 (more than a quarter, 7.5), rounded to a 10-degree graticule.
      {"short", equator_track(100, 31), false, 90, 140, -10, 10, false},
      // Across the 180th meridian: one window of continuous longitudes.
      {"dateline", dateline, false, 160, 210, -20, 20, false},
      {"asked for the world", equator_track(100, 31), true, -180, 180, -90, 90, true},
      {"too wide for a region", equator_track(-100, 200), false, -180, 180, -90, 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapView v = make_map_view(c.track, c.world, 0, 0, 800, 400);
    EXPECT_EQ(v.world, c.is_world);
    EXPECT_DOUBLE_EQ(v.lon_min, c.lon_min);
    EXPECT_DOUBLE_EQ(v.lon_max, c.lon_max);
    EXPECT_DOUBLE_EQ(v.lat_min, c.lat_min);
    EXPECT_DOUBLE_EQ(v.lat_max, c.lat_max);
    EXPECT_LE(v.width_px(), 800 + 1e-9);
    EXPECT_LE(v.height_px(), 400 + 1e-9);
    // A window that unwrapped the longitudes differently from map_pieces would cut the track at
    // its edge, even with the right limits.
    EXPECT_EQ(map_pieces(v, c.track).size(), 1u);  // the track in one piece
  }
}

TEST(PlotColours, EndsAndMiddles) {
  EXPECT_EQ(hex(sequential(0)), "#440154");
  EXPECT_EQ(hex(sequential(1)), "#fde725");
  EXPECT_EQ(hex(sequential(0.5)), "#21908d");
  EXPECT_EQ(hex(sequential(-3)), "#440154");  // clamped
  // NaN fails every ordered comparison, so an ordinary clamp does not catch it. It has to end on a
  // defined colour, here the low end.
  EXPECT_EQ(hex(sequential(NAN)), "#440154");
  EXPECT_EQ(hex(diverging(0.5)), "#ffffff");   // white at zero
  // The two halves are compared by channel and a little inside the ends, so the test fixes which
  // side is red without fixing the exact shades.
  const Rgb slow = diverging(0.1), fast = diverging(0.9);
  EXPECT_GT(slow.r, slow.b);  // red: slower, lower
  EXPECT_GT(fast.b, fast.r);  // blue: faster, higher
}

// Each pair is one walked point, with its values at 0 and 100 km depth. The walk's shape is found
// from the number of pairs and dereferenced unchecked, so there must be a walk of that many
// points: at least 3.
Section two_layer_section(std::vector<std::pair<double, double>> values) {
  Section s;
  s.layers = 2;
  s.shape = *WalkShape::for_entries(static_cast<long>(values.size()));
  int n = 0;
  for (const auto& [v1, v2] : values) s.groups.push_back(Group{s.shape.itheta(n++), {63.71, 62.71}, {v1, v2}});
  return s;
}

TEST(PlotValues, PerturbationIsPercentFromTheLayerMean) {
  // The result is indexed by point, then by layer. The first layer's mean is 5, so 4 gives 100 *
  // (4 - 5) / 5 = -20. The second layer is constant and gives 0 throughout, whatever the first one
  // holds.
  const Section s = two_layer_section({{4, 10}, {5, 10}, {6, 10}});
  Options opt;
  opt.perturbation = true;
  const auto v = plotted_values(s, opt);
  EXPECT_NEAR(v[0][0], -20, 1e-12);
  EXPECT_NEAR(v[1][0], 0, 1e-12);
  EXPECT_NEAR(v[2][0], 20, 1e-12);
  EXPECT_NEAR(v[1][1], 0, 1e-12);
  const ColourScale sym = make_scale(v, true, false, 0, 0);
  EXPECT_EQ(sym.lo, -20);  // symmetric, at a round number
  EXPECT_EQ(sym.hi, 20);
  EXPECT_FALSE(sym.clipped_low || sym.clipped_high);
  // With the limits given, they are used as they stand, without being made symmetric or round. The
  // data run from -20 to 20, past both -5 and 3, so both ends must be marked as clipped.
  const ColourScale fixed = make_scale(v, true, true, -5, 3);
  EXPECT_EQ(fixed.lo, -5);
  EXPECT_EQ(fixed.hi, 3);
  EXPECT_TRUE(fixed.clipped_low && fixed.clipped_high);
  EXPECT_EQ(hex(fixed.colour(-20)), hex(fixed.colour(-5)));  // beyond the limit: the end colour

  try {
    // The first layer's values add up to 0 and leave nothing to divide by. The second layer's mean
    // is 1, so the message has to name layer 1.
    plotted_values(two_layer_section({{-1, 1}, {1, 1}, {0, 1}}), opt);
    ADD_FAILURE() << "a zero mean was accepted";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("layer 1 (0 km)"), std::string::npos) << f.what();
  }
}

TEST(PlotValues, LowerIsRedWhateverTheSignOfTheMean) {
  // A layer of negative values: -3 is the lowest, so it must come out red.
  const Section s = two_layer_section({{-3, 5}, {-2, 6}, {-1, 7}});
  Options opt;
  opt.perturbation = true;
  const auto v = plotted_values(s, opt);
  EXPECT_NEAR(v[0][0], -50, 1e-12);
  EXPECT_NEAR(v[2][0], 50, 1e-12);
  const ColourScale sc = make_scale(v, true, false, 0, 0);
  // The second layer has a positive mean of 6 and deviations of about 17 % either way, so one
  // scale has to order both layers correctly.
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Rgb low = sc.colour(v[0][k]), high = sc.colour(v[2][k]);
    EXPECT_GT(low.r, low.b);    // red
    EXPECT_GT(high.b, high.r);  // blue
  }
}

// Fills the single layer at 0 km. vs_index takes layer, column and row, each counted from 1, and
// the tests below use the same loops to overwrite the values.
Model uniform_model(real value) {
  Model m;
  m.ndep = 1;
  m.zmid[0] = 0;
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) m.vs[vs_index(1, ix, iy)] = value;
  }
  return m;
}

TEST(PlotReference, GlobalMeansWeighEachNodeByItsArea) {
  const double d = 3.14159265358979323846 / 180;
  auto m = std::make_unique<Model>(uniform_model(2));
  EXPECT_EQ(global_layer_means(*m)[0], 2.0);

  // 1 on the northern hemisphere, 3 on the southern, 2 on the equator: the
  // weights are symmetric, so the mean is exactly 2.
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) m->vs[vs_index(1, ix, iy)] = iy < 19 ? 1.0f : iy > 19 ? 3.0f : 2.0f;
  }
  EXPECT_EQ(global_layer_means(*m)[0], 2.0);

  // 1 on the pole rows only: the two polar caps above 87.5 degrees.
  for (int iy = 1; iy <= kLatRows; ++iy) {
    // A node stands for the area up to halfway to its neighbours. A pole row therefore covers a
    // cap of 2.5 degrees, and the two caps together are 1 - cos(2.5 degrees), about 0.00095 of the
    // sphere. Weighting by the cosine of the node's own latitude would give the poles nothing.
    for (int ix = 1; ix <= kLonColumns; ++ix) m->vs[vs_index(1, ix, iy)] = iy == 1 || iy == kLatRows ? 1.0f : 0.0f;
  }
  EXPECT_NEAR(global_layer_means(*m)[0], 1 - std::cos(2.5 * d), 1e-15);

  // 1 on the equator row only: the band within 2.5 degrees of it.
  for (int iy = 1; iy <= kLatRows; ++iy) {
    // The band between 2.5 degrees south and north is sin(2.5 degrees) of the sphere, about
    // 0.0436. With the caps above this checks both kinds of row, where the symmetric case would
    // pass with other symmetric weights too.
    for (int ix = 1; ix <= kLonColumns; ++ix) m->vs[vs_index(1, ix, iy)] = iy == 19 ? 1.0f : 0.0f;
  }
  EXPECT_NEAR(global_layer_means(*m)[0], std::sin(2.5 * d), 1e-15);
}

TEST(PlotReference, ModelMustBeTheSectionsOwn) {
  auto m = std::make_unique<Model>(uniform_model(2));
  Section s = two_layer_section({{1, 1}, {1, 1}, {1, 1}});
  EXPECT_THROW(model_reference(*m, s, "model.txt", "csect.rtv"), Failure);  // 1 layer against 2
  // Now the number of layers agrees and only the depth is wrong, so the second refusal comes from
  // the depth check. The groups are shortened along with the count to keep the section consistent.
  s.layers = 1;
  for (Group& g : s.groups) {
    g.radius = {62.71};  // 100 km, where the model has 0
    g.value = {1};
  }
  EXPECT_THROW(model_reference(*m, s, "model.txt", "csect.rtv"), Failure);
  for (Group& g : s.groups) g.radius = {63.71};
  const Reference r = model_reference(*m, s, "model.txt", "csect.rtv");
  EXPECT_EQ(r.value, std::vector<double>{2.0});
  EXPECT_NE(r.description.find("model.txt"), std::string::npos);

  // The section's depths are whole km: a model layer within half a km of
  // one is that layer, exactly half a km included.
  struct Case {
    float zmid;
    bool same;
  };
  // 0.5 is exact in single precision, so these cases stand right on the limit and show that it is
  // included on both sides. 0.51 is the nearest refusal tried.
  const Case cases[] = {{0.5f, true}, {-0.5f, true}, {0.25f, true}, {0.51f, false}, {-0.51f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zmid);
    m->zmid[0] = c.zmid;
    if (c.same) {
      EXPECT_NO_THROW(model_reference(*m, s, "model.txt", "csect.rtv"));
    } else {
      EXPECT_THROW(model_reference(*m, s, "model.txt", "csect.rtv"), Failure);
    }
  }
}

TEST(PlotReference, ProfileIsLinearInDepthWithDiscontinuities) {
  using testing_util::TempDir;
  using testing_util::write_file;
  TempDir dir;
  const std::string path = dir.file("prem.txt");
  // Also covers what the reader has to put up with: a heading, a blank line, a comment after the
  // numbers and a carriage return before the line end. Five points remain, two of them at 410 km.
  write_file(path, "# depth vs\n0 3.2\n\n100 4.2  # lid\n410 4.5\n410 4.9\n660 5.6\r\n");
  const auto prof = read_profile(path);
  ASSERT_EQ(prof.size(), 5u);
  struct Case {
    double depth, value;
  };
  // 409 km still uses the upper of the two values at 410, 4.2 + 0.3 * 309 / 310, or about 4.499,
  // while 410 itself takes the lower side's 4.9. 535 km is midway from 410 to 660 and starts from
  // that 4.9: (4.9 + 5.6) / 2 = 5.25.
  const Case cases[] = {{0, 3.2}, {50, 3.7}, {100, 4.2}, {409, 4.2 + 0.3 * 309 / 310}, {410, 4.9}, {535, 5.25}, {660, 5.6}};
  for (const Case& c : cases) {
    double v = 0;
    ASSERT_TRUE(profile_at(prof, c.depth, v)) << c.depth;
    EXPECT_NEAR(v, c.value, 1e-6) << c.depth;
  }
  double v = 0;
  // Outside its range the profile is not extended: profile_at returns false, and profile_reference
  // below turns that into an error.
  EXPECT_FALSE(profile_at(prof, 661, v));
  EXPECT_FALSE(profile_at(prof, -1, v));

  // A layer below the profile's end is an error naming it.
  Section s = two_layer_section({{1, 1}, {1, 1}, {1, 1}});
  for (Group& g : s.groups) g.radius = {63.71, 56.71};  // 0 and 700 km
  try {
    profile_reference(prof, s, path);
    ADD_FAILURE() << "700 km accepted";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("layer 2 (700 km)"), std::string::npos) << f.what();
  }
}

TEST(PlotReference, MalformedProfilesNameFileAndLine) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {"not a number", "0 3.2\n100 fast\n", ", line 2: \"100 fast\" is not a profile line"},
      {"one field", "0 3.2\n100\n", ", line 2: \"100\" is not a profile line"},
      {"three fields", "0 3.2 7\n", ", line 1: \"0 3.2 7\" is not a profile line"},
      {"unsorted", "0 3.2\n200 4\n100 4.1\n", ", line 3: depth 100 km after 200"},
      {"a depth three times", "0 1\n10 2\n10 3\n10 4\n", ", line 4: depth 10 km a third time"},
      {"empty", "# nothing\n", ": holds no profile line"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("ref.txt");
    write_file(path, c.text);
    try {
      read_profile(path);
      ADD_FAILURE() << "read";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(path + c.message, 0), 0u) << f.what();
    }
  }
}

TEST(PlotColourBar, RoundTicksAndSymmetricLimits) {
  struct Limit {
    double magnitude, limit;
  };
  const Limit limits[] = {{1.16, 1.5}, {2.58, 3}, {20, 20}, {0.05, 0.06}, {7.3, 7.5}, {1, 1}, {0, 1}};
  for (const Limit& c : limits) EXPECT_DOUBLE_EQ(symmetric_limit(c.magnitude), c.limit) << c.magnitude;
  struct Ticks {
    double lo, hi;
    std::vector<double> ticks;
  };
  const Ticks cases[] = {
      {-1.5, 1.5, {-1.5, -1, -0.5, 0, 0.5, 1, 1.5}},
      {-3, 3, {-3, -2, -1, 0, 1, 2, 3}},
      {-20, 20, {-20, -10, 0, 10, 20}},
      {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {3.2, 7.26, {4, 5, 6, 7}},  // no round step gives 5 to 7: the nearest count
  };
  for (const Ticks& c : cases) {
    SCOPED_TRACE(c.hi);
    const std::vector<double> t = round_ticks(c.lo, c.hi);
    ASSERT_EQ(t.size(), c.ticks.size());
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-12);
  }
  for (double m : {0.013, 0.7, 1.16, 2.58, 4.2, 9.9, 33.0, 140.0}) {
    const auto n = round_ticks(-symmetric_limit(m), symmetric_limit(m)).size();
    EXPECT_TRUE(n >= 5 && n <= 7) << m << ": " << n;
    EXPECT_GE(symmetric_limit(m), m);
  }
  // A diverging bar's ticks reach both its ends and 0, mirrored, also where
  // the limit is no round step of its own (0.06 and 6, whose own round ticks
  // stop at 0.05 and 5: by steps of 0.02 and 2 here).
  for (double m : {0.013, 0.05, 0.7, 1.16, 2.58, 4.2, 7.3, 9.9, 33.0, 140.0}) {
    SCOPED_TRACE(m);
    const double limit = symmetric_limit(m);
    const std::vector<double> t = make_scale({{-m, m / 2, m}}, true, false, 0, 0).ticks;
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.front(), -limit, 1e-12 * limit);
    EXPECT_NEAR(t.back(), limit, 1e-12 * limit);
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], -t[t.size() - 1 - i], 1e-12 * limit) << i;
    EXPECT_EQ(t.size() % 2, 1u);  // 0 in the middle
    EXPECT_NEAR(t[t.size() / 2], 0, 1e-12 * limit);
  }
}

TEST(PlotLabel, CaptionsHoldNoControlOrNonCharacter) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Stricter than XML 1.0, which allows tab, line feed, DEL and the C1 controls. In the last case
  // the literal is split before "b" because a hexadecimal escape takes every hex digit that
  // follows, and "b" is one.
  const Case cases[] = {
      {"plain", "Vs (km/s)", true},
      {"accented and a dash", "\xc3\xa9 \xe2\x80\x93", true},
      {"U+FFFD, the last before the non-characters", "\xef\xbf\xbd", true},
      {"U+10000", "\xf0\x90\x80\x80", true},
      {"NUL-free C0: escape", "Vs\x1b[31m", false},
      {"tab", "Vs\tP", false},
      {"line end", "Vs\n", false},
      {"DEL", "Vs\x7f", false},
      {"C1: U+0085", "Vs\xc2\x85", false},
      {"U+00A0 is text", "Vs\xc2\xa0P", true},
      {"U+FFFE", "\xef\xbf\xbe", false},
      {"U+FFFF", "a\xef\xbf\xbf" "b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_text(c.text), c.ok) << c.name;
}

TEST(PlotLabel, Utf8IsWellFormedOrRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // The longer forms ending in \xaf all spell "/", U+002F, which fits in one byte, so they are
  // overlong. \xf4\x90 would begin U+110000, just past the last code point, and \xed\xa0 the
  // surrogates. The accepted cases stand next to these limits, so a bound that is off by one fails
  // on one side or the other.
  const Case cases[] = {
      {"ASCII", "Vs (km/s)", true},
      {"two bytes", "\xce\xb4Vs", true},                 // U+03B4
      {"three bytes", "\xe2\x80\x93", true},             // U+2013
      {"four bytes", "\xf0\x9f\x8c\x8d", true},         // U+1F30D
      {"last code point", "\xf4\x8f\xbf\xbf", true},    // U+10FFFF
      {"last before surrogates", "\xed\x9f\xbf", true},  // U+D7FF
      {"overlong slash", "\xc0\xaf", false},
      {"overlong two-byte", "\xc1\xbf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"overlong four-byte", "\xf0\x80\x80\xaf", false},
      {"surrogate D800", "\xed\xa0\x80", false},
      {"surrogate DFFF", "\xed\xbf\xbf", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"F5", "\xf5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"cut short", "\xe2\x80", false},
      {"bad continuation", "\xe2\x28\xa1", false},
      {"Latin-1", "\xe9t\xe9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.text), c.ok) << c.name;
}

TEST(PlotEvents, OnlyThoseNearTheCircleAndBetweenTheEnds) {
  // A walk along the equator from 99 E: A at 100 E, the last whole degree at 130 E.
  Section s = two_layer_section(std::vector<std::pair<double, double>>(33, {1, 1}));
  ASSERT_EQ(s.shape.i_arc(), 30);
  const std::vector<LonLat> track = equator_track(99, 33);
  struct Case {
    const char* name;
    Event e;
    bool drawn;
    double along;
  };
  // Distance along the walk counts from A at 100 E, so the first point at 99 E is -1 and the last
  // at 131 E is 31. An event at 99.2 E is kept at -0.8, and one at 98.5 E is dropped. Across the
  // walk the limit is 100 km: 0.45 degrees is 50 km, but 1 degree is 111 km.
  const Case cases[] = {
      {"on the circle", {110, 0, 100}, true, 10},
      {"50 km north", {115, 0.45, 10}, true, 15},
      {"110 km south", {115, -1.0, 10}, false, 0},
      {"just before the walk", {98.5, 0, 10}, false, 0},
      {"at its start", {99.2, 0, 10}, true, -0.8},
      {"near its end", {130.9, 0, 10}, true, 30.9},
      {"beyond it", {131.5, 0, 10}, false, 0},
      {"antipodal", {-70, 0, 10}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = events_near(s, track, {c.e}, 100);
    ASSERT_EQ(got.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_NEAR(got[0].along_deg, c.along, 1e-9);
    }
  }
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
      {"a point with a layer too many", " 100  63.71   3.2000\n  99  63.71   3.2000\n  99  62.71   3.2000\n",
       ", line 3: the point with index 99 has more than 1 layers; expected 1"},
      // An index is a whole number that fits: never a float, never converted past int.
      {"index 9e9", " 9e9  63.71   3.2000\n", ", line 1, columns 1-4: \" 9e9\" is not a whole number"},
      {"index with a point", "90.5  63.71   3.2000\n", ", line 1, columns 1-4: \"90.5\" is not a whole number"},
      {"blank index", "      63.71   3.2000\n", ", line 1, columns 1-4: \"    \" is not a whole number"},
      {"index with a plus", " +91  63.71   3.2000\n", ", line 1, columns 1-4: \" +91\" is not a whole number"},
      // The walk: as many points as some walk has, each at its index.
      {"two points", "  91  63.71   3.2000\n  90  63.71   3.2000\n",
       ": holds 2 point(s); expected a csect walk of 3 to 182"},
      {"not the walk's indices", " 100  63.71   3.2000\n  99  63.71   3.2000\n  98  63.71   3.2000\n",
       ", line 1: polar-angle index 100 for point 1 of 3; expected 91"},
      {"a line of 70 bytes", std::string(70, '7') + "\n",
       ", line 1: \"777777777777777777777777\"... is the start of a line longer than 64 bytes"},
      {"a NUL in a line", std::string(" 100  63.71   \0.2000\n", 21), ", line 1, columns 12-20: \"   \\x00.2000\" is not a number"},
      // At the bounds: a line of 21 columns; a million and one lines.
      {"a line of 21 columns", " 100  63.71   3.20000\n",
       ", line 1: \" 100  63.71   3.20000\" has 21 columns; expected a section line of 20"},
      {"more lines than are drawn", [] {
         std::string t;
         t.reserve(21 * (kMaxSectionSamples + 1));
         for (std::size_t k = 0; k <= kMaxSectionSamples; ++k) t += " 100  63.71   3.2000\n";
         return t;
       }(),
       ", line 1000001: more than 1000000 section lines; csect-plot draws at most 1000000 samples"},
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
  // No line end at all: refused after a few bytes, not read to the end.
  try {
    read_section("/dev/zero");
    ADD_FAILURE() << "read /dev/zero";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "/dev/zero, line 1: \"" + std::string(24 * 4, 'x').replace(0, 96, [] {
                std::string z;
                for (int i = 0; i < 24; ++i) z += "\\x00";
                return z;
              }()) + "\"... is the start of a line longer than 64 bytes; expected a section line of 20 columns");
  }
  const std::string track = dir.file("AA.xy");
  write_file(track, "100 30\n100 north\n");
  EXPECT_THROW(read_track(track), Failure);
  write_file(track, "99.089165 29.40097\n100 30\r\n100.92896 30.59721");
  const auto t = read_track(track);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NEAR(t[2].lon, 100.92896, 1e-5);
}

// A section of `layers` layers 100 km apart from the surface, `entries`
// walked points, the value of layer k being k + 1 everywhere; its track
// along the equator from 0 E, one degree apart (A at 1 E).
Section layered_section(int layers, int entries) {
  Section s;
  s.layers = layers;
  s.shape = *WalkShape::for_entries(entries);
  for (int n = 0; n < entries; ++n) {
    // The index comes from the walk's shape and is not made up here, so the section has the
    // numbering that read_section demands of a real one.
    Group g{s.shape.itheta(n), {}, {}};
    for (int k = 0; k < layers; ++k) {
      g.radius.push_back(63.71 - k);
      g.value.push_back(k + 1);
    }
    s.groups.push_back(g);
  }
  return s;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
// Returns the text from the opening tag to the first closing one, so it suits only groups with no
// group inside them. The closing quote is part of the search, which keeps "track" from matching
// "track-casing". An absent group gives an empty string, and some tests rely on that to show that
// nothing was drawn.
std::string group_of(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("<g id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find("</g>", at) - at);
}
// The texts of the <text> elements in a piece of SVG.
std::vector<std::string> texts_of(const std::string& svg) {
  std::vector<std::string> out;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    // Attributes differ from text to text, so the content is taken from after the tag's ">" and
    // not from a fixed offset.
    const std::size_t open = svg.find('>', at) + 1;
    out.push_back(svg.substr(open, svg.find("</text>", open) - open));
  }
  return out;
}

TEST(PlotDepthRange, CellsTicksAndMarksWithinTheRange) {
  // 40 layers at 0, 100, ..., 3900 km; 33 walked points.
  const Section s = layered_section(40, 33);
  const std::vector<LonLat> track = equator_track(0, 33);
  struct Case {
    const char* name;
    double min_km, max_km;
    int layers_drawn;          // whose cells show
    std::vector<std::string> marks;  // the reference depths named
    double tick_lo, tick_hi;   // every depth tick label within
  };
  // A layer counts if some of its cell lies in the range. From 350 to 400 km only layer 400 does,
  // since its cell starts at 350, where the cell of layer 300 ends. From 3000 to 6000 km ten
  // layers remain, because the data stop at 3900.
  const Case cases[] = {
      // 0 and 1000 km lie on layers: each is half a cell (0..50, 950..1000).
      {"upper mantle", 0, 1000, 11, {"410", "660"}, 0, 1000},
      {"lower mantle to the core", 700, 3000, 24, {"CMB"}, 700, 3000},
      {"one layer", 350, 400, 1, {}, 350, 400},
      {"past the data", 3000, 6000, 10, {}, 3000, 3900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opt;
    opt.depth_range = true;
    opt.depth_min_km = c.min_km;
    opt.depth_max_km = c.max_km;
    EXPECT_TRUE(depth_range_holds_a_layer(s, opt) || c.layers_drawn == 0);
    const Span e = wedge_extent(s, opt);
    // The wedge is the overlap of the range asked for and the data, here 63.71 down to 63.71 - 39
    // = 24.71. A range that goes deeper must not leave an empty band.
    EXPECT_NEAR(e.outer, std::min(63.71, (6371 - c.min_km) / 100), 1e-9);
    EXPECT_NEAR(e.inner, std::max(63.71 - 39, (6371 - c.max_km) / 100), 1e-9);
    const std::string svg = render_svg(s, track, opt);
    EXPECT_EQ(count_of(group_of(svg, "cells"), "<path"), static_cast<std::size_t>(c.layers_drawn * 33));
    EXPECT_EQ(texts_of(group_of(svg, "reference-depths")), c.marks);
    const std::vector<std::string> ticks = texts_of(group_of(svg, "depth-ticks"));
    ASSERT_GT(ticks.size(), 2u);
    for (const std::string& t : ticks) {
      // The axis title is in the same group as the labels and is no number, so std::stod would
      // throw on it.
      if (t == "depth (km)") continue;
      EXPECT_GE(std::stod(t), c.tick_lo) << t;
      EXPECT_LE(std::stod(t), c.tick_hi) << t;
    }
    // The colour limits come from the layers shown: values k + 1.
    const ColourScale sc = picture_scale(s, plotted_values(s, opt), opt);
    // A lower bound is enough to catch hidden layers in the scale. From 3000 km it is 1 +
    // floor(29.5) = 30, whereas a scale over all layers would start near 1.
    EXPECT_GE(sc.lo, 1 + std::floor(std::max(0.0, c.min_km - 50) / 100) - 1e-9);
  }
  // The surface as the reader gives it, from single precision (63.71f is
  // 63.709999...): its tick is 0 km, not lost as 0.0001 km deep.
  Section read_back = s;
  for (Group& g : read_back.groups) {
    for (double& r : g.radius) r = static_cast<double>(static_cast<float>(r));
  }
  const std::vector<std::string> ticks = texts_of(group_of(render_svg(read_back, track, {}), "depth-ticks"));
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front(), "0");

  Options none;
  none.depth_range = true;
  none.depth_min_km = 4000;
  none.depth_max_km = 5000;
  EXPECT_FALSE(depth_range_holds_a_layer(s, none));
  // The cells of layers 400 and 500 cover this range, yet neither depth lies inside it, and it is
  // the depths that the function looks for. The earlier range from 350 to 400 passes because a
  // layer on the limit counts.
  none.depth_min_km = 410;
  none.depth_max_km = 490;  // between 400 and 500
  EXPECT_FALSE(depth_range_holds_a_layer(s, none));
}

// A small LayeredGrid whose values are known: 3 columns, 2 rows, value
// 100 * layer + 10 * column + row.
class FakeGrid final : public LayeredGrid {
public:
  explicit FakeGrid(std::vector<double> depths) : depths_(std::move(depths)) {}
  int layers() const override { return static_cast<int>(depths_.size()); }
  double depth_km(int k) const override { return depths_[static_cast<std::size_t>(k)]; }
  int columns() const override { return 3; }
  int rows() const override { return 2; }
  double lon(int i) const override { return 10.0 * i; }
  double lat(int j) const override { return 5.0 - 10.0 * j; }
  // The value is linear in the layer index, so an interpolated result shows directly which
  // fractional layer was used: halfway from layer 1 to 2 gives 150 plus the column and row terms.
  double value(int k, int i, int j) const override { return 100.0 * k + 10.0 * i + j; }

private:
  std::vector<double> depths_;
};

TEST(PlotMapDepth, TheModelAtTheDepthLinearBetweenLayers) {
  const FakeGrid g({0, 100, 400, 400, 660});  // 400 given twice: a discontinuity
  struct Case {
    const char* name;
    double depth_km;
    double layer;  // the value is 100 * layer + 10 * column + row
  };
  // The expected layer is fractional. 465 km is 65 of the 260 km from layer 3 at 400 to layer 4 at
  // 660, so it is 3.25. At 400 km itself layers 2 and 3 both match, and the later one, the deeper
  // side, has to win.
  const Case cases[] = {
      {"the first layer", 0, 0},
      {"a layer's own depth", 100, 1},
      {"between two layers", 250, 1.5},
      {"a quarter of the way", 465, 3.25},
      {"at a discontinuity: the deeper side", 400, 3},
      {"the last layer", 660, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MapCell> cells = depth_slice(g, c.depth_km, "model.txt");
    ASSERT_EQ(cells.size(), 6u);
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) {
        // Cells come row by row with the column running fastest, an order that other tests here
        // index by as well. Cell edges lie halfway between nodes: nodes at 5 and -5 degrees
        // latitude give 10, 0 and -10.
        const MapCell& m = cells[static_cast<std::size_t>(j * 3 + i)];
        EXPECT_NEAR(m.value, 100 * c.layer + 10 * i + j, 1e-9) << i << " " << j;
        EXPECT_NEAR(m.lon_west, 10.0 * i - 5, 1e-12);
        EXPECT_NEAR(m.lon_east, 10.0 * i + 5, 1e-12);
        EXPECT_NEAR(m.lat_north, j == 0 ? 10 : 0, 1e-12);
        EXPECT_NEAR(m.lat_south, j == 0 ? 0 : -10, 1e-12);
      }
    }
  }
  struct Outside {
    double depth_km;
    const char* text;  // as the message writes it
  };
  // --map-depth is read in single precision: 2891.4 is 2891.39990234375.
  const Outside outside[] = {{-1.0, "-1"}, {660.5, "660.5"}, {3000.0, "3000"},
                             {static_cast<double>(2891.4f), "2891.4"}, {660.000001, "660.000001"}};
  // The depth has to be written so that the message makes sense. 660.000001 cut to 660 would be
  // called outside a range that ends at 660, and the single-precision value written in full would
  // not be what was typed.
  for (const Outside& o : outside) {
    SCOPED_TRACE(o.text);
    try {
      depth_slice(g, o.depth_km, "model.txt");
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()),
                std::string("model.txt: holds depths 0 to 660 km; --map-depth ") + o.text + " km lies outside them");
    }
  }
  // csect's text model: nodes every 5 degrees, the pole rows' cells stop at the poles.
  auto m = std::make_unique<Model>(uniform_model(2));
  m->zmid[0] = 0;
  const std::vector<MapCell> cells = depth_slice(TextModelGrid(*m), 0, "model.txt");
  ASSERT_EQ(cells.size(), 72u * 37u);
  EXPECT_EQ(cells.front().lat_north, 90);
  // A pole row is only half as high as the others: its node is at 90 and its cell ends halfway to
  // the node at 85. The last column's node is at 355 E, so that its cell ends at 357.5.
  EXPECT_EQ(cells.front().lat_south, 87.5);
  EXPECT_EQ(cells.back().lat_south, -90);
  EXPECT_EQ(cells.back().lon_east, 357.5);
  EXPECT_EQ(cells[5].value, 2);
}

TEST(PlotMapDepth, MapCellsTakeTheSectionsScale) {
  // With the model's reference, a uniform model is 0 % everywhere: white.
  const Section s = layered_section(2, 23);
  auto m = std::make_unique<Model>();
  m->ndep = 2;
  m->zmid[0] = 0;
  m->zmid[1] = 100;
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) {
      m->vs[vs_index(1, ix, iy)] = 1;
      m->vs[vs_index(2, ix, iy)] = ix == 3 && iy == 19 ? 3.0f : 2.0f;  // 10 E on the equator: faster
    }
  }
  const Reference ref{{1, 2}, "test"};
  Options opt;
  opt.perturbation = true;
  // Options keeps only the address of the reference, as it does of the grid below, so both must
  // outlive the calls that take opt.
  opt.reference = &ref;
  const TextModelGrid grid(*m);
  opt.map_model = &grid;
  opt.map_depth_km = 50;  // halfway: 1.5 against a reference of 1.5, and 2 at the fast node
  opt.map_model_name = "model.txt";
  const std::string svg = render_svg(s, equator_track(0, 23), opt);
  const std::string cells = group_of(svg, "map-depth");
  const ColourScale sc = picture_scale(s, plotted_values(s, opt), opt);
  EXPECT_GT(count_of(cells, "fill=\"#ffffff\""), 20u);
  // The fast node is (1 + 3) / 2 = 2 at 50 km, 33 % above the reference of 1.5. Its colour is
  // looked up on the scale made from the section's values, so a map with a scale of its own would
  // fail. A count of 1 also shows that the neighbouring nodes are untouched.
  EXPECT_EQ(count_of(cells, "fill=\"" + hex(sc.colour(100.0 * (2 - 1.5) / 1.5)) + "\""), 1u);
  EXPECT_NE(svg.find("Map: the model at 50 km depth"), std::string::npos);
}

// A grid of given axes, one layer at 0 km and one at 100, every node 1 and 2
// except those `missing` says have no value.
class AxisGrid final : public LayeredGrid {
public:
  AxisGrid(std::vector<double> lons, std::vector<double> lats, std::function<bool(int, int)> missing = {})
      : lons_(std::move(lons)), lats_(std::move(lats)), missing_(std::move(missing)) {}
  int layers() const override { return 2; }
  double depth_km(int k) const override { return 100.0 * k; }
  int columns() const override { return static_cast<int>(lons_.size()); }
  int rows() const override { return static_cast<int>(lats_.size()); }
  double lon(int i) const override { return lons_[static_cast<std::size_t>(i)]; }
  double lat(int j) const override { return lats_[static_cast<std::size_t>(j)]; }
  // The function is tested before it is called, because calling an empty std::function throws. A
  // node without a value is NaN in both layers.
  double value(int k, int i, int j) const override { return missing_ && missing_(i, j) ? std::nan("") : k + 1.0; }

private:
  std::vector<double> lons_, lats_;
  std::function<bool(int, int)> missing_;
};

std::vector<double> cat(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both ends are included. The 1e-9 keeps the last value when repeated addition lands slightly past
// it. The sign of the step decides which way the loop runs, and the step must not be 0.
std::vector<double> axis(double from, double to, double step) {
  std::vector<double> v;
  for (double x = from; step > 0 ? x <= to + 1e-9 : x >= to - 1e-9; x += step) v.push_back(x);
  return v;
}

// A region across the seam: its two pieces end at the gap between them
// instead of each reaching 170 degrees into it.
TEST(PlotMapDepth, CellsEndAtAHoleInTheGrid) {
  const AxisGrid g(cat(axis(0, 10, 1), axis(350, 359, 1)), axis(-10, 10, 2));
  const std::vector<MapCell> cells = depth_slice(g, 0, "seam.nc");
  ASSERT_EQ(cells.size(), 21u * 11u);
  struct Case {
    std::size_t column;
    double west, east;
  };
  // Column 10 is the node at 10 E and column 11 the one at 350 E. Halfway between them would be
  // 180, so the cells beside the gap take the half width of their regular spacing instead: 10.5
  // and 349.5.
  const Case cases[] = {{0, -0.5, 0.5}, {5, 4.5, 5.5}, {10, 9.5, 10.5}, {11, 349.5, 350.5}, {20, 358.5, 359.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_DOUBLE_EQ(cells[c.column].lon_west, c.west);
    EXPECT_DOUBLE_EQ(cells[c.column].lon_east, c.east);
  }
  // Latitudes every 2 degrees: the outermost rows reach a degree beyond their nodes.
  EXPECT_DOUBLE_EQ(cells.front().lat_south, -11);
  EXPECT_DOUBLE_EQ(cells.back().lat_north, 11);
  // Irregular spacing: halfway to each neighbour, the ends half their own gap beyond.
  const AxisGrid irregular({0, 1, 3, 6}, {0});
  const std::vector<MapCell> ir = depth_slice(irregular, 0, "ir.nc");
  // The end cells have one neighbour and extend outwards by half that gap: the node at 6 is 3 from
  // its neighbour, so its cell reaches 7.5.
  const double want[][2] = {{-0.5, 0.5}, {0.5, 2}, {2, 4.5}, {4.5, 7.5}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(ir[i].lon_west, want[i][0]) << i;
    EXPECT_DOUBLE_EQ(ir[i].lon_east, want[i][1]) << i;
  }
}

// A global grid every 1/8 degree (2880 x 1441 nodes), values made on the
// fly: 10 * layer + column % 4, the node in each fourth column of the first
// row missing; the rows it has read, counted.
class FineGrid final : public LayeredGrid {
public:
  int layers() const override { return 2; }
  double depth_km(int k) const override { return 100.0 * k; }
  int columns() const override { return 2880; }
  int rows() const override { return 1441; }
  double lon(int i) const override { return 0.125 * i; }
  double lat(int j) const override { return 90 - 0.125 * j; }
  double value(int k, int i, int j) const override {
    return j == 0 && i % 4 == 3 ? std::nan("") : 10.0 * k + i % 4;
  }
  void read_rows(int k, int j0, int n, float* out) const override {
    rows_read += static_cast<std::size_t>(n);
    ++reads;
    LayeredGrid::read_rows(k, j0, n, out);
  }
  mutable std::size_t rows_read = 0, reads = 0;
};

// A model finer than the map is kept at the cells the map can show: its
// nodes averaged in blocks (missing ones left out and counted), and the
// rows the map does not show not read, so that memory goes by the map.
TEST(PlotMapDepth, AFineModelIsAveragedToTheMapsCells) {
  const FineGrid g;
  SliceDetail half_degree;
  half_degree.lon_deg = 0.5;
  half_degree.lat_deg = 0.5;
  const std::vector<MapCell> cells = depth_slice(g, 50, "fine.nc", half_degree);
  ASSERT_EQ(cells.size(), 720u * 361u);  // 4 x 4 nodes a cell; the last row alone
  struct Case {
    std::size_t cell;
    double west, east, south, north, value;
    std::uint32_t missing;
  };
  // Halfway between the layers, 5 + the mean of columns 0..3 (1.5); the
  // first row of cells lacks one node of its 16: (24 - 3) / 15 = 1.4.
  const Case cases[] = {
      {0, -0.0625, 0.4375, 89.5625, 90, 6.4, 1},
      {719, 359.4375, 359.9375, 89.5625, 90, 6.4, 1},
      {720, -0.0625, 0.4375, 89.0625, 89.5625, 6.5, 0},
      {720 * 361 - 1, 359.4375, 359.9375, -90, -89.9375, 6.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    const MapCell& m = cells[c.cell];
    EXPECT_DOUBLE_EQ(m.lon_west, c.west);
    EXPECT_DOUBLE_EQ(m.lon_east, c.east);
    EXPECT_DOUBLE_EQ(m.lat_south, c.south);
    EXPECT_DOUBLE_EQ(m.lat_north, c.north);
    EXPECT_NEAR(m.value, c.value, 1e-12);
    EXPECT_EQ(m.missing_nodes, c.missing);
  }
  // Two layers read once each, a band at a time: bands of 364 rows (4 MB),
  // each read once for all the rows of cells it holds, not once a row of cells
  // (361 reads a layer, each inflating a netCDF-4 model's chunks again).
  EXPECT_EQ(g.rows_read, 2u * 1441u);
  EXPECT_EQ(g.reads, 2u * 4u);
  // Only what the map shows: rows wholly off it are not read.
  const FineGrid north;
  SliceDetail north_only = half_degree;
  north_only.shows = [](const MapCell& c) { return c.lat_south >= 45; };
  const std::vector<MapCell> part = depth_slice(north, 50, "fine.nc", north_only);
  EXPECT_EQ(part.size(), 720u * 90u);
  EXPECT_LE(north.rows_read, 2u * (360u + 4u));
}

TEST(PlotMapDepth, CoversTheGlobeOnlyAllTheWayRoundAndNearBothPoles) {
  struct Case {
    const char* name;
    std::vector<double> lons, lats;
    bool global;
  };
  // The first and last longitude alone cannot decide this: 0 to 10 with 350 to 359 seems to span
  // 359 degrees but leaves 340 of them empty, so the largest gap counts. Towards the poles, a last
  // ring at 80 degrees still passes and one at 79 does not.
  const Case cases[] = {
      {"5-degree nodes, pole to pole", axis(0, 355, 5), axis(-90, 90, 5), true},
      {"cell centres", axis(0.5, 359.5, 1), axis(-89.5, 89.5, 1), true},
      {"-180..180, the seam repeated", axis(-180, 180, 2), axis(-88, 88, 2), true},
      {"rings 10 degrees from the poles", axis(0, 350, 10), axis(-80, 80, 10), true},
      {"rings 11 degrees from the poles", axis(0, 358, 2), axis(-79, 79, 2), false},
      {"half the way round", axis(0, 180, 5), axis(-90, 90, 5), false},
      {"a region", axis(100, 130, 1), axis(20, 40, 1), false},
      {"a region across 180 E", axis(170, 190, 1), axis(-10, 10, 1), false},
      // A region across the seam as a 0..360 file stores it: one 340-degree gap.
      {"a region stored 0..10 and 350..359", cat(axis(0, 10, 1), axis(350, 359, 1)), axis(-90, 90, 1), false},
      {"a region stored 170..180 and -179..-170", cat(axis(-179, -170, 1), axis(170, 180, 1)), axis(-90, 90, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(covers_globe(AxisGrid(c.lons, c.lats)), c.global);
  }
  auto m = std::make_unique<Model>(uniform_model(2));
  EXPECT_TRUE(covers_globe(TextModelGrid(*m)));
}

// No data, wherever it shows, is hatched grey and named in the legend: the
// section's missing samples, the map's missing nodes, the map beyond a
// regional model (white would read as 0 %, the ocean's grey-blue as nearly).
TEST(PlotMapDepth, NoDataIsHatchedOnTheMapAndNamedInTheLegend) {
  const std::vector<LonLat> track = equator_track(0, 23);
  struct Case {
    const char* name;
    std::size_t section_missing;
    AxisGrid grid;
    std::string legend;  // empty: none
  };
  const auto hole = [](int i, int j) { return i == 2 && j == 18; };  // 10 E on the equator
  const Case cases[] = {
      {"a global model, every node", 0, AxisGrid(axis(0, 355, 5), axis(-90, 90, 5)), ""},
      {"a global model with a hole", 0, AxisGrid(axis(0, 355, 5), axis(90, -90, -5), hole),
       "no data: on the map, 1 node"},
      {"a regional model", 0, AxisGrid(axis(-5, 30, 1), axis(-5, 5, 1)), "no data: on the map, beyond the model"},
      {"a regional model with a hole and missing samples", 3,
       AxisGrid(axis(-5, 30, 1), axis(-5, 5, 1), [](int i, int j) { return i < 2 && j < 3; }),
       "no data: 3 samples; on the map, 6 nodes and beyond the model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s = layered_section(2, 23);
    // The samples are made NaN by hand, so the section's own count has to be set to match on the
    // next line, as the legend's number is checked against it.
    for (std::size_t n = 0; n < c.section_missing; ++n) s.groups[5 + n].value[0] = std::nan("");
    s.missing = c.section_missing;
    const Reference ref{{1, 2}, "test"};
    Options opt;
    opt.perturbation = true;
    opt.reference = &ref;
    opt.map_model = &c.grid;
    opt.map_depth_km = 0;
    opt.map_model_name = "m.nc";
    const std::string svg = render_svg(s, track, opt);
    const std::string legend = group_of(svg, "missing-legend");
    if (c.legend.empty()) {
      EXPECT_EQ(legend, "");
    } else {
      // The search includes the ">" before the text and the tag after it, so the legend must be
      // exactly this and not merely contain it.
      EXPECT_NE(legend.find(">" + c.legend + "</text>"), std::string::npos) << legend;
      EXPECT_NE(legend.find("url(#missing-hatch)"), std::string::npos);
    }
    EXPECT_EQ(count_of(svg, "<pattern id=\"missing-hatch\""), 1u);
    // Under the cells, the map is "no data", not the ocean's colour.
    EXPECT_NE(svg.find("id=\"map-frame\" fill=\"url(#missing-hatch)\""), std::string::npos);
    const std::size_t nodes = c.grid.columns() * static_cast<std::size_t>(c.grid.rows());
    std::size_t absent = 0;
    for (int j = 0; j < c.grid.rows(); ++j) {
      for (int i = 0; i < c.grid.columns(); ++i) absent += std::isnan(c.grid.value(0, i, j)) ? 1 : 0;
    }
    // Allows at most one rectangle for each node with a value, and fewer because a regional map
    // shows only part of a global model. A rectangle for a node without a value would cover the
    // hatching below.
    EXPECT_LT(count_of(group_of(svg, "map-depth"), "<rect"), nodes - absent + 1);
    EXPECT_EQ(count_of(group_of(svg, "cells"), "class=\"missing\""), c.section_missing);
  }
  // Without --map-depth the map keeps its ocean and no hatch is defined.
  const std::string plain = render_svg(layered_section(2, 23), track, Options{});
  EXPECT_EQ(plain.find("missing-hatch"), std::string::npos);
}

// The palette indices of an embedded indexed PNG of stored deflate blocks,
// as indexed_png writes it, from the base64 of a data: URI.
std::vector<std::uint8_t> stored_png_indices(const std::string& b64, int& width, int& height) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string png;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : b64) {
    if (c == '=') break;
    // Each character adds six bits, and a byte is taken whenever eight have gathered. The
    // accumulator is not masked: old bits move out at the top of the unsigned value and the 0xff
    // below ignores the rest.
    acc = (acc << 6) | static_cast<std::uint32_t>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      png += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  auto be32 = [&](std::size_t i) {
    // Each char goes through uint8_t first, since a negative char widened directly would set all
    // the upper bits.
    return (std::uint32_t(std::uint8_t(png[i])) << 24) | (std::uint32_t(std::uint8_t(png[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[i + 2])) << 8) | std::uint32_t(std::uint8_t(png[i + 3]));
  };
  // The header chunk follows the 8 bytes of the PNG signature, with 4 bytes of length and 4 of
  // type, so the width is at byte 16 and the height at 20.
  width = static_cast<int>(be32(16));
  height = static_cast<int>(be32(20));
  const std::size_t idat = png.find("IDAT");
  std::string raw;
  // A chunk's length stands just before its type, hence be32(idat - 4), and its data start 4 bytes
  // after the type begins. This reads a single IDAT chunk, so an image split over several would
  // come out short.
  for (std::size_t at = idat + 6; at < idat + 4 + be32(idat - 4);) {  // past the zlib header
    // A stored block has one byte whose lowest bit marks the last block, two bytes of length with
    // the low one first, the same two inverted, and then the data, 5 bytes in. Stopping at the
    // last block keeps the checksum after it from being read as another.
    const bool last = png[at] & 1;
    const std::size_t n = std::uint8_t(png[at + 1]) | (std::size_t(std::uint8_t(png[at + 2])) << 8);
    raw += png.substr(at + 5, n);
    at += 5 + n;
    if (last) break;
  }
  std::vector<std::uint8_t> out;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    // Each row begins with a filter byte, so rows are w + 1 bytes apart and the pixels start at 1.
    // The filter is not undone, so the rows have to be written unfiltered, with one byte to a
    // pixel.
    for (std::size_t x = 0; x < w; ++x) out.push_back(std::uint8_t(raw[y * (w + 1) + 1 + x]));
  }
  return out;
}

// A fine model on a world map is one image of the map's pixels, not a
// rectangle per node (a 0.25-degree model made a 94 MB SVG).
TEST(PlotMapDepth, AFineModelIsOneImageOfTheMapsPixels) {
  // 360 by 181 nodes, with a hole of 20 columns by 10 rows. Row j lies at 90 - j degrees, so rows
  // 60 to 69 are 30 N down to 21 N, and the legend has to report 20 * 10 = 200 nodes.
  const AxisGrid grid(axis(0, 359, 1), axis(90, -90, -1), [](int i, int j) { return i >= 60 && i < 80 && j >= 60 && j < 70; });
  const Section s = layered_section(2, 23);
  const Reference ref{{1, 2}, "test"};
  Options opt;
  opt.perturbation = true;
  opt.reference = &ref;
  opt.world = true;
  opt.map_model = &grid;
  opt.map_depth_km = 0;
  opt.map_model_name = "m.nc";
  const std::vector<LonLat> track = equator_track(0, 23);
  const std::string svg = render_svg(s, track, opt);
  EXPECT_LT(svg.size(), 1000000u);
  const std::string cells = group_of(svg, "map-depth");
  EXPECT_EQ(count_of(cells, "<rect"), 0u);
  ASSERT_EQ(count_of(cells, "<image"), 1u);
  const std::size_t uri = cells.find("base64,") + 7;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> px = stored_png_indices(cells.substr(uri, cells.find('"', uri) - uri), w, h);
  const MapView m = map_view(s, track, opt);
  ASSERT_EQ(w, static_cast<int>(std::lround(m.width_px())));
  ASSERT_EQ(h, static_cast<int>(std::lround(m.height_px())));
  ASSERT_EQ(px.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Turns a position into the index of its pixel. The map's own corner is subtracted first because
  // the image starts there and not at the page's corner.
  auto at = [&](double lon, double lat) {
    const Vec2 v = m.at(lon, lat);
    return px[static_cast<std::size_t>(std::floor(v.y - m.y)) * static_cast<std::size_t>(w) +
              static_cast<std::size_t>(std::floor(v.x - m.x))];
  };
  // 0 % deviation, the middle of the scale's 255 levels after "none"; the
  // hole (60..79 E, 21..30 N) none, so that the hatching beneath shows.
  EXPECT_EQ(at(-100.3, -40.3), 128);
  EXPECT_EQ(at(30.3, 10.3), 128);
  EXPECT_EQ(at(70.3, 25.3), 0);
  const std::string legend = group_of(svg, "missing-legend");
  EXPECT_NE(legend.find(">no data: on the map, 200 nodes</text>"), std::string::npos) << legend;
}

// Depth labels never overprint, even on a thin wedge (two layers under a
// long arc): where the edge is too short for round ticks its ends are
// labelled, or its bottom alone.
TEST(PlotWedge, DepthLabelsKeepApartOnAThinWedge) {
  struct Case {
    const char* name;
    int layers, entries;
    std::size_t fewest_labels;  // per edge
  };
  const Case cases[] = {
      {"deep and short", 20, 11, 4},
      {"shallow and long", 4, 101, 1},
      {"two layers under 180 degrees", 2, 181, 1},
      // The ends of a half turn run across the page: labels side by side.
      {"ten layers under 180 degrees", 10, 182, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section s = layered_section(c.layers, c.entries);
    const std::string ticks = group_of(render_svg(s, equator_track(0, c.entries), Options{}), "depth-ticks");
    std::vector<Vec2> at;
    for (std::size_t t = ticks.find("<text x=\""); t != std::string::npos; t = ticks.find("<text x=\"", t + 1)) {
      if (ticks.find("depth (km)", t) == ticks.find('>', t) + 1) continue;
      const double x = std::stod(ticks.substr(t + 9));
      const double y = std::stod(ticks.substr(ticks.find("y=\"", t) + 3));
      at.push_back({x, y});
    }
    EXPECT_GE(at.size(), 2 * c.fewest_labels);
    for (std::size_t i = 0; i < at.size(); ++i) {
      for (std::size_t j = i + 1; j < at.size(); ++j) {
        // Apart by a line of text vertically, or by a label's width ("1000") beside each other.
        EXPECT_TRUE(std::fabs(at[i].y - at[j].y) >= 15 || std::fabs(at[i].x - at[j].x) >= 36) << at[i].x << " " << at[i].y
                                                                                             << " " << at[j].x << " " << at[j].y;
      }
    }
  }
}

// Over the model's colours the track has a white casing; a world map's
// 180th meridian is "180°", east and west alike.
TEST(PlotMapDepth, TrackCasedOverTheModelAndTheDatelineUnlettered) {
  const AxisGrid grid(axis(0, 355, 5), axis(90, -90, -5));
  const Section s = layered_section(2, 23);
  Options opt;
  opt.world = true;
  const std::vector<LonLat> track = equator_track(0, 23);
  const std::string plain = render_svg(s, track, opt);
  EXPECT_EQ(plain.find("track-casing"), std::string::npos);
  const std::vector<std::string> labels = texts_of(group_of(plain, "graticule"));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "180\u00b0"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "180\u00b0E"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "150\u00b0W"), labels.end());
  opt.map_model = &grid;
  opt.map_model_name = "m.nc";
  const std::string svg = render_svg(s, track, opt);
  const std::size_t casing = svg.find("<g id=\"track-casing\"");
  ASSERT_NE(casing, std::string::npos);
  // SVG paints in document order, so the casing has to come first or it would cover the track it
  // is meant to frame.
  EXPECT_LT(casing, svg.find("<g id=\"track\""));
  EXPECT_NE(group_of(svg, "track-casing").find("stroke=\"#ffffff\" stroke-width=\"5.50\""), std::string::npos);
}

// The map's labels stay apart however narrow the map: the side layout's
// world map labels every second meridian of its 30-degree graticule.
TEST(PlotMap, GraticuleLabelsKeepApart) {
  struct Case {
    const char* name;
    Options::Layout layout;
    std::size_t lon_labels;
  };
  const Case cases[] = {{"stacked", Options::Layout::stacked, 12}, {"side", Options::Layout::side, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opt;
    opt.world = true;
    opt.layout = c.layout;
    const std::string g = group_of(render_svg(layered_section(2, 23), equator_track(0, 23), opt), "graticule");
    std::vector<double> xs;
    // Takes the labels centred on their position as those of the meridians. The anchor comes after
    // the x attribute within a tag, so each match searches backwards for the start of its own text
    // element. The differences are not made absolute, so the labels also have to run from west to
    // east.
    for (std::size_t t = g.find("text-anchor=\"middle\""); t != std::string::npos; t = g.find("text-anchor=\"middle\"", t + 1)) {
      xs.push_back(std::stod(g.substr(g.rfind("<text x=\"", t) + 9)));
    }
    EXPECT_EQ(xs.size(), c.lon_labels);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 45.0) << i;
    const std::vector<std::string> labels = texts_of(g);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0\u00b0"), labels.end());  // the prime meridian is labelled
  }
}

// A section of more than 50000 cells is one image of the wedge: its SVG was
// 100 MB for a million cells, which librsvg took 2.4 GB and 3 minutes over.
TEST(PlotWedge, AHugeSectionIsOneImageOfItsCells) {
  // 300 layers every 20 km, layer k holding k + 1: 54600 cells at 182 entries (the longest walk).
  auto thin_layers = [](int entries) {
    Section t = layered_section(300, entries);
    for (Group& g : t.groups) {
      for (std::size_t k = 0; k < g.radius.size(); ++k) g.radius[k] = 63.71 - 0.2 * static_cast<double>(k);
    }
    return t;
  };
  Section s = thin_layers(182);
  s.groups[100].value[10] = std::nan("");
  s.missing = 1;
  const std::vector<LonLat> track = equator_track(0, 182);
  const std::string svg = render_svg(s, track, Options{});
  EXPECT_LT(svg.size(), 3000000u);
  const std::string cells = group_of(svg, "cells");
  EXPECT_EQ(count_of(cells, "<image"), 1u);
  EXPECT_EQ(count_of(cells, "<path"), 1u);  // the no-data hatch under the image
  EXPECT_NE(cells.find("url(#missing-hatch)"), std::string::npos);
  const std::size_t img = cells.find("<image");
  auto attr = [&](const char* name) { return std::stod(cells.substr(cells.find(std::string(" ") + name + "=\"", img) + std::strlen(name) + 3)); };
  const double x0 = attr("x"), y0 = attr("y"), wsvg = attr("width"), hsvg = attr("height");
  const std::size_t uri = cells.find("base64,") + 7;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> px = stored_png_indices(cells.substr(uri, cells.find('"', uri) - uri), w, h);
  ASSERT_EQ(w, static_cast<int>(std::lround(wsvg * 2)));
  const Frame f = wedge_frame(s);
  const std::vector<Span> spans = layer_spans(s.groups[0].radius, 63.71);
  auto index_at = [&](std::size_t g, std::size_t k) {
    const Vec2 v = to_svg(f, point_angle(s, static_cast<int>(g)), (spans[k].inner + spans[k].outer) / 2);
    const auto i = static_cast<std::size_t>((v.x - x0) / wsvg * w), j = static_cast<std::size_t>((v.y - y0) / hsvg * h);
    return px[j * static_cast<std::size_t>(w) + i];
  };
  struct Case {
    std::size_t group, layer;
    int index;  // 1 + the value's level of 255 along the scale 1..300; 0 no data
  };
  const Case cases[] = {{5, 0, 1}, {100, 124, 1 + static_cast<int>(std::lround(124.0 / 299 * 254))}, {175, 299, 255}, {100, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(index_at(c.group, c.layer), c.index) << c.group << " " << c.layer;
  // Below the bound, one path per cell as before.
  EXPECT_EQ(count_of(group_of(render_svg(thin_layers(166), equator_track(0, 166), Options{}), "cells"), "<path"),
            300u * 166u);
}

TEST(PlotTitle, EndpointsAsTypedAndTheWalkedEnd) {
  // 33 entries: A is entry 1, the last whole degree entry 31, entry 32 beyond it.
  const Section s = layered_section(2, 33);
  std::vector<LonLat> track = equator_track(0, 33);
  // The last whole degree is moved off the round value, so the title shows whether B was read from
  // the track or worked out from the length of the walk.
  track[31] = {30.83, 0.5};
  track[32] = {31.9, 0.6};  // beyond B: never B
  Options opt;
  EXPECT_EQ(title_text(s, track, opt), "A 0\u00b0 1\u00b0E, B 0.5\u00b0N 30.83\u00b0E (the last whole degree, 30 degrees)");
  opt.typed_endpoints = true;
  opt.typed_a = {1, 0};
  // -328.9 + 360 = 31.1, so the title has to bring a typed longitude into the usual range. The
  // point lies between the last whole degree at 30.83 E and the entry after it at 31.9 E, so it
  // fits this walk, whereas 35 E further down does not.
  opt.typed_b = {-328.9, 0.5};  // 31.1 E as typed west of Greenwich
  EXPECT_EQ(title_text(s, track, opt), "A 0\u00b0 1\u00b0E, B 0.5\u00b0N 31.1\u00b0E (walked to 30.83\u00b0E, 30 degrees)");
  std::string why;
  EXPECT_TRUE(typed_endpoints_fit(s, track, opt, why)) << why;
  opt.distance_km = true;
  // 30 degrees at 111.19 km each make 3335.8 km, shown as 3336.
  EXPECT_EQ(title_text(s, track, opt), "A 0\u00b0 1\u00b0E, B 0.5\u00b0N 31.1\u00b0E (walked to 30.83\u00b0E, 3336 km)");
  opt.typed_b = {35, 0};
  EXPECT_FALSE(typed_endpoints_fit(s, track, opt, why));
  // The B markers, on the wedge and on the map, stand at the last whole degree.
  opt = {};
  const std::string svg = render_svg(s, track, opt);
  const Vec2 b = map_view(s, track, opt).at(30.83, 0.5);
  // The expected position goes through the same svg_num as the drawing, so the text can be
  // compared exactly, with no tolerance to choose.
  EXPECT_NE(svg.find("<circle cx=\"" + svg_num(b.x) + "\" cy=\"" + svg_num(b.y) + "\""), std::string::npos);
  const Vec2 w = to_svg(wedge_frame(s, opt), s.groups[31].itheta, wedge_extent(s, opt).outer);
  EXPECT_NE(svg.find("<circle cx=\"" + svg_num(w.x) + "\" cy=\"" + svg_num(w.y) + "\""), std::string::npos);
}

TEST(PlotDistance, KmTicksAtRoundStepsOnTheSphere) {
  const Section s = layered_section(2, 33);  // 30 whole degrees: 3335.8 km
  const std::vector<LonLat> track = equator_track(0, 33);
  Options opt;
  opt.distance_km = true;
  const std::string svg = render_svg(s, track, opt);
  const std::string ticks = group_of(svg, "degree-ticks");
  // The walk is 3335.8 km long, so 3000 is the last multiple of 500 on it, and only the first
  // label carries the unit.
  EXPECT_EQ(texts_of(ticks), (std::vector<std::string>{"0 km", "500", "1000", "1500", "2000", "2500", "3000"}));
  // The 2000 km tick stands 2000 / 111.19 degrees from A.
  const double t_a = s.groups[1].itheta;
  const Frame f = wedge_frame(s, opt);
  // The polar angle falls along the walk, so the distance from A is subtracted: 2000 km is 17.99
  // degrees. The tick therefore stands between two walked points and cannot be taken from the
  // nearest one.
  const Vec2 at = to_svg(f, t_a - 2000 / (6371 * 3.14159265358979323846 / 180), wedge_extent(s, opt).outer);
  EXPECT_NE(ticks.find("<line x1=\"" + svg_num(at.x) + "\" y1=\"" + svg_num(at.y) + "\""), std::string::npos);
  opt.distance_km = false;
  EXPECT_EQ(texts_of(group_of(render_svg(s, track, opt), "degree-ticks")),
            (std::vector<std::string>{"0\u00b0", "5\u00b0", "10\u00b0", "15\u00b0", "20\u00b0", "25\u00b0", "30\u00b0"}));
}

TEST(PlotWedge, OutlineOfAnArcPastHalfATurn) {
  // 179 whole degrees walk 182 entries: the wedge spans 182 degrees, so its
  // outline's arcs take the large-arc flag; 30 degrees do not.
  for (const auto& [entries, large] : {std::pair{182, true}, std::pair{33, false}}) {
    SCOPED_TRACE(entries);
    const Section s = layered_section(3, entries);
    const std::string svg = render_svg(s, equator_track(0, entries), {});
    const std::size_t at = svg.find("id=\"outline\"");
    ASSERT_NE(at, std::string::npos);
    // Takes the part of the element before its id, so the path data have to be written ahead of
    // the id.
    const std::string path = svg.substr(svg.rfind("<path", at), at - svg.rfind("<path", at));
    // The three numbers of an SVG arc are its rotation, the large-arc flag and the sweep flag. The
    // outer and inner arcs run in opposite directions, so one has sweep 1 and the other 0, but
    // both need the same large-arc flag.
    const std::string flags = large ? " 0 1 1 " : " 0 0 1 ";
    EXPECT_NE(path.find(flags), std::string::npos) << path;
    EXPECT_NE(path.find(large ? " 0 1 0 " : " 0 0 0 "), std::string::npos) << path;
  }
}

TEST(PlotColourBar, EqualValuesAndOutliers) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> values;
    bool diverging;
    double lo, hi;
    bool clipped_low, clipped_high;
  };
  // 100 points of two layers give 200 values. With the two extremes left out the largest size is
  // 1.2, which rounds up to a limit of 1.5, and both ends are marked as clipped.
  std::vector<std::vector<double>> outliers(100, std::vector<double>{1.2, -0.8});
  outliers[3][0] = 9;  // one value in 200: past the 98th percentile
  outliers[7][1] = -7;
  // Equal values still need a scale with some width, and a fixed one will not do: adding 0.5 to
  // 1e30 changes nothing in a double, so there the width is a thousandth of the value. Deviations
  // around 1e-14 are treated as 0 and get the limits -1 and 1.
  const Case cases[] = {
      {"every value equal", {{4.5, 4.5}, {4.5, 4.5}}, false, 4, 5, false, false},
      {"every value equal and huge", {{1e30, 1e30}}, false, 1e30 - 1e27, 1e30 + 1e27, false, false},
      {"every deviation 0", {{0, 0}, {0, 0}}, true, -1, 1, false, false},
      // A uniform model against its own mean: the mean's rounding, not structure
      // (it made the whole figure the darkest red on a +-1e-13 % scale).
      {"deviations of rounding noise", {{-2e-14, 1e-14}, {-3e-14, 0}}, true, -1, 1, false, false},
      {"outliers clipped", outliers, true, -1.5, 1.5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourScale sc = make_scale(c.values, c.diverging, false, 0, 0);
    EXPECT_NEAR(sc.lo, c.lo, std::fabs(c.lo) * 1e-12);
    EXPECT_NEAR(sc.hi, c.hi, std::fabs(c.hi) * 1e-12);
    EXPECT_GT(sc.hi, sc.lo);  // never zero-wide
    EXPECT_EQ(sc.clipped_low, c.clipped_low);
    EXPECT_EQ(sc.clipped_high, c.clipped_high);
    ASSERT_FALSE(sc.ticks.empty());
    for (double t : sc.ticks) EXPECT_TRUE(std::isfinite(t) && t >= sc.lo - 1e-9 * std::fabs(sc.lo) && t <= sc.hi + 1e-9 * std::fabs(sc.hi)) << t;
    if (c.diverging) {
      EXPECT_DOUBLE_EQ(sc.ticks.front(), sc.lo);  // the limits are ticks
      EXPECT_DOUBLE_EQ(sc.ticks.back(), sc.hi);
    }
  }
}

TEST(PlotColourBar, CaptionNamesTheQuantityAndTheReference) {
  const Reference ref{{1}, "PREM Vs (Dziewonski & Anderson 1981)"};
  struct Case {
    std::string label;
    bool reference;
    bool perturbation;
    std::string caption;
  };
  // In a deviation the unit no longer applies, so a bracket at the end of the label is dropped,
  // "Vs (km/s)" becoming "Vs". A bracket in the middle is part of the name and stays. Plain values
  // keep the label as given, and an empty label leaves no stray colon.
  const Case cases[] = {
      {"Vs (km/s)", true, true, "Vs: % deviation from PREM Vs (Dziewonski & Anderson 1981)"},
      {"Vs", true, true, "Vs: % deviation from PREM Vs (Dziewonski & Anderson 1981)"},
      {"", true, true, "% deviation from PREM Vs (Dziewonski & Anderson 1981)"},
      {"dlnVs (per mil) here", true, true, "dlnVs (per mil) here: % deviation from PREM Vs (Dziewonski & Anderson 1981)"},
      {"Vs (km/s)", false, true, "Vs: % deviation from each layer's mean along the section"},
      {"Vs (km/s)", false, false, "Vs (km/s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Options opt;
    opt.label = c.label;
    opt.perturbation = c.perturbation;
    opt.reference = c.reference ? &ref : nullptr;
    EXPECT_EQ(colour_caption(opt), c.caption);
  }
}

TEST(PlotText, NothingUnderTwelvePixelsInEitherLayout) {
  const Section s = layered_section(5, 33);
  Options opt;
  opt.show_events = true;
  opt.events = {{10, 0, 200, 6, true}};
  for (const auto layout : {Options::Layout::stacked, Options::Layout::side}) {
    opt.layout = layout;
    const std::string svg = render_svg(s, equator_track(0, 33), opt);
    std::size_t n = 0;
    for (std::size_t at = svg.find("font-size=\""); at != std::string::npos; at = svg.find("font-size=\"", at + 1)) {
      EXPECT_GE(std::stod(svg.substr(at + 11)), 12.0);
      ++n;
    }
    // Without a minimum count the loop above would also pass on a drawing in which no font size
    // was found.
    EXPECT_GT(n, 20u);
    const Page pg = page_for(opt);
    EXPECT_NE(svg.find("width=\"" + svg_num(pg.width) + "\" height=\""), std::string::npos);
    // Events: hollow circles with a dark rim.
    EXPECT_NE(group_of(svg, "events-wedge").find("fill=\"none\" stroke=\"#111111\""), std::string::npos);
  }
  // After the loop opt still holds the side layout, so it is that page whose shape is checked.
  EXPECT_NEAR(page_for(opt).width / page_for(opt).height, 16.0 / 9.0, 1e-12);
}

TEST(PlotRaster, PngPixelCountIsBoundedWhateverThePagesShape) {
  struct Case {
    const char* name;
    double page_w, page_h;
    int widest;
  };
  // The widest image is about sqrt(48000000 * width / height): 6928 for a square, since 6928
  // squared is 47997184 and 6929 squared is past the bound. The loop checks both, so a limit that
  // is merely low enough does not pass.
  const Case cases[] = {
      {"stacked", 1000, 1090, 6636},
      {"side", 1600, 900, 9237},
      {"a stacked page closed up under a shallow wedge", 1000, 700, 8280},
      {"a square", 100, 100, 6928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = max_png_width(c.page_w, c.page_h);
    EXPECT_EQ(w, c.widest);
    EXPECT_LE(static_cast<long long>(w) * png_height(c.page_w, c.page_h, w), kMaxPngPixels);
    EXPECT_GT(static_cast<long long>(w + 1) * png_height(c.page_w, c.page_h, w + 1), kMaxPngPixels);
  }
  for (const auto layout : {Options::Layout::stacked, Options::Layout::side}) {
    Options opt;
    opt.layout = layout;
    const Page pg = page_for(opt);
    EXPECT_EQ(max_png_width(pg.width, pg.height), layout == Options::Layout::side ? 9237 : 6636);
  }
  // The arithmetic above needs no renderer. What follows does, so without one the test ends here
  // and counts as passed.
  if (!can_render_raster()) return;
  // Past the bound the renderer refuses before it allocates the image.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1090\"><rect width=\"10\" height=\"10\"/></svg>";
  try {
    // At 20000 wide the height is 20000 * 1.09 = 21800, about 436 million pixels.
    svg_to_png(svg, 20000);
    ADD_FAILURE() << "drew a 20000-pixel-wide PNG";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("a PNG of 20000 x 21800 pixels is larger than the 48 million pixels"),
              std::string::npos)
        << f.what();
  }
  // A PNG begins with one byte that is not text, followed by the letters "PNG", so the comparison
  // starts at position 1.
  EXPECT_EQ(svg_to_png(svg, 100).substr(1, 3), "PNG");
}

TEST(PlotSvg, NumbersAsPrintfWroteThem) {
  struct Case {
    double v;
    const char* text;
  };
  // Two decimals, except that a result rounding to zero loses its sign: -0.004 gives "0.00", where
  // printf alone would write "-0.00". 0.005 and 12.345 round up because their stored doubles lie
  // slightly above the half. At 1e12 the number is still written out, and at 1e14 it has an
  // exponent.
  const Case cases[] = {{0, "0.00"},         {-0.0, "0.00"},          {-0.004, "0.00"},    {0.005, "0.01"},
                        {-0.005, "-0.01"},   {12.345, "12.35"},       {-1234.5, "-1234.50"}, {99.999, "100.00"},
                        {1e12, "1000000000000.00"}, {1e14, "1e+14"}};
  for (const Case& c : cases) EXPECT_EQ(svg_num(c.v), c.text) << c.v;
}

}  // namespace
// csect writes as many layers as a netCDF model's levels: all are read and drawn.
TEST(PlotFiles, ASectionOfManyDepthsIsReadAndDrawnWhole) {
  using testing_util::TempDir;
  using testing_util::write_file;
  for (const int layers : {51, 114, 400}) {
    SCOPED_TRACE(layers);
    std::string text;
    for (const int itheta : {91, 90, 89}) {
      for (int k = 0; k < layers; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "%4d%7.2f%9.4f\n", itheta, 63.71 - 0.05 * k, 4.0 + 0.001 * k);
        text += line;
      }
    }
    TempDir dir;
    write_file(dir.file("csect.rtv"), text);
    const Section s = read_section(dir.file("csect.rtv"));
    ASSERT_EQ(s.layers, layers);
    EXPECT_EQ(layer_depth_km(s, layers - 1), std::round(5.0 * (layers - 1)));
    const std::vector<LonLat> track = {{0, 0}, {1, 0}, {2, 0}};
    const std::string svg = render_svg(s, track, Options{});
    // Every cell drawn, the shallowest and the deepest at the scale's two ends.
    const std::string cells = group_of(svg, "cells");
    EXPECT_EQ(count_of(cells, "<path"), static_cast<std::size_t>(3 * layers));
    const ColourScale sc = picture_scale(s, plotted_values(s, Options{}), Options{});
    EXPECT_EQ(count_of(cells, "fill=\"" + hex(sc.colour(sc.lo)) + "\""), 3u);
    EXPECT_EQ(count_of(cells, "fill=\"" + hex(sc.colour(sc.hi)) + "\""), 3u);
  }
}

}  // namespace csect::plot

namespace csect::plot {
namespace {

TEST(PlotTicks, RoundStepsFromTheRangeShown) {
  using V = std::vector<double>;
  struct Case {
    const char* name;
    double lo, hi, edge_px, across, down, step;
    V want;
  };
  const Case cases[] = {
      {"upper mantle and transition zone", 0, 800, 400, 0, 1, 0, {0, 200, 400, 600, 800}},
      {"the whole mantle", 0, 2891, 400, 0, 1, 0, {0, 500, 1000, 1500, 2000, 2500}},
      {"to 1000 km", 0, 1000, 400, 0, 1, 0, {0, 200, 400, 600, 800, 1000}},
      {"the lower mantle", 660, 2891, 400, 0, 1, 0, {1000, 1500, 2000, 2500}},
      {"the crust and lithosphere", 0, 300, 400, 0, 1, 0, {0, 50, 100, 150, 200, 250, 300}},
      {"a quarter step", 0, 1000, 400, 0.6, 0.8, 0, {0, 200, 400, 600, 800, 1000}},
      {"250 km where 200 would be too many", 0, 1750, 400, 0, 1, 0, {0, 250, 500, 750, 1000, 1250, 1500, 1750}},
      {"one layer's band", 350, 400, 400, 0, 1, 0, {350, 360, 370, 380, 390, 400}},
      {"given", 0, 800, 400, 0, 1, 100, {0, 100, 200, 300, 400, 500, 600, 700, 800}},
      {"given, off the ends", 30, 330, 400, 0, 1, 100, {100, 200, 300}},
      // Labels side by side on an edge across the page stand a label's width apart.
      {"an edge across the page", 0, 800, 120, 1, 0, 0, {0, 500}},
      {"too short for round labels: its ends", 0, 800, 30, 0, 1, 0, {0, 800}},
      {"too short for two labels: the bottom", 0, 800, 10, 0, 1, 0, {800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(depth_tick_values(c.lo, c.hi, c.edge_px, c.across, c.down, c.step), c.want);
  }
  struct Along {
    const char* name;
    double length, axis_px;
    bool km;
    double step;
    V want;
  };
  const Along along[] = {
      {"30 degrees", 30, 700, false, 0, {0, 5, 10, 15, 20, 25, 30}},
      {"24 degrees", 24, 700, false, 0, {0, 5, 10, 15, 20}},
      {"a half turn", 180, 700, false, 0, {0, 50, 100, 150}},
      {"3 degrees", 3, 700, false, 0, {0, 0.5, 1, 1.5, 2, 2.5, 3}},
      {"2669 km", 2669, 700, true, 0, {0, 500, 1000, 1500, 2000, 2500}},
      {"1800 km in 250s", 1800, 700, true, 0, {0, 250, 500, 750, 1000, 1250, 1500, 1750}},
      {"a short axis: labels 50 px apart", 3000, 150, true, 0, {0, 1000, 2000, 3000}},
      {"given", 24, 700, false, 4, {0, 4, 8, 12, 16, 20, 24}},
  };
  for (const Along& c : along) {
    SCOPED_TRACE(c.name);
    const V got = distance_tick_values(c.length, c.axis_px, c.km, c.step);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9);
  }
}

TEST(PlotTicks, TheWedgeAndTheFlatPanelLabelTheDepthsShown) {
  // 30 layers 100 km apart, 30 whole degrees: the wedge's upper 800 km and
  // the flat panel, both edges labelled every 200 km; a given step holds.
  const Section s = layered_section(30, 33);
  const std::vector<LonLat> track = equator_track(0, 33);
  using T = std::vector<std::string>;
  struct Case {
    const char* name;
    bool flat;
    double ticks_km;
    T want;  // both edges, then the axis caption
  };
  const Case cases[] = {
      {"wedge", false, 0, {"0", "200", "400", "600", "800", "depth (km)", "0", "200", "400", "600", "800"}},
      {"flat", true, 0, {"0", "200", "400", "600", "800", "0", "200", "400", "600", "800", "depth (km)"}},
      {"flat, every 250 km", true, 250, {"0", "250", "500", "750", "0", "250", "500", "750", "depth (km)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opt;
    opt.depth_range = true;
    opt.depth_min_km = 0;
    opt.depth_max_km = 800;
    opt.flat = c.flat;
    opt.depth_tick_km = c.ticks_km;
    EXPECT_EQ(texts_of(group_of(render_svg(s, track, opt), "depth-ticks")), c.want);
  }
  Options crowded;
  crowded.depth_tick_km = 1;
  try {
    render_svg(s, track, crowded);
    ADD_FAILURE() << "1 km ticks over 2900 km drawn";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "--depth-ticks 1 makes 2901 ticks over the depths drawn (0 to 2900 km); at most 100");
  }
}

// The flat panel: km for km across and down unless exaggerated, A's cell at
// the left edge, each cell where its distance and depth put it, 410 and 660
// km marked at their depths.
TEST(PlotFlat, CellsAtTheirDistanceAndDepthKmForKm) {
  const Section s = layered_section(30, 33);
  const std::vector<LonLat> track = equator_track(0, 33);
  constexpr double kKmPerDeg = 6371 * 3.14159265358979323846 / 180;
  for (const double x : {1.0, 3.0}) {
    SCOPED_TRACE(x);
    Options opt;
    opt.flat = true;
    opt.exaggeration = x;
    opt.depth_range = true;
    opt.depth_min_km = 0;
    opt.depth_max_km = 1000;
    const std::string svg = render_svg(s, track, opt);
    const std::string cells = group_of(svg, "cells");
    // The first rectangle: the cell of entry 0 (half a degree before A) and the top layer (0 to 50 km).
    const std::size_t at = cells.find("<rect");
    ASSERT_NE(at, std::string::npos);
    auto attr = [&](const char* name) { return std::stod(cells.substr(cells.find(std::string(name) + "=\"", at) + std::strlen(name) + 2)); };
    const double w = attr("width"), h = attr("height"), x0 = attr("x"), y0 = attr("y");
    EXPECT_NEAR(h / 50, x * w / kKmPerDeg, 0.02);  // px per km down = X times px per km across
    EXPECT_EQ(count_of(cells, "<rect"), 33u * 11u);
    // 410 km: 8.2 times the top cell's 50 km below the top.
    const std::string marks = group_of(svg, "reference-depths");
    EXPECT_NEAR(std::stod(marks.substr(marks.find("y1=\"") + 4)), y0 + 410 / 50.0 * h, 0.1) << marks;
    EXPECT_EQ(texts_of(marks), (std::vector<std::string>{"410", "660"}));
    // The walk's first entry lies a degree before A: A's marker stands a
    // cell and a half in from the left edge.
    const std::string ends = svg.substr(svg.find("</g>", svg.find("id=\"degree-ticks\"")));
    const std::size_t circle = ends.find("<circle cx=\"");
    ASSERT_NE(circle, std::string::npos);
    EXPECT_NEAR(std::stod(ends.substr(circle + 12)), x0 + 1.5 * w, 0.02);
    EXPECT_EQ(svg.find("id=\"exaggeration\"") != std::string::npos, x != 1);
  }
}

}  // namespace
}  // namespace csect::plot
