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

inline constexpr std::array<double, 7> kPow10d = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

}  // namespace format_detail

inline bool format_fixed(real value, int width, int decimals, char* out) {
  // Any float from 2^24 up is an integer wider than every field we write;
  // the test also refuses NaN.
  const real magnitude = std::fabs(value);
  if (!(magnitude < 16777216.0f)) return false;
  // A float has 24 significant bits and 10^6 needs 20: the product is exact
  // in a double, so one rounding to an integer (ties to even, as printf does
  // on the exact binary value) gives the digits. Adding and subtracting 2^52
  // is that rounding, in the default rounding mode, for any value below 2^51.
  constexpr double kRound = 4503599627370496.0;  // 2^52
  const double scaled = static_cast<double>(magnitude) * format_detail::kPow10d[static_cast<std::size_t>(decimals)];
  std::uint64_t q = static_cast<std::uint64_t>((scaled + kRound) - kRound);

  // Blanks, then digits from the right, two at a time, the point, the sign.
  std::memset(out, ' ', static_cast<std::size_t>(width));
  char* p = out + width;
  int frac = decimals;
  while (frac >= 2) {
    p -= 2;
    std::memcpy(p, &format_detail::kDigitPairs[2 * (q % 100)], 2);
    q /= 100;
    frac -= 2;
  }
  if (frac == 1) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (decimals > 0) *--p = '.';
  do {
    if (p == out) return false;
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q != 0);
  if (std::signbit(value)) {  // printf keeps the sign of -0 and of values that round to 0
    if (p == out) return false;
    *--p = '-';
  }
  return true;
}

}  // namespace csect
