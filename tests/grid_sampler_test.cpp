// The grid sampler, the step walk and the depth plan on grids held in memory.

#include "model/grid_sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/depth_plan.hpp"
#include "path/step_walk.hpp"
#include "recio/failure.hpp"

namespace csect {
namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;
using Field = std::function<double(double lat, double lon)>;

// A smooth field that knows nothing of any grid: periodic in longitude, one
// value at each pole.
double smooth(double lat, double lon) {
  return 5.0 + 0.02 * lat + std::cos(lat * kRad) * std::cos((lon - 30.0) * kRad);
}

std::vector<double> range(double first, double step, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

MemoryRows grid_of(const std::vector<double>& lon, const std::vector<double>& lat, int levels, const Field& f) {
  std::vector<float> values;
  for (int k = 0; k < levels; ++k) {
    for (const double la : lat) {
      for (const double lo : lon) values.push_back(static_cast<float>(f(la, lo) + 100.0 * k));
    }
  }
  return MemoryRows(lon, lat, range(100, 100, levels), std::move(values));
}

std::vector<float> sample(MemoryRows& rows, Interp method, const std::vector<SurfacePoint>& points,
                          std::size_t k = 0, const FillRule& fill = {}) {
  GridSampler s(rows, method);
  s.set_fill(fill);
  s.plan(points);
  std::vector<float> out(points.size());
  s.level(k, out.data());
  return out;
}

// Every grid of the table holds `smooth`; bilinear samples must be within
// the interpolation error of a grid of that spacing, nearest ones within
// the field's change over half a cell; points beyond a regional grid are
// missing.
TEST(GridSampler, AnalyticFieldOnEveryKindOfGrid) {
  struct Case {
    const char* name;
    std::vector<double> lon, lat;
    double spacing_deg;
    bool global;
  };
  const Case cases[] = {
      {"nodes 0..355, latitudes ascending", range(0, 5, 72), range(-90, 5, 37), 5, true},
      {"nodes -180..175, latitudes descending", range(-180, 5, 72), range(90, -5, 37), 5, true},
      {"0..360 with the seam column repeated", range(0, 5, 73), range(-90, 5, 37), 5, true},
      {"cell centres 0.5..359.5 by 1 degree", range(0.5, 1, 360), range(-89.5, 1, 180), 1, true},
      {"longitudes descending 355..0", range(355, -5, 72), range(-90, 5, 37), 5, true},
      {"rolled across the seam 180..355, 0..175", concat(range(180, 5, 36), range(0, 5, 36)), range(-90, 5, 37), 5,
       true},
      {"0.25 degree, -180..179.75", range(-180, 0.25, 1440), range(-90, 0.25, 721), 0.25, true},
      {"regional 10..50 E, 20..60 N by 2", range(10, 2, 21), range(20, 2, 21), 2, false},
      {"regional across Greenwich -20..20, descending", range(20, -2.5, 17), range(40, -2.5, 17), 2.5, false},
  };
  std::vector<SurfacePoint> points;
  for (double lat = -89; lat <= 89; lat += 7.3) {
    for (double lon = -200; lon <= 380; lon += 11.7) points.push_back({lat, lon});
  }
  for (const double lon : {-0.1, 0.0, 359.9, 360.0, 357.6, 2.4, 179.9, -179.9}) points.push_back({12.3, lon});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRows rows = grid_of(c.lon, c.lat, 1, smooth);
    GridSampler probe(rows, Interp::bilinear);
    EXPECT_EQ(probe.global(), c.global);
    EXPECT_NEAR(probe.lat_spacing_deg(), c.spacing_deg, 1e-12);
    const double h = c.spacing_deg * kRad;
    const double bilinear_tol = 0.3 * h * h + 1e-6;  // h^2/8 of each second derivative, at most 1
    // Half a cell each way: the field changes by at most 2.15 per radian
    // northwards and 1 eastwards.
    const double nearest_tol = 1.6 * h + 1e-6;
    const std::vector<float> bi = sample(rows, Interp::bilinear, points);
    const std::vector<float> ne = sample(rows, Interp::nearest, points);
    const double lon_lo = *std::min_element(c.lon.begin(), c.lon.end());
    const double lon_hi = *std::max_element(c.lon.begin(), c.lon.end());
    const double lat_lo = *std::min_element(c.lat.begin(), c.lat.end());
    const double lat_hi = *std::max_element(c.lat.begin(), c.lat.end());
    for (std::size_t p = 0; p < points.size(); ++p) {
      const SurfacePoint& pt = points[p];
      SCOPED_TRACE(std::to_string(pt.lat_deg) + " " + std::to_string(pt.lon_deg));
      double lon = std::fmod(pt.lon_deg - lon_lo, 360.0);
      if (lon < 0) lon += 360;
      lon += lon_lo;
      const bool inside = c.global || (lon <= lon_hi && pt.lat_deg >= lat_lo && pt.lat_deg <= lat_hi);
      if (!inside) {
        EXPECT_TRUE(std::isnan(bi[p]));
        EXPECT_TRUE(std::isnan(ne[p]));
        continue;
      }
      const double want = smooth(pt.lat_deg, pt.lon_deg);
      // Between the outermost ring and its pole node the blend runs towards
      // the ring's mean, which a smooth field's pole value differs from by
      // the field's change over the gap.
      const bool polar = pt.lat_deg > lat_hi || pt.lat_deg < lat_lo;
      EXPECT_NEAR(bi[p], want, polar ? 0.05 : bilinear_tol);
      EXPECT_NEAR(ne[p], want, polar ? 0.05 : nearest_tol);
    }
  }
}

TEST(GridSampler, OnNodesExactlyAndHalfwayTheMean) {
  MemoryRows rows = grid_of(range(0, 10, 36), range(-80, 10, 17), 1,
                            [](double lat, double lon) { return lat * 1000 + lon; });
  const std::vector<float> got = sample(rows, Interp::bilinear,
                                        {{20, 30}, {20, 35}, {25, 30}, {20, 355}, {-80, 350}, {80, 0}});
  EXPECT_EQ(got[0], 20030.0f);
  EXPECT_EQ(got[1], 20035.0f);
  EXPECT_EQ(got[2], 25030.0f);
  EXPECT_EQ(got[3], (20350.0f + 20000.0f) / 2);  // across the seam: 350 E and 0 E
  EXPECT_EQ(got[4], -79650.0f);
  EXPECT_EQ(got[5], 80000.0f);
}

// Rings at +-87.5 (cell centres) make one pole node each, the ring's mean;
// rings at +-75 are too far from their poles for that, and a regional grid
// has no pole.
TEST(GridSampler, PoleNodeIsTheRingMean) {
  const Field f = [](double lat, double lon) { return lat + lon / 10; };
  MemoryRows rows = grid_of(range(2.5, 5, 72), range(-87.5, 5, 36), 1, f);
  double ring = 0;
  for (double lon = 2.5; lon < 360; lon += 5) ring += 87.5 + lon / 10;
  ring /= 72;
  const std::vector<float> bi = sample(rows, Interp::bilinear, {{90, 0}, {88.75, 2.5}, {-90, 123}});
  EXPECT_FLOAT_EQ(bi[0], static_cast<float>(ring));
  EXPECT_FLOAT_EQ(bi[1], static_cast<float>((ring + 87.75) / 2));
  EXPECT_FLOAT_EQ(bi[2], static_cast<float>(ring - 175));
  const std::vector<float> ne = sample(rows, Interp::nearest, {{89, 2.5}, {88, 2.5}});
  EXPECT_FLOAT_EQ(ne[0], static_cast<float>(ring));  // nearer the pole than the ring
  EXPECT_FLOAT_EQ(ne[1], 87.75f);

  // A grid whose seam column is repeated (0 and 360): the pole is the mean
  // of the ring's 72 distinct nodes, the seam's counted once. Only the seam
  // holds 73 here, so counting it twice would give 146 / 73 = 2.
  for (const std::vector<double>& lons : {range(0, 5, 73), concat(range(-180, 5, 72), {180})}) {
    SCOPED_TRACE(lons.front());
    const double west = lons.front(), east = lons.back();
    const Field seam = [=](double, double lon) { return lon == west || lon == east ? 73.0 : 0.0; };
    MemoryRows repeated = grid_of(lons, range(-87.5, 5, 36), 1, seam);
    const std::vector<float> pole = sample(repeated, Interp::bilinear, {{90, 45}, {-90, 200}});
    EXPECT_FLOAT_EQ(pole[0], 73.0f / 72.0f);
    EXPECT_FLOAT_EQ(pole[1], 73.0f / 72.0f);
  }

  MemoryRows far = grid_of(range(0, 5, 72), range(-75, 5, 31), 1, f);
  EXPECT_TRUE(std::isnan(sample(far, Interp::bilinear, {{80, 0}})[0]));
  MemoryRows regional = grid_of(range(0, 5, 30), range(-87.5, 5, 36), 1, f);
  EXPECT_TRUE(std::isnan(sample(regional, Interp::bilinear, {{89, 10}})[0]));
}

TEST(GridSampler, MissingNodesAndFills) {
  const Field f = [](double lat, double lon) { return lat + lon; };
  MemoryRows rows = grid_of(range(0, 10, 36), range(-80, 10, 17), 1, f);
  std::vector<float> values;
  for (std::size_t k = 0; k < 1; ++k) {
    for (const double la : rows.lat()) {
      for (const double lo : rows.lon()) {
        values.push_back(la == 10 && lo == 20 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(la + lo));
      }
    }
  }
  MemoryRows holed(rows.lon(), rows.lat(), {100}, values);
  const std::vector<SurfacePoint> points = {{15, 25}, {10, 30}, {10, 20}, {0, 0}};
  const std::vector<float> none = sample(holed, Interp::bilinear, points);
  EXPECT_TRUE(std::isnan(none[0]));  // needs the hole
  EXPECT_EQ(none[1], 40.0f);         // on its neighbour: needs nothing else
  EXPECT_TRUE(std::isnan(none[2]));
  EXPECT_EQ(none[3], 0.0f);

  GridSampler s(holed, Interp::bilinear);
  s.plan(points);
  EXPECT_EQ(s.why_missing(0, 0), "the node 10 N 20 E of the model in memory has no value");
  EXPECT_EQ(s.why_missing(1, 0), "");

  const std::vector<float> value = sample(holed, Interp::nearest, points, 0, {FillRule::Kind::value, -1});
  EXPECT_EQ(value[2], -1.0f);
  const std::vector<float> nearest = sample(holed, Interp::nearest, points, 0, {FillRule::Kind::nearest, 0});
  // The nearest nodes with a value are 10 N 10 E and 10 N 30 E (equally far)
  // and 0 N 20 E, 20 N 20 E: 10 N 10 E is not nearer than 20 N 20 E along a
  // great circle at 10 N, so just check it is one of its neighbours.
  EXPECT_TRUE(nearest[2] == 20.0f || nearest[2] == 40.0f || nearest[2] == 30.0f) << nearest[2];
  const std::vector<float> mean = sample(holed, Interp::nearest, points, 0, {FillRule::Kind::mean, 0});
  double sum = 0, weights = 0;
  for (const double la : rows.lat()) {
    for (const double lo : rows.lon()) {
      if (la == 10 && lo == 20) continue;
      sum += std::cos(la * kRad) * (la + lo);
      weights += std::cos(la * kRad);
    }
  }
  EXPECT_FLOAT_EQ(mean[2], static_cast<float>(sum / weights));

  MemoryRows regional = grid_of(range(0, 10, 5), range(0, 10, 5), 1, f);
  const std::vector<float> beyond = sample(regional, Interp::bilinear, {{60, 10}}, 0, {FillRule::Kind::nearest, 0});
  EXPECT_EQ(beyond[0], 50.0f);  // 40 N 10 E
}

// --fill nearest by great-circle distance, across the seam and over many
// rows without a value.
TEST(GridSampler, FillNearestSearchesTheWholeLevel) {
  const std::vector<double> lon = range(0, 1, 360), lat = range(-90, 1, 181);
  std::vector<float> values(lon.size() * lat.size(), std::numeric_limits<float>::quiet_NaN());
  auto set = [&](double la, double lo, float v) {
    values[static_cast<std::size_t>(la + 90) * lon.size() + static_cast<std::size_t>(lo)] = v;
  };
  set(40, 100, 7);
  set(-60, 300, 3);
  set(0, 359, 1);
  set(0, 5, 2);
  set(75, 0, 4);   // 15 degrees from 89 N 180 E across the pole,
  set(60, 180, 5); // 29 along its meridian
  MemoryRows rows(lon, lat, {100}, values);
  const std::vector<float> got =
      sample(rows, Interp::nearest, {{30, 90}, {-50, -70}, {0, 1}, {89, 180}}, 0, {FillRule::Kind::nearest, 0});
  EXPECT_EQ(got, (std::vector<float>{7, 3, 1, 4}));
}

// The nearest search is bounded: a level whose only values lie on the
// meridian of 0 E makes each missing node on the opposite meridian scan every
// row (1801 x 3600 visits); past 2^30 visits on the level the run stops in
// one line instead of running on.
TEST(GridSampler, FillNearestStopsPastItsBound) {
  const std::vector<double> lon = range(0, 0.1, 3600), lat = range(-90, 0.1, 1801);
  std::vector<float> values(lon.size() * lat.size(), std::numeric_limits<float>::quiet_NaN());
  for (std::size_t j = 0; j < lat.size(); ++j) values[j * lon.size()] = 1;
  MemoryRows rows(lon, lat, {100}, values);
  std::vector<SurfacePoint> points;
  for (int i = 0; i < 400; ++i) points.push_back({-20 + 0.1 * i, 180});
  const std::string what = [&] {
    try {
      sample(rows, Interp::nearest, points, 0, {FillRule::Kind::nearest, 0});
    } catch (const Failure& f) {
      return std::string(f.what());
    }
    return std::string("(no failure)");
  }();
  EXPECT_EQ(what, "the model in memory: --fill nearest visited more than 1073741824 nodes of the level at 100 km "
                  "looking for values near its missing ones; fill with a number (--fill VALUE) or mean");
}

TEST(GridSampler, ScaleAndLevels) {
  MemoryRows rows = grid_of(range(0, 10, 36), range(-80, 10, 17), 3, [](double, double) { return 1000.0; });
  GridSampler s(rows, Interp::bilinear);
  s.set_scale(0.001);
  s.plan({{3, 4}});
  float v = 0;
  s.level(2, &v);
  EXPECT_FLOAT_EQ(v, 1.2f);
}

// Many samples of many levels are read on several threads, each level
// through a reader of its own: every sample is the one a level read alone
// gives, bit for bit, whatever the method and fill, and a failure is the one
// the first failing level gives.
TEST(GridSampler, LevelsOnSeveralThreadsAreThoseOfOneAtATime) {
  constexpr int kLevels = 12;
  std::vector<double> lon = range(-179, 2, 180), lat = range(-90, 2, 91);
  MemoryRows rows = grid_of(lon, lat, kLevels, smooth);
  std::vector<float> values;
  for (int k = 0; k < kLevels; ++k) {
    for (std::size_t i = 0; i < lat.size(); ++i) {
      for (std::size_t j = 0; j < lon.size(); ++j) {
        std::vector<float> one(1);
        rows.read(static_cast<std::size_t>(k), i, 1, j, 1, one.data());
        // Holes that move with the level, so that a level taken for another shows.
        values.push_back((i * 7 + j * 3 + static_cast<std::size_t>(k)) % 41 == 0 ? std::nanf("") : one[0]);
      }
    }
  }
  MemoryRows holed(lon, lat, range(100, 100, kLevels), values);
  std::vector<SurfacePoint> points;
  for (int n = 0; n < 4000; ++n) points.push_back({-89.5 + std::fmod(n * 37.77, 179.0), -180 + std::fmod(n * 91.13, 360.0)});
  std::vector<std::size_t> levels = {11, 0, 5, 3, 7, 1, 2, 4, 6, 8, 9, 10};
  ASSERT_GE(points.size() * levels.size(), std::size_t{1} << 15);  // enough to be worth threads
  FillRule value_fill;
  value_fill.kind = FillRule::Kind::value;
  value_fill.value = -1;
  FillRule mean_fill;
  mean_fill.kind = FillRule::Kind::mean;
  for (const Interp method : {Interp::nearest, Interp::bilinear}) {
    for (const FillRule& fill : {FillRule{}, value_fill, mean_fill}) {
      SCOPED_TRACE(std::string(interp_name(method)) + ", fill " + std::to_string(static_cast<int>(fill.kind)));
      GridSampler s(holed, method);
      s.set_fill(fill);
      s.plan(points);
      std::vector<float> together(levels.size() * points.size());
      s.levels(levels, together.data());
      for (std::size_t i = 0; i < levels.size(); ++i) {
        std::vector<float> alone(points.size());
        s.level(levels[i], alone.data());
        EXPECT_EQ(std::memcmp(alone.data(), together.data() + i * points.size(), alone.size() * sizeof(float)), 0)
            << "level " << levels[i];
      }
    }
  }
  // Values that --scale takes below single precision's normal numbers, on
  // two levels: the failure names the node of the first of them asked for.
  std::vector<float> tiny(values.size(), 1.0f);
  const std::size_t level_size = lat.size() * lon.size();
  tiny[7 * level_size + 45 * lon.size() + 90] = 1e-30f;  // level 7: 1 N 1 E
  tiny[3 * level_size + 46 * lon.size() + 91] = 1e-30f;  // level 3: 2 N 3 E
  MemoryRows scaled(lon, lat, range(100, 100, kLevels), tiny);
  GridSampler s(scaled, Interp::bilinear);
  s.set_scale(1e-10);
  points.push_back({0.5, 1.5});
  points.push_back({2.5, 3.5});
  s.plan(points);
  std::vector<float> out(levels.size() * points.size());
  for (const auto& [order, node] : {std::pair{levels, "the node 2 N 3 E"},
                                    std::pair{std::vector<std::size_t>{11, 0, 7, 5, 3}, "the node 0 N 1 E"}}) {
    try {
      s.levels(order, out.data());
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()).find(node), std::string::npos) << f.what();
    }
  }
}

