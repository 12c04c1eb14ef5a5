#include "model/read_model.hpp"

#include "control/write_section.hpp"
#include "path/gcp.hpp"
#include "path/walk.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "recio/failure.hpp"
#include "recio/grid_line.hpp"
#include "recio/line_reader.hpp"
#include "recio/number.hpp"
#include "test_util.hpp"

namespace csect {
namespace {

using testing_util::model_text;
using testing_util::TempDir;
using testing_util::write_file;

// A value that tells layer, column and row apart: k + ix/100 + iy*100.
real node_value(int k, int ix, int iy) {
  return static_cast<real>(k) + static_cast<real>(ix) / 100.0f + static_cast<real>(iy) * 100.0f;
}

// Its "%8.2f" text read back: the grid stores the float nearest the decimal.
real stored(int k, int ix, int iy) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(node_value(k, ix, iy)));
  return std::stof(buf);
}

// The failure that reading `path` into `model` ends in, or one whose text is
// "(no failure)".
Failure outcome_of(const std::string& path, Model& model) {
  try {
    read_model(path, model);
  } catch (const Failure& f) {
    return f;
  }
  return Failure(Failure::Kind::error, "(no failure)");
}

// A regular file is mapped, anything else read. So that every case here
// checks both ways in, each text is also read from a FIFO named like the
// file in a directory of its own, fed by a thread: the model, or the
// message with the directory's name in place of the other's, must be the
// same.
void expect_same_through_a_fifo(const std::string& text, const Failure& from_file_failure,
                                const Model& from_file, const TempDir& file_dir) {
  std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the writer has done
  const TempDir dir;
  const std::string path = dir.file("model.txt");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < text.size();) {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  auto model = std::make_unique<Model>();
  const Failure failure = outcome_of(path, *model);
  writer.join();
  std::string message = failure.what();
  const std::string file_message = from_file_failure.what();
  for (std::size_t at; (at = message.find(dir.path().string())) != std::string::npos;) {
    message.replace(at, dir.path().string().size(), file_dir.path().string());
  }
  EXPECT_EQ(message, file_message) << "read from a FIFO";
  EXPECT_EQ(failure.kind(), from_file_failure.kind()) << "read from a FIFO";
  if (file_message != "(no failure)") return;
  EXPECT_EQ(model->ndep, from_file.ndep);
  EXPECT_EQ(std::memcmp(model->zmid.data(), from_file.zmid.data(), sizeof model->zmid), 0);
  EXPECT_EQ(std::memcmp(model->vs.data(), from_file.vs.data(), sizeof model->vs), 0)
      << "the grid read from a FIFO differs";
}

// Every model is also read keeping only some nodes, as a run does for its
// walk: the kept profiles must be the whole grid's, and a failure the same.
void keep_some_nodes(KeptNodes& nodes) {
  for (int iy = 1; iy <= kLatRows; iy += 4) {
    for (int ix = 1; ix <= kLonColumns; ix += 5) nodes.keep(ix, iy);
  }
  nodes.keep(kLonColumns, kLatRows);
  nodes.keep(12, 1);
  nodes.keep(13, 2);
}

void expect_same_at_kept_nodes(const std::string& path, const Failure& whole_failure,
                               const Model& whole) {
  auto model = std::make_unique<ModelAtNodes>();
  keep_some_nodes(model->nodes);
  std::string message = "(no failure)";
  try {
    read_model(path, *model);
  } catch (const Failure& f) {
    message = f.what();
  }
  EXPECT_EQ(message, whole_failure.what()) << "keeping some nodes";
  if (message != "(no failure)") return;
  EXPECT_EQ(model->ndep, whole.ndep);
  for (int iy = 1; iy <= kLatRows; ++iy) {
    for (int ix = 1; ix <= kLonColumns; ++ix) {
      if (!model->nodes.kept(ix, iy)) continue;
      EXPECT_EQ(std::memcmp(model->nodes.profile(ix, iy), node_profile(whole.vs, ix, iy),
                            sizeof(real) * static_cast<std::size_t>(whole.ndep)),
                0)
          << "node " << ix << ", " << iy;
    }
  }
}

