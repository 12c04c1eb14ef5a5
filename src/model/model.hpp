#pragma once
// The layered global model: layer count, layer depths and a 5-degree grid.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recio/real.hpp"

namespace csect {

constexpr int kMaxDepths = 50;     ///< capacity: layers of the grid, depths, profile
constexpr int kLonColumns = 72;    ///< column ix = 1..72 is longitude 5*(ix-1) E
constexpr int kLatRows = 37;       ///< row iy = 1..37 is latitude 90 - 5*(iy-1)
constexpr int kNodeSpacing = 5;    ///< degrees between grid nodes, both ways
constexpr std::size_t kGridSize =
    std::size_t{kMaxDepths} * kLonColumns * kLatRows;  // 133,200 reals

// vs(k, ix, iy), layer fastest, so that the profile of a node is contiguous.
using Grid = std::array<real, kGridSize>;
using DepthList = std::array<real, kMaxDepths>;
using Profile = std::array<real, kMaxDepths>;

// Offset of vs(k, ix, iy) for 1-based k, ix, iy.
constexpr std::size_t vs_index(int k, int ix, int iy) {
  return static_cast<std::size_t>((k - 1) + kMaxDepths * (ix - 1) +
                                  kMaxDepths * kLonColumns * (iy - 1));
}

// The profile of node (ix, iy) in the grid: its kMaxDepths reals, layer 1 first.
inline const real* node_profile(const Grid& vs, int ix, int iy) { return &vs[vs_index(1, ix, iy)]; }

// What a section takes from a model besides its values.
struct ModelLayers {
  std::int32_t ndep = 0;  ///< layers in the model, at most kMaxDepths; 0 or less is an empty model
  DepthList zmid{};       ///< zmid[k-1]: depth of layer k below the surface, km
};

struct Model : ModelLayers {
  // Left uninitialised: loading fills layers 1..ndep and nothing reads the
  // others, so a run does not pay for clearing 533 kB it never uses.
  Grid vs;                ///< the value of every layer at every node
};

}  // namespace csect
