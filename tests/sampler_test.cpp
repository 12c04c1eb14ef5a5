/*
 * Checks that a Sampler turns a point into a Profile correctly under nearest and bilinear
 * interpolation. The models are synthetic: one encodes layer, column and row in each value, so a
 * result shows which nodes were blended and with what weights, and another follows latitude, so
 * the right answer is known between nodes too. The nearest method is compared with vs_kirn
 * directly, and points that are off the globe or not finite must end in a Failure.
 */
#include "model/sampler.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "model/vs_kirn.hpp"
#include "recio/failure.hpp"

namespace csect {
namespace {

// Node values that name their node: column ix, row iy holds 1000*iy + ix,
// layer k adds k/4 (all exact in single precision, so blends are easy to
// predict).
std::unique_ptr<Model> distinct_nodes(int ndep) {
  auto m = std::make_unique<Model>();
  m->ndep = ndep;
  for (int k = 1; k <= ndep; ++k) {
    for (int iy = 1; iy <= kLatRows; ++iy) {
      for (int ix = 1; ix <= kLonColumns; ++ix) {
        // Layer 1 at column 44, row 12 holds 12044.25. The largest values need about 18
        // significant bits, which leaves room in a 24-bit float to add four of them and divide by
        // 4 without rounding.
        m->vs[vs_index(k, ix, iy)] = static_cast<real>(1000 * iy + ix) + static_cast<real>(k) / 4.0f;
      }
    }
  }
  return m;
}

// Must stay in step with the formula in distinct_nodes, since the expected values are built from
// it.
real node(int ix, int iy) { return static_cast<real>(1000 * iy + ix) + 0.25f; }  // layer 1

TEST(Bilinear, OnNodesMidpointsSeamAndPoles) {
  struct Case {
    const char* name;
    real lat, lon;
    real want;  // layer 1, exactly
  };
  // Row 1 is 90 N and each row lies 5 degrees further south, so row 19 is 90 - 5*18 = 0; column 1
  // is 0 E.
  const real equator_0e = node(1, 19);
  // Longitude -145 becomes 215 E, column 215/5 + 1 = 44, and latitude 35 is row (90 - 35)/5 + 1 =
  // 12. East of 355 E, column 72 blends with column 1.
  const Case cases[] = {
      {"on a node", 0, 0, equator_0e},
      {"on a node west of Greenwich", 35, -145, node(44, 12)},  // 215 E
      {"on a node at 355 E", -5, 355, node(72, 20)},
      {"halfway along a row", 0, 2.5f, (node(1, 19) + node(2, 19)) / 2},
      {"halfway along a column", 2.5f, 0, (node(1, 18) + node(1, 19)) / 2},
      {"middle of a cell", 2.5f, 2.5f, (node(1, 18) + node(2, 18) + node(1, 19) + node(2, 19)) / 4},
      {"across the seam: 357.5 E", 0, 357.5f, (node(72, 19) + node(1, 19)) / 2},
      {"across the seam: -2.5", 0, -2.5f, (node(72, 19) + node(1, 19)) / 2},
      {"a quarter of the way east of 355 E", 0, 356.25f, 0.75f * node(72, 19) + 0.25f * node(1, 19)},
      {"at 360 E, which is 0 E", 0, 360, equator_0e},
      {"north pole row blends in longitude", 90, 2.5f, (node(1, 1) + node(2, 1)) / 2},
      {"north pole on a node", 90, 180, node(37, 1)},
      {"south pole row", -90, 7.5f, (node(2, 37) + node(3, 37)) / 2},
      {"south pole on a node", -90, 355, node(72, 37)},
      {"near the north pole", 87.5f, 0, (node(1, 1) + node(1, 2)) / 2},
      {"near the south pole, across the seam", -87.5f, 357.5f,
       (node(72, 36) + node(1, 36) + node(72, 37) + node(1, 37)) / 4},
  };
  const auto m = distinct_nodes(3);
  const Sampler bilinear(*m, Interp::bilinear);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile res{};
    // The -1 marks slots that profile() does not write; no node holds a negative value.
    res.fill(-1);
    bilinear.profile(c.lat, c.lon, res);
    EXPECT_EQ(res[0], c.want);
    // Layers 3 and 1 differ by 3/4 - 1/4 at every node, and any weights that sum to 1 keep that
    // difference.
    EXPECT_EQ(res[2] - res[0], 0.5f);  // every layer from the same cell and weights
    EXPECT_EQ(res[3], -1);             // above ndep: untouched
  }
}

// Linear in latitude, constant in longitude: bilinear reproduces the field
// wherever the point lies.
TEST(Bilinear, ReproducesAFieldLinearInLatitude) {
  auto m = std::make_unique<Model>();
  m->ndep = 1;
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) {
      // Row 1 holds 22.5 and row 37 holds -22.5.
      m->vs[vs_index(1, ix, iy)] = static_cast<real>(90 - 5 * (iy - 1)) / 4.0f;  // lat/4
    }
  }
  const Sampler bilinear(*m, Interp::bilinear);
  // The longitudes include both sides of the seam and one many turns out: 1e4 is 27 full turns
  // plus 280 degrees.
  for (const auto& [lat, lon] : {std::pair{37.3f, 142.6f}, std::pair{-33.9f, -18.4f},
                                std::pair{89.99f, 359.99f}, std::pair{-89.99f, -0.01f},
                                std::pair{0.001f, 357.6f}, std::pair{-71.234f, 1e4f}}) {
    SCOPED_TRACE(testing::Message() << lat << " " << lon);
    Profile res{};
    bilinear.profile(lat, lon, res);
    // The weights are no longer exact here, so a few float steps of error are allowed; near 22.5
    // one step is about 2e-6.
    EXPECT_NEAR(res[0], lat / 4.0f, 1e-5f);
  }
}