struct Loaded {
  TempDir dir;
  std::unique_ptr<Model> model = std::make_unique<Model>();
};

std::unique_ptr<Loaded> load(const std::string& text) {
  auto l = std::make_unique<Loaded>();
  const std::string path = l->dir.file("model.txt");
  write_file(path, text);
  const Failure failure = outcome_of(path, *l->model);
  if (std::string_view(failure.what()) != "(no failure)") throw failure;
  expect_same_through_a_fifo(text, failure, *l->model, l->dir);
  expect_same_at_kept_nodes(path, failure, *l->model);
  return l;
}

Failure failure_of(const std::string& text, std::string* path_out = nullptr) {
  TempDir dir;
  const std::string path = dir.file("model.txt");
  if (path_out) *path_out = path;
  write_file(path, text);
  auto model = std::make_unique<Model>();
  const Failure failure = outcome_of(path, *model);
  expect_same_through_a_fifo(text, failure, *model, dir);
  expect_same_at_kept_nodes(path, failure, *model);
  return failure;
}

TEST(ReadModel, LoadsEveryLayerColumnAndRow) {
  const auto l = load(model_text(3, "10 35.5 100\n", node_value));
  const Model& m = *l->model;
  ASSERT_EQ(m.ndep, 3);
  EXPECT_EQ(m.zmid[0], 10.0f);
  EXPECT_EQ(m.zmid[1], 35.5f);
  EXPECT_EQ(m.zmid[2], 100.0f);
  for (int k = 1; k <= 3; ++k) {
    for (int iy = 1; iy <= kLatRows; ++iy) {
      for (int ix = 1; ix <= kLonColumns; ++ix) {
        ASSERT_EQ(m.vs[vs_index(k, ix, iy)], stored(k, ix, iy)) << k << " " << ix << " " << iy;
      }
    }
  }
}

TEST(ReadModel, DepthListLayoutsLoadIdentically) {
  const char* const layouts[] = {
      "10\n20\n30\n",
      "10 20 30\n",
      "10, 20,\n30 999 junk\n",   // anything after the last depth on its line is skipped
  };
  for (const char* depths : layouts) {
    SCOPED_TRACE(depths);
    const auto l = load(model_text(3, depths, node_value));
    EXPECT_EQ(l->model->zmid[2], 30.0f);
    EXPECT_EQ(l->model->vs[vs_index(1, 1, 1)], stored(1, 1, 1));
    EXPECT_EQ(l->model->vs[vs_index(3, 72, 37)], stored(3, 72, 37));
  }
  // Whatever follows the count on its line, depths or text, is skipped with
  // the rest of that line.
  for (const char* count_line : {"2 77 88", "2 layers of Vs (km/s)", "2\tlayers", "2,layers", "2, 3, 4",
                                 "  2   # layer count"}) {
    SCOPED_TRACE(count_line);
    std::string text = model_text(2, "10 20\n", node_value);
    text.replace(0, 1, count_line);
    const auto l = load(text);
    EXPECT_EQ(l->model->ndep, 2);
    EXPECT_EQ(l->model->zmid[0], 10.0f);
    EXPECT_EQ(l->model->zmid[1], 20.0f);
    EXPECT_EQ(l->model->vs[vs_index(2, 72, 37)], stored(2, 72, 37));
  }
  // Trailing text after a count above 50 is still the refusal, not an error.
  const Failure f = failure_of("51 layers\n");
  EXPECT_EQ(f.kind(), Failure::Kind::refusal);
  EXPECT_STREQ(f.what(), "too many depths (>50)");
}

