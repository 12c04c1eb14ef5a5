#pragma once
// The word-at-a-time path of parse_grid_field; included by number.hpp only.
//
// Notation: a "mask" holds 0x80 in each byte whose column passes a test and 0
// elsewhere; column 1 of the field is the lowest byte (little-endian load).

namespace csect {

namespace grid_field_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;

// 0x80 in each byte of t that is zero, exactly (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t t) { return ~(((t & kLow7) + kLow7) | t | kLow7); }
constexpr std::uint64_t bytes_equal(std::uint64_t x, unsigned char c) {
  return zero_bytes(x ^ (kOnes * c));
}

// Eight ASCII digits, most significant in the lowest byte, to their value.
constexpr std::uint32_t eight_digits(std::uint64_t x) {
  x -= 0x3030303030303030ULL;
  x = (x * 10) + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(x);
}

constexpr std::uint32_t kPow10u[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr real kPow10f[8] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

}  // namespace grid_field_detail

inline NumberStatus parse_grid_field(const char* p, real& value) {
  using namespace grid_field_detail;
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);

  const std::uint64_t blank = bytes_equal(x, ' ');
  const std::uint64_t point = bytes_equal(x, '.');
  const std::uint64_t minus = bytes_equal(x, '-');
  const std::uint64_t lo_bad = (((x & 0x0f0f0f0f0f0f0f0fULL) + 0x0606060606060606ULL) << 3) & kHigh;
  const std::uint64_t digit = zero_bytes((x & 0xf0f0f0f0f0f0f0f0ULL) ^ 0x3030303030303030ULL) & ~lo_bad;

  // Leading blanks, then an optional minus, then digits and at most one point.
  const int nb = std::countr_zero(~blank & kHigh) / 8;  // leading blank columns (8: all blank)
  if (nb == 8) {
    value = 0.0f;
    return NumberStatus::ok;
  }
  const std::uint64_t prefix = nb == 0 ? 0 : (kHigh >> (64 - 8 * nb));
  const bool negative = minus != 0;
  const std::uint64_t sign_at = std::uint64_t{0x80} << (8 * nb);
  if (blank != prefix || (digit | blank | point | minus) != kHigh || (point & (point - 1)) != 0 ||
      (negative && minus != sign_at) || digit == 0) {
    return parse_fixed_real(std::string_view(p, 8), 2, value);
  }

  // Every column that is not a digit becomes '0', so the word reads as eight digits.
  const std::uint64_t other = ((blank | point | minus) >> 7) * 0xff;
  const std::uint32_t all = eight_digits((x & ~other) | (0x3030303030303030ULL & other));
  std::uint32_t mantissa = all;
  int decimals = 2;
  if (point != 0) {
    // The point's '0' sits between the whole part and the fraction: take it out.
    decimals = 7 - std::countr_zero(point) / 8;
    const std::uint32_t cut = kPow10u[decimals + 1];
    mantissa = (all / cut) * kPow10u[decimals] + all % cut;  // at most 7 digits: exact in a float
  } else if (mantissa >= (1u << 24)) {
    return parse_fixed_real(std::string_view(p, 8), 2, value);  // 8 digits beyond a float's exact integers
  }
  // Both operands exact, one rounding: correctly rounded.
  const real v = static_cast<real>(mantissa) / kPow10f[decimals];
  value = negative ? -v : v;
  return NumberStatus::ok;
}

}  // namespace csect
