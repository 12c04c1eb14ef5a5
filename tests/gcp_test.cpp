#include "path/gcp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include <gtest/gtest.h>

#include "recio/failure.hpp"

namespace csect {
namespace {

// Tolerances of the worked values, degrees.
constexpr double kPointTolDeg = 0.0002;
constexpr double kPolarTolDeg = 0.002;     // points within a few degrees of a pole
constexpr double kFarPointTolDeg = 0.01;   // the points at 180 and 360 degrees
constexpr double kRcalTolDeg = 0.0001;

struct Path {
  PathArray lat{};
  PathArray lon{};
  real rcal = -1;
};

Path path(real elat, real elon, real slat, real slon) {
  Path p;
  gcp(elat, elon, slat, slon, p.lat, p.lon, p.rcal);
  return p;
}

// Entry j: the point j degrees along the path (entry 360: distance 0).
real lat_at(const Path& p, int j) { return p.lat[static_cast<std::size_t>(j - 1)]; }
real lon_at(const Path& p, int j) { return p.lon[static_cast<std::size_t>(j - 1)]; }

struct Point {
  int entry;
  double lat, lon, tol;
};

struct WorkedCase {
  const char* name;
  real elat, elon, slat, slon;
  double rcal;
  std::vector<Point> points;
};

const WorkedCase kWorked[] = {
    {"30 100 to 40 120",
     30, 100, 40, 120, 19.1264,
     {{2, 31.1877, 101.8694, kPointTolDeg},
      {3, 31.7713, 102.8216, kPointTolDeg},
      {359, 29.4010, 99.0892, kPointTolDeg},
      {180, -29.999, -79.993, kFarPointTolDeg},
      {360, 30, 100, kPointTolDeg}}},
    {"west of Greenwich, 10 -60 to 20 -30",
     10, -60, 20, -30, 30.5908,
     {{2, 10.7630, -58.1205, kPointTolDeg}, {359, 9.6175, -60.9293, kPointTolDeg}}},
    {"across the 180th meridian",
     10, 170, -10, -170, 28.2067,
     {{2, 8.5934, 171.4408, kPointTolDeg},
      {14, 0.0736, 179.9236, kPointTolDeg},
      {15, -0.6390, -179.3672, kPointTolDeg},
      {28, -9.8549, -170.1495, kPointTolDeg},
      {29, -10.5562, -169.4252, kPointTolDeg}}},
    // 200 enters the formulas as typed: with this pi a turn is 359.99237
    // degrees, so 200 is not quite -160 and the point at 2 shows it.
    {"first longitude 200", 10, 200, 20, 230, 30.5908, {{2, 10.7630, -158.1128, kPointTolDeg}}},
    {"first longitude -160", 10, -160, 20, -130, 30.5908, {}},
    {"from the north pole",
     90, 0, 40, 120, 50,
     {{2, 88, 120, kPolarTolDeg},
      {49, 41, 120, kPointTolDeg},
      {50, 40, 120, kPointTolDeg},  // the second endpoint itself
      {51, 39, 120, kPointTolDeg},
      {91, -1, 120, kPointTolDeg},
      {179, -89, 120, kPolarTolDeg},
      {181, -88.9924, -59.9962, kPolarTolDeg},
      {270, 0.0076, -59.9962, kPointTolDeg},
      {359, 89.0076, -59.9962, kPolarTolDeg},
      {360, 90, 0, kPolarTolDeg}}},
    {"along the equator",
     0, 10, 0, 50, 40,
     {{2, 0, 12, kPointTolDeg},
      {3, 0, 13, kPointTolDeg},
      {39, 0, 49, kPointTolDeg},
      {40, 0, 50, kPointTolDeg},  // whole-number arc: the second endpoint
      {41, 0, 51, kPointTolDeg},
      {359, 0, 9.0076, kPointTolDeg},
      {360, 0, 10, kPointTolDeg}}},
    {"quarter turn on the equator", 0, 0, 0, 90, 90, {{180, 0.0038, -179.9924, kFarPointTolDeg}}},
    {"along the meridian 0",
     -30, 0, 60, 0, 90,
     {{2, -28, 0, kPointTolDeg},
      {89, 59, 0, kPointTolDeg},
      {91, 61, 0, kPointTolDeg},
      {359, -30.9924, 0, kPointTolDeg}}},
};

TEST(Gcp, WorkedValues) {
  for (const WorkedCase& c : kWorked) {
    SCOPED_TRACE(c.name);
    const Path p = path(c.elat, c.elon, c.slat, c.slon);
    EXPECT_NEAR(p.rcal, c.rcal, kRcalTolDeg);
    for (const Point& pt : c.points) {
      SCOPED_TRACE(pt.entry);
      EXPECT_NEAR(lat_at(p, pt.entry), pt.lat, pt.tol);
      EXPECT_NEAR(lon_at(p, pt.entry), pt.lon, pt.tol);
    }
  }
}

TEST(Gcp, ArcLengthKeepsItsSinglePrecisionFormula) {
  struct Case {
    real elat, elon, slat, slon;
    double rcal;
  };
  const Case cases[] = {
      {0, 0, 0, 180, 179.99619},  // antipodal: the largest arc length
      {90, 0, -90, 0, 179.99619},
      {-90, 0, -90, 45, 0},       // one place, not refused
      {10, 0, 10, 360, 0},
      {0, -180, 0, 180, 0},
      {0, 170, 0, -170, 19.9923},
      {0, 0, 0, 1, 0.99993},  // acos near 1 resolves about 1.2e-4 degree
      // The single-precision cosine of these passes +1 and -1: unclamped,
      // acos gives no arc length and the walk has no bound.
      {-69, -180, -68.999f, -179.999f, 0},
      {-73, -77, 73, 103, 179.99619},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elat << " " << c.elon << " " << c.slat << " " << c.slon);
    EXPECT_NEAR(path(c.elat, c.elon, c.slat, c.slon).rcal, c.rcal, kRcalTolDeg);
  }
  // Just under one degree: the walk has three entries, so the truncation matters.
  EXPECT_LT(path(0, 0, 0, 1).rcal, 1.0f);
}

TEST(Gcp, RefusesCoincidentEndpoints) {
  struct Case {
    real elat, elon, slat, slon;
  };
  const Case cases[] = {
      {30, 100, 30, 100}, {90, 0, 90, 45}, {-12.5f, -77, -12.5f, -77},
      // 1e-7 degree apart, distinct as floats: |A x B| is about 1.7e-9 in
      // longitude, under the tolerance of 1e-8, and 0 in latitude, where the
      // colatitude 90 - lat rounds both to one value.
      {0, 0, 0, 1e-7f}, {0, 1e-7f, 0, 0}, {0, -1e-7f, 0, 0}, {-0.25f, 0.75f, -0.25f, 0.7500001f},
      {0.5f, 0.5f, 0.5000001f, 0.5f}, {1e-7f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elat << " " << c.elon << " " << c.slat << " " << c.slon);
    PathArray lat{}, lon{};
    real rcal = 0;
    try {
      gcp(c.elat, c.elon, c.slat, c.slon, lat, lon, rcal);
      ADD_FAILURE() << "not refused: " << c.elat << " " << c.elon;
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), Failure::Kind::refusal);
      EXPECT_STREQ(f.what(), "Two same points. Program exits!");
    }
  }
}