TEST(ReadModel, BlockLinesFollowTheFixedColumnRules) {
  std::string text = model_text(1, "0\n", node_value);
  // Line 1 of the block: a short line, characters after column 96, a CR.
  const std::size_t first = text.find('\n', 2) + 1;
  const std::size_t end = text.find('\n', first);
  text.replace(first, end - first,
               std::string("     345") + "7       " + std::string(80, ' ') + "999999" + "\r");
  const auto l = load(text);
  const Grid& vs = l->model->vs;
  EXPECT_EQ(vs[vs_index(1, 1, 1)], 3.45f);
  EXPECT_EQ(vs[vs_index(1, 2, 1)], 0.07f);
  EXPECT_EQ(vs[vs_index(1, 3, 1)], 0.0f);
  EXPECT_EQ(vs[vs_index(1, 12, 1)], 0.0f);  // columns 89-96 are blank; 97 on is never read
  EXPECT_EQ(vs[vs_index(1, 13, 1)], stored(1, 13, 1));
  // Rows 1 and 37 hold 72 values of their own.
  EXPECT_EQ(vs[vs_index(1, 72, 37)], stored(1, 72, 37));
  EXPECT_NE(vs[vs_index(1, 13, 1)], vs[vs_index(1, 14, 1)]);
}

TEST(ReadModel, ABlankLineReadsAsTwelveZerosAndShiftsTheRest) {
  std::string text = model_text(1, "0\n", node_value);
  text.insert(text.find('\n', 2) + 1, std::string(96, ' ') + "\n");
  const auto l = load(text);
  const Grid& vs = l->model->vs;
  EXPECT_EQ(vs[vs_index(1, 12, 1)], 0.0f);
  EXPECT_EQ(vs[vs_index(1, 13, 1)], stored(1, 1, 1));  // every later value moves on by one line
  EXPECT_EQ(vs[vs_index(1, 72, 37)], stored(1, 60, 37));
}

TEST(ReadModel, LinesAfterTheLastBlockAreNeverRead) {
  const auto l = load(model_text(1, "0\n", node_value) + "garbage \x01 line\n");
  EXPECT_EQ(l->model->vs[vs_index(1, 72, 37)], stored(1, 72, 37));
}

TEST(ReadModel, FiftyLayersLoadFiftyOneAreRefused) {
  std::string depths;
  for (int k = 0; k < 50; ++k) depths += std::to_string(k * 50) + "\n";
  const auto l = load(model_text(50, depths, node_value));
  EXPECT_EQ(l->model->ndep, 50);
  EXPECT_EQ(l->model->zmid[49], 2450.0f);
  EXPECT_EQ(l->model->vs[vs_index(50, 72, 37)], stored(50, 72, 37));

  // Refused before any depth is read: nothing follows the count.
  const Failure f = failure_of("51\n");
  EXPECT_EQ(f.kind(), Failure::Kind::refusal);
  EXPECT_STREQ(f.what(), "too many depths (>50)");
}

// An empty model would give an empty section from a run that looks successful.
TEST(ReadModel, EmptyOrNegativeCountsAreRefused) {
  for (const char* text : {"0\n", "-3\n", "0 trailing\n", "-2147483648\n"}) {
    SCOPED_TRACE(text);
    std::string path;
    const Failure f = failure_of(text, &path);
    EXPECT_EQ(f.kind(), Failure::Kind::error);
    EXPECT_EQ(std::string(f.what()).rfind(path + ", line 1: the layer count is ", 0), 0u) << f.what();
    EXPECT_TRUE(std::string(f.what()).ends_with("; expected 1 to 50")) << f.what();
  }
}

