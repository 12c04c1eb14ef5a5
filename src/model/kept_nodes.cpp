/*
 * Gathers columns of values at chosen grid nodes from a model handed over layer by layer: keep()
 * gives each node a slot, take_layer() then copies one value per slot, and profile() looks the
 * column up by node.
 */
#include "model/kept_nodes.hpp"

#include <string>

#include "recio/failure.hpp"

namespace csect {

namespace {
// The four corners of each point of the longest walk, 182 points.
constexpr std::size_t kMostKept = 4 * 182;
}  // namespace

KeptNodes::KeptNodes() {
  slot_.fill(kNone);
  nodes_.reserve(kMostKept);
  profiles_.reserve(kMostKept);
}

void KeptNodes::keep(int ix, int iy) {
  std::int16_t& slot = slot_[index(ix, iy)];
  // A corner shared by neighbouring points keeps its first slot.
  if (slot != kNone) return;
  slot = static_cast<std::int16_t>(nodes_.size());
  nodes_.push_back(static_cast<std::uint16_t>(index(ix, iy)));
  profiles_.emplace_back();
}

void KeptNodes::take_layer(int k, const real* layer) {
  // Layers count from 1: k = 1 fills element 0. Nodes kept later miss this layer.
  const auto layer_index = static_cast<std::size_t>(k - 1);
  for (std::size_t s = 0; s < nodes_.size(); ++s) profiles_[s][layer_index] = layer[nodes_[s]];
}

const real* KeptNodes::profile(int ix, int iy) const {
  const std::int16_t slot = slot_[index(ix, iy)];
  if (slot == kNone) {
    fail("", "internal error: the profile of node " + std::to_string(ix) + ", " + std::to_string(iy) +
                 " was not kept for the walk; please report this");
  }
  return profiles_[static_cast<std::size_t>(slot)].data();
}

}  // namespace csect
