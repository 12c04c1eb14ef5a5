/*
 * Checks the number formatters against fixed tables and against reference conversions. The
 * fixed-width tests go through two helpers that return strings, one calling format_fixed and one
 * calling snprintf, so results compare directly and a refusal becomes ordinary text. The random
 * tests use constant seeds, so a failure repeats on the next run. The shortest form is judged by
 * parsing it back to the same value.
 */
#include "recio/format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace csect {
namespace {

// Prefilling with '?' makes any byte that format_fixed leaves unwritten show up in the comparison.
std::string fixed(real v, int width, int decimals) {
  std::string out(static_cast<std::size_t>(width), '?');
  if (!format_fixed(v, width, decimals, out.data())) return "(does not fit)";
  return out;
}

// The width is only a minimum to printf, so a value too wide gives a longer string: 12345 with
// width 9 and 4 decimals gives the 10 characters of 12345.0000. MatchesPrintf relies on that
// length to know when a refusal is due.
std::string printf_fixed(real v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, static_cast<double>(v));
  return buf;
}

TEST(FormatFixed, EdgeRows) {
  struct Case {
    real value;
    int width, decimals;
    const char* text;
  };
  const Case cases[] = {
      {63.71f, 7, 2, "  63.71"},
      {4.5f, 9, 4, "   4.5000"},
      {0.0f, 7, 2, "   0.00"},
      {-0.0f, 7, 2, "  -0.00"},          // printf keeps the sign of -0
      {-0.001f, 7, 2, "  -0.00"},
      {0.125f, 7, 2, "   0.12"},         // an exact tie goes to even
      {0.375f, 7, 2, "   0.38"},
      {(6371.0f - 100.5f) / 100.0f, 7, 2, "  62.71"},   // just above 62.705 in single precision
      {(6371.0f - 2891.5f) / 100.0f, 7, 2, "  34.79"},  // just below 34.795
      {(6371.0f - 6400.0f) / 100.0f, 7, 2, "  -0.29"},
      {9999.99f, 7, 2, "9999.99"},
      {-999.99f, 7, 2, "-999.99"},
      {9999.995f, 7, 2, "(does not fit)"},  // rounds to 10000.00
      {-999.996f, 7, 2, "(does not fit)"},
      {9999.999f, 9, 4, "9999.9990"},
      {9999.9999f, 9, 4, "(does not fit)"},  // the nearest float is 10000
      {-999.9999f, 9, 4, "-999.9999"},
      {12345.0f, 9, 4, "(does not fit)"},
      {1e-45f, 9, 4, "   0.0000"},
      {1e30f, 9, 4, "(does not fit)"},
      {NAN, 9, 4, "(does not fit)"},
      {INFINITY, 7, 2, "(does not fit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed(c.value, c.width, c.decimals), c.text);
  }
}

// Byte for byte what printf writes, over random bit patterns in the range
// that fits and over values with few decimals (the ties).
TEST(FormatFixed, MatchesPrintf) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300000; ++i) {
    real v;
    if (i % 2 == 0) {
      v = std::bit_cast<real>(static_cast<std::uint32_t>(rng()));
      if (!std::isfinite(v) || std::fabs(v) > 20000) continue;
    } else {
      // The cast to int comes before the subtraction so that the result can be negative; the
      // values run from -1000.000 to 999.999 in steps of 0.001.
      v = static_cast<real>(static_cast<int>(rng() % 2000000) - 1000000) / 1000.0f;
    }
    for (const auto& [w, d] : {std::pair{7, 2}, std::pair{9, 4}}) {
      const std::string want = printf_fixed(v, w, d);
      const std::string got = fixed(v, w, d);
      if (want.size() > static_cast<std::size_t>(w)) {
        ASSERT_EQ(got, "(does not fit)") << want;
      } else {
        ASSERT_EQ(got, want) << std::bit_cast<std::uint32_t>(v);
      }
    }
  }
}

TEST(FormatInt, RightAligned) {
  // There is no room for a terminating zero, so the strings below are built with an explicit
  // length.
  char out[4];
  ASSERT_TRUE(format_int(-1, 4, out));
  EXPECT_EQ(std::string(out, 4), "  -1");
  ASSERT_TRUE(format_int(180, 4, out));
  EXPECT_EQ(std::string(out, 4), " 180");
  EXPECT_FALSE(format_int(-1000, 4, out));
}

TEST(FormatShortest, RoundTripsAndDropsTheSignOfZero) {
  struct Case {
    real value;
    const char* text;
  };
  const Case cases[] = {{-0.0f, "0"},          {0.0f, "0"},          {100.0f, "100"},
                        {99.089165f, "99.089165"}, {-179.3672f, "-179.3672"},
                        {0.1f, "0.1"},          {1e-7f, "1e-07"}};
  for (const Case& c : cases) {
    char out[16];
    EXPECT_EQ(std::string(out, format_shortest(c.value, out)), c.text);
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) {
    // Scales a 32-bit draw to -180 up to 180: 0 gives -180 and 2147483648 gives 0.
    const real v = static_cast<real>(static_cast<double>(rng()) / 4294967296.0 * 360.0 - 180.0);
    char out[16];
    const std::size_t n = format_shortest(v, out);
    // from_chars leaves this untouched when it fails, so a failed parse compares as 0 against v.
    real back = 0;
    std::from_chars(out, out + n, back);
    ASSERT_EQ(back, v);
  }
}

}  // namespace
}  // namespace csect