TEST(ReadModel, ErrorsNameFileLineColumnsAndText) {
  std::string path;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "<path>, "
  };
  std::string bad_field = model_text(1, "0\n", node_value);
  bad_field.replace(bad_field.find('\n', 2) + 1 + 8 * 2, 8, "  4.5x0 ");  // line 3, columns 17-24
  std::string overflow = model_text(1, "0\n", node_value);
  overflow.replace(overflow.find('\n', 2) + 1, 8, "  1.0E39");
  const Case cases[] = {
      {"count not a number", "twenty\n",
       "line 1: \"twenty\" is not an integer; expected the layer count (an integer)"},
      {"count with a point", "20.0\n",
       "line 1: \"20.0\" is not an integer; expected the layer count (an integer)"},
      {"empty file", "", "ends after line 0; expected the layer count"},
      {"depths end early", "3\n10 20\n", "ends after line 2; expected the depth of layer 3 of 3 (km)"},
      {"bad depth", "2\n10 2O\n",
       "line 2: \"2O\" is not a number; expected the depth of layer 2 of 2 (km) (a real number)"},
      {"bad grid field", bad_field,
       "line 3, columns 17-24: \"  4.5x0 \" is not a number; expected a grid value of layer 1 (8 "
       "columns, 2 implied decimals)"},
      {"grid value beyond single precision", overflow,
       "line 3, columns 1-8: \"  1.0E39\" is beyond single precision; expected a grid value of "
       "layer 1 (8 columns, 2 implied decimals)"},
      {"second block missing", model_text(2, "0 10\n", node_value).substr(0, 6 + 222 * 97 + 10 * 97),
       "the file ends after line 234, in the grid of layer 2 (line 11 of its 222 lines is missing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure f = failure_of(c.text, &path);
    EXPECT_EQ(f.kind(), Failure::Kind::error);
    const std::string what = f.what();
    ASSERT_EQ(what.rfind(path, 0), 0u) << what;
    const std::string rest = what.substr(path.size() + 2);
    EXPECT_NE(rest.find(c.message), std::string::npos) << what;
  }
}

TEST(ReadModel, MissingFileOrDirectory) {
  TempDir dir;
  Model model;
  for (const std::string& path : {dir.file("absent.txt"), dir.path().string()}) {
    try {
      read_model(path, model);
      ADD_FAILURE() << "loaded " << path;
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), Failure::Kind::error);
      EXPECT_EQ(std::string(f.what()).rfind(path + ": cannot ", 0), 0u) << f.what();
    }
  }
}

// Genuinely short lines: 16 columns and a line end, twice, read as padded
// with blanks, whichever way the lines around them go.
TEST(ReadModel, ShortLinesReadAsPaddedWithBlanks) {
  std::string text = model_text(1, "0\n", node_value);
  const std::size_t first = text.find('\n', 2) + 1;  // line 1 of the block
  const std::size_t line = kGridLineColumns + 1;
  text.replace(first, 2 * line, "    1234   -5.25\n   1.5      -.5\n");
  const auto l = load(text);
  const Grid& vs = l->model->vs;
  EXPECT_EQ(vs[vs_index(1, 1, 1)], 12.34f);
  EXPECT_EQ(vs[vs_index(1, 2, 1)], -5.25f);
  for (int ix = 3; ix <= 12; ++ix) EXPECT_EQ(vs[vs_index(1, ix, 1)], 0.0f) << ix;
  EXPECT_EQ(vs[vs_index(1, 13, 1)], 1.5f);
  EXPECT_EQ(vs[vs_index(1, 14, 1)], -0.5f);
  for (int ix = 15; ix <= 24; ++ix) EXPECT_EQ(vs[vs_index(1, ix, 1)], 0.0f) << ix;
  EXPECT_EQ(vs[vs_index(1, 25, 1)], stored(1, 25, 1));  // line 3 as written
  EXPECT_EQ(vs[vs_index(1, 72, 37)], stored(1, 72, 37));

  // 95 columns, one short of a whole line (an editor that trims a trailing
  // blank): the last field is its 7 columns and a blank. Wherever such lines
  // stand (the first, the last of the file, several in a row, CRLF), the
  // values around them are as written.
  struct Case {
    const char* name;
    std::vector<int> lines;  // 1-based block lines cut to 95 columns
    bool crlf;
  };
  const Case cases[] = {
      {"the first line", {1}, false},
      {"the last line of the file", {222}, false},
      {"three in a row", {7, 8, 9}, false},
      {"every other line", {2, 4, 6, 8, 10, 12}, false},
      {"with a CRLF line end", {100}, true},
  };
  // A line of fields without a point, so that a column read from elsewhere
  // (the line end, the next line) would change a value: 10112 is 101.12.
  auto block_line = [](int n) {
    std::string line;
    char field[16];
    for (int f = 1; f <= 12; ++f) {
      std::snprintf(field, sizeof field, "%8d", n * 100 + f);
      line += field;
    }
    return line;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string model = "1\n0\n";
    for (int n = 1; n <= 222; ++n) {
      std::string line = block_line(n);
      const bool cut = std::find(c.lines.begin(), c.lines.end(), n) != c.lines.end();
      if (cut) line.pop_back();
      model += line + (cut && c.crlf ? "\r\n" : "\n");
    }
    const auto cl = load(model);
    const Grid& g = cl->model->vs;
    for (int n = 1; n <= 222; ++n) {
      const bool cut = std::find(c.lines.begin(), c.lines.end(), n) != c.lines.end();
      const int iy = (n - 1) / 6 + 1;
      const int ix0 = ((n - 1) % 6) * 12;
      for (int f = 1; f <= 12; ++f) {
        // Cut, "   11112" is "   1111" and a blank: 11.11 where 111.12 was.
        const int written = n * 100 + f;
        const real want = cut && f == 12 ? static_cast<real>(written / 10) / 100.0f
                                         : static_cast<real>(written) / 100.0f;
        ASSERT_EQ(g[vs_index(1, ix0 + f, iy)], want) << "line " << n << " field " << f;
      }
    }
  }
}