// A short section on a 0.25-degree grid reads a few hundred values of each
// level, not the level's million.
TEST(GridSampler, ReadsOnlyTheRowsTheWalkTouches) {
  MemoryRows rows = grid_of(range(0, 0.25, 1440), range(-90, 0.25, 721), 1, smooth);
  const StepWalk walk = make_step_walk({0, 0, 10, 170}, 0.25);
  std::vector<SurfacePoint> points;
  for (const StepPoint& p : walk.points) points.push_back({p.lat_deg, p.lon_deg});
  GridSampler s(rows, Interp::bilinear);
  s.plan(points);
  std::vector<float> out(points.size());
  s.level(0, out.data());
  EXPECT_LT(rows.values_read, 40 * points.size());
  EXPECT_LT(rows.reads, points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    EXPECT_NEAR(out[p], smooth(points[p].lat_deg, points[p].lon_deg), 1e-5);
  }
}

// However a section's reads are merged into windows, each sample is what
// the point's own nodes give, read alone; nearest reads no more windows
// than bilinear on the same section, and neither reads much beyond the
// nodes around the walk.
TEST(GridSampler, MergedReadsGiveEachPointsOwnSamples) {
  struct Grid {
    const char* name;
    std::vector<double> lon, lat;
  };
  const Grid grids[] = {
      {"1 degree nodes", range(0, 1, 360), range(-90, 1, 181)},
      {"0.25 degree, -180..179.75", range(-180, 0.25, 1440), range(-90, 0.25, 721)},
      {"cell centres, latitudes descending", range(0.5, 1, 360), range(89.5, -1, 180)},
      {"regional across Greenwich", range(20, -0.5, 81), range(30, 0.5, 81)},
  };
  struct Path {
    const char* name;
    Endpoints e;
    double step_deg;
  };
  const Path paths[] = {
      {"0 0 to 10 170", {0, 0, 10, 170}, 0.5},
      {"over the north pole", {70, -30, 75, 150}, 0.25},
      {"west across the seam", {-20, 170, 10, -160}, 0.3},
      {"a meridian west of Greenwich", {-60, -5, 60, -5}, 0.2},
      {"across the region", {35, -15, 65, 15}, 0.1},
  };
  // Every node a value of its own, so that a node taken for another shows.
  const Field field = [](double lat, double lon) { return smooth(lat, lon) + 1e-3 * std::sin(lat * 7.1 + lon * 3.3); };
  for (const Grid& g : grids) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(g.name) + ", " + path.name);
      MemoryRows rows = grid_of(g.lon, g.lat, 2, field);
      const StepWalk walk = make_step_walk(path.e, path.step_deg);
      std::vector<SurfacePoint> points;
      for (const StepPoint& p : walk.points) points.push_back({p.lat_deg, p.lon_deg});
      std::size_t reads[2] = {};
      for (const Interp method : {Interp::nearest, Interp::bilinear}) {
        SCOPED_TRACE(method == Interp::nearest ? "nearest" : "bilinear");
        rows.reads = rows.values_read = 0;
        GridSampler s(rows, method);
        s.plan(points);
        std::vector<float> merged(points.size());
        s.level(1, merged.data());
        reads[method == Interp::nearest ? 0 : 1] = rows.reads;
        EXPECT_EQ(rows.reads, s.reads_per_level());
        EXPECT_LT(rows.values_read, 40 * points.size() + 2 * g.lon.size());  // a polar ring is read whole
        for (std::size_t p = 0; p < points.size(); ++p) {
          const float alone = sample(rows, method, {points[p]}, 1)[0];
          if (std::isnan(alone)) {
            EXPECT_TRUE(std::isnan(merged[p])) << p;
          } else {
            EXPECT_EQ(merged[p], alone) << p << ": " << points[p].lat_deg << " " << points[p].lon_deg;
          }
        }
      }
      EXPECT_LE(reads[0], reads[1]);
    }
  }
}

