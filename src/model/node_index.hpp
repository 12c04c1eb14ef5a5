#pragma once
// The number a sampler gives each grid node it needs, by the node's key
// (row * columns + column): a table of open addressing, since a batch's plan
// looks up some ten thousand nodes and a node-based map spends most of its
// time allocating them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace csect {

class NodeIndex {
public:
  // The number of `key`, given `number` when it has none yet; whether it
  // was new.
  std::pair<std::uint32_t, bool> find_or_add(std::uint64_t key, std::uint32_t number) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = slot_of(key);
    for (; slots_[i].key != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return {slots_[i].number, false};
    }
    slots_[i] = {key, number};
    ++size_;
    return {number, true};
  }

  // The number of a key given before.
  std::uint32_t at(std::uint64_t key) const {
    if (!slots_.empty()) {
      for (std::size_t i = slot_of(key); slots_[i].key != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].key == key) return slots_[i].number;
      }
    }
    throw std::out_of_range("NodeIndex::at: a node never given");
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();  // no node's key
  struct Slot {
    std::uint64_t key = kEmpty;
    std::uint32_t number = 0;
  };

  std::size_t slot_of(std::uint64_t key) const {
    // Fibonacci hashing: neighbouring keys land far apart.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    for (const Slot& s : old) {
      if (s.key == kEmpty) continue;
      std::size_t i = slot_of(s.key);
      while (slots_[i].key != kEmpty) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace csect