// A grid line longer than a line may keep: its first 96 columns read as
// always, the rest is skipped, and the next line reads on.
TEST(ReadModel, AGridLineLongerThanIsKeptReadsItsFirstColumns) {
  std::string text = model_text(1, "0\n", node_value);
  const std::size_t end = text.find('\n', text.find('\n', 2) + 1);  // of block line 1
  text.insert(end, std::string(3 * LineReader::kMaxLineBytes, 'z'));
  const auto l = load(text);
  EXPECT_EQ(l->model->vs[vs_index(1, 12, 1)], stored(1, 12, 1));
  EXPECT_EQ(l->model->vs[vs_index(1, 13, 1)], stored(1, 13, 1));
  EXPECT_EQ(l->model->vs[vs_index(1, 72, 37)], stored(1, 72, 37));
}

// Lines of odd fields, and a 100-digit number across a whole line, load as
// the field-by-field reader reads each field: whichever kernel reads the
// other lines, a line it cannot take exactly is read field by field. Odd
// fields that are no number fail, naming their columns.
TEST(ReadModel, OddLinesReadAsFieldByField) {
  auto line_of = [](std::initializer_list<const char*> fields) {
    std::string line;
    for (const char* f : fields) line += f;
    return line;
  };
  const std::string reading[] = {
      line_of({" 1.23-02", "  1.5+2 ", "  1.5D-1", "    +.25", "1 2 3 4 ", "    12. ", "-0.0    ",
               " 1.25E01", "7       ", "12345678", "99999999", "16777216"}),
      "3141592653589793238462643383279502884197169399375105820974944592307816406286208998628034825342117067",
  };
  for (const std::string& odd : reading) {
    SCOPED_TRACE(odd);
    std::string text = model_text(1, "0\n", node_value);
    const std::size_t first = text.find('\n', 2) + 1 + 7 * (kGridLineColumns + 1);  // line 8
    text.replace(first, kGridLineColumns, odd);
    const auto l = load(text);
    for (int f = 0; f < kGridLineFields; ++f) {
      real want = 0;
      ASSERT_EQ(parse_grid_field(odd.data() + 8 * f, want), NumberStatus::ok) << f;
      const real got = l->model->vs[vs_index(1, 13 + f, 2)];  // line 8: row 2, columns 13-24
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << f << ": " << got << " vs " << want;
    }
    EXPECT_EQ(l->model->vs[vs_index(1, 12, 2)], stored(1, 12, 2));
    EXPECT_EQ(l->model->vs[vs_index(1, 25, 2)], stored(1, 25, 2));
  }
  std::string bare_sign = model_text(1, "0\n", node_value);
  bare_sign.replace(bare_sign.find('\n', 2) + 1, 8, " 1.23-02");
  EXPECT_EQ(load(bare_sign)->model->vs[vs_index(1, 1, 1)], 0.0123f);

  for (const char* bad : {"--12.345", "1.2.3456", "  3.2:00", "    1:50", "  3.2/00", "/1234567"}) {
    SCOPED_TRACE(bad);
    std::string text = model_text(1, "0\n", node_value);
    text.replace(text.find('\n', 2) + 1 + 7 * (kGridLineColumns + 1) + 8 * 2, 8, bad);
    const Failure f = failure_of(text);
    EXPECT_NE(std::string(f.what()).find(std::string("line 10, columns 17-24: \"") + bad +
                                         "\" is not a number"),
              std::string::npos)
        << f.what();
  }
}

