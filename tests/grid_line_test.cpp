#include "recio/grid_line.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "recio/number.hpp"

namespace csect {
namespace {

using Parser = bool (*)(const char*, real*, std::size_t);

struct Way {
  const char* name;
  Parser parse;
  bool available;
};

std::vector<Way> ways() {
  return {{"swar", grid_line_detail::parse_swar, true},
          {"avx2", grid_line_detail::parse_avx2, grid_line_detail::avx2_supported()},
          {"dispatch", parse_grid_line, true}};
}

// A field of the common form: blanks, an optional minus, digits with at most
// one point (at most 7 digits with a point, any 8 without).
std::string common_field(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(6)) {
    case 0:
      return "        ";
    case 1: {  // the usual "%8.Nf"
      char buf[32];
      const double v = (pick(2) ? -1 : 1) * std::ldexp(static_cast<double>(rng()) / 4294967296.0, pick(14) - 3);
      std::snprintf(buf, sizeof buf, "%8.*f", pick(7), v);
      return std::strlen(buf) == 8 ? buf : "   -0.00";
    }
    default: {  // digits anywhere, with or without point and sign
      const int len = 1 + pick(8);
      std::string body;
      for (int i = 0; i < len; ++i) body += static_cast<char>('0' + pick(10));
      if (pick(3) != 0 && len < 8) body.insert(static_cast<std::size_t>(pick(len + 1)), ".");
      if (pick(3) == 0 && body.size() < 8) body.insert(0, "-");
      return std::string(8 - body.size(), ' ') + body;
    }
  }
}

// Anything else a field may hold: the awkward forms and garbage.
std::string other_field(std::mt19937& rng) {
  static const char* const forms[] = {"  1.5E2 ", "   1.5+2", "    +.25", "7       ", "1 2 3 4 ",
                                      "  4.5x0 ", "       -", "       .", " 1.2.3  ", "  --1.0 ",
                                      "12345678", "99999999", "  1.0D-3", "\t  4.50 ", "  1,5   ",
                                      "   12-  ", "  -.    ", "1.234567", "-1234567", " -.00001"};
  return forms[rng() % (sizeof forms / sizeof forms[0])];
}

// Whatever a line holds: true only if every field is of the common form, and
// then every value is bit for bit the field-by-field value.
TEST(GridLine, AgreesWithFieldByFieldReading) {
  std::mt19937 rng(2024);
  for (const Way& way : ways()) {
    if (!way.available) continue;
    SCOPED_TRACE(way.name);
    int fast = 0;
    for (int iter = 0; iter < 60000; ++iter) {
      std::string line;
      bool all_common = true;
      const int odd_field = iter % 3 == 0 ? static_cast<int>(rng() % 12) : -1;
      for (int f = 0; f < kGridLineFields; ++f) {
        if (f == odd_field) {
          line += other_field(rng);
          all_common = false;
        } else {
          line += common_field(rng);
        }
      }
      ASSERT_EQ(line.size(), 96u);
      real got[kGridLineFields * 3];
      const bool ok = way.parse(line.data(), got, 3);
      bool exact = true;
      for (int f = 0; f < kGridLineFields; ++f) {
        real want = 0;
        if (parse_grid_field(line.data() + 8 * f, want) != NumberStatus::ok) {
          exact = false;
          continue;
        }
        if (ok) {
          ASSERT_EQ(std::memcmp(&got[3 * f], &want, sizeof want), 0)
              << "line \"" << line << "\" field " << f + 1 << ": " << got[3 * f] << " vs " << want;
        }
        std::uint32_t digits = 0;
        for (char ch : line.substr(static_cast<std::size_t>(8 * f), 8)) {
          if (ch >= '0' && ch <= '9') digits = digits * 10 + static_cast<std::uint32_t>(ch - '0');
        }
        if (line.substr(static_cast<std::size_t>(8 * f), 8).find('.') == std::string::npos &&
            digits >= (1u << 24)) {
          all_common = false;  // eight digits past 2^24: read field by field
        }
      }
      if (ok) {
        ASSERT_TRUE(exact) << "accepted a line with a bad field: \"" << line << "\"";
        ++fast;
      }
      if (all_common) {
        ASSERT_TRUE(ok) << "refused a common line: \"" << line << "\"";
      }
    }
    EXPECT_GT(fast, 10000);  // the fast path was exercised
  }
}

TEST(GridLine, WorkedFields) {
  const std::string line =
      "  3.2000" "   -12.5" "     345" "   -1234" "        " "    -0.0"
      "     12." "    -.25" "16777215" "  0.0001" "-1.23456" "1.234567";
  const real want[] = {3.2f, -12.5f, 3.45f, -12.34f, 0.0f, -0.0f,
                       12.0f, -0.25f, 167772.15f, 0.0001f, -1.23456f, 1.234567f};
  for (const Way& way : ways()) {
    if (!way.available) continue;
    SCOPED_TRACE(way.name);
    real got[kGridLineFields];
    ASSERT_TRUE(way.parse(line.data(), got, 1));
    for (int f = 0; f < kGridLineFields; ++f) {
      EXPECT_EQ(got[f], want[f]) << f;
      EXPECT_EQ(std::signbit(got[f]), std::signbit(want[f])) << f;
    }
  }
}

}  // namespace
}  // namespace csect
