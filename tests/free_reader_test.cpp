#include "recio/free_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect {
namespace {

using testing_util::TempDir;
using testing_util::TextFd;
using testing_util::write_file;

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), Failure::Kind::error);
    return e.what();
  }
  return "(no error)";
}

// Reads one statement of four reals, then one statement of one real.
struct TwoStatements {
  real a[4];
  real next;
};

TwoStatements read_two(const std::string& text) {
  TextFd fd(text);
  LineReader lines(fd.get(), "input");
  FreeReader in(lines);
  TwoStatements r{};
  in.begin();
  for (real& v : r.a) v = in.read_real("a value");
  in.end();
  in.begin();
  r.next = in.read_real("the next value");
  in.end();
  return r;
}

TEST(FreeReader, StatementsStartOnANewLineAndContinueOverLines) {
  const char* const layouts[] = {
      "30 100 40 120\n7\n",
      "30 100\n40 120\n7\n",
      "30,100,40,120\n7\n",
      "30 , 100\t40,\n120\n7\n",    // a comma at the end of a line, then the next line
      "\n  \n30 100 40 120 99 junk\n7 8\n",  // blank lines skipped; the rest of the line too
      "30 100 40 120\r\n7\r\n",    // CRLF line ends
      "30 100 40 120\n7",          // no line end at the end of the input
      "30 100 40 120 degrees, east\n7 km/s of trailing text\n",  // text after the values
      "3e1 1e2 4.0e+001 1.2e002\n700e-2\n",  // exponents of three digits
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const TwoStatements r = read_two(text);
    EXPECT_EQ(r.a[0], 30);
    EXPECT_EQ(r.a[1], 100);
    EXPECT_EQ(r.a[2], 40);
    EXPECT_EQ(r.a[3], 120);
    EXPECT_EQ(r.next, 7);
  }
}

TEST(FreeReader, ErrorsNameTheSourceLineAndText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"30 100 40x 120\n7\n", "input, line 1: \"40x\" is not a number; expected a value (a real number)"},
      {"30 100\n40,,120\n7\n", "input, line 2: empty value before a comma; expected a value"},
      {",30 100 40 120\n7\n", "input, line 1: empty value before a comma; expected a value"},
      {"30 100 40\n", "input: input ends after line 1; expected a value"},
      {"30 100 40 120\n", "input: input ends after line 1; expected the next value"},
      {"30 100 40 1e39\n7\n",
       "input, line 1: \"1e39\" is beyond single precision; expected a value (a real number)"},
      {"30 100 40 120\n-1E+100 trailing text\n",
       "input, line 2: \"-1E+100\" is beyond single precision; expected the next value (a real number)"},
      {"30 100 40 \x01\xff\n7\n",
       "input, line 1: \"\\x01\\xff\" is not a number; expected a value (a real number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of([&] { read_two(c.text); }), c.message);
  }
}

TEST(FreeReader, TextValues) {
  struct Case {
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"model.txt\n", "model.txt"},
      {"/data/models/s40rts.txt rest of line\n", "/data/models/s40rts.txt"},
      {"  model.txt,other\n", "model.txt"},
      {"'my model, v2.txt'\n", "my model, v2.txt"},
      {"\"my model.txt\" ignored\n", "my model.txt"},
      {"'it''s.txt'\n", "it's.txt"},
      {"C:\\models\\s40rts.txt\n", "C:\\models\\s40rts.txt"},  // a backslash is an ordinary character
      {"'a\\' rest\n", "a\\"},
  };
  for (const Case& c : cases) {
    TextFd fd(c.line);
    LineReader lines(fd.get(), "input");
    FreeReader in(lines);
    in.begin();
    EXPECT_EQ(in.read_text("the path"), c.text) << c.line;
  }
  for (const char* bad : {"'unterminated\n", "'a'b\n"}) {
    TextFd fd(bad);
    LineReader lines(fd.get(), "input");
    FreeReader in(lines);
    in.begin();
    EXPECT_NE(error_of([&] { in.read_text("the path"); }).find("input, line 1: "),
              std::string::npos);
  }
}

// Each case once read as a stream and once mapped (the test files are
// regular files in memory).
template <typename Case, std::size_t N>
std::vector<std::pair<Case, LineReader::Source>> each_source(const Case (&cases)[N]) {
  std::vector<std::pair<Case, LineReader::Source>> all;
  for (const LineReader::Source source : {LineReader::Source::stream, LineReader::Source::mapped_file}) {
    for (const Case& c : cases) all.emplace_back(c, source);
  }
  return all;
}

// What a reader makes of a text, line by line: the text, its number and
// whether it was ended or cut.
std::vector<std::string> lines_of(const std::string& text, LineReader::Source source) {
  TextFd fd(text);
  LineReader lines(fd.get(), "input", source);
  std::vector<std::string> got;
  for (std::string_view line; lines.next(line);) {
    got.push_back(std::to_string(lines.line_number()) + (lines.line_ended() ? " ended " : " ") +
                  (lines.line_cut() ? "cut " : "") + std::string(line));
  }
  return got;
}