// A model path that names a file of zero bytes with no line end, or a
// device that never ends: the load fails at once on line 1, in bounded
// memory, with a short message naming the file and the line.
TEST(ReadModel, InputWithoutLineEndsFailsWithAShortMessage) {
  TempDir dir;
  const std::string zeros = dir.file("zeros.txt");
  write_file(zeros, std::string(10 * 1000 * 1000, '\0'));
  for (const std::string& path : {zeros, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    Model model;
    try {
      read_model(path, model);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_EQ(what.rfind(path + ", line 1: \"\\x00\\x00", 0), 0u) << what.substr(0, 300);
      EXPECT_NE(what.find("...\" (more than 65536 bytes) is too long a line; expected the layer count"),
                std::string::npos)
          << what.substr(0, 300);
      EXPECT_LT(what.size(), 300u);
    }
  }
}

// A run that knows its walk first keeps only the nodes the walk samples:
// its section and track are byte for byte those cut from the whole grid, for
// either method, along meridians, across the 180th meridian, west of
// Greenwich, through the poles and on nodes.
TEST(ReadModel, TheNodesAWalkSamplesCutTheWholeGridsSection) {
  TempDir dir;
  const std::string path = dir.file("model.txt");
  write_file(path, model_text(3, "10 35.5 100\n", node_value));
  auto whole = std::make_unique<Model>();
  read_model(path, *whole);
  struct Case {
    real elat, elon, slat, slon;
  };
  const Case cases[] = {
      {0, 0, 80, 0},       {10, 170, -10, -170}, {40, -30, 45, -5}, {89, 0, -30, 100},
      {-60, 45, -90, 0},   {0, 0, 0, 180},       {0, 0, 0, 5},      {37.3f, 142.6f, 37.31f, 142.61f},
      {20, 180, 20, 230},  {-2.5f, -2.5f, 2.5f, 357.5f},
  };
  for (const Interp method : {Interp::nearest, Interp::bilinear}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(interp_name(method)) + " " + std::to_string(c.elat) + " " +
                   std::to_string(c.elon) + " " + std::to_string(c.slat) + " " + std::to_string(c.slon));
      PathArray lat{}, lon{};
      real rcal = 0;
      gcp(c.elat, c.elon, c.slat, c.slon, lat, lon, rcal);
      const Walk walk = make_walk(lat, lon, rcal);
      auto kept = std::make_unique<ModelAtNodes>();
      Sampler::keep_nodes(walk, method, kept->nodes);
      EXPECT_LE(kept->nodes.size(), 4 * walk.size());
      read_model(path, *kept);
      const SectionText from_whole = format_section(*whole, walk, Sampler(*whole, method));
      const SectionText from_kept = format_section(*kept, walk, Sampler(*kept, method));
      EXPECT_EQ(from_kept.section, from_whole.section);
      EXPECT_EQ(from_kept.track, from_whole.track);
    }
  }
}

// A node that was not kept has no profile: a bug in whoever chose the nodes,
// reported, never a profile read from elsewhere.
TEST(ReadModel, ANodeNotKeptHasNoProfile) {
  ModelAtNodes model;
  model.ndep = 1;
  model.nodes.keep(1, 1);
  Profile res{};
  EXPECT_THROW(Sampler(model, Interp::nearest).profile(0, 0, res), Failure);
  Sampler(model, Interp::nearest).profile(90, 0, res);  // node 1, 1: kept
  try {
    model.nodes.profile(2, 1);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("internal error"), std::string::npos) << f.what();
  }
}

}  // namespace
}  // namespace csect
