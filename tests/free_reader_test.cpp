#include "recio/free_reader.hpp"

#include <functional>
#include <gtest/gtest.h>

#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect {
namespace {

using testing_util::TextFd;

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

TEST(LineReader, LinesLongerThanItsBuffer) {
  const std::string longline(200000, 'x');
  TextFd fd("a\n" + longline + "\nb");
  LineReader lines(fd.get(), "input");
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "a");
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, longline);
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "b");
  EXPECT_EQ(lines.line_number(), 3);
  EXPECT_FALSE(lines.next(line));
}

}  // namespace
}  // namespace csect
