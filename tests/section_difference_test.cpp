// B minus A of two netCDF sections of one track: B taken linearly onto A's
// points and depths, missing where B lacks a depth; refused for other units
// or another track.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plot/section_difference.hpp"
#include "recio/failure.hpp"

namespace {

using csect::plot::NetcdfSection;

// A section along the equator from 0 E to `arc` E, its value f(distance, depth).
NetcdfSection equator_section(double arc, int intervals, std::vector<double> depths, const std::string& units,
                              const std::function<double(double, double)>& f) {
  NetcdfSection n;
  n.units = units;
  csect::plot::Section& s = n.section;
  s.depth_km = std::move(depths);
  s.layers = static_cast<int>(s.depth_km.size());
  for (int i = 0; i <= intervals; ++i) {
    const double d = arc * i / intervals;
    s.distance_deg.push_back(d);
    n.track.push_back({d, 0});
    csect::plot::Group g;
    for (const double z : s.depth_km) {
      g.radius.push_back((6371 - z) / 100);
      g.value.push_back(f(d, z));
    }
    s.groups.push_back(g);
  }
  return n;
}

TEST(SectionDifference, BSampledOntoAsPointsAndDepths) {
  // A every 2 degrees at 100..400 km; B every 0.5 degree at 50, 150, 450 km,
  // linear in both, so that taking it linearly onto A's samples is exact.
  const auto fa = [](double d, double z) { return d + z / 100; };
  const auto fb = [](double d, double z) { return 3 * d - z / 50 + 7; };
  const NetcdfSection a = equator_section(20, 10, {100, 200, 400, 500}, "km/s", fa);
  const NetcdfSection b = equator_section(20, 40, {50, 150, 450}, " km/s", fb);
  const NetcdfSection diff = csect::plot::section_difference(a, b, "a.nc", "b.nc");
  const csect::plot::Section& s = diff.section;
  ASSERT_EQ(s.groups.size(), 11u);
  EXPECT_EQ(s.depth_km, a.section.depth_km);
  for (std::size_t p = 0; p < s.groups.size(); ++p) {
    for (std::size_t k = 0; k < 3; ++k) {
      const double d = a.section.distance_deg[p], z = a.section.depth_km[k];
      EXPECT_NEAR(s.groups[p].value[k], fb(d, z) - fa(d, z), 1e-9) << p << " " << k;
    }
    // 500 km lies below B's deepest depth: missing.
    EXPECT_TRUE(std::isnan(s.groups[p].value[3]));
  }
  EXPECT_EQ(s.missing, 11u);
}

TEST(SectionDifference, MissingOnEitherSideStaysMissing) {
  const auto one = [](double, double) { return 1.0; };
  NetcdfSection a = equator_section(10, 10, {100, 200}, "%", one);
  NetcdfSection b = equator_section(10, 10, {100, 200}, "%", one);
  a.section.groups[2].value[0] = std::nan("");
  b.section.groups[5].value[1] = std::nan("");
  const csect::plot::Section s = csect::plot::section_difference(a, b, "a.nc", "b.nc").section;
  EXPECT_TRUE(std::isnan(s.groups[2].value[0]));
  EXPECT_TRUE(std::isnan(s.groups[5].value[1]));
  EXPECT_EQ(s.groups[3].value[1], 0);
  EXPECT_EQ(s.missing, 2u);
}

TEST(SectionDifference, RefusesOtherUnitsAndOtherTracks) {
  const auto one = [](double, double) { return 1.0; };
  struct Case {
    const char* name;
    NetcdfSection b;
    std::string message;
  };
  const NetcdfSection a = equator_section(10, 10, {100}, "km/s", one);
  const Case cases[] = {
      {"other units", equator_section(10, 10, {100}, "%", one),
       "b.nc: holds units \"%\" and a.nc units \"km/s\": B minus A needs the same units"},
      {"a longer track", equator_section(12, 10, {100}, "km/s", one),
       "b.nc: runs from 0 N 0 E to 0 N 12 E, a.nc from 0 N 0 E to 0 N 10 E: B minus A needs sections of one track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      csect::plot::section_difference(a, c.b, "a.nc", "b.nc");
      ADD_FAILURE() << "accepted";
    } catch (const csect::Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
  }
}

}  // namespace
