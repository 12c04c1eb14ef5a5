#include "model/vs_kirn.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "recio/failure.hpp"
#include "recio/format.hpp"

namespace csect {

namespace {
constexpr real kSpacing = static_cast<real>(kNodeSpacing);
constexpr real kTurn = 360.0f;  // degrees per turn
}  // namespace

real east_of_greenwich(real lon) {
  real east = std::fmod(lon, kTurn);
  if (east < 0.0f) east += kTurn;
  if (east >= kTurn) east = 0.0f;  // -1e-6 + 360 rounds to 360
  return east;
}

void check_on_grid(real lat, real lon) {
  if (!(std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0f && lat <= 90.0f)) {
    fail("", "internal error: the path point (" + shortest_text(lat) + ", " +
                 shortest_text(lon) + ") has no node in the grid; please report this");
  }
}

Node nearest_node(real lat, real lon) {
  check_on_grid(lat, lon);

  // Latitude: nearest multiple of 5, halves away from zero; the sign tests
  // are strict, so 0 takes neither branch.
  real f = lat / kSpacing;
  real d = std::trunc(f);
  real r = f - d;
  if (lat > 0.0f && r >= 0.5f) d = d + 1.0f;
  if (lat < 0.0f && r <= -0.5f) d = d - 1.0f;
  const int jlat = 90 - static_cast<int>(kSpacing * d);
  Node node;
  node.jloc = jlat / kNodeSpacing + 1;

  // Longitude: into [0, 360) first, since the grid has no column west of 0 E;
  // then the nearest multiple of 5, halves up, and 360 is 0 E.
  f = east_of_greenwich(lon) / kSpacing;
  d = std::trunc(f);
  r = f - d;
  if (r >= 0.5f) d = d + 1.0f;
  int jlon = static_cast<int>(kSpacing * d);
  if (jlon == 360) jlon = 0;
  node.iloc = jlon / kNodeSpacing + 1;
  return node;
}

namespace {
template <typename Nodes>
void copy_nearest(const Nodes& vs, real lat, real lon, Profile& res, std::int32_t ndep) {
  const Node node = nearest_node(lat, lon);
  const int layers = std::min<std::int32_t>(ndep, kMaxDepths);
  if (layers <= 0) return;
  const real* first = node_profile(vs, node.iloc, node.jloc);
  std::copy(first, first + layers, res.begin());
}
}  // namespace

void vs_kirn(const Grid& vs, real lat, real lon, Profile& res, std::int32_t ndep) {
  copy_nearest(vs, lat, lon, res, ndep);
}

void vs_kirn(const KeptNodes& vs, real lat, real lon, Profile& res, std::int32_t ndep) {
  copy_nearest(vs, lat, lon, res, ndep);
}

}  // namespace csect
