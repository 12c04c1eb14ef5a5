// The depth-slice maps' projections at known points, and a slice's values
// taken from the model's levels and nodes.

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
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

// Every node's value of the slice, read as the figure reads it.
std::vector<double> slice_values(const SliceLevel& level, const SliceValueRule& rule = {}) {
  const std::size_t nlon = level.axes().lon.size();
  std::vector<double> v(nlon * level.axes().lat.size());
  level.for_each_row(rule, [&](std::size_t row, const SliceRow& r) {
    for (std::size_t i = 0; i < nlon; ++i) v[row * nlon + i] = r.value(i);
  });
  return v;
}

TEST(Slice, LinearBetweenLevelsNearestNodeAcrossTheSeam) {
  const TwoLevels model;
  const SliceLevel level(model, 25, "two.nc");
  EXPECT_TRUE(level.axes().global);
  const std::vector<double> values = slice_values(level);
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
    std::size_t row = 0, column = 0;
    ASSERT_TRUE(nearest_slice_node(level.axes(), c.lon, c.lat, row, column));
    EXPECT_NEAR(values[row * 360 + column], c.want, 1e-6);
  }
  try {
    const SliceLevel deeper(model, 150, "two.nc");
    ADD_FAILURE() << "150 km drawn";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "two.nc: holds depths 0 to 100 km; --slice 150 km lies outside them");
  }
}