// A regional model stored across the seam of its file's longitudes (0..10
// with 350..359, or 170..180 with -179..-170) is not global: its widest gap,
// between its columns, is its edge, and the points beyond it are missing.
TEST(GridSampler, RegionalGridAcrossTheSeamIsNotGlobal) {
  const auto east = [](double, double lon) { return lon < 180 ? 4.0 : 4.5; };
  struct Case {
    const char* name;
    std::vector<double> lon;
    std::vector<SurfacePoint> inside, outside;
  };
  const Case kCases[] = {
      {"0..10 and 350..359", concat(range(0, 1, 11), range(350, 1, 10)), {{0, 5}, {0, -5}, {0, 359.5}, {0, 0}},
       {{0, 175}, {0, 11}, {0, 349}, {0, -12}}},
      {"170..180 and -179..-170", concat(range(170, 1, 11), range(-179, 1, 10)), {{0, 175}, {0, 180}, {0, -175}},
       {{0, 0}, {0, 169}, {0, -169}, {0, 90}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const Interp method : {Interp::nearest, Interp::bilinear}) {
      MemoryRows rows = grid_of(c.lon, range(-10, 1, 21), 1, east);
      const std::vector<float> in = sample(rows, method, c.inside);
      for (std::size_t p = 0; p < in.size(); ++p) EXPECT_FALSE(std::isnan(in[p])) << p;
      MemoryRows again = grid_of(c.lon, range(-10, 1, 21), 1, east);
      const std::vector<float> out = sample(again, method, c.outside);
      for (std::size_t p = 0; p < out.size(); ++p) EXPECT_TRUE(std::isnan(out[p])) << p << ": " << out[p];
    }
  }
  // A uniform global grid still goes all the way round.
  MemoryRows global = grid_of(range(0, 10, 36), range(-80, 10, 17), 1, east);
  EXPECT_FALSE(std::isnan(sample(global, Interp::bilinear, {{0, 355}})[0]));
}

// nearest halfway between two rows takes the one farther from the equator,
// as the text model's sampler does (and between columns the eastern one).
TEST(GridSampler, NearestHalvesGoAwayFromTheEquator) {
  MemoryRows rows = grid_of(range(0, 5, 72), range(-90, 5, 37), 1, [](double lat, double lon) {
    return lat + lon / 1000;
  });
  const std::vector<float> out =
      sample(rows, Interp::nearest, {{-2.5, 0}, {2.5, 0}, {-12.5, 10}, {42.5, 2.5}, {-87.5, 357.5}});
  EXPECT_FLOAT_EQ(out[0], -5);
  EXPECT_FLOAT_EQ(out[1], 5);
  EXPECT_FLOAT_EQ(out[2], -15 + 0.01f);
  EXPECT_FLOAT_EQ(out[3], 45 + 0.005f);
  EXPECT_FLOAT_EQ(out[4], -90);  // the pole's row, whose nodes are one
}

// A latitude a rounding beyond the pole (90.0000001) is the pole, as in
// csect-import.
TEST(GridSampler, LatitudeARoundingBeyondThePole) {
  const std::vector<double> lon = {0, 90, 180, 270}, lat = {-90.0000001, 0, 90.0000001};
  std::vector<float> values;
  for (std::size_t i = 0; i < lat.size(); ++i) {
    for (std::size_t j = 0; j < lon.size(); ++j) values.push_back(static_cast<float>(i));
  }
  MemoryRows rows(lon, lat, {0}, values);
  GridSampler s(rows, Interp::bilinear);
  const std::vector<SurfacePoint> points = {{90, 10}, {45, 0}, {-90, 0}};
  s.plan(points);
  std::vector<float> out(points.size());
  s.level(0, out.data());
  EXPECT_FLOAT_EQ(out[0], 2);
  EXPECT_FLOAT_EQ(out[1], 1.5);
  EXPECT_FLOAT_EQ(out[2], 0);
}

TEST(GridSampler, RefusesGridsThatAreNotGrids) {
  struct Case {
    const char* name;
    std::vector<double> lon, lat;
    const char* says;
  };
  const Case cases[] = {
      {"one longitude", {0}, {0, 1}, "at least two longitudes"},
      {"a latitude twice", {0, 1}, {0, 1, 1}, "appears twice"},
      {"beyond the pole", {0, 1}, {0, 91}, "beyond the pole"},
      {"a little beyond the pole", {0, 1}, {0, 90.00001}, "a latitude of the grid, 90.00001, lies beyond the pole"},
      {"one meridian twice", {0, 360}, {0, 1}, "all one meridian"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRows rows(c.lon, c.lat, {0}, std::vector<float>(c.lon.size() * c.lat.size()));
    try {
      GridSampler s(rows, Interp::nearest);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos) << f.what();
    }
  }
}

TEST(StepWalk, BothEndsAreSamplesAndTheSpacingIsUniform) {
  struct Case {
    const char* name;
    Endpoints e;
    double step, arc;
    std::size_t intervals;
  };
  const Case cases[] = {
      {"10 degrees at 0.5", {0, 0, 0, 10}, 0.5, 10, 20},
      {"10 degrees at 0.3: 34 intervals", {0, 0, 0, 10}, 0.3, 10, 34},
      {"a meridian over the pole", {80, 0, 80, 180}, 1, 20, 20},
      {"a step longer than the arc", {0, 0, 0, 1}, 10, 1, 1},
      {"west across the seam", {0, 175, 0, -175}, 0.25, 10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepWalk w = make_step_walk(c.e, c.step);
    ASSERT_EQ(w.points.size(), c.intervals + 1);
    EXPECT_NEAR(w.arc_deg, c.arc, 1e-5);
    EXPECT_LE(w.step_deg, c.step * (1 + 1e-11));  // an arc a few ulps long keeps its intervals
    EXPECT_NEAR(w.step_deg * static_cast<double>(c.intervals), w.arc_deg, 1e-12);
    EXPECT_NEAR(w.points.front().lat_deg, c.e.elat, 1e-9);
    EXPECT_NEAR(w.points.back().lat_deg, c.e.slat, 1e-5);
    EXPECT_NEAR(std::remainder(w.points.back().lon_deg - c.e.slon, 360.0), 0, 1e-5);
    for (std::size_t i = 0; i < w.points.size(); ++i) {
      EXPECT_DOUBLE_EQ(w.points[i].distance_deg, i == c.intervals ? w.arc_deg : w.step_deg * static_cast<double>(i));
    }
  }
  try {
    make_step_walk({10, 20, 10, 20}, 1);
    ADD_FAILURE() << "accepted one point twice";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "Two same points. Program exits!");
  }
}

TEST(DepthPlan, OwnLevelsOrListedOnesBetweenThem) {
  const std::vector<double> levels = {300, 100, 200};  // file order need not be depth order
  const std::vector<DepthMix> own = plan_depth_mix(levels, std::nullopt, "m.nc");
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[0].upper, 1u);
  EXPECT_EQ(own[2].upper, 0u);
  const std::vector<DepthMix> listed = plan_depth_mix(levels, std::vector<double>{100, 150, 300}, "m.nc");
  EXPECT_EQ(listed[1].upper, 1u);
  EXPECT_EQ(listed[1].lower, 2u);
  EXPECT_DOUBLE_EQ(listed[1].t, 0.5);
  EXPECT_EQ(listed[2].upper, 0u);
  EXPECT_EQ(listed[2].t, 0.0);
  EXPECT_THROW(plan_depth_mix(levels, std::vector<double>{50}, "m.nc"), Failure);

  std::vector<double> depths;
  std::string why;
  EXPECT_TRUE(parse_depth_list("50, 100,200", depths, why));
  EXPECT_EQ(depths, (std::vector<double>{50, 100, 200}));
  EXPECT_FALSE(parse_depth_list("100,50", depths, why));
  EXPECT_EQ(why, "--depths must increase: \"50\" follows \"100\"");
  EXPECT_FALSE(parse_depth_list("100,x", depths, why));
}