TEST(Sampler, NearestIsTheNodeLookup) {
  const auto m = distinct_nodes(2);
  const Sampler nearest(*m, Interp::nearest);
  for (const auto& [lat, lon] : {std::pair{37.3f, 142.6f}, std::pair{-2.5f, 357.5f},
                                std::pair{0.0f, -3.0f}, std::pair{-90.0f, 355.0f}}) {
    // Both start zeroed because the comparison covers the whole array, including slots above the
    // two layers.
    Profile a{}, b{};
    nearest.profile(lat, lon, a);
    vs_kirn(m->vs, lat, lon, b, 2);
    EXPECT_EQ(a, b) << lat << " " << lon;
  }
}

TEST(Sampler, NamesAndErrors) {
  EXPECT_EQ(interp_from_name("nearest"), Interp::nearest);
  EXPECT_EQ(interp_from_name("bilinear"), Interp::bilinear);
  EXPECT_FALSE(interp_from_name("Bilinear").has_value());
  EXPECT_FALSE(interp_from_name("").has_value());

  const auto m = distinct_nodes(1);
  // The point keeps the sign it was given, as W, while the node is named in 0 to 360 E: -142.6 is
  // 217.4 E, nearest to 215 E.
  EXPECT_EQ(Sampler(*m, Interp::nearest).describe(37.3f, -142.6f),
            "the point 37.3 N 142.6 W (nearest node 35 N 215 E)");
  EXPECT_EQ(Sampler(*m, Interp::bilinear).describe(-2.5f, 357.5f), "the point 2.5 S 357.5 E (bilinear)");
  for (const Interp method : {Interp::nearest, Interp::bilinear}) {
    Profile res{};
    for (const auto& [lat, lon] : {std::pair{NAN, 0.0f}, std::pair{0.0f, INFINITY},
                                  std::pair{90.01f, 0.0f}, std::pair{-91.0f, 0.0f}}) {
      // The range check applies before rounding to a node: 90.01 is refused although row 1 is the
      // closest.
      EXPECT_THROW(Sampler(*m, method).profile(lat, lon, res), Failure) << interp_name(method);
    }
  }
}

}  // namespace
}  // namespace csect
