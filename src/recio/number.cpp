#include "recio/number.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <algorithm>

#include "recio/float_charconv.hpp"
#if !CSECT_STD_FLOAT_CHARCONV
#include <fast_float/fast_float.h>
#endif

namespace csect {
namespace {

// A number taken apart: value = mantissa * 10^exp10 when `fast` is true.
struct Decimal {
  bool negative = false;
  std::uint32_t mantissa = 0;  // the significant digits, while there are few enough
  int significant = 0;         // count of significant digits
  bool fast = true;            // the mantissa holds all significant digits exactly
  int exp10 = 0;
  std::string_view digits;     // the digits and point as written, for the slow path
  int slow_exp10 = 0;          // the power of ten that applies to `digits`
};

constexpr int kMaxFastDigits = 7;  // 9'999'999 < 2^24: exact in a float
constexpr std::array<real, 11> kPow10 = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads an exponent's optional sign and digits from text[i..]; false when no digit.
bool read_exponent(std::string_view text, std::size_t& i, int& exp10) {
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  int value = 0;
  while (i < text.size() && is_digit(text[i])) {
    // A huge exponent saturates: the value is then 0 or out of range anyway.
    if (value < 100000) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == first) return false;
  exp10 = negative ? -value : value;
  return true;
}

// Parses the compact text of a number (no blanks). `implied_decimals` applies
// only when the text has no point; `sign_exponent` admits "1.5+2".
bool scan(std::string_view text, int implied_decimals, bool sign_exponent, Decimal& dec) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    dec.negative = text[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  int digits = 0;
  int after_point = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (is_digit(ch)) {
      ++digits;
      if (point) ++after_point;
      if (dec.significant == 0 && ch == '0') continue;
      ++dec.significant;
      if (dec.significant <= kMaxFastDigits) {
        dec.mantissa = dec.mantissa * 10 + static_cast<std::uint32_t>(ch - '0');
      } else {
        dec.fast = false;
      }
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  dec.digits = text.substr(first, i - first);
  int exponent = 0;
  if (i < text.size()) {
    const char ch = text[i];
    if (ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd') {
      ++i;
    } else if (!(sign_exponent && (ch == '+' || ch == '-'))) {
      return false;
    }
    if (!read_exponent(text, i, exponent)) return false;
    if (i != text.size()) return false;
  }
  dec.slow_exp10 = exponent - (point ? 0 : implied_decimals);
  // Zeros dropped after the significant digits still count in the fast mantissa.
  dec.exp10 = exponent - (point ? after_point : implied_decimals);
  return true;
}

// The power of ten of the first significant digit of `digits` (digits and
// at most one point, not all zeros): 2 for "345.6", -3 for "0.00123".
[[maybe_unused]] int leading_power(std::string_view digits) {
  const std::size_t point = std::min(digits.find('.'), digits.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '.' || digits[i] == '0') continue;
    return i < point ? static_cast<int>(point - i) - 1 : -static_cast<int>(i - point);
  }
  return 0;
}

// The general case: std::from_chars on "digits e exp10", correctly rounded
// for any number of digits.
NumberStatus convert_slow(const Decimal& dec, real& value) {
  std::array<char, 96> small{};
  std::string large;
  char* first = small.data();
  const std::size_t need = dec.digits.size() + 16;
  if (need > small.size()) {
    large.resize(need);
    first = large.data();
  }
  char* out = std::copy(dec.digits.begin(), dec.digits.end(), first);
  *out++ = 'e';
  out = std::to_chars(out, first + need, dec.slow_exp10).ptr;
  float v = 0;
#if CSECT_STD_FLOAT_CHARCONV
  const auto res = std::from_chars(first, out, v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars says so both past the largest float and below half the
    // smallest subnormal; only the first is out of range: "1e-100" rounds to
    // zero, as any correctly rounded reading gives it.
    if (leading_power(dec.digits) + dec.slow_exp10 >= 0) return NumberStatus::out_of_range;
    value = dec.negative ? -0.0f : 0.0f;
    return NumberStatus::ok;
  }
  if (res.ec != std::errc() || res.ptr != out) return NumberStatus::malformed;
#else
  // fast_float rounds alike but reports no range error: it returns the
  // infinity that std::from_chars refuses, and the zero it gives below half
  // the smallest subnormal (the digits here are never all zeros).
  const auto res = fast_float::from_chars(first, out, v);
  if (res.ec != std::errc() || res.ptr != out) return NumberStatus::malformed;
  if (std::isinf(v)) return NumberStatus::out_of_range;
#endif
  value = dec.negative ? -v : v;
  return NumberStatus::ok;
}

NumberStatus convert(std::string_view text, int implied_decimals, bool sign_exponent,
                     real& value) {
  Decimal dec;
  if (!scan(text, implied_decimals, sign_exponent, dec)) return NumberStatus::malformed;
  if (dec.significant == 0) {
    value = dec.negative ? -0.0f : 0.0f;
    return NumberStatus::ok;
  }
  // Both operands exact and one rounding: the quotient or product is the
  // correctly rounded value (Clinger's fast path).
  if (dec.fast && dec.exp10 >= -10 && dec.exp10 <= 10) {
    const auto m = static_cast<real>(dec.mantissa);
    const auto p = kPow10[static_cast<std::size_t>(dec.exp10 < 0 ? -dec.exp10 : dec.exp10)];
    const real v = dec.exp10 < 0 ? m / p : m * p;
    if (std::isfinite(v)) {
      value = dec.negative ? -v : v;
      return NumberStatus::ok;
    }
  }
  return convert_slow(dec, value);
}

}  // namespace

NumberStatus parse_free_real(std::string_view token, real& value) {
  return convert(token, 0, false, value);
}

NumberStatus parse_free_int(std::string_view token, std::int32_t& value) {
  // from_chars takes '-' but not '+'; "+-2" stays malformed.
  if (!token.empty() && token[0] == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token[0] == '-') return NumberStatus::malformed;
  }
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (first == last) return NumberStatus::malformed;
  const auto res = std::from_chars(first, last, value);
  if (res.ec == std::errc::result_out_of_range && res.ptr == last) {
    return NumberStatus::out_of_range;
  }
  if (res.ec != std::errc() || res.ptr != last) return NumberStatus::malformed;
  return NumberStatus::ok;
}

NumberStatus parse_fixed_real(std::string_view field, int implied_decimals, real& value) {
  // Blanks anywhere in a fixed-column field are ignored.
  std::array<char, 64> compact{};
  std::size_t n = 0;
  for (const char ch : field) {
    if (ch == ' ') continue;
    if (n == compact.size()) return NumberStatus::malformed;
    compact[n++] = ch;
  }
  if (n == 0) {
    value = 0.0f;
    return NumberStatus::ok;
  }
  return convert(std::string_view(compact.data(), n), implied_decimals, true, value);
}

}  // namespace csect
