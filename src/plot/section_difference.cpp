#include "plot/section_difference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A depth this close to B's shallowest or deepest is on it (depths written
// as doubles by csect; a depth read from text may differ in its last digit).
constexpr double kOnDepthKm = 1e-6;

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

double arc_deg(const LonLat& p, const LonLat& q) {
  const double c = std::sin(p.lat * kRadPerDeg) * std::sin(q.lat * kRadPerDeg) +
                   std::cos(p.lat * kRadPerDeg) * std::cos(q.lat * kRadPerDeg) * std::cos((p.lon - q.lon) * kRadPerDeg);
  return std::acos(std::clamp(c, -1.0, 1.0)) / kRadPerDeg;
}

std::string place(const LonLat& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g N %.4g E", p.lat, p.lon);
  return text;
}

// Where x falls in increasing v: indices i, i + 1 and the weight t of i + 1;
// false outside [v.front(), v.back()] (beyond `slack`).
bool bracket(const std::vector<double>& v, double x, double slack, std::size_t& i, double& t) {
  if (v.size() == 1) {
    i = 0;
    t = 0;
    return std::fabs(x - v[0]) <= slack;
  }
  if (x < v.front() - slack || x > v.back() + slack) return false;
  x = std::clamp(x, v.front(), v.back());
  const auto it = std::upper_bound(v.begin(), v.end(), x);
  i = it == v.end() ? v.size() - 2 : static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - v.begin() - 1, 0));
  t = (x - v[i]) / (v[i + 1] - v[i]);
  return true;
}

// a * (1 - t) + b * t, where a value with no weight may be missing.
double blend(double a, double b, double t) {
  if (t == 0) return a;
  if (t == 1) return b;
  return (1 - t) * a + t * b;
}

}  // namespace

bool same_track(const NetcdfSection& a, const NetcdfSection& b) {
  return arc_deg(a.track.front(), b.track.front()) <= kSameTrackDeg &&
         arc_deg(a.track.back(), b.track.back()) <= kSameTrackDeg &&
         std::fabs(a.section.distance_deg.back() - b.section.distance_deg.back()) <= kSameTrackDeg;
}

NetcdfSection section_difference(const NetcdfSection& a, const NetcdfSection& b, const std::string& a_path,
                                 const std::string& b_path, bool units_settled) {
  if (!units_settled && trimmed(a.units) != trimmed(b.units)) {
    fail(escaped(b_path), "holds " + (b.units.empty() ? std::string("values without units") : "units " + quoted(b.units)) +
                              " and " + escaped(a_path) + " " +
                              (a.units.empty() ? std::string("values without units") : "units " + quoted(a.units)) +
                              ": B minus A needs the same units");
  }
  const Section& sa = a.section;
  const Section& sb = b.section;
  const LonLat& a0 = a.track.front();
  const LonLat& a1 = a.track.back();
  const LonLat& b0 = b.track.front();
  const LonLat& b1 = b.track.back();
  if (!same_track(a, b)) {
    fail(escaped(b_path), "runs from " + place(b0) + " to " + place(b1) + ", " + escaped(a_path) + " from " + place(a0) +
                              " to " + place(a1) + ": B minus A needs sections of one track");
  }

  NetcdfSection out = a;
  Section& s = out.section;
  s.missing = 0;
  const std::size_t nd = sa.depth_km.size();
  for (std::size_t p = 0; p < sa.groups.size(); ++p) {
    std::size_t bp = 0;
    double tp = 0;
    // Both run from 0 to the same arc: every point of A lies within B's.
    const bool along = bracket(sb.distance_deg, sa.distance_deg[p], kSameTrackDeg, bp, tp);
    for (std::size_t d = 0; d < nd; ++d) {
      std::size_t bd = 0;
      double td = 0;
      double v = kNaN;
      if (along && bracket(sb.depth_km, sa.depth_km[d], kOnDepthKm, bd, td)) {
        const std::size_t bp1 = std::min(bp + 1, sb.groups.size() - 1);
        const std::size_t bd1 = std::min(bd + 1, sb.depth_km.size() - 1);
        const double upper = blend(sb.groups[bp].value[bd], sb.groups[bp1].value[bd], tp);
        const double lower = blend(sb.groups[bp].value[bd1], sb.groups[bp1].value[bd1], tp);
        v = blend(upper, lower, td) - sa.groups[p].value[d];
      }
      s.groups[p].value[d] = v;
      if (std::isnan(v)) ++s.missing;
    }
  }
  return out;
}

}  // namespace csect::plot