TEST(Gcp, LongitudeTooLargeForRadiansIsAnError) {
  PathArray lat{}, lon{};
  real rcal = 0;
  EXPECT_THROW(gcp(0, 3e38f, 10, 10, lat, lon, rcal), Failure);
  EXPECT_THROW(gcp(0, 10, 10, -3e38f, lat, lon, rcal), Failure);
  // The limit the control input checks against is the real one.
  EXPECT_TRUE(longitude_convertible(kMaxLongitude));
  EXPECT_TRUE(longitude_convertible(-kMaxLongitude));
  EXPECT_FALSE(longitude_convertible(std::nextafter(kMaxLongitude, INFINITY)));
  EXPECT_NO_THROW(gcp(0, kMaxLongitude, 10, -kMaxLongitude, lat, lon, rcal));
}

// Every entry of every geometry that passes the coincidence test is a finite
// point on the great circle, at its distance from the first endpoint: the
// geometries here are those where the quotient form loses points.
TEST(Gcp, EveryEntryIsOnTheCircleAtItsDistance) {
  struct Case {
    const char* name;
    real elat, elon, slat, slon;
  };
  const Case cases[] = {
      {"meridian circle", 20, 30, 60, 30},
      {"meridian circle through 180", -10, 180, 50, -180},
      {"equator through 90 E/W", 0, 30, 0, -30},
      {"parallel through 90 E/W", 10, 30, 10, -30},
      {"the other way round", 0, -30, 0, 30},
      {"whole-number arc", 0, 10, 0, 50},
      {"from the north pole", 90, 0, 40, 120},
      {"to the south pole", 40, 120, -90, 0},
      {"near the south pole", -90, 0, -90, 45},
      {"antipodal", 0, 0, 0, 180},
      {"antipodal through the poles", 90, 0, -90, 0},
      {"nearly antipodal", 30, 100, -29.99f, -80.01f},
      {"very close", 30, 100, 30.01f, 100.01f},
      {"1e-4 degree apart", 0, 0, 0, 1e-4f},
      {"one place, longitudes 360 apart", 10, 0, 10, 360},
      {"across the dateline", 10, 170, -10, -170},
      {"west of Greenwich", 51.5f, -0.1f, 40.7f, -74},
  };
  constexpr double kPi = 3.1416593;  // the path's own degree
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Path p = path(c.elat, c.elon, c.slat, c.slon);
    ASSERT_TRUE(std::isfinite(p.rcal));
    EXPECT_GE(p.rcal, 0.0f);
    EXPECT_LE(p.rcal, 179.99619f);
    auto unit = [&](double lat, double lon) {
      const double th = (90 - lat) * kPi / 180, ph = lon * kPi / 180;
      return std::array<double, 3>{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                                   std::cos(th)};
    };
    const auto a = unit(c.elat, c.elon);
    const auto b = unit(c.slat, c.slon);
    // Normal of the circle, in double from the float inputs.
    std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                               a[0] * b[1] - a[1] * b[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Close endpoints leave the circle's direction uncertain in single precision.
    const double plane_tol = 2e-4 + 1e-6 / nn;
    for (int j = 1; j <= kPathEntries; ++j) {
      SCOPED_TRACE(j);
      const real lat = lat_at(p, j), lon = lon_at(p, j);
      ASSERT_TRUE(std::isfinite(lat) && std::isfinite(lon));
      ASSERT_GE(lat, -90.0f);
      ASSERT_LE(lat, 90.0f);
      ASSERT_LE(std::fabs(lon), 180.0f);
      const auto q = unit(lat, lon);
      EXPECT_NEAR((q[0] * n[0] + q[1] * n[1] + q[2] * n[2]) / nn, 0, plane_tol);
      const double d = j == kPathEntries ? 0 : j;
      const double cosd = q[0] * a[0] + q[1] * a[1] + q[2] * a[2];
      // Along the circle: the angle from A, in the path's degrees (0..180 both ways).
      const double expect = d <= 179.99 ? d : 359.99237 - d;
      EXPECT_NEAR(std::acos(std::clamp(cosd, -1.0, 1.0)) * 180 / kPi, expect, 0.01);
    }
  }
}

TEST(Gcp, ConsecutiveWalkedEntriesAreOneDegreeApart) {
  // The walk reads 359, 360, 1, 2, ... as consecutive points one degree apart.
  const Path p = path(30, 100, 40, 120);
  constexpr double kPi = 3.1416593;
  auto angle = [&](int i, int j) {
    auto u = [&](int k) {
      const double th = (90.0 - lat_at(p, k)) * kPi / 180, ph = lon_at(p, k) * kPi / 180;
      return std::array<double, 3>{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                                   std::cos(th)};
    };
    const auto a = u(i), b = u(j);
    return std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0)) * 180 / kPi;
  };
  EXPECT_NEAR(angle(359, 360), 0.9924, 0.001);  // a full turn is 359.99237 degrees
  EXPECT_NEAR(angle(360, 1), 1, 0.001);
  for (int j = 1; j < 21; ++j) EXPECT_NEAR(angle(j, j + 1), 1, 0.001) << j;
}

}  // namespace
}  // namespace csect
