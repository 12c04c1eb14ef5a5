#pragma once
// Number formatting for the output files: fixed-column fields and the
// shortest round-trip form, without locale and without printf.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>

#include "recio/real.hpp"

namespace csect {

// Writes `value` right-justified in `width` columns at out[0..width) with
// `decimals` digits after the point, rounded to nearest with ties to even on
// the exact binary value, exactly as printf's "%W.Df" would. False, with
// nothing promised about out, when the value is not finite or needs more than
// `width` columns. decimals must be 0..6.
// Inline: the section writer calls it 9100 times with constant layouts.
inline bool format_fixed(real value, int width, int decimals, char* out);

// Writes `value` right-justified in `width` columns ("%Wd"); false when it
// needs more.
bool format_int(std::int32_t value, int width, char* out);

// Writes the shortest decimal form that reads back as the same float, with
// -0 written as 0; returns the number of characters (at most 16). `value`
// must be finite.
std::size_t format_shortest(real value, char* out);

// The same as a string, for messages; not-a-number and infinities as "nan", "inf", "-inf".
std::string shortest_text(real value);

namespace format_detail {

// format_shortest without std::to_chars for float (which libc++ 13 lacks):
// the same characters, found by reading candidates back.
std::size_t format_shortest_portable(real value, char* out);

// 10^n for n = 0..19, each exact in a double (5^19 < 2^53).
inline constexpr std::array<double, 20> kPow10d = [] {
  std::array<double, 20> t{};
  double p = 1;
  for (double& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The digits of q, known to fit, right-justified before `end` with `decimals`
// of them after a point: two at a time, from the right. Returns the first
// character written.
template <typename UInt>
inline char* write_fixed_digits(UInt q, int decimals, char* end) {
  char* p = end;
  int frac = decimals;
  for (; frac >= 2; frac -= 2) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(2 * (q % 100))], 2);
    q /= 100;
  }
  if (frac == 1) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (decimals > 0) *--p = '.';
  while (q >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(2 * (q % 100))], 2);
    q /= 100;
  }
  if (q >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(2 * q)], 2);
  } else {
    *--p = static_cast<char>('0' + q);  // the units digit, 0 included ("0.50")
  }
  return p;
}

}  // namespace format_detail

inline bool format_fixed(real value, int width, int decimals, char* out) {
  using namespace format_detail;
  // Any float from 2^24 up is an integer wider than every field we write;
  // the test also refuses NaN.
  const real magnitude = std::fabs(value);
  if (!(magnitude < 16777216.0f)) return false;
  // A float has 24 significant bits and 10^6 needs 20: the product is exact
  // in a double, so one rounding to an integer (ties to even, as printf does
  // on the exact binary value) gives the digits. Adding and subtracting 2^52
  // is that rounding, in the default rounding mode, for any value below 2^51.
  constexpr double kRound = 4503599627370496.0;  // 2^52
  const double scaled =
      static_cast<double>(magnitude) * kPow10d[static_cast<std::size_t>(decimals)];
  const double rounded = (scaled + kRound) - kRound;

  // Whether it fits, before any digit is written: the columns left for
  // digits once the point and the sign (printf keeps the sign of -0 and of
  // values that round to 0) have theirs, at least one before the point.
  const bool negative = std::signbit(value);
  int room = width - (decimals > 0 ? 1 : 0) - (negative ? 1 : 0);
  if (room < decimals + 1) return false;
  if (room > 19) room = 19;  // wider than any value here needs
  if (!(rounded < kPow10d[static_cast<std::size_t>(room)])) return false;

  std::memset(out, ' ', static_cast<std::size_t>(width));
  // Up to 9 digits (the section's 9-column values) in 32-bit arithmetic.
  char* const end = out + width;
  char* const first =
      room <= 9 ? write_fixed_digits(static_cast<std::uint32_t>(rounded), decimals, end)
                : write_fixed_digits(static_cast<std::uint64_t>(rounded), decimals, end);
  if (negative) first[-1] = '-';
  return true;
}

}  // namespace csect