// Three levels of single-precision values on an uneven grid, with holes,
// ties (values in steps) and one infinite node: what the slice's passes must
// read exactly as a level held whole would be.
class RoughLevels final : public LayeredGrid {
public:
  RoughLevels() {
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(4.5f, 0.3f);
    v_.resize(3 * kRows * kCols);
    for (std::size_t n = 0; n < v_.size(); ++n) v_[n] = std::round(normal(rng) * 64) / 64;
    for (std::size_t n = 0; n < v_.size(); n += 13) v_[n] = std::nanf("");
    v_[2 * kRows * kCols + 5 * kCols + 7] = std::numeric_limits<float>::infinity();
  }
  int layers() const override { return 3; }
  double depth_km(int k) const override { return 100.0 * k; }
  int columns() const override { return static_cast<int>(kCols); }
  int rows() const override { return static_cast<int>(kRows); }
  double lon(int i) const override { return -180 + 360.0 * i / kCols; }
  double lat(int j) const override { return 80 - 160.0 * j / (kRows - 1); }
  double value(int k, int i, int j) const override {
    return static_cast<double>(v_[(static_cast<std::size_t>(k) * kRows + static_cast<std::size_t>(j)) * kCols + static_cast<std::size_t>(i)]);
  }
  static constexpr std::size_t kRows = 61, kCols = 97;

private:
  std::vector<float> v_;
};

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(Slice, ReadInBandsAndPassesAsAWholeLevel) {
  const RoughLevels model;
  struct Case {
    const char* what;
    double depth_km, factor;
    bool percent;
  };
  const Case cases[] = {
      {"at a level", 100, 1, false},
      {"between levels", 130, 1, false},
      {"a fraction's percent", 130, 100, false},
      {"percent of the mean", 60, 1, true},
      {"percent of the mean at a level", 100, 1, true},
  };
  const SlicePixels planned = plan_slice_pixels(SliceLevel(model, 0, "rough.nc").axes(), SliceOptions{});
  for (const Case& c : cases) {
    SliceLevel level(model, c.depth_km, "rough.nc");
    // The whole level in memory, as a figure of a coarse model holds it.
    SliceValueRule rule{c.factor, false, 0};
    std::vector<double> all = slice_values(level, rule);
    if (c.percent) {
      double sum = 0, weight = 0;
      for (std::size_t j = 0; j < RoughLevels::kRows; ++j) {
        const double w = std::cos(level.axes().lat[j] * kPi / 180);
        for (std::size_t i = 0; i < RoughLevels::kCols; ++i) {
          if (std::isnan(all[j * RoughLevels::kCols + i])) continue;
          sum += w * all[j * RoughLevels::kCols + i];
          weight += w;
        }
      }
      rule = {c.factor, true, sum / weight};
      all = slice_values(level, rule);
    }
    std::vector<double> shown;
    for (const double v : all) {
      if (!std::isnan(v)) shown.push_back(v);
    }
    ASSERT_FALSE(shown.empty());
    const double limit = magnitude_percentile({shown}, kLimitPercentile / 100);
    for (const std::size_t band : {std::size_t{1}, std::size_t{7}, RoughLevels::kRows}) {
      for (const std::size_t kept : {std::size_t{0}, std::size_t{50}, StreamedPercentile::kKeptValues}) {
        SCOPED_TRACE(std::string(c.what) + ", bands of " + std::to_string(band) + " rows, " + std::to_string(kept) + " kept");
        level.set_band_rows(band);
        SlicePixels px = planned;
        const SliceValues got = read_slice(level, px, c.factor, c.percent, true, "rough.nc", c.depth_km, kept);
        EXPECT_EQ(got.count, shown.size());
        EXPECT_EQ(bits(got.summary.min), bits(*std::min_element(shown.begin(), shown.end())));
        EXPECT_EQ(bits(got.summary.max), bits(*std::max_element(shown.begin(), shown.end())));
        EXPECT_EQ(bits(got.summary.limit_magnitude), bits(limit));
        // Each entry the value of the node planned for it.
        for (std::size_t row = 0; row < RoughLevels::kRows; ++row) {
          for (std::uint32_t e = px.row_first[row]; e < px.row_first[row + 1]; ++e) {
            ASSERT_EQ(bits(px.value[e]), bits(all[row * RoughLevels::kCols + px.column[e]])) << "row " << row;
          }
        }
      }
    }
  }
  // Each pixel of a plate carree world map (its places plain to compute)
  // the value of the node nearest its centre, or none beyond the last row.
  {
    SliceOptions plate;
    plate.projection = {ProjectionKind::plate, 0};
    SliceLevel level(model, 130, "rough.nc");
    level.set_band_rows(7);
    SlicePixels px = plan_slice_pixels(level.axes(), plate);
    ASSERT_EQ(px.w, 2 * px.h);
    (void)read_slice(level, px, 1, false, true, "rough.nc", 130, 50);
    const std::vector<double> all = slice_values(level);
    std::size_t none = 0;
    for (int j = 0; j < px.h; ++j) {
      for (int i = 0; i < px.w; ++i) {
        const double lon = -180 + (i + 0.5) * 360 / px.w, lat = 90 - (j + 0.5) * 180 / px.h;
        std::size_t row = 0, column = 0;
        const double got = px.at(static_cast<std::size_t>(j) * static_cast<std::size_t>(px.w) + static_cast<std::size_t>(i));
        if (!nearest_slice_node(level.axes(), lon, lat, row, column)) {
          ++none;
          ASSERT_TRUE(std::isnan(got));
          continue;
        }
        ASSERT_EQ(bits(got), bits(all[row * RoughLevels::kCols + column])) << "pixel " << i << " " << j;
      }
    }
    EXPECT_GT(none, 0u);  // beyond 81.3 N and 81.3 S, half a row past the last
    EXPECT_EQ(px.on_map, static_cast<std::size_t>(px.w) * static_cast<std::size_t>(px.h));
  }
  // Against an infinite mean every deviation is NaN: nothing to draw.
  SlicePixels px = planned;
  EXPECT_EQ(read_slice(SliceLevel(model, 200, "rough.nc"), px, 1, true, true, "rough.nc", 200).count, 0u);
}

}  // namespace

namespace {

TEST(Slice, CountsTakeAColourPerWholeNumber) {
  // A vote map of 3 models: 0, 1, 2 and 3 each one colour, each class a
  // whole unit from midpoint to midpoint (the end classes no narrower);
  // ticks at each count.
  const csect::plot::ColourScale s = csect::plot::count_scale(3);
  EXPECT_EQ(s.lo, -0.5);
  EXPECT_EQ(s.hi, 3.5);
  EXPECT_TRUE(s.whole_classes);
  EXPECT_EQ(s.ticks, (std::vector<double>{0, 1, 2, 3}));
  ASSERT_EQ(s.table.slices().size(), 4u);
  for (const csect::plot::ColourTable::Slice& sl : s.table.slices()) EXPECT_EQ(sl.z1 - sl.z0, 1);
  auto same = [](csect::plot::Rgb a, csect::plot::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same(s.colour(k), s.colour(k + 0.49)));
    EXPECT_TRUE(same(s.colour(k), s.colour(k - 0.49)));
    if (k < 3) {
      EXPECT_FALSE(same(s.colour(k), s.colour(k + 1)));
    }
  }
}

}  // namespace
