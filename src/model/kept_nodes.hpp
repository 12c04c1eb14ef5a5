#pragma once
// The profiles of a chosen few of the grid's nodes: what a run keeps of a
// model when it knows its walk before the model is read. The whole grid is
// 533 kB of fresh memory, and faulting it in, clearing it and giving it back
// costs a fifth of a 50-layer run; the longest walk samples at most 728 nodes
// (bilinear; 182 for the nearest node), 146 kB.

#include <array>
#include <cstdint>
#include <vector>

#include "model/model.hpp"

namespace csect {

class KeptNodes {
public:
  KeptNodes();

  // Keeps node (ix, iy), 1-based; keeping it again changes nothing.
  void keep(int ix, int iy);
  bool kept(int ix, int iy) const { return slot_[index(ix, iy)] != kNone; }
  int size() const { return static_cast<int>(nodes_.size()); }

  // Sets layer k (1-based) of every kept node from the values of one layer,
  // row by row from 90 N, within a row column by column from 0 E:
  // layer[(iy - 1) * kLonColumns + (ix - 1)].
  void take_layer(int k, const real* layer);

  // The profile of a kept node, its kMaxDepths reals, layer 1 first, laid out
  // as in the grid. A node not kept has none: asking for it is a bug in the
  // caller, a Failure.
  const real* profile(int ix, int iy) const;

private:
  static constexpr std::int16_t kNone = -1;
  static constexpr std::size_t index(int ix, int iy) {
    return static_cast<std::size_t>((iy - 1) * kLonColumns + (ix - 1));
  }

  std::array<std::int16_t, kLonColumns * kLatRows> slot_;  // of each node, or kNone
  std::vector<std::uint16_t> nodes_;                        // index() of each slot's node
  std::vector<Profile> profiles_;                           // each slot's profile
};

inline const real* node_profile(const KeptNodes& nodes, int ix, int iy) { return nodes.profile(ix, iy); }

// A model as a walk samples it: its layers, and the profiles of the nodes
// chosen beforehand in `nodes`.
struct ModelAtNodes : ModelLayers {
  KeptNodes nodes;
};

}  // namespace csect
