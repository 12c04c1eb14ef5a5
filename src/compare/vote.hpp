#pragma once
// Vote maps: at each node, how many models are slow (at or below minus their
// threshold, in percent) or fast (at or above it).

#include <cstdint>
#include <span>

namespace csect::compare {

enum class Side { slow, fast };

struct Threshold {
  bool rms = false;    ///< each model's own layer RMS
  double percent = 0;  ///< else this many percent
};

// Adds one model's votes: votes[i] += 1 where percent[i] counts under
// `side` and `threshold_percent`, present[i] += 1 where it has a value (not
// NaN). The three spans are of one length.
void add_votes(std::span<const double> percent, Side side, double threshold_percent, std::span<std::uint16_t> votes,
               std::span<std::uint16_t> present);

}  // namespace csect::compare
