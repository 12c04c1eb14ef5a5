#include "model/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/vs_kirn.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"

// Notation for the bilinear blend: c0, c1 are the 0-based columns west and
// east of the point (c1 = 0 after column 71, 355 E), r0, r1 the rows north and
// south of it; tx, ty the point's fraction of the way from c0 to c1 and from r0
// to r1.

namespace csect {

namespace {

constexpr double kSpacingDeg = kNodeSpacing;

std::string degrees(real v, char positive, char negative) {
  return shortest_text(std::fabs(v)) + " " + (v < 0 ? negative : positive);
}

// The blend is computed in double from the float coordinates and node values
// and rounded once to float, with every operation rounded on its own (the
// build forbids fused multiply-add): the same bits on every CPU. A point on a
// node gets the node's value exactly (its weights are 1 and 0), a point
// halfway between two nodes their correctly rounded mean.
void bilinear(const Grid& vs, real lat, real lon, Profile& res, int layers) {
  const double east = static_cast<double>(east_of_greenwich(lon));
  const double colat = 90.0 - static_cast<double>(lat);  // 0 at 90 N, 180 at 90 S: exact

  int c0 = static_cast<int>(std::floor(east / kSpacingDeg));
  c0 = std::min(c0, kLonColumns - 1);  // east < 360 keeps c0 <= 71; this only guards
  const int c1 = (c0 + 1) % kLonColumns;  // east of 355 E the cell closes on 0 E
  const double tx = (east - kSpacingDeg * c0) / kSpacingDeg;

  // The south pole row has no row beyond it: a point at 90 S is the far
  // corner (ty = 1) of the last cell rather than the near corner of none.
  int r0 = static_cast<int>(std::floor(colat / kSpacingDeg));
  r0 = std::min(r0, kLatRows - 2);
  const int r1 = r0 + 1;
  const double ty = (colat - kSpacingDeg * r0) / kSpacingDeg;

  const real* v00 = &vs[vs_index(1, c0 + 1, r0 + 1)];
  const real* v01 = &vs[vs_index(1, c1 + 1, r0 + 1)];
  const real* v10 = &vs[vs_index(1, c0 + 1, r1 + 1)];
  const real* v11 = &vs[vs_index(1, c1 + 1, r1 + 1)];
  for (int k = 0; k < layers; ++k) {
    const double north = (1.0 - tx) * static_cast<double>(v00[k]) + tx * static_cast<double>(v01[k]);
    const double south = (1.0 - tx) * static_cast<double>(v10[k]) + tx * static_cast<double>(v11[k]);
    res[static_cast<std::size_t>(k)] = static_cast<real>((1.0 - ty) * north + ty * south);
  }
}

}  // namespace

std::optional<Interp> interp_from_name(std::string_view name) {
  if (name == "nearest") return Interp::nearest;
  if (name == "bilinear") return Interp::bilinear;
  return std::nullopt;
}

const char* interp_name(Interp method) {
  return method == Interp::bilinear ? "bilinear" : "nearest";
}

void Sampler::profile(real lat, real lon, Profile& res) const {
  const int layers = std::min<std::int32_t>(model_.ndep, kMaxDepths);
  if (method_ == Interp::nearest) {
    vs_kirn(model_.vs, lat, lon, res, layers);
    return;
  }
  check_on_grid(lat, lon);
  if (layers > 0) bilinear(model_.vs, lat, lon, res, layers);
}

std::string Sampler::describe(real lat, real lon) const {
  std::string text = "the point " + degrees(lat, 'N', 'S') + " " + degrees(lon, 'E', 'W');
  if (method_ == Interp::bilinear) return text + " (bilinear)";
  const Node node = nearest_node(lat, lon);
  const int node_lat = 90 - kNodeSpacing * (node.jloc - 1);
  return text + " (nearest node " + std::to_string(std::abs(node_lat)) +
         (node_lat < 0 ? " S " : " N ") + std::to_string(kNodeSpacing * (node.iloc - 1)) + " E)";
}

}  // namespace csect
