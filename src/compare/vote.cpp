/*
 * Tallies one model's percentages into running counts, leaving missing samples out of both.
 */
#include "compare/vote.hpp"

#include <cmath>

namespace csect::compare {

void add_votes(std::span<const double> percent, Side side, double threshold_percent, std::span<std::uint16_t> votes,
               std::span<std::uint16_t> present) {
  for (std::size_t i = 0; i < percent.size(); ++i) {
    const double v = percent[i];
    if (std::isnan(v)) continue;
    ++present[i];
    // A value exactly at the threshold counts: for 2, -2 is slow.
    if (side == Side::slow ? v <= -threshold_percent : v >= threshold_percent) ++votes[i];
  }
}

}  // namespace csect::compare