// --depth-step: the multiples of the step within the model's levels, each
// k times the step (never a running sum), or one line that says why not.
TEST(DepthPlan, EvenDepthsAreMultiplesOfTheStepWithinTheLevels) {
  struct Case {
    const char* name;
    std::vector<double> levels;
    double step_km;
    std::vector<double> depths;  // empty: refused
    const char* says = "";
  };
  const Case kCases[] = {
      {"whole-km layers, uneven", {0, 152, 304, 457, 609}, 150, {0, 150, 300, 450, 600}},
      {"a crust level off the step", {2891, 24.4, 400}, 100, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000,
                                                              1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900,
                                                              2000, 2100, 2200, 2300, 2400, 2500, 2600, 2700, 2800}},
      // 0.3 / 0.1 is 2.9999999999999996: the deepest level still counts, at
      // 3 * 0.1, held within the levels.
      {"a level a hair off a multiple", {0, 0.3}, 0.1, {0, 0.1, 0.2, 0.3}},
      {"one level on a multiple", {100}, 50, {100}},
      {"no multiple within", {35, 45}, 50, {}, "m.nc: --depth-step 50 km: no multiple of it lies between the model's "
                                                "depths, 35 to 45 km"},
      {"too many", {0, 6371}, 0.1, {}, "m.nc: --depth-step 0.1 km gives 63711 depths from 0 to 6371 km, more than "
                                       "10000; choose a larger step"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.depths.empty()) {
      try {
        even_depths(c.levels, c.step_km, "m.nc");
        ADD_FAILURE() << "accepted";
      } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), c.says);
      }
      continue;
    }
    const std::vector<double> depths = even_depths(c.levels, c.step_km, "m.nc");
    ASSERT_EQ(depths.size(), c.depths.size());
    for (std::size_t i = 0; i < depths.size(); ++i) {
      EXPECT_NEAR(depths[i], c.depths[i], 1e-12) << i;
      EXPECT_FALSE(std::signbit(depths[i])) << i;  // a surface depth is +0, not -0
    }
    // Every one lies within the levels, so that the plan takes them.
    EXPECT_EQ(plan_depth_mix(c.levels, depths, "m.nc").size(), depths.size());
  }
}

}  // namespace
}  // namespace csect
