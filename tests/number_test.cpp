#include "recio/number.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace csect {
namespace {

constexpr int kGridDecimals = 2;

real ref(const char* text) {
  float v = 0;
  const auto res = std::from_chars(text, text + std::strlen(text), v);
  EXPECT_EQ(res.ec, std::errc());
  return v;
}

// Exact equality: every conversion is owed the correctly rounded float.
TEST(GridField, ReadsAsTheFixedColumnRulesSay) {
  struct Case {
    const char* field;
    const char* value;  // decimal text whose correctly rounded float is expected
  };
  const Case cases[] = {
      {"     345", "3.45"},       // no point: the last two digits are the fraction
      {"   -1234", "-12.34"},
      {"7       ", "0.07"},       // blanks are ignored, also trailing ones
      {"        ", "0"},          // a field of blanks is 0
      {"", "0"},                  // past the end of a short line
      {"   3.456", "3.456"},      // a point stands, with more than two decimals
      {"- 12.5  ", "-12.5"},      // embedded blanks
      {"  4.5000", "4.5"},
      {"   1.5E2", "150"},
      {"   1.5+2", "150"},        // a bare sign exponent
      {"   1.5D2", "150"},
      {"  1.5d-2", "0.015"},
      {"   15E+1", "1.5"},        // no point: implied decimals, then the exponent
      {"    +.25", "0.25"},
      {"     12.", "12"},
      {"1 2 3 4 ", "12.34"},
      {"    -0.0", "-0"},
      {"12345678", "123456.78"},  // eight significant digits: the general path
      {"1.234567", "1.234567"},
      {"0.000001", "0.000001"},
      {"    1E-3", "0.00001"},
      {"  1.E-45", "1e-45"},      // the smallest subnormal
      // An exponent of three digits: a value below the smallest subnormal
      // rounds to zero, keeping its sign, as any correctly rounded reading does.
      {" 1.0E-99", "0"},
      {"  1E-100", "0"},
      {"-1.0-100", "-0"},
      {"   1E-50", "0"},
      {"  1.E-46", "0"},          // under half the smallest subnormal
      {" 1.5E-45", "1e-45"},      // over half of it: rounds up to it
      {" 1.0E-10", "1e-10"},
      {" .01E+38", "1e36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    real v = -99;
    ASSERT_EQ(parse_fixed_real(c.field, kGridDecimals, v), NumberStatus::ok);
    EXPECT_EQ(v, ref(c.value));
    EXPECT_EQ(std::signbit(v), c.value[0] == '-');
  }
}

// The 8-column entry point gives the same status and value as the general one.
TEST(GridField, EightColumnPathMatchesTheGeneralOne) {
  const char* const fields[] = {"     345", "   -1234", "7       ", "        ", "   3.456", "- 12.5  ",
                                "   1.5E2", "   1.5+2", "12345678", "16777216", "16777215", "-1.23456",
                                "       -", "    4.5x", "  1.0E39", "    -0.0", "     12.", "-.5     "};
  for (const char* f : fields) {
    SCOPED_TRACE(f);
    real a = 1, b = 2;
    const NumberStatus sa = parse_fixed_real(f, kGridDecimals, a);
    ASSERT_EQ(parse_grid_field(f, b), sa);
    if (sa == NumberStatus::ok) {
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
  }
}

TEST(GridField, RefusesWhatIsNotANumber) {
  const char* const malformed[] = {"       -", "       .", "    1.2. ", "    4.5x",
                                   "   1.5E ", "     E5 ", "   1.5E+", "  --1.0 ",
                                   "  1.0e2.", "\t   4.50", "  1,5   ", "   0x1A ",
                                   "    nan ", "    inf ", "   1.5+ "};
  for (const char* f : malformed) {
    SCOPED_TRACE(f);
    real v = 0;
    EXPECT_EQ(parse_fixed_real(f, kGridDecimals, v), NumberStatus::malformed);
  }
  real v = 0;
  EXPECT_EQ(parse_fixed_real(std::string_view("   12\0x  ", 8), kGridDecimals, v),
            NumberStatus::malformed);
  for (const char* f : {"  1.0E39", "  1.0E99", "  1E+100", "  1.E100", "9.9E9999", "  1+9999", " 1.0+100"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(parse_fixed_real(f, kGridDecimals, v), NumberStatus::out_of_range);
  }
}

// The fast path must agree bit for bit with std::from_chars on what it
// accepts, including the awkward forms; the field is generated with the
// implied decimals made explicit for the reference.
TEST(GridField, AgreesWithFromCharsOnGeneratedFields) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int iter = 0; iter < 200000; ++iter) {
    std::string digits;
    const int ndig = 1 + pick(8);
    for (int i = 0; i < ndig; ++i) digits += static_cast<char>('0' + pick(10));
    const bool point = pick(3) != 0;
    const int point_at = pick(ndig + 1);
    const bool negative = pick(2) != 0;
    std::string exp;
    int exp_value = 0;
    if (pick(5) == 0) {
      exp_value = pick(21) - 10;
      const char* const marks[] = {"E", "D", "e", ""};
      std::string mark = marks[pick(4)];
      if (mark.empty() || exp_value < 0 || pick(2) == 0) {
        exp = mark + (exp_value < 0 ? "-" : "+") + std::to_string(std::abs(exp_value));
      } else {
        exp = mark + std::to_string(exp_value);
      }
    }
    std::string body = (negative ? "-" : "") +
                       (point ? digits.substr(0, static_cast<std::size_t>(point_at)) + "." +
                                    digits.substr(static_cast<std::size_t>(point_at))
                              : digits) +
                       exp;
    if (body.size() > 8) continue;
    // Blanks where the rules allow them: anywhere.
    std::string field = body;
    while (field.size() < 8) {
      field.insert(static_cast<std::size_t>(pick(static_cast<int>(field.size()) + 1)), " ");
    }
    const int scale = exp_value - (point ? static_cast<int>(digits.size()) - point_at : kGridDecimals);
    const std::string reference = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
    SCOPED_TRACE("field \"" + field + "\" reference " + reference);
    const real want = ref(reference.c_str());
    real got = 0;
    ASSERT_EQ(parse_fixed_real(field, kGridDecimals, got), NumberStatus::ok);
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
    real word = 0;  // the 8-column word-at-a-time path
    ASSERT_EQ(parse_grid_field(field.data(), word), NumberStatus::ok);
    ASSERT_EQ(std::memcmp(&word, &want, sizeof word), 0) << word << " vs " << want;
  }
}

TEST(FreeForm, Reals) {
  struct Case {
    const char* token;
    const char* value;
  };
  const Case cases[] = {{"30", "30"},          {"-12.5", "-12.5"},     {"+.5e2", "50"},
                        {"1.5D-3", "0.0015"},  {"1e0", "1"},           {"100.", "100"},
                        {"0.1", "0.1"},        {"123456789", "123456789"},
                        {"3.4028235e38", "3.4028235e38"},
                        // Three-digit exponents: below the subnormals is 0, signed.
                        {"1e-100", "0"},       {"-1e-100", "-0"},     {"1.5D-100", "0"},
                        {"-1e-60", "-0"},      {"1e-99999", "0"},     {"1e-45", "1e-45"},
                        {"1000e-100", "0"},    {"1e-038", "1e-38"},   {"0.001e41", "1e38"},
                        // More digits than any float needs: still correctly rounded.
                        {"0.100000001490116119384765625000000000000000000000000001",
                         "0.100000001490116119384765625000000000000000000000000001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    real v = 0;
    ASSERT_EQ(parse_free_real(c.token, v), NumberStatus::ok);
    EXPECT_EQ(v, ref(c.value));
    EXPECT_EQ(std::signbit(v), c.token[0] == '-');
  }
  for (const char* bad : {"", "-", ".", "1.5+2", "30x", "1,5", "nan", "inf", "0x10", "1e", "--1",
                          "1 2"}) {
    SCOPED_TRACE(bad);
    real v = 0;
    EXPECT_EQ(parse_free_real(bad, v), NumberStatus::malformed);
  }
  // Found by fuzz_free_reader (in its own writer, which dropped the sign):
  // the reader keeps the sign of zero.
  real zero = 0;
  ASSERT_EQ(parse_free_real("-0", zero), NumberStatus::ok);
  EXPECT_TRUE(std::signbit(zero));
  for (const char* huge : {"1e39", "1e100", "-1e100", "1E+100", "1D100", "0.0001e43", "1e99999"}) {
    SCOPED_TRACE(huge);
    real v = 0;
    EXPECT_EQ(parse_free_real(huge, v), NumberStatus::out_of_range);
  }
}

TEST(FreeForm, Integers) {
  struct Case {
    const char* token;
    std::int32_t value;
  };
  const Case cases[] = {{"20", 20}, {"+50", 50}, {"-3", -3}, {"0", 0}, {"007", 7},
                        {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    std::int32_t v = 0;
    ASSERT_EQ(parse_free_int(c.token, v), NumberStatus::ok) << c.token;
    EXPECT_EQ(v, c.value);
  }
  for (const char* bad : {"", "+", "-", "20.0", "2e1", "+-2", "5x", " 5"}) {
    std::int32_t v = 0;
    EXPECT_EQ(parse_free_int(bad, v), NumberStatus::malformed) << bad;
  }
  std::int32_t v = 0;
  EXPECT_EQ(parse_free_int("2147483648", v), NumberStatus::out_of_range);
}

}  // namespace
}  // namespace csect
