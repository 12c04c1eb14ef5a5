/*
 * Finds the value at a given rank without holding all the values, by having them fed again on each
 * pass. A pass sorts candidates into buckets by a few of their bits, and end_pass either settles
 * the value or narrows the search to one bucket for the next.
 */
#include "plot/streamed_percentile.hpp"

#include <algorithm>

#include "plot/colour_scale.hpp"

namespace csect::plot {

StreamedPercentile::StreamedPercentile(double share, std::size_t kept)
    : share_(share), kept_limit_(kept), count_(kBuckets, 0), low_(kBuckets, 0), high_(kBuckets, 0) {}

void StreamedPercentile::add_candidate(double m, std::uint64_t bits) {
  ++candidates_;
  // Skips the bits fixed by earlier passes and takes the next group.
  const int shift = 64 - prefix_bits_ - kBitsPerPass;
  const auto bucket = static_cast<std::size_t>((bits >> shift) & (kBuckets - 1));
  if (count_[bucket]++ == 0) {
    low_[bucket] = high_[bucket] = m;
  } else {
    low_[bucket] = std::min(low_[bucket], m);
    high_[bucket] = std::max(high_[bucket], m);
  }
  // After an overflow the buckets still count; only the list is given up.
  if (overflowed_) return;
  if (kept_.size() == kept_limit_) {
    overflowed_ = true;
    std::vector<double>().swap(kept_);
    return;
  }
  kept_.push_back(m);
}

void StreamedPercentile::end_pass() {
  if (done_) return;
  ++passes_;
  if (!rank_known_) {
    rank_known_ = true;
    if (candidates_ == 0) {
      done_ = true;
      value_ = 0;
      return;
    }
    rank_ = percentile_rank(candidates_, share_);
  }
  if (!overflowed_) {
    // Every candidate kept: the rank among them directly.
    std::nth_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(rank_), kept_.end());
    value_ = kept_[rank_];
    done_ = true;
  } else {
    // Rank 7 with counts 5 and 4 lands in bucket 1 with rank 2 left.
    std::size_t bucket = 0;
    while (rank_ >= count_[bucket]) rank_ -= count_[bucket++];
    if (low_[bucket] == high_[bucket]) {  // all one value (a level in steps has many ties)
      value_ = low_[bucket];
      done_ = true;
    } else {
      prefix_ = (prefix_ << kBitsPerPass) | bucket;
      prefix_bits_ += kBitsPerPass;
    }
  }
  std::vector<double>().swap(kept_);
  if (done_) {
    std::vector<std::uint64_t>().swap(count_);
    std::vector<double>().swap(low_);
    std::vector<double>().swap(high_);
    return;
  }
  // The next pass counts afresh, while rank_ and the prefix carry over.
  std::fill(count_.begin(), count_.end(), 0);
  candidates_ = 0;
  overflowed_ = false;
}

}  // namespace csect::plot
