// csect-compare's pieces on fields in memory: the correlation per depth, the
// common grid, what units say about a model's values, and percent deviations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "compare/common_grid.hpp"
#include "compare/correlate.hpp"
#include "compare/layer_stats.hpp"
#include "compare/model_input.hpp"
#include "recio/failure.hpp"

namespace {

using namespace csect::compare;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kRad = 3.14159265358979323846 / 180.0;

// A field over the grid's nodes from f(lat, lon).
template <class F>
std::vector<float> field(const CommonGrid& g, F f) {
  std::vector<float> v;
  for (const csect::SurfacePoint& p : g.points()) v.push_back(static_cast<float>(f(p.lat_deg, p.lon_deg)));
  return v;
}

// Deterministic noise in [-1, 1): a 64-bit LCG, independent of any pattern.
std::vector<float> noise(const CommonGrid& g, std::uint64_t seed) {
  std::vector<float> v(g.size());
  for (float& x : v) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    x = static_cast<float>(static_cast<double>(seed >> 11) / 9007199254740992.0 * 2 - 1);
  }
  return v;
}

TEST(Correlation, KnownAnswers) {
  const CommonGrid g = make_common_grid(1, "1");
  const auto slab = [](double lat, double lon) {
    return 4.5 + 0.05 * std::cos(lat * kRad) * std::sin(2 * lon * kRad) + 0.01 * lat / 90;
  };
  const std::vector<float> a = field(g, slab);
  const std::vector<float> neg = field(g, [&](double lat, double lon) { return 9 - slab(lat, lon); });
  // b equals a except at the nodes that a lacks, where it holds nonsense:
  // those nodes must be left out, not used.
  std::vector<float> holed = a, b = a;
  std::size_t holes = 0;
  for (std::size_t i = 0; i < g.size(); i += 7) {
    holed[i] = kNaN;
    b[i] = 1e6f;
    ++holes;
  }
  struct Case {
    const char* name;
    std::vector<float> x, y;
    double r, tol;
    std::size_t missing;
  };
  const Case cases[] = {
      {"itself", a, a, 1, 1e-12, 0},
      {"its negative", a, neg, -1, 1e-6, 0},
      {"independent noise", noise(g, 1), noise(g, 2), 0, 0.02, 0},
      {"missing nodes left out", holed, b, 1, 1e-12, holes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Correlation r = weighted_correlation(g, c.x, c.y);
    EXPECT_NEAR(r.r, c.r, c.tol);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.nodes + r.missing, g.size());
  }
}

TEST(Correlation, WeightsNodesByArea) {
  // Equal in the tropics, opposite near the poles: weighted by cos latitude
  // the tropics win; unweighted the two halves would cancel.
  const CommonGrid g = make_common_grid(1, "1");
  const std::vector<float> a = field(g, [](double lat, double lon) { return std::sin(lon * kRad) + 0 * lat; });
  const std::vector<float> b = field(g, [](double lat, double lon) {
    return std::fabs(lat) < 30 ? std::sin(lon * kRad) : -std::sin(lon * kRad);
  });
  // sin(30 deg) = 0.5 of the area lies within 30 degrees of the equator.
  const double tropics = 0.5;
  EXPECT_NEAR(weighted_correlation(g, a, b).r, tropics - (1 - tropics), 0.02);
}

TEST(Correlation, UndefinedWithoutVariation) {
  const CommonGrid g = make_common_grid(10, "10");
  const std::vector<float> flat(g.size(), 4.5f);
  const Correlation r = weighted_correlation(g, flat, noise(g, 3));
  EXPECT_TRUE(std::isnan(r.r));
  EXPECT_EQ(r.nodes, g.size());
}

TEST(CommonGrid, NodesWeightsAndRefusals) {
  const CommonGrid g = make_common_grid(0.5, "0.5");
  EXPECT_EQ(g.lat_deg.size(), 361u);
  EXPECT_EQ(g.lon_deg.size(), 720u);
  EXPECT_EQ(g.lat_deg.front(), -90);
  EXPECT_EQ(g.lat_deg.back(), 90);
  EXPECT_EQ(g.lon_deg.front(), -180);
  EXPECT_EQ(g.lon_deg.back(), 179.5);
  EXPECT_EQ(g.weight.front(), 0);
  EXPECT_EQ(g.weight[180], 1);
  for (const char* bad : {"7", "0", "-1", "200"}) {
    SCOPED_TRACE(bad);
    try {
      make_common_grid(std::stod(bad), bad);
      ADD_FAILURE() << "accepted";
    } catch (const csect::Failure& f) {
      EXPECT_NE(std::string(f.what()).find("--grid \"" + std::string(bad) + "\""), std::string::npos) << f.what();
    }
  }
}

TEST(ValueKind, FromUnits) {
  struct Case {
    const char* units;
    std::optional<ValueKind> kind;
  };
  const Case cases[] = {
      {"%", ValueKind::percent},      {"percent", ValueKind::percent}, {" Percent_Deviation ", ValueKind::percent},
      {"km/s", ValueKind::absolute},  {"km.s-1", ValueKind::absolute}, {"kg.m-3", ValueKind::absolute},
      {"", std::nullopt},             {"1", std::nullopt},             {"fraction", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(value_kind_from_units(c.units), c.kind);
  }
}

TEST(PercentValues, AbsoluteAgainstTheLayerMeanFractionsTimes100) {
  const CommonGrid g = make_common_grid(10, "10");
  // +-1 % alternating by column: every row's mean is exactly 4.
  const std::vector<float> v = field(g, [](double, double lon) {
    return std::fmod(lon + 180, 20) == 0 ? 4.0 * 1.01 : 4.0 * 0.99;
  });
  LayerStats s;
  const std::vector<double> pct = percent_values(g, v, ValueKind::absolute, "m", 100, &s);
  EXPECT_NEAR(s.mean, 4, 1e-6);
  EXPECT_NEAR(pct[g.lon_deg.size() + 0], 1, 1e-5);
  EXPECT_NEAR(pct[g.lon_deg.size() + 1], -1, 1e-5);
  const CommonGrid tiny = make_common_grid(180, "180");  // 3 x 2 nodes
  const std::vector<double> frac = percent_values(tiny, {0.02f, -0.005f, kNaN, 0, 0, 0}, ValueKind::fraction, "m", 0);
  EXPECT_NEAR(frac[0], 2, 1e-6);
  EXPECT_NEAR(frac[1], -0.5, 1e-6);
  EXPECT_TRUE(std::isnan(frac[2]));
  // No mean to deviate from: 0, or below 0 (a perturbation model without
  // units, whose deviations from a negative mean would flip their sign).
  struct Refused {
    float value;
    const char* message;
  };
  for (const Refused& c : {Refused{0.0f, "zero.nc: its area-weighted mean at 250 km is 0,"},
                           Refused{-0.5f, "zero.nc: its area-weighted mean at 250 km is -0.5,"}}) {
    try {
      percent_values(g, std::vector<float>(g.size(), c.value), ValueKind::absolute, "zero.nc", 250);
      ADD_FAILURE() << "a mean of " << c.value << " accepted";
    } catch (const csect::Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
