#pragma once
// magnitude_percentile over values too many to hold at once: the same
// number, exactly, found in passes over them (each pass shown every value
// again, in any order), holding a histogram and a bounded share of them.
//
// The bit patterns of non-negative doubles sort as the doubles do, so the
// rank is narrowed 16 bits of the pattern a pass, from the top: each pass
// counts the candidates (the magnitudes whose upper bits are those chosen so
// far) by their next 16 bits, and the bucket holding the rank becomes the
// new candidates. A pass whose candidates number at most `kept` keeps them
// and ends the search with nth_element; a bucket whose candidates are all
// equal ends it too. A level of n values takes at most 4 passes, and 1 when
// n <= kept.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace csect::plot {

class StreamedPercentile {
public:
  static constexpr std::size_t kKeptValues = std::size_t{1} << 20;  // 8 MB of them

  explicit StreamedPercentile(double share, std::size_t kept = kKeptValues);

  bool done() const { return done_; }
  // One value of the pass; NaN and infinities are left out, as
  // magnitude_percentile leaves them out. Inline: after the first pass
  // most values fall outside the candidates.
  void add(double v) {
    if (done_ || !std::isfinite(v)) return;
    const double m = std::fabs(v);
    const auto bits = std::bit_cast<std::uint64_t>(m);
    // The upper bits chosen so far (none in the first pass) must match.
    if (prefix_bits_ > 0 && (bits >> (64 - prefix_bits_)) != prefix_) return;
    add_candidate(m, bits);
  }
  // After every value has been added once: the rank found, or the
  // candidates narrowed for another pass.
  void end_pass();
  // Once done(): the magnitude at the rank (0 when there were no finite values).
  double value() const { return value_; }
  int passes() const { return passes_; }

private:
  void add_candidate(double m, std::uint64_t bits);

  static constexpr int kBitsPerPass = 16;
  static constexpr std::size_t kBuckets = std::size_t{1} << kBitsPerPass;

  double share_;
  std::size_t kept_limit_;
  bool done_ = false;
  double value_ = 0;
  int passes_ = 0;
  bool rank_known_ = false;      // the first pass counts the finite values
  std::size_t rank_ = 0;         // among the candidates
  std::uint64_t prefix_ = 0;     // the candidates' upper bits
  int prefix_bits_ = 0;
  std::size_t candidates_ = 0;   // this pass's, counted as they come
  std::vector<std::uint64_t> count_;
  std::vector<double> low_, high_;  // each bucket's smallest and largest candidate
  std::vector<double> kept_;        // the candidates while they number at most kept_limit_
  bool overflowed_ = false;
};

}  // namespace csect::plot