// A mapped file reads line for line as the same file read as a stream, at
// every kind of line end and at the bound.
TEST(LineReader, AMappedFileReadsAsAStream) {
  constexpr std::size_t kMax = LineReader::kMaxLineBytes;
  const std::string texts[] = {
      "",
      "\n",
      "a",
      "a\nb\n",
      "a\r\nb\r\n\r\n",
      "a\n\n\nb",
      "x\r",
      "\r\r\n",
      std::string(kMax, 'x'),
      std::string(kMax, 'x') + "\n",
      std::string(kMax, 'x') + "\r\n",
      std::string(kMax + 1, 'x'),
      std::string(kMax + 1, 'x') + "\nb",
      "a\n" + std::string(3 * kMax + 7, 'x') + "\r\nb\n" + std::string(kMax - 1, 'y'),
      std::string(1000000, '\0'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(quoted(text));
    const std::vector<std::string> streamed = lines_of(text, LineReader::Source::stream);
    EXPECT_EQ(lines_of(text, LineReader::Source::mapped_file), streamed);
  }
  EXPECT_EQ(lines_of("a\r\nb", LineReader::Source::mapped_file),
            (std::vector<std::string>{"1 ended a", "2 b"}));
}

// The resident memory of this process that maps files, in kB: the pages of
// a mapped file, but not what the sanitizers add beside each page looked at.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssFile:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// A mapped file is given back behind the reading: reading 32 MB of lines,
// or one line of 32 MB, leaves the process about as large as before.
TEST(LineReader, AMappedFileStaysBoundedInMemory) {
  const TempDir dir;
  const std::string path = dir.file("big.txt");
  std::string many;
  for (int i = 0; i < 400000; ++i) many += std::string(79, 'a' + i % 26) + "\n";
  const std::string texts[] = {many, std::string(32000000, 'z') + "\nlast\n"};
  for (const std::string& text : texts) {
    write_file(path, text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const long before = resident_kb();
    long most = before;
    std::size_t count = 0;
    {
      LineReader lines(fd, "big.txt", LineReader::Source::mapped_file);
      for (std::string_view line; lines.next(line); ++count) {
        if (count % 1000 == 0 || count < 10) most = std::max(most, resident_kb());
        if (line == "last") {
          EXPECT_FALSE(lines.line_cut());
        }
      }
    }
    ::close(fd);
    EXPECT_EQ(count, text.size() == many.size() ? 400000u : 2u);
    ASSERT_GE(before, 0);
    EXPECT_LT(most - before, 4096) << "kB more resident while reading";
  }
}

// A mapped file cut short while it is read (another program rewriting it in
// place) stops the program with a message and exit status 1, as a failed
// read does, instead of killing it with SIGBUS.
TEST(LineReaderDeathTest, AMappedFileCutShortWhileReadStopsWithAMessage) {
  const TempDir dir;
  const std::string path = dir.file("model.txt");
  write_file(path, std::string(1000000, 'x') + "\n");
  EXPECT_EXIT(
      {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        LineReader lines(fd, "model.txt", LineReader::Source::mapped_file);
        std::string_view line;
        if (::ftruncate(fd, 0) != 0) std::abort();
        lines.next(line);
        std::abort();  // not reached: the line was looked at, past the file's new end
      },
      testing::ExitedWithCode(1),
      "^csect: model.txt: the file was cut short or could not be read while it was being read\n$");
}

// A line is kept whole up to kMaxLineBytes, across as many reads as it takes;
// a longer one comes back as its first kMaxLineBytes bytes, marked cut, and
// the next line follows it as usual.
TEST(LineReader, KeepsLinesUpToTheBoundAndCutsLongerOnes) {
  constexpr std::size_t kMax = LineReader::kMaxLineBytes;
  struct Case {
    const char* name;
    std::size_t length;
    bool cut;
  };
  const Case cases[] = {
      {"one byte short of the bound", kMax - 1, false},
      {"exactly the bound", kMax, false},
      {"one byte past it", kMax + 1, true},
      {"three times it", 3 * kMax, true},
      {"200000 bytes", 200000, true},
  };
  for (const auto& [c, source] : each_source(cases)) {
    SCOPED_TRACE(c.name);
    const std::string longline(c.length, 'x');
    TextFd fd("a\n" + longline + "\nb");
    LineReader lines(fd.get(), "input", source);
    std::string_view line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "a");
    EXPECT_FALSE(lines.line_cut());
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line.size(), c.cut ? kMax : c.length);
    EXPECT_EQ(line.find_first_not_of('x'), std::string_view::npos);
    EXPECT_EQ(lines.line_cut(), c.cut);
    EXPECT_EQ(lines.line_ended(), !c.cut);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "b");
    EXPECT_FALSE(lines.line_cut());
    EXPECT_EQ(lines.line_number(), 3);
    EXPECT_FALSE(lines.next(line));
  }
}

