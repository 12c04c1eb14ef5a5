#include "recio/format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace csect {

namespace {

constexpr std::array<std::uint64_t, 7> kPow10 = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Right-justifies text[0..len) in out[0..width); false when it does not fit.
bool justify(const char* text, std::size_t len, int width, char* out) {
  const auto w = static_cast<std::size_t>(width);
  if (len > w) return false;
  std::memset(out, ' ', w - len);
  std::memcpy(out + (w - len), text, len);
  return true;
}

}  // namespace

bool format_fixed(real value, int width, int decimals, char* out) {
  if (!std::isfinite(value)) return false;
  // Any float from 2^24 up is an integer wider than every field we write.
  if (std::fabs(value) >= 16777216.0f) return false;
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const auto biased = static_cast<int>((bits >> 23) & 0xff);
  std::uint64_t mantissa = bits & 0x7fffff;
  int exp2 = -149;  // subnormal: value = mantissa * 2^-149
  if (biased != 0) {
    mantissa |= 0x800000;
    exp2 = biased - 150;
  }
  // |value| < 2^24, so exp2 <= 0 and value * 10^decimals = n / 2^shift exactly.
  const std::uint64_t n = mantissa * kPow10[static_cast<std::size_t>(decimals)];
  const int shift = -exp2;
  std::uint64_t q = 0;
  if (shift == 0) {
    q = n;
  } else if (shift < 64) {
    q = n >> shift;
    const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }  // else n < 2^44 is far below half of 2^shift: q = 0

  std::array<char, 40> text{};
  char* end = text.data() + text.size();
  char* p = end;
  const std::uint64_t scale = kPow10[static_cast<std::size_t>(decimals)];
  std::uint64_t whole = q / scale;
  std::uint64_t frac = q % scale;
  for (int i = 0; i < decimals; ++i) {
    *--p = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';  // printf keeps the sign of -0 and of values that round to 0
  return justify(p, static_cast<std::size_t>(end - p), width, out);
}

bool format_int(std::int32_t value, int width, char* out) {
  std::array<char, 16> text{};
  const auto res = std::to_chars(text.data(), text.data() + text.size(), value);
  return justify(text.data(), static_cast<std::size_t>(res.ptr - text.data()), width, out);
}

std::size_t format_shortest(real value, char* out) {
  if (value == 0.0f) value = 0.0f;  // drops the sign of -0
  const auto res = std::to_chars(out, out + 16, value);
  return static_cast<std::size_t>(res.ptr - out);
}

std::string shortest_text(real value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 16> text{};
  return std::string(text.data(), format_shortest(value, text.data()));
}

}  // namespace csect
