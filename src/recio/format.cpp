#include "recio/format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recio/float_charconv.hpp"
#include "recio/number.hpp"

namespace csect {

namespace {

// Right-justifies text[0..len) in out[0..width); false when it does not fit.
bool justify(const char* text, std::size_t len, int width, char* out) {
  const auto w = static_cast<std::size_t>(width);
  if (len > w) return false;
  std::memset(out, ' ', w - len);
  std::memcpy(out + (w - len), text, len);
  return true;
}

}  // namespace

bool format_int(std::int32_t value, int width, char* out) {
  std::array<char, 16> text{};
  const auto res = std::to_chars(text.data(), text.data() + text.size(), value);
  return justify(text.data(), static_cast<std::size_t>(res.ptr - text.data()), width, out);
}

namespace {

// The significant digits of a positive float: value ~ digits * 10^exp10.
struct Digits {
  std::uint32_t digits = 0;
  int exp10 = 0;
};

std::uint32_t pow10u(int n) {
  std::uint32_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

bool reads_back(Digits d, real value) {
  std::array<char, 32> text{};
  char* end = std::to_chars(text.data(), text.data() + 16, d.digits).ptr;  // at most 10 digits
  *end++ = 'e';
  end = std::to_chars(end, text.data() + text.size(), d.exp10).ptr;
  real back = 0;
  return parse_free_real(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())), back) ==
             NumberStatus::ok &&
         back == value;
}

// A decimal of `places` significant digits that reads back as `value`, the
// nearest such: the correctly rounded one (printf's, exact, ties to even) or,
// where the float's rounding interval is narrower on that side (at a power
// of two), its neighbour on the other side.
bool digits_of(real value, int places, Digits& out) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.*e", places - 1, static_cast<double>(value));
  Digits d;
  const char* p = text.data();
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits = d.digits * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  d.exp10 = std::atoi(p + 1) - (places - 1);
  if (reads_back(d, value)) {
    out = d;
    return true;
  }
  const std::uint32_t lowest = pow10u(places - 1);
  const Digits below = d.digits == lowest ? Digits{pow10u(places) - 1, d.exp10 - 1} : Digits{d.digits - 1, d.exp10};
  const Digits above = d.digits + 1 == pow10u(places) ? Digits{lowest, d.exp10 + 1} : Digits{d.digits + 1, d.exp10};
  for (const Digits& n : {below, above}) {
    if (reads_back(n, value)) {
      out = n;
      return true;
    }
  }
  return false;
}

char* put_digits(char* out, std::uint64_t v) { return std::to_chars(out, out + 24, v).ptr; }

}  // namespace

namespace format_detail {

std::size_t format_shortest_portable(real value, char* out) {
  if (value == 0.0f) {
    *out = '0';
    return 1;
  }
  char* p = out;
  if (value < 0) *p++ = '-';
  const real v = std::fabs(value);
  // The fewest significant digits that read back (9 always do); having some
  // that do is monotonic in the count, so a binary search finds it.
  int lo = 1, hi = 9;
  Digits d;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (digits_of(v, mid, d)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  digits_of(v, lo, d);
  std::array<char, 16> ds{};
  const int n = static_cast<int>(put_digits(ds.data(), d.digits) - ds.data());
  const int e = d.exp10 + n - 1;  // the exponent of the first digit

  // The shorter of the fixed and the scientific form, fixed on a tie, as
  // std::to_chars chooses.
  const int abs_e = e < 0 ? -e : e;
  const int sci_len = n + (n > 1 ? 1 : 0) + 2 + (abs_e >= 100 ? 3 : 2);
  const int fixed_len = e >= n - 1 ? e + 1 : e >= 0 ? n + 1 : n + 1 - e;
  if (fixed_len <= sci_len) {
    if (e >= n - 1) {
      // A whole number: its exact value, the nearest of the decimals of that
      // length that read back (the float is an integer of up to 14 digits here).
      p = put_digits(p, static_cast<std::uint64_t>(v));
    } else if (e >= 0) {
      std::memcpy(p, ds.data(), static_cast<std::size_t>(e + 1));
      p += e + 1;
      *p++ = '.';
      std::memcpy(p, ds.data() + e + 1, static_cast<std::size_t>(n - e - 1));
      p += n - e - 1;
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e - 1; ++i) *p++ = '0';
      std::memcpy(p, ds.data(), static_cast<std::size_t>(n));
      p += n;
    }
  } else {
    *p++ = ds[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, ds.data() + 1, static_cast<std::size_t>(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    if (abs_e < 10) *p++ = '0';
    p = put_digits(p, static_cast<std::uint64_t>(abs_e));
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace format_detail

std::size_t format_shortest(real value, char* out) {
  if (value == 0.0f) value = 0.0f;  // drops the sign of -0
#if CSECT_STD_FLOAT_CHARCONV
  const auto res = std::to_chars(out, out + 16, value);
  return static_cast<std::size_t>(res.ptr - out);
#else
  return format_detail::format_shortest_portable(value, out);
#endif
}

std::string shortest_text(real value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 16> text{};
  return std::string(text.data(), format_shortest(value, text.data()));
}

}  // namespace csect