// Input that never ends and has no line end (/dev/zero, or a pipe fed
// forever): the first line comes back at once, cut, in bounded memory.
TEST(LineReader, InputWithoutEndOrLineEndGivesACutLinePromptly) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LineReader lines(fd, "/dev/zero");
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line.size(), LineReader::kMaxLineBytes);
  EXPECT_TRUE(lines.line_cut());
  EXPECT_EQ(lines.line_number(), 1);
  ::close(fd);
}

// What the free reader makes of a cut line: values wholly within the kept
// part read; one that reaches its end, or a search for one that does, is an
// error naming the file and line, short, and never a truncated value.
TEST(FreeReader, ALineTooLongToKeep) {
  constexpr std::size_t kMax = LineReader::kMaxLineBytes;
  struct Case {
    const char* name;
    std::string text;
    int values_read;  // reals read before the error, or 4 for no error
  };
  const Case cases[] = {
      {"zero bytes, no line end", std::string(10 * 1000 * 1000, '\0'), 0},
      {"four values, then a long tail", "30 100 40 120 " + std::string(3 * kMax, 'z') + "\n", 4},
      {"a value cut by the bound", "30 100 " + std::string(kMax, '7') + "\n", 2},
      {"blanks up to the bound", "30 100" + std::string(kMax, ' ') + "40 120\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFd fd(c.text);
    LineReader lines(fd.get(), "input");
    FreeReader in(lines);
    in.begin();
    int read = 0;
    const std::string error = error_of([&] {
      for (; read < 4; ++read) in.read_real("a value");
    });
    EXPECT_EQ(read, c.values_read);
    if (c.values_read == 4) {
      EXPECT_EQ(error, "(no error)");
      continue;
    }
    EXPECT_EQ(error.rfind("input, line 1: \"", 0), 0u) << error;
    EXPECT_NE(error.find("(more than 65536 bytes) is too long a line; expected a value"),
              std::string::npos)
        << error;
    EXPECT_LT(error.size(), 300u);
  }
  // A path: unquoted or quoted, it may not run into the part not kept.
  for (const std::string& path : {std::string(kMax + 10, 'p'), "'" + std::string(kMax + 10, 'p') + "'",
                                  "'" + std::string(kMax - 2, 'p') + "''x'"}) {
    TextFd fd(path + "\n");
    LineReader lines(fd.get(), "input");
    FreeReader in(lines);
    in.begin();
    const std::string error = error_of([&] { in.read_text("the path"); });
    EXPECT_NE(error.find("is too long a line; expected the path"), std::string::npos) << error.substr(0, 200);
    EXPECT_LT(error.size(), 300u);
  }
}

// Far more digits than a float needs, in a free-form record: still the
// correctly rounded value, or out of range, never a digit dropped.
TEST(FreeReader, AHundredDigitNumber) {
  const std::string hundred_ones(100, '1');  // 1.11e99: beyond single precision
  const std::string pi_100 =
      "3.141592653589793238462643383279502884197169399375105820974944592307816406286208998628034825342117";
  const std::string tiny = "0." + std::string(40, '0') + std::string(59, '9');  // 1e-40, subnormal
  TextFd fd(pi_100 + " " + tiny + "\n" + hundred_ones + "\n");
  LineReader lines(fd.get(), "input");
  FreeReader in(lines);
  in.begin();
  EXPECT_EQ(in.read_real("pi"), 3.14159265f);
  EXPECT_EQ(in.read_real("tiny"), 1e-40f);
  in.end();
  in.begin();
  const std::string error = error_of([&] { in.read_real("a value"); });
  EXPECT_EQ(error, "input, line 2: \"" + std::string(40, '1') +
                       "...\" (100 bytes) is beyond single precision; expected a value (a real number)");
}

// Text from the input in a message: escaped, and bounded in length.
TEST(Quoted, EscapesAndBoundsTheText) {
  struct Case {
    std::string text;
    bool cut;
    std::string want;
  };
  const Case cases[] = {
      {"abc", false, "\"abc\""},
      {"", false, "\"\""},
      {"a\"b\\c\x01\x7f\xff", false, "\"a\\x22b\\x5cc\\x01\\x7f\\xff\""},
      {"\x1b[31mred", false, "\"\\x1b[31mred\""},  // a terminal escape, shown harmless
      {std::string(40, 'x'), false, "\"" + std::string(40, 'x') + "\""},
      {std::string(41, 'x'), false, "\"" + std::string(40, 'x') + "...\" (41 bytes)"},
      {"abc" + std::string(809, '.'), false, "\"abc" + std::string(37, '.') + "...\" (812 bytes)"},
      {std::string(65536, '\0'), true,
       "\"" + [] { std::string s; for (int i = 0; i < 40; ++i) s += "\\x00"; return s; }() +
           "...\" (more than 65536 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string_view text = c.text;
    EXPECT_EQ(c.cut ? csect::quoted(text, true) : csect::quoted(text), c.want);
  }
}

}  // namespace
}  // namespace csect
