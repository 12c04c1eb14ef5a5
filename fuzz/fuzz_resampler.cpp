// Any bytes as a source grid for csect-import's resampler: the axes (evenly
// spaced from a start and a step, or raw doubles), a one-point axis, a
// repeated seam column, either order, and the values of two levels, some of
// them NaN. Properties: the axes are taken or refused with a one-line
// message; no read outside a level (read_rows asks only for rows that exist,
// at most a band at a time); a node outside coverage is NaN, and any other
// holds NaN or a value within the range of the source's (every weight is
// positive and a line's weights add up to 1).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.hpp"
#include "import/resampler.hpp"
#include "import/source.hpp"

using namespace csect;
using namespace csect::import;

namespace {

class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  double number() {
    double v = 0;
    std::uint8_t raw[sizeof v] = {};
    for (auto& b : raw) b = byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  // A small number: a byte as a count of quarter degrees, signed.
  double small() { return (static_cast<int>(byte()) - 128) * 0.25; }
  bool left() const { return at_ < size_; }

private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

std::vector<double> axis(Bytes& in, double lo, double hi) {
  const std::size_t n = 1 + in.byte() % 200;
  const std::uint8_t form = in.byte() % 4;
  std::vector<double> v;
  if (form == 0) {  // raw doubles, sorted or not
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) v.push_back(in.number());
    return v;
  }
  const double first = lo + (hi - lo) * in.byte() / 255.0 + in.small() * (form == 3);
  const double step = (hi - lo) / static_cast<double>(n) * (0.5 + in.byte() / 255.0);
  for (std::size_t i = 0; i < n; ++i) v.push_back(first + step * static_cast<double>(i));
  if (form == 2) std::reverse(v.begin(), v.end());
  return v;
}

class FuzzSource : public Source {
public:
  FuzzSource(Bytes& in) {
    file_ = "fuzz";
    variable_ = "v";
    lon_ = {"lon", axis(in, -180, 360), 1};
    if (in.byte() % 4 == 0 && !lon_.values.empty()) lon_.values.push_back(lon_.values.front() + 360);
    lat_ = {"lat", axis(in, -90, 90), 0};
    lat_.stride = lon_.values.size();
    depth_ = {"depth", {0, 100}, 0};
    values_.resize(2 * level_size());
    for (float& v : values_) {
      const std::uint8_t b = in.byte();
      v = b == 255 ? NAN : static_cast<float>(b) / 8 - 10;
    }
  }
  void read_level(std::size_t k, float* out) override {
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(k * level_size()), level_size(), out);
  }
  void read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) override {
    FUZZ_CHECK(k < 2);
    FUZZ_CHECK(nlat > 0 && lat0 + nlat <= lat_.values.size());
    FUZZ_CHECK(nlat == 1 || nlat * lon_.values.size() * sizeof(float) <= Resampler::kBandBytes);
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(k * level_size() + lat0 * lon_.values.size()),
                nlat * lon_.values.size(), out);
  }
  const std::vector<float>& values() const { return values_; }

private:
  std::vector<float> values_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  FuzzSource source(in);
  const Resample method = in.byte() % 2 ? Resample::mean : Resample::bilinear;
  try {
    const Resampler resampler(source, method);
    for (std::size_t k = 0; k < 2; ++k) {
      double lo = INFINITY, hi = -INFINITY;
      for (std::size_t i = 0; i < source.level_size(); ++i) {
        const double v = source.values()[k * source.level_size() + i];
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      NodeLevel nodes;
      resampler.resample(source, k, nodes);
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        const double v = nodes[n];
        if (!resampler.outside(static_cast<int>(n / 72), static_cast<int>(n % 72)).empty()) {
          FUZZ_CHECK(std::isnan(v));
          continue;
        }
        FUZZ_CHECK(std::isnan(v) || (v >= lo - 1e-9 && v <= hi + 1e-9));
      }
    }
  } catch (const Failure& f) {
    check_message(f);
  }
  return 0;
}
