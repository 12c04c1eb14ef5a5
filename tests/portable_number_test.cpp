// The browser build's number paths, run natively beside the standard
// library's: this binary compiles number.cpp and format.cpp with
// CSECT_STD_FLOAT_CHARCONV=0 (fast_float reads, the portable search writes
// the shortest form), and every case here holds them to std::from_chars and
// std::to_chars. The ordinary number and format tests run in it too.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "recio/float_charconv.hpp"
#include "recio/format.hpp"
#include "recio/number.hpp"

static_assert(CSECT_STD_FLOAT_CHARCONV == 0, "this test is built with the portable paths");

namespace csect {
namespace {

float from_bits(std::uint32_t u) {
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

std::string std_shortest(float v) {
  char out[32];
  const auto r = std::to_chars(out, out + sizeof out, v == 0.0f ? 0.0f : v);
  return std::string(out, r.ptr);
}

std::string our_shortest(float v) {
  char out[32];
  return std::string(out, format_shortest(v, out));
}

TEST(PortableShortest, SameAsToCharsOnEdgeValues) {
  // Every power of two and its neighbours (where the rounding interval is
  // lopsided), the integers past 2^24 that print whole, and steps of the
  // track's range.
  for (int e = -149; e <= 127; ++e) {
    const float p = std::ldexp(1.0f, e);
    for (const float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY), -p}) {
      if (!std::isfinite(v)) continue;
      SCOPED_TRACE(std::to_string(e));
      EXPECT_EQ(our_shortest(v), std_shortest(v));
    }
  }
  for (const float v : {0.0f, -0.0f, 1e-45f, 3.4028235e38f, 16777216.0f, 33554432.0f, 123456792.0f, 1e14f, 1e15f,
                        99999.99f, 100000.0f, 0.0001f, 0.001f, 1.5e-06f, -360.0f, 179.99619f}) {
    EXPECT_EQ(our_shortest(v), std_shortest(v)) << v;
  }
  for (float v = -400.0f; v < 400.0f; v += 0.0137f) ASSERT_EQ(our_shortest(v), std_shortest(v)) << v;
}

TEST(PortableShortest, SameAsToCharsOnRandomFloats) {
  std::mt19937 gen(20261218);
  for (int i = 0; i < 400000; ++i) {
    const float v = from_bits(static_cast<std::uint32_t>(gen()));
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(our_shortest(v), std_shortest(v)) << std::hexfloat << v;
  }
}

// What the standard path makes of a number: std::from_chars, where a result
// below half the smallest subnormal is zero and only one past the largest
// float is out of range.
NumberStatus std_parse(const std::string& text, float& v) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    double d = 0;
    const auto rd = std::from_chars(text.data(), text.data() + text.size(), d);
    const bool tiny = rd.ec == std::errc() ? std::fabs(d) < 1 : text.find("e-") != std::string::npos;
    if (!tiny) return NumberStatus::out_of_range;
    v = text[0] == '-' ? -0.0f : 0.0f;
    return NumberStatus::ok;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return NumberStatus::malformed;
  return NumberStatus::ok;
}

TEST(PortableParse, SameAsFromCharsOnLongAndExtremeNumbers) {
  // More than 7 significant digits or an exponent past 10 take the general
  // path, fast_float's here: the rounding, the range limits and subnormals.
  const char* const kCases[] = {
      "3.4028235e38",   "3.40282347e38",  "3.40282357e38", "3.4028236e38",   "1e39",         "1.17549435e-38",
      "1.1754942e-38",  "1.4e-45",        "7.1e-46",       "7e-46",          "1e-46",        "1e-60",
      "0.000000000000000000000000000000000000000000001401298464324817", "123456789012345678901234567890",
      "16777217",       "16777216.5",     "16777217.000000000001", "0.1000000000000000055511151231257827",
      "9007199254740993", "1e-99999",     "1e99999",       "4.9406564584124654e-324"};
  for (const char* c : kCases) {
    SCOPED_TRACE(c);
    float want = 0, got = 0;
    const NumberStatus expected = std_parse(c, want);
    ASSERT_EQ(parse_free_real(c, got), expected);
    if (expected == NumberStatus::ok) {
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
  }
}

TEST(PortableParse, SameAsFromCharsOnRandomDecimals) {
  std::mt19937 gen(4241);
  std::uniform_int_distribution<int> digit_count(8, 30), exponent(-60, 45), digit(0, 9);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int n = digit_count(gen);
    for (int k = 0; k < n; ++k) {
      text += static_cast<char>('0' + (k == 0 ? 1 + digit(gen) % 9 : digit(gen)));
      if (k == 0) text += '.';
    }
    text += 'e' + std::to_string(exponent(gen));
    float want = 0, got = 0;
    const NumberStatus expected = std_parse(text, want);
    ASSERT_EQ(parse_free_real(text, got), expected) << text;
    if (expected == NumberStatus::ok) {
      ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text;
    }
  }
}

}  // namespace
}  // namespace csect
