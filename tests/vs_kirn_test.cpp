/*
 * Checks the step from a latitude and longitude to a grid node, and the copy of that node's layers
 * into a Profile. nearest_node yields a one-based row counted from the north pole and a one-based
 * column counted east from 0 E. vs_kirn is then run on a grid whose values are their own indices,
 * so each copied number tells where it was read.
 */
#include "model/vs_kirn.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "recio/failure.hpp"

namespace csect {
namespace {

TEST(NearestNode, WorkedExamples) {
  struct Case {
    real lat, lon;
    int jloc, iloc;
  };
  // Latitude ties go away from the equator (2.5 to row 18, 5 N; -2.5 to row 20, 5 S), and
  // longitude ties go east, so 357.5 wraps to column 1.
  const Case cases[] = {
      {0, 0, 19, 1},           {2.5f, 2.5f, 18, 2},     {2.4999f, 2.4999f, 19, 1},
      {-2.5f, 357.5f, 20, 1},  {37.3f, 142.6f, 12, 30}, {-33.9f, 18.4f, 26, 5},
      {12.5f, 357.4f, 16, 72}, {-47.5f, 182.5f, 29, 38}, {52.5f, 360, 8, 1},
      {87.6f, 359.9f, 1, 1},   {90, 180, 1, 37},        {-90, 355, 37, 72},
      {90, 0, 1, 1},           {7.4f, 0, 18, 1},        {-7.6f, 0, 21, 1},
      {-3, 0, 20, 1},
      // West of Greenwich: the longitude is brought into [0, 360) first.
      {0, -3, 19, 72},         // 357 E picks 355 E
      {0, -120, 19, 49},       // 240 E
      {0, -2.4f, 19, 1},       // 357.6 E rounds to 360, which is 0 E
      {0, -179.99619f, 19, 37},
      {0, 179.99619f, 19, 37},
      {0, -1e-7f, 19, 1},      // 360 - 1e-7 rounds to 360 in single precision
      {0, 720 + 42.6f, 19, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
    const Node n = nearest_node(c.lat, c.lon);
    EXPECT_EQ(n.jloc, c.jloc);
    EXPECT_EQ(n.iloc, c.iloc);
  }
}

TEST(NearestNode, NoNodeIsABugReportNotARead) {
  for (const auto& [lat, lon] : {std::pair{NAN, 0.0f}, std::pair{0.0f, NAN},
                                std::pair{0.0f, INFINITY}, std::pair{90.01f, 0.0f},
                                std::pair{-91.0f, 0.0f}}) {
    // NaN fails ordinary range comparisons silently, so it needs cases of its own for each
    // coordinate.
    EXPECT_THROW(nearest_node(lat, lon), Failure) << lat << " " << lon;
  }
}

TEST(VsKirn, CopiesTheNodesLayersAndNothingElse) {
  auto grid = std::make_unique<Grid>();
  // The indices stay exact as floats only up to 2^24.
  for (std::size_t i = 0; i < grid->size(); ++i) (*grid)[i] = static_cast<real>(i);
  Profile res;
  res.fill(-1);
  vs_kirn(*grid, 37.3f, 142.6f, res, 3);  // node (12, 30)
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(res[k - 1], static_cast<real>(vs_index(k, 30, 12)));
  EXPECT_EQ(res[3], -1);  // above ndep: untouched

  Profile all;
  vs_kirn(*grid, -90, 355, all, kMaxDepths);
  // Row 37, column 72 of the deepest layer is the last element of the grid, so this also pins the
  // upper end of the index range.
  EXPECT_EQ(all[kMaxDepths - 1], static_cast<real>(grid->size() - 1));

  // A zero or negative layer count must copy nothing.
  res.fill(-1);
  vs_kirn(*grid, 0, 0, res, 0);
  vs_kirn(*grid, 0, 0, res, -4);
  EXPECT_EQ(res[0], -1);
}

}  // namespace
}  // namespace csect
