// The depth-slice maps' projections at known points, and a slice's values
// taken from the model's levels and nodes.

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "plot/projection.hpp"
#include "plot/slice_figure.hpp"

namespace {

using namespace csect::plot;

constexpr double kPi = 3.14159265358979323846;

TEST(Projection, ForwardAtKnownPoints) {
  // Robinson: x = 0.8487 X(lat) dlon, y = 1.3523 Y(lat), X and Y from
  // Snyder's table (between rows linear); Mollweide: x = 2 sqrt 2 / pi dlon
  // cos theta, y = sqrt 2 sin theta; plate carree: radians.
  struct Case {
    const char* name;
    ProjectionKind kind;
    double centre, lon, lat;
    double x, y;
  };
  const double s2 = std::sqrt(2.0);
  const Case cases[] = {
      {"robinson origin", ProjectionKind::robinson, 0, 0, 0, 0, 0},
      {"robinson equator 90 E", ProjectionKind::robinson, 0, 90, 0, 0.8487 * kPi / 2, 0},
      {"robinson 45 N on the centre", ProjectionKind::robinson, 0, 0, 45, 0, 1.3523 * 0.5571},
      {"robinson 45 S 180", ProjectionKind::robinson, 0, 180, -45, 0.8487 * 0.8962 * kPi, -1.3523 * 0.5571},
      {"robinson pole's corner", ProjectionKind::robinson, 0, 180, 90, 0.8487 * 0.5322 * kPi, 1.3523},
      {"robinson between rows: 62.5 N", ProjectionKind::robinson, 0, 30, 62.5,
       0.8487 * (0.7986 + 0.7597) / 2 * kPi / 6, 1.3523 * (0.7346 + 0.7903) / 2},
      {"robinson centred on 150: 150 E is the middle", ProjectionKind::robinson, 150, 150, 10, 0, 1.3523 * 0.1240},
      {"robinson centred on 150: 60 W is 150 degrees east", ProjectionKind::robinson, 150, -60, 0, 0.8487 * kPi * 150 / 180, 0},
      {"mollweide equator 180", ProjectionKind::mollweide, 0, 180, 0, 2 * s2, 0},
      {"mollweide equator 90 W", ProjectionKind::mollweide, 0, -90, 0, -s2, 0},
      {"mollweide north pole", ProjectionKind::mollweide, 0, 77, 90, 0, s2},
      {"mollweide centred on 150, 330 E", ProjectionKind::mollweide, 150, 330, 0, 2 * s2, 0},
      {"plate", ProjectionKind::plate, 0, -45, 30, -kPi / 4, kPi / 6},
      {"plate centred on 150: 170 W", ProjectionKind::plate, 150, -170, -10, kPi * 40 / 180, -kPi / 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Projection p{c.kind, c.centre};
    const Vec2 got = p.forward(c.lon, c.lat);
    EXPECT_NEAR(got.x, c.x, 1e-12);
    EXPECT_NEAR(got.y, c.y, 1e-12);
    // And back.
    double lon = 0, lat = 0;
    ASSERT_TRUE(p.inverse(got, lon, lat));
    EXPECT_NEAR(lat, c.lat, 1e-9);
    if (std::fabs(c.lat) < 90) {
      EXPECT_NEAR(std::remainder(lon - c.lon, 360.0), 0, 1e-9);
    }
  }
  // Mollweide is equal-area: the map's zone from the equator to y holds the
  // sphere's zone to the latitude, 2 pi sin(lat) against the ellipse's 2 (2 theta + sin 2 theta).
  const Projection m{ProjectionKind::mollweide, 0};
  for (const double lat : {5.0, 23.4, 45.0, 66.6, 80.0, 89.5}) {
    SCOPED_TRACE(lat);
    const double theta = std::asin(m.forward(0, lat).y / s2);
    EXPECT_NEAR(2 * theta + std::sin(2 * theta), kPi * std::sin(lat * kPi / 180), 1e-12);
  }
  // Off the outline: nothing.
  double lon = 0, lat = 0;
  EXPECT_FALSE(m.inverse({2.9, 0}, lon, lat));
  EXPECT_FALSE(Projection{}.inverse({0, 1.36}, lon, lat));
  EXPECT_FALSE(Projection{}.inverse({0.8487 * kPi * 1.01, 0}, lon, lat));
}

// A 1-degree grid of two levels, 0 and 100 km, holding the level's number
// plus the longitude / 1000 (so that the column shows).
class TwoLevels final : public LayeredGrid {
public:
  int layers() const override { return 2; }
  double depth_km(int k) const override { return 100.0 * k; }
  int columns() const override { return 360; }
  int rows() const override { return 181; }
  double lon(int i) const override { return i; }
  double lat(int j) const override { return 90.0 - j; }
  double value(int k, int i, int) const override { return 1 + 2 * k + i / 1000.0; }
};

TEST(Slice, LinearBetweenLevelsNearestNodeAcrossTheSeam) {
  const TwoLevels model;
  const SliceGrid g = slice_grid(model, 25, "two.nc");
  EXPECT_TRUE(g.global);
  struct Case {
    double lon, lat, want;
  };
  const Case cases[] = {
      {10, 0, 1.5 + 0.010},      // a quarter of the way from 1 to 3
      {10.4, 45.3, 1.5 + 0.010}, // the nearest node
      {-0.3, 0, 1.5},            // 359.7 E: nearer column 0 a turn on than column 359
      {-0.6, 0, 1.5 + 0.359},    // 359.4 E: column 359
      {719.2, -89.9, 1.5 + 0.359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lon);
    EXPECT_NEAR(slice_value_at(g, c.lon, c.lat), c.want, 1e-6);
  }
  try {
    slice_grid(model, 150, "two.nc");
    ADD_FAILURE() << "150 km drawn";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "two.nc: holds depths 0 to 100 km; --slice 150 km lies outside them");
  }
}

}  // namespace

namespace {

TEST(Slice, CountsTakeAColourPerWholeNumber) {
  // A vote map of 3 models: 0, 1, 2 and 3 each one colour, from the
  // midpoints between them; ticks at each count.
  const csect::plot::ColourScale s = csect::plot::count_scale(3);
  EXPECT_EQ(s.lo, 0);
  EXPECT_EQ(s.hi, 3);
  EXPECT_EQ(s.ticks, (std::vector<double>{0, 1, 2, 3}));
  auto same = [](csect::plot::Rgb a, csect::plot::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same(s.colour(k), s.colour(k + (k < 3 ? 0.49 : 0))));
    EXPECT_TRUE(same(s.colour(k), s.colour(k - (k > 0 ? 0.49 : 0))));
    if (k < 3) {
      EXPECT_FALSE(same(s.colour(k), s.colour(k + 1)));
    }
  }
}

}  // namespace
