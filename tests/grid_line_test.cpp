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

// Every kernel that is built, each line kernel with its run kernel; a kernel
// this processor lacks is skipped, visibly.
struct Kernel {
  const char* name;
  GridLineKernel line;
  GridRunKernel run;
  bool available;
};

const Kernel kKernels[] = {
    {"swar", grid_line_detail::parse_swar, grid_line_detail::run_swar, true},
    {"sse41", grid_line_detail::parse_sse41, grid_line_detail::run_sse41,
     grid_line_detail::sse41_supported()},
    {"avx2", grid_line_detail::parse_avx2, grid_line_detail::run_avx2,
     grid_line_detail::avx2_supported()},
};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

class GridKernel : public testing::TestWithParam<Kernel> {
protected:
  void SetUp() override {
    if (!GetParam().available) GTEST_SKIP() << GetParam().name << " is not available on this processor";
  }
};

INSTANTIATE_TEST_SUITE_P(Built, GridKernel, testing::ValuesIn(kKernels),
                         [](const testing::TestParamInfo<Kernel>& info) { return info.param.name; });

bool same_bits(real a, real b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
TEST_P(GridKernel, AgreesWithFieldByFieldReading) {
  std::mt19937 rng(2024);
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
    const bool ok = GetParam().line(line.data(), got, 3);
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

// The model reader takes the kernel the processor runs best.
TEST(GridLine, TheChosenKernelIsTheBestAvailable) {
  using namespace grid_line_detail;
  const Kernel& best = avx2_supported() ? kKernels[2] : sse41_supported() ? kKernels[1] : kKernels[0];
  EXPECT_EQ(grid_line_kernel(), best.line) << best.name;
  EXPECT_EQ(grid_run_kernel(), best.run) << best.name;
  // And on processors without AVX2, or without SSE4.1 either, whatever this
  // one has: the next best, down to the portable kernel.
  struct Cpu {
    bool avx2, sse41;
    std::size_t kernel;  // in kKernels
  };
  const Cpu cpus[] = {{true, true, 2}, {false, true, 1}, {false, false, 0}};
  for (const Cpu& c : cpus) {
    SCOPED_TRACE(kKernels[c.kernel].name);
    EXPECT_EQ(kernels_for(c.avx2, c.sse41).line, kKernels[c.kernel].line);
    EXPECT_EQ(kernels_for(c.avx2, c.sse41).run, kKernels[c.kernel].run);
  }
}

// Full-width fields that look almost common: each must be refused, or read
// exactly as the field-by-field reader reads it, wherever it stands in the
// line, by the line kernel and by the run kernel.
TEST_P(GridKernel, OddFullWidthFieldsAreRefusedOrReadExactly) {
  const char* const odd[] = {
      " 1.23-02",  // a bare-sign exponent: 0.0123, not -2 and not 1.23
      "--12.345", "1.2.3456", "  3.2:00", "    1:50", "  3.2/00", "/1234567", "1234567/",
      "-1234.-5", " -12-345", "12345678",  // 8 digits: 123456.78, past 2^24 as an integer
      "99999999", "-.      ", ".-12    ", " 12 .34 ", "+1234567", "   1.5E2", "  12.5D0",
      "\x00\x00\x00\x00\x00\x00\x00\x00",
      // The last 8 bytes of a 95-column line and its line end: never one field.
      "   3.20\n", "  -1234\n", "       \n",
  };
  const Kernel& k = GetParam();
  for (const char* f : odd) {
    const std::string field(f, 8);
    for (const int at : {0, 5, 11}) {
      SCOPED_TRACE(testing::PrintToString(field) + " as field " + std::to_string(at + 1));
      std::string line;
      for (int i = 0; i < kGridLineFields; ++i) line += i == at ? field : std::string("  3.2000");
      real want = 0;
      const NumberStatus status = parse_grid_field(field.data(), want);

      real got[kGridLineFields];
      if (k.line(line.data(), got, 1)) {
        ASSERT_EQ(status, NumberStatus::ok) << "accepted a field that does not read";
        EXPECT_TRUE(same_bits(got[at], want)) << got[at] << " vs " << want;
        EXPECT_EQ(got[(at + 1) % kGridLineFields], 3.2f);
      }
      // Two lines in a run: the odd one second, so the first is read and the run stops or reads on.
      const std::string text = std::string(kGridLineColumns - 8, ' ') + "  3.2000\n" + line + "\n";
      real run_out[2 * kGridLineFields];
      const std::size_t n = k.run(text.data(), text.size(), 2, run_out, 1, kGridLineFields);
      ASSERT_GE(n, 1u);
      EXPECT_EQ(run_out[kGridLineFields - 1], 3.2f);
      if (n == 2) {
        ASSERT_EQ(status, NumberStatus::ok) << "the run accepted a field that does not read";
        EXPECT_TRUE(same_bits(run_out[kGridLineFields + at], want));
      }
    }
  }
}

// The run stops before a line it cannot take whole: another length, a CRLF
// line end, a line the text holds only part of, or max_lines reached.
TEST_P(GridKernel, RunStopsAtTheFirstLineItCannotTake) {
  const std::string common(kGridLineColumns, ' ');
  std::string line = common;
  line.replace(0, 8, "  1.2500");
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_lines;
    std::size_t want;
  };
  const Case cases[] = {
      {"three whole lines", line + "\n" + line + "\n" + line + "\n", 9, 3},
      {"max_lines", line + "\n" + line + "\n" + line + "\n", 2, 2},
      {"CRLF", line + "\n" + line + "\r\n" + line + "\n", 9, 1},
      {"97 columns", line + " \n" + line + "\n", 9, 0},
      {"95 columns then a line end", line.substr(1) + "\n" + line + "\n", 9, 0},
      {"last line without its line end", line + "\n" + line, 9, 1},
      {"a bad field", line + "\n" + "  1.2x00" + line.substr(8) + "\n", 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<real> out(3 * kGridLineFields, -1.0f);
    EXPECT_EQ(GetParam().run(c.text.data(), c.text.size(), c.max_lines, out.data(), 1,
                             kGridLineFields),
              c.want);
    for (std::size_t i = 0; i < c.want; ++i) EXPECT_EQ(out[i * kGridLineFields], 1.25f);
  }
}

// Worked values on each kernel, the line kernel and the run kernel alike.
TEST_P(GridKernel, WorkedFields) {
  const std::string line =
      "  3.2000" "   -12.5" "     345" "   -1234" "        " "    -0.0"
      "     12." "    -.25" "16777215" "  0.0001" "-1.23456" "1.234567";
  const real want[] = {3.2f, -12.5f, 3.45f, -12.34f, 0.0f, -0.0f,
                       12.0f, -0.25f, 167772.15f, 0.0001f, -1.23456f, 1.234567f};
  real got[kGridLineFields];
  ASSERT_TRUE(GetParam().line(line.data(), got, 1));
  const std::string text = line + "\n";
  real run[kGridLineFields];
  ASSERT_EQ(GetParam().run(text.data(), text.size(), 1, run, 1, 0), 1u);
  for (int f = 0; f < kGridLineFields; ++f) {
    EXPECT_TRUE(same_bits(got[f], want[f])) << f;
    EXPECT_TRUE(same_bits(run[f], want[f])) << f;
  }
}

}  // namespace
}  // namespace csect
