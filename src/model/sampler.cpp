#include "model/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/vs_kirn.hpp"
#include "path/walk.hpp"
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

// The grid cell around a point: its corner columns and rows (0-based) and
// the point's place in it.
struct Cell {
  int c0, c1, r0, r1;
  double tx, ty;
};

Cell cell_of(real lat, real lon) {
  const double east = static_cast<double>(east_of_greenwich(lon));
  const double colat = 90.0 - static_cast<double>(lat);  // 0 at 90 N, 180 at 90 S: exact

  Cell cell{};
  cell.c0 = static_cast<int>(std::floor(east / kSpacingDeg));
  cell.c0 = std::min(cell.c0, kLonColumns - 1);  // east < 360 keeps c0 <= 71; this only guards
  cell.c1 = (cell.c0 + 1) % kLonColumns;          // east of 355 E the cell closes on 0 E
  cell.tx = (east - kSpacingDeg * cell.c0) / kSpacingDeg;

  // The south pole row has no row beyond it: a point at 90 S is the far
  // corner (ty = 1) of the last cell rather than the near corner of none.
  cell.r0 = static_cast<int>(std::floor(colat / kSpacingDeg));
  cell.r0 = std::min(cell.r0, kLatRows - 2);
  cell.r1 = cell.r0 + 1;
  cell.ty = (colat - kSpacingDeg * cell.r0) / kSpacingDeg;
  return cell;
}

// The blend is computed in double from the float coordinates and node values
// and rounded once to float, with every operation rounded on its own (the
// build forbids fused multiply-add): the same bits on every CPU. A point on a
// node gets the node's value exactly (its weights are 1 and 0), a point
// halfway between two nodes their correctly rounded mean.
template <typename Nodes>
void bilinear(const Nodes& vs, real lat, real lon, Profile& res, int layers) {
  const Cell c = cell_of(lat, lon);
  const double tx = c.tx, ty = c.ty;
  const real* v00 = node_profile(vs, c.c0 + 1, c.r0 + 1);
  const real* v01 = node_profile(vs, c.c1 + 1, c.r0 + 1);
  const real* v10 = node_profile(vs, c.c0 + 1, c.r1 + 1);
  const real* v11 = node_profile(vs, c.c1 + 1, c.r1 + 1);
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

void Sampler::keep_nodes(const Walk& walk, Interp method, KeptNodes& nodes) {
  for (int n = 0; n < walk.size(); ++n) {
    const WalkEntry& e = walk[n];
    if (method == Interp::nearest) {
      const Node node = nearest_node(e.lat, e.lon);
      nodes.keep(node.iloc, node.jloc);
      continue;
    }
    check_on_grid(e.lat, e.lon);
    const Cell c = cell_of(e.lat, e.lon);
    for (const int column : {c.c0, c.c1}) {
      for (const int row : {c.r0, c.r1}) nodes.keep(column + 1, row + 1);
    }
  }
}

void Sampler::profile(real lat, real lon, Profile& res) const {
  const int layers = std::min<std::int32_t>(layers_.ndep, kMaxDepths);
  if (method_ == Interp::nearest) {
    if (grid_ != nullptr) {
      vs_kirn(*grid_, lat, lon, res, layers);
    } else {
      vs_kirn(*kept_, lat, lon, res, layers);
    }
    return;
  }
  check_on_grid(lat, lon);
  if (layers <= 0) return;
  if (grid_ != nullptr) {
    bilinear(*grid_, lat, lon, res, layers);
  } else {
    bilinear(*kept_, lat, lon, res, layers);
  }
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
