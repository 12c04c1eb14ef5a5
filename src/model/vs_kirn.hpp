#pragma once
// Nearest-node profile lookup: no interpolation, neither between nodes nor
// between layers.

#include <cstdint>

#include "model/kept_nodes.hpp"
#include "model/model.hpp"

namespace csect {

// The grid node picked for a point: 1-based column and row of the grid.
struct Node {
  int iloc = 1;  ///< column: longitude 5*(iloc-1) E
  int jloc = 1;  ///< row: latitude 90 - 5*(jloc-1)
};

// The longitude in [0, 360), the range of the grid's columns (-3 is 357 E).
real east_of_greenwich(real lon);

// A point with a place in the grid: a finite latitude in -90..90 and a
// finite longitude. Anything else is a bug in the caller, a Failure.
void check_on_grid(real lat, real lon);

// The node whose latitude and longitude are the point's, each rounded to a
// multiple of 5 degrees on its own, a remainder of exactly one half going away
// from zero. The longitude is first brought into [0, 360), so that points west
// of Greenwich read their own columns (-3 reads 355 E). A latitude outside
// -90..90 or a coordinate that is not finite has no node: that is a bug in
// the caller, reported as a Failure.
Node nearest_node(real lat, real lon);

// Fills res[0..ndep) with the profile of the node nearest to (lat, lon) and
// changes nothing else; ndep of 0 or less copies nothing. From the whole grid,
// or from the nodes a run kept for its walk (which must include that node).
void vs_kirn(const Grid& vs, real lat, real lon, Profile& res, std::int32_t ndep);
void vs_kirn(const KeptNodes& vs, real lat, real lon, Profile& res, std::int32_t ndep);

}  // namespace csect
