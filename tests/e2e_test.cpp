// End to end: the built csect in a fresh temporary directory, the control
// input on standard input; checks the files, standard output, standard error
// and the exit status.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_util.hpp"
#include "test_util.hpp"

#if defined(__SANITIZE_ADDRESS__)
// A forked child's peak memory, which the bounded-memory tests read from
// wait4, starts at the test process's own: AddressSanitizer's quarantine of
// freed memory (256 MB by default) grows it past their bound over the earlier
// tests. A small quarantine keeps it to what the tests hold. The children
// (csect) keep their defaults.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

namespace fs = std::filesystem;
using csect::testing_util::read_file;
using csect::testing_util::write_file;

using csect::testing_util::lines_of;
using csect::testing_util::Options;
using csect::testing_util::Result;
using csect::testing_util::Workdir;

// A model whose value names its node: layer k at column ix, row iy holds
// iy*100 + ix + k/100, written with an explicit point.
std::string labelled_model(int ndep) {
  std::string text = std::to_string(ndep) + "\n";
  for (int k = 1; k <= ndep; ++k) text += std::to_string(k * 100) + (k == ndep ? "\n" : " ");
  char field[16];
  for (int k = 1; k <= ndep; ++k) {
    for (int iy = 1; iy <= 37; ++iy) {
      for (int ix = 1; ix <= 72; ++ix) {
        std::snprintf(field, sizeof field, "%8.2f", iy * 100 + ix + k / 100.0);
        text += field;
        if (ix % 12 == 0) text += '\n';
      }
    }
  }
  return text;
}

// The node nearest a point, worked out independently of csect: each
// coordinate rounded to a multiple of 5, halves away from zero, the longitude
// taken in [0, 360). Returns iy*100 + ix, the label of that node.
int expected_label(double lat, double lon) {
  const double lat5 = std::round(lat / 5) * 5;
  double east = std::fmod(lon, 360.0);
  if (east < 0) east += 360;
  const int lon5 = static_cast<int>(std::floor(east / 5 + 0.5)) * 5 % 360;
  const int iy = static_cast<int>((90 - lat5) / 5) + 1;
  return iy * 100 + lon5 / 5 + 1;
}

struct Cut {
  std::vector<std::string> section, track;
};

// Checks a run that succeeded and returns its files.
Cut expect_written(const Workdir& w, const Result& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  return {lines_of(read_file(w.at("csect.rtv"))), lines_of(read_file(w.at("AA.xy")))};
}

// A successful run in `w` on a two-layer labelled model: the files that
// other runs are compared with.
void cut_reference(const Workdir& w, const std::string& input, std::vector<std::string> args = {}) {
  write_file(w.at("model.txt"), labelled_model(2));
  expect_written(w, w.run(input, std::move(args)));
}

// Both output files in `dir` are byte for byte those in `reference`.
void expect_same_files(const fs::path& dir, const Workdir& reference) {
  for (const char* name : {"csect.rtv", "AA.xy"}) {
    EXPECT_EQ(read_file((dir / name).string()), read_file(reference.at(name))) << name;
  }
}

// Every group holds the profile of the node nearest its track point, layers
// in order, and the index falls by one per group.
void expect_nearest_profiles(const Cut& c, int ndep) {
  ASSERT_EQ(c.section.size(), c.track.size() * static_cast<std::size_t>(ndep));
  const int first = std::stoi(c.section[0].substr(0, 4));
  for (std::size_t g = 0; g < c.track.size(); ++g) {
    std::istringstream in(c.track[g]);
    double lon = NAN, lat = NAN;
    in >> lon >> lat;
    ASSERT_TRUE(std::isfinite(lon) && std::isfinite(lat)) << c.track[g];
    const int label = expected_label(lat, lon);
    for (int k = 1; k <= ndep; ++k) {
      const std::string& line = c.section[g * static_cast<std::size_t>(ndep) + static_cast<std::size_t>(k - 1)];
      ASSERT_EQ(line.size(), 20u) << line;
      EXPECT_EQ(std::stoi(line.substr(0, 4)), first - static_cast<int>(g)) << line;
      char want[16];
      std::snprintf(want, sizeof want, "%9.4f", label + k / 100.0);
      EXPECT_EQ(line.substr(11), want) << "track " << c.track[g] << " layer " << k;
    }
  }
}

TEST(EndToEnd, BundledExample) {
  Workdir w;
  const Result gen = w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", w.at("model.txt").string()});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const Cut c = expect_written(w, w.run("model.txt\n30 100 40 120\n"));
  ASSERT_EQ(c.track.size(), 22u);
  ASSERT_EQ(c.section.size(), 22u * 20);
  EXPECT_EQ(c.section.front().substr(0, 11), " 100  63.71");
  EXPECT_EQ(c.section.back().substr(0, 11), "  79  34.80");
  EXPECT_EQ(c.track[1], "100 30");
}

TEST(EndToEnd, GroupsHoldTheNearestNodesProfile) {
  struct Case {
    const char* name;
    const char* endpoints;
    std::size_t entries;
  };
  const Case cases[] = {
      {"worked example", "30 100 40 120", 22},
      {"across the 180th meridian", "10 170 -10 -170", 31},
      {"west of Greenwich", "10 -60 20 -30", 33},
      {"first longitude 200", "10 200 20 230", 33},
      {"along a meridian", "20 30 60 30", 43},
      {"along the meridian 0", "-30 0 60 0", 93},
      {"through 90 E/W on the equator", "0 30 0 -30", 63},
      {"whole-number arc", "0 10 0 50", 43},
      {"from the north pole", "90 0 40 120", 53},
      {"over the south pole", "-80 10 -80 -170", 22},  // 20 true degrees: rcal 19.9992
      {"antipodal", "0 0 0 180", 182},
      {"very close", "30 100 30.01 100.01", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(3));
    const Cut cut = expect_written(w, w.run(std::string("model.txt\n") + c.endpoints + "\n"));
    EXPECT_EQ(cut.track.size(), c.entries);
    expect_nearest_profiles(cut, 3);
  }
}

TEST(EndToEnd, ControlInputLayouts) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::string long_dir(130, 'd');
  const Case cases[] = {
      {"rest of the first line skipped", "model.txt 1 2 3 4\n30 100 40 120\n"},
      {"endpoints over two lines", "model.txt\n30 100\n40 120 extra values\n"},
      {"commas", "model.txt,\n30,100,40,120\n"},
      {"quoted path with a blank", "'my model.txt'\n30 100 40 120\n"},
      {"double-quoted path", "\"my model.txt\"\n30 100 40 120\n"},
      {"CRLF", "model.txt\r\n30 100 40 120\r\n"},
      {"path longer than 120 characters", long_dir + "/model.txt\n30 100 40 120\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(2));
    fs::copy_file(w.at("model.txt"), w.at("my model.txt"));
    fs::create_directory(w.at(long_dir));
    fs::copy_file(w.at("model.txt"), w.at(long_dir) / "model.txt");
    const Cut cut = expect_written(w, w.run(c.input));
    EXPECT_EQ(cut.track.size(), 22u);
    expect_nearest_profiles(cut, 2);
  }
  // An absolute path, unquoted.
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(1));
  const Cut cut = expect_written(w, w.run(w.at("model.txt").string() + "\n30 100 40 120\n"));
  EXPECT_EQ(cut.section.size(), 22u);
}

// Each failure: its message, exit 1, no output file created, and the files of
// an earlier run left exactly as they were.
TEST(EndToEnd, FailuresChangeNoFile) {
  struct Case {
    const char* name;
    std::string model;   // written as model.txt unless empty
    std::string input;
    std::string out;     // exact standard output
    std::string err;     // a part of the one line on standard error ("" = none expected)
    std::string model_name = "model.txt";
  };
  const std::string good = labelled_model(2);
  // The node at 0 N 0 E holds a value too wide for its field: line 109 of
  // the block, line 111 of the file.
  std::string too_wide = labelled_model(1);
  std::size_t at = 0;
  for (int line = 1; line < 111; ++line) at = too_wide.find('\n', at) + 1;
  too_wide.replace(at, 8, "12345.67");
  const Case cases[] = {
      {"too many depths", "51\n", "model.txt\n30 100 40 120\n", "too many depths (>50)\n", ""},
      {"too many depths, no second record", "51\n", "model.txt\n", "too many depths (>50)\n", ""},
      // The model's failure comes first, whatever the second record holds.
      {"too many depths and two same points", "51\n", "model.txt\n30 100 30 100\n",
       "too many depths (>50)\n", ""},
      {"bad count and two same points", "20x\n", "model.txt\n30 100 30 100\n", "",
       "csect: model.txt, line 1: \"20x\" is not an integer; expected the layer count"},
      {"missing model and a bad endpoint", "", "absent.txt\n30 100 4O 120\n", "",
       "csect: absent.txt: cannot open the model file: No such file or directory"},
      {"model cut short and a latitude out of range", good.substr(0, good.size() - 5),
       "model.txt\n100 30 40 120\n", "", "csect: model.txt, line 446: the file ends in the middle of this line"},
      {"two same points", good, "model.txt\n30 100 30 100\n", "Two same points. Program exits!\n", ""},
      {"two points at the north pole", good, "model.txt\n90 0 90 45\n",
       "Two same points. Program exits!\n", ""},
      {"missing model, no second record", "", "absent.txt\n", "",
       "csect: absent.txt: cannot open the model file: No such file or directory"},
      {"model is a directory", "", ".\n30 100 40 120\n", "", "csect: .: cannot read the model file: it is a directory"},
      {"bad count", "20x\n", "model.txt\n30 100 40 120\n", "",
       "csect: model.txt, line 1: \"20x\" is not an integer; expected the layer count"},
      {"model ends in the middle of a line", good.substr(0, good.size() / 2), "model.txt\n30 100 40 120\n", "",
       "csect: model.txt, line 224: the file ends in the middle of this line, after column 92 of 96; "
       "it looks cut short"},
      {"model ends at a line end", good.substr(0, good.rfind('\n', good.size() / 2) + 1),
       "model.txt\n30 100 40 120\n", "",
       "csect: model.txt: the file ends after line 223, in the grid of layer 1 (line 222 of its 222 lines is missing)"},
      {"last line of the model cut short", good.substr(0, good.size() - 5), "model.txt\n30 100 40 120\n", "",
       "csect: model.txt, line 446: the file ends in the middle of this line, after column 92 of 96"},
      {"endpoint not a number", good, "model.txt\n30 100 4O 120\n", "",
       "csect: standard input, line 2: \"4O\" is not a number; expected the latitude of the second endpoint"},
      {"input ends early", good, "model.txt\n30 100 40\n", "",
       "csect: standard input: input ends after line 2; expected the longitude of the second endpoint"},
      {"empty input", good, "", "", "csect: standard input: input ends after line 0; expected the model file path"},
      {"latitude out of range", good, "model.txt\n100 30 40 120\n", "",
       "csect: standard input, line 2: the latitude of the first endpoint, 100, is outside -90..90 "
       "(each point is latitude, then longitude)"},
      {"second latitude out of range", good, "model.txt\n30 100 120 40\n", "",
       "the latitude of the second endpoint, 120, is outside -90..90"},
      {"count of 0", "0\n", "model.txt\n30 100 40 120\n", "",
       "csect: model.txt, line 1: the layer count is 0; expected 1 to 50"},
      {"negative count", "-3\n", "model.txt\n30 100 40 120\n", "",
       "csect: model.txt, line 1: the layer count is -3; expected 1 to 50"},
      {"empty path", good, "''\n30 100 40 120\n", "", "csect: standard input, line 1: the model file path is empty"},
      // The system would open only "model.txt", the part before the NUL.
      {"NUL byte in the path", good, std::string("model.txt\0x\n30 100 40 120\n", 24), "",
       "csect: standard input, line 1: the model file path \"model.txt\\x00x\" holds a NUL byte"},
      {"terminal escapes in the path are not echoed", "", "\x1b[2J\x1b]0;owned\x07\n", "",
       "csect: \\x1b[2J\\x1b]0;owned\\x07: cannot open the model file: No such file or directory"},
      // A backslash is escaped too, so that a message's \xNN is never ambiguous.
      {"a backslash in a missing model's name", "", "no\\such.txt\n30 100 40 120\n", "",
       "csect: no\\x5csuch.txt: cannot open the model file: No such file or directory"},
      {"a backslash in the model's name, in a line's place", "20x\n", "a\\b.txt\n30 100 40 120\n", "",
       "csect: a\\x5cb.txt, line 1: \"20x\" is not an integer; expected the layer count", "a\\b.txt"},
      {"a three-digit exponent beyond single precision", good, "model.txt\n30 1e100 40 120\n", "",
       "csect: standard input, line 2: \"1e100\" is beyond single precision; expected the longitude of "
       "the first endpoint"},
      {"endpoints 1e-7 degree apart", good, "model.txt\n0 0 0 1e-7\n", "Two same points. Program exits!\n", ""},
      {"endpoints 1e-7 degree apart in latitude", good, "model.txt\n0.5 0.5 0.5000001 0.5\n",
       "Two same points. Program exits!\n", ""},
      {"latitude just past the south pole", good, "model.txt\n-90.01 0 40 120\n", "",
       "csect: standard input, line 2: the latitude of the first endpoint, -90.01, is outside -90..90"},
      {"first longitude too large for radians", good, "model.txt\n0 1.1e38 40 120\n", "",
       "csect: standard input, line 2: the longitude of the first endpoint, 1.1e+38, is too large to "
       "be turned into radians (at most 1.0831294e+38 in magnitude)"},
      {"second longitude too large for radians", good, "model.txt\n0 0\n40 -1.0831295e38\n", "",
       "csect: standard input, line 3: the longitude of the second endpoint, -1.0831295e+38, is too "
       "large to be turned into radians"},
      {"a 100-digit number beyond single precision", good,
       "model.txt\n30 1" + std::string(99, '0') + " 40 120\n", "",
       "is beyond single precision; expected the longitude of the first endpoint (degrees)"},
      {"value too wide for its field", too_wide, "model.txt\n0 -1 0 1\n", "",
       "csect: csect.rtv: the model value of layer 1 at the point 0 N 1.9923682 W (nearest node "
       "0 N 0 E), 12345.67, does not fit columns 12-20 (-999.9999 to 9999.9999); nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool earlier : {false, true}) {
      Workdir w;
      if (!c.model.empty()) write_file(w.at(c.model_name), c.model);
      if (earlier) {
        write_file(w.at("csect.rtv"), "earlier section\n");
        write_file(w.at("AA.xy"), "earlier track\n");
      }
      const auto before = w.listing();
      const Result r = w.run(c.input);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.out);
      if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
      }
      EXPECT_EQ(w.listing(), before);
      if (earlier) {
        EXPECT_EQ(read_file(w.at("csect.rtv")), "earlier section\n");
        EXPECT_EQ(read_file(w.at("AA.xy")), "earlier track\n");
      }
    }
  }
}

TEST(EndToEnd, FailedWritesLeaveNoHalfWrittenFile) {
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(50));
  write_file(w.at("csect.rtv"), "earlier section\n");
  write_file(w.at("AA.xy"), "earlier track\n");
  const auto before = w.listing();
  Options full_disk;
  full_disk.fsize_limit = 64 * 1024;  // the longest arc at 50 layers is 191 kB
  const Result r = w.run("model.txt\n0 0 0 180\n", {}, full_disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("csect: csect.rtv: cannot write: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(w.listing(), before);  // no temporary file left behind
  EXPECT_EQ(read_file(w.at("csect.rtv")), "earlier section\n");
  EXPECT_EQ(read_file(w.at("AA.xy")), "earlier track\n");
}

TEST(EndToEnd, OutputNameTakenByADirectory) {
  for (const std::string taken : {"csect.rtv", "AA.xy"}) {
    SCOPED_TRACE(taken);
    const std::string other = taken == "AA.xy" ? "csect.rtv" : "AA.xy";
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(1));
    fs::create_directory(w.at(taken));
    write_file(w.at(other), "earlier file\n");
    const auto before = w.listing();
    const Result r = w.run("model.txt\n30 100 40 120\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "csect: " + taken + ": cannot replace the file: Is a directory\n");
    EXPECT_EQ(w.listing(), before);
    EXPECT_EQ(read_file(w.at(other)), "earlier file\n");  // neither file changes
  }
}

TEST(EndToEnd, OutputPermissionsFollowTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(1));
    Options opt;
    opt.umask_value = mask;
    ASSERT_EQ(w.run("model.txt\n30 100 40 120\n", {}, opt).status, 0);
    for (const char* name : {"csect.rtv", "AA.xy"}) {
      struct stat st {};
      ASSERT_EQ(::stat(w.at(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name << " umask " << mask;
    }
  }
}

TEST(EndToEnd, CommandLine) {
  Workdir w;
  const Result help = w.run("", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: csect [OPTIONS] < control-input\n", 0), 0u);
  for (const char* documented : {"Exit status", "--interp METHOD", "bilinear", "--output-dir DIR",
                                 "MODEL LAT1 LON1 LAT2 LON2"}) {
    EXPECT_NE(help.out.find(documented), std::string::npos) << documented;
  }
  EXPECT_EQ(help.err, "");
  const Result version = w.run("", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("csect ", 0), 0u);

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"model.txt"}, "csect: expected no arguments (the control input on standard input) or five, "
                      "MODEL LAT1 LON1 LAT2 LON2; got 1 (see csect --help)\n"},
      {{"-h"}, "got 1"},
      {{"m", "1", "2", "3", "4", "5"}, "got 6"},
      {{"--help=x"}, "csect: unexpected argument '--help=x' (see csect --help)\n"},
      {{"--interp"}, "csect: --interp needs a method (nearest, bilinear) (see csect --help)\n"},
      {{"--interp", "cubic"}, "csect: unknown sampling method 'cubic' for --interp; expected one of "
                              "nearest, bilinear (see csect --help)\n"},
      {{"--interp=Bilinear"}, "unknown sampling method 'Bilinear'"},
      {{"--output-dir"}, "csect: --output-dir needs a directory (see csect --help)\n"},
      {{"--output-dir="}, "csect: --output-dir needs a directory"},
      {{"--frobnicate\x1b[31m"}, "csect: unexpected argument '--frobnicate\\x1b[31m'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = w.run("model.txt\n0 0 0 1\n", c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
  EXPECT_TRUE(w.listing().empty());
}

// A directory that may be written but not read (mode 0333) cannot be opened
// to lock it: the files are renamed into place without the lock, as before
// it, rather than failing the run.
TEST(EndToEnd, AnOutputDirectoryThatCannotBeReadIsWrittenWithoutTheLock) {
  Workdir reference;
  cut_reference(reference, "model.txt\n30 100 40 120\n");
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(2));
  fs::create_directory(w.at("out"));
  write_file(w.at("out/csect.rtv"), "earlier section\n");
  write_file(w.at("out/AA.xy"), "earlier track\n");
  fs::permissions(w.root(), fs::perms(0755));
  fs::permissions(w.dir(), fs::perms(0755));
  fs::permissions(w.at("model.txt"), fs::perms(0644));
  fs::permissions(w.at("out"), fs::perms(0333));
  const fs::path bin = w.root() / "csect";
  fs::copy_file(CSECT_BIN, bin);
  fs::permissions(bin, fs::perms(0755));
  Options opt;
  opt.unprivileged = true;
  const Result r = w.exec(bin.string(), "model.txt\n30 100 40 120\n", {"--output-dir", "out"}, opt);
  fs::permissions(w.at("out"), fs::perms(0755));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_same_files(w.at("out"), reference);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(w.at("out"))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AA.xy", "csect.rtv"}));
}

// Another program that holds the output directory's lock and keeps it
// (anyone who can read the directory can) is waited for a bounded time, never
// for ever: the run then fails in one line naming the directory, and the
// earlier pair stays as it was.
TEST(EndToEnd, ALockHeldForEverFailsTheRunInsteadOfStallingIt) {
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(2));
  write_file(w.at("csect.rtv"), "earlier section\n");
  write_file(w.at("AA.xy"), "earlier track\n");
  const int fd = ::open(w.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  Options opt;
  opt.alarm_s = 60;
  const Result r = w.run("model.txt\n30 100 40 120\n", {}, opt);
  ::close(fd);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "csect: the working directory: another process has held a lock (flock) on the directory for 10 s; "
                   "gave up waiting, nothing was replaced or read\n");
  EXPECT_EQ(read_file(w.at("csect.rtv")), "earlier section\n");
  EXPECT_EQ(read_file(w.at("AA.xy")), "earlier track\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(w.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AA.xy", "csect.rtv", "model.txt"}));
}

TEST(EndToEnd, UnwritableWorkingDirectory) {
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(1));
  write_file(w.at("AA.xy"), "earlier track\n");
  fs::permissions(w.root(), fs::perms(0755));
  fs::permissions(w.at("model.txt"), fs::perms(0644));
  fs::permissions(w.dir(), fs::perms(0555));
  // A copy of the binary beside the directory: the build tree may lie where
  // nobody cannot reach it.
  const fs::path bin = w.root() / "csect";
  fs::copy_file(CSECT_BIN, bin);
  fs::permissions(bin, fs::perms(0755));
  Options opt;
  opt.unprivileged = true;
  const Result r = w.exec(bin.string(), "model.txt\n30 100 40 120\n", {}, opt);
  fs::permissions(w.dir(), fs::perms(0755));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect: csect.rtv: cannot create a temporary file in the working directory: Permission "
            "denied\n");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"AA.xy", "model.txt"}));
  EXPECT_EQ(read_file(w.at("AA.xy")), "earlier track\n");
}

// Files as people and tools make them: each gets its section or a clear
// one-line message, and never a crash.
TEST(EndToEnd, AwkwardModelFiles) {
  std::string crlf;
  for (const std::string& line : lines_of(labelled_model(2))) crlf += line + "\r\n";
  std::string nul = labelled_model(1);
  nul[nul.find('\n', 2) + 1 + 20] = '\0';  // line 3, columns 17-24
  std::string latin1 = labelled_model(1);
  latin1.replace(latin1.find('\n', 2) + 1, 8, "  3,5\xe9\xff ");
  struct Case {
    const char* name;
    std::string model;
    int status;
    std::string err;  // exact standard error
  };
  const Case cases[] = {
      {"CRLF line ends", crlf, 0, ""},
      {"empty file", "", 1, "csect: model.txt: input ends after line 0; expected the layer count\n"},
      {"NUL byte in a field", nul, 1,
       "csect: model.txt, line 3, columns 17-24: \"  10\\x00.01\" is not a number; expected a grid "
       "value of layer 1 (8 columns, 2 implied decimals)\n"},
      {"non-UTF-8 bytes", latin1, 1,
       "csect: model.txt, line 3, columns 1-8: \"  3,5\\xe9\\xff \" is not a number; expected a grid "
       "value of layer 1 (8 columns, 2 implied decimals)\n"},
      {"enormous count", "99999999999\n", 1,
       "csect: model.txt, line 1: \"99999999999\" is too large; expected the layer count (an integer)\n"},
      {"binary junk", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), 1,
       "csect: model.txt, line 1: \"\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\" is not an integer; expected "
       "the layer count (an integer)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), c.model);
    const Result r = w.run("model.txt\n30 100 40 120\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) expect_nearest_profiles(expect_written(w, r), 2);
  }
  // Too many layers, however many: the message, before any depth is read.
  Workdir w;
  write_file(w.at("model.txt"), "1000 layers\n");
  const Result r = w.run("model.txt\n30 100 40 120\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "too many depths (>50)\n");
}

// A count of 0 or less is an empty model: every point of the track, no line
// in the section.
TEST(EndToEnd, StandardInputClosedEmptyOrShort) {
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(1));
  Options closed;
  closed.close_stdin = true;
  struct Case {
    const char* name;
    std::string input;
    Options opt;
    std::string err;
  };
  const Case cases[] = {
      {"closed", "", closed, "csect: standard input: input ends after line 0; expected the model file path\n"},
      {"empty", "", {}, "csect: standard input: input ends after line 0; expected the model file path\n"},
      {"blank lines only", "\n  \n", {}, "csect: standard input: input ends after line 2; expected the model file path\n"},
      {"first record only", "model.txt\n", {},
       "csect: standard input: input ends after line 1; expected the latitude of the first endpoint (degrees)\n"},
      {"first record without line end", "model.txt", {},
       "csect: standard input: input ends after line 1; expected the latitude of the first endpoint (degrees)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = w.run(c.input, {}, c.opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(w.listing(), std::vector<std::string>{"model.txt"});
  }
}

// Killed at any moment: each output file is whole, the earlier run's or the
// new run's, and a leftover can only be a temporary "*.tmp-XXXXXX" file.
TEST(EndToEnd, KilledAtAnyMomentLeavesWholeFiles) {
  Workdir reference;
  write_file(reference.at("model.txt"), labelled_model(50));
  // The kills fall anywhere in a run's span, which the sanitizers, an
  // emulator or a slow disk's syncs stretch: measure it.
  const auto started = std::chrono::steady_clock::now();
  const Cut want = expect_written(reference, reference.run("model.txt\n0 0 0 180\n"));
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started).count();
  const std::string new_section = read_file(reference.at("csect.rtv"));
  const std::string new_track = read_file(reference.at("AA.xy"));
  ASSERT_EQ(want.section.size(), 182u * 50);

  std::mt19937 rng(99);
  int old_seen = 0, new_seen = 0;
  for (int i = 0; i < 40; ++i) {
    Workdir w;
    fs::copy_file(reference.at("model.txt"), w.at("model.txt"));
    write_file(w.at("csect.rtv"), "earlier section\n");
    write_file(w.at("AA.xy"), "earlier track\n");
    Options opt;
    opt.kill_after_us = static_cast<int>(rng() % static_cast<unsigned>(run_us + run_us / 2 + 1));
    w.run("model.txt\n0 0 0 180\n", {}, opt);
    const std::string section = read_file(w.at("csect.rtv"));
    const std::string track = read_file(w.at("AA.xy"));
    EXPECT_TRUE(section == "earlier section\n" || section == new_section) << opt.kill_after_us;
    EXPECT_TRUE(track == "earlier track\n" || track == new_track) << opt.kill_after_us;
    (section == new_section ? new_seen : old_seen)++;
    for (const std::string& name : w.listing()) {
      if (name == "model.txt" || name == "csect.rtv" || name == "AA.xy") continue;
      EXPECT_TRUE(name.rfind("csect.rtv.tmp-", 0) == 0 || name.rfind("AA.xy.tmp-", 0) == 0) << name;
    }
  }
  std::printf("killed runs: %d left the earlier section, %d the new one\n", old_seen, new_seen);
  // Kills fell both before and after the renames, or the test proved nothing.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// Interrupting a run is ordinary: Ctrl-C, SIGTERM or a hang-up while csect
// holds its temporaries (here waiting for the directory's lock, which the
// test holds) removes them, leaves the earlier files as they were, and csect
// dies of the signal.
TEST(EndToEnd, InterruptedRunLeavesNoTemporary) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(2));
    write_file(w.at("csect.rtv"), "earlier section\n");
    write_file(w.at("AA.xy"), "earlier track\n");
    const int fd = ::open(w.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    Options opt;
    opt.kill_signal = sig;
    opt.kill_once_temporary = true;
    const Result r = w.run("model.txt\n30 100 40 120\n", {}, opt);
    ::close(fd);
    EXPECT_TRUE(r.signalled_with_temporary);
    EXPECT_EQ(r.signal, sig) << r.status << " " << r.err;
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"AA.xy", "csect.rtv", "model.txt"}));
    EXPECT_EQ(read_file(w.at("csect.rtv")), "earlier section\n");
    EXPECT_EQ(read_file(w.at("AA.xy")), "earlier track\n");
  }
}

// The track of the bundled example, byte for byte: a reordered or fused
// single-precision operation in the path shows here first.
TEST(EndToEnd, BundledExampleTrackByteForByte) {
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(1));
  expect_written(w, w.run("model.txt\n30 100 40 120\n"));
  EXPECT_EQ(read_file(w.at("AA.xy")),
            "99.089165 29.40097\n100 30\n100.92896 30.59721\n101.8694 31.187744\n"
            "102.82157 31.77135\n103.78574 32.347786\n104.76222 32.916798\n105.751236 33.47811\n"
            "106.75306 34.031475\n107.767944 34.576607\n108.79611 35.113228\n109.8378 35.641056\n"
            "110.89322 36.159794\n111.962585 36.669147\n113.04604 37.16882\n114.14379 37.65849\n"
            "115.25597 38.13785\n116.382675 38.606594\n117.52403 39.064396\n118.680084 39.51093\n"
            "119.850914 39.94585\n121.0365 40.36886\n");
}

TEST(EndToEnd, LatitudeLimitsAndHugeDigitStrings) {
  struct Case {
    const char* name;
    std::string endpoints;
    std::size_t groups;
  };
  const Case cases[] = {
      {"south pole exactly", "-90 0 -60 0", 33},
      {"north pole exactly", "60 0 90 0", 33},
      {"a 100-digit latitude", "30." + std::string(98, '0') + " 100 40 120", 22},
      // Below the smallest subnormal: zero, as 0 0 0 40 gives.
      {"a three-digit negative exponent", "1e-100 0 -1E-100 40", 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(1));
    const Cut cut = expect_written(w, w.run("model.txt\n" + c.endpoints + "\n"));
    EXPECT_EQ(cut.track.size(), c.groups);
  }
}

// A model whose every layer is 10 + lat/10 at each node: bilinear sampling
// reproduces it exactly anywhere, since it is linear in latitude and does not
// vary in longitude.
std::string linear_in_latitude_model() {
  std::string text = "2\n35 100\n";
  char field[16];
  for (int k = 1; k <= 2; ++k) {
    for (int iy = 1; iy <= 37; ++iy) {
      for (int ix = 1; ix <= 72; ++ix) {
        std::snprintf(field, sizeof field, "%8.2f", 10 + (90 - 5 * (iy - 1)) / 10.0 + k);
        text += field;
        if (ix % 12 == 0) text += '\n';
      }
    }
  }
  return text;
}

TEST(EndToEnd, BilinearFollowsAModelLinearInLatitude) {
  // From and to a pole exactly: the cell around it is the pole row and the
  // row 5 degrees off, with nothing read past the grid (the sanitizer build
  // checks that).
  for (const char* endpoints : {"30 100 40 120", "-69 -180 -68.999 -179.999", "-80 170 80 -10",
                                "0 -10 10 10", "-90 0 -60 0", "-90 0 -60 37", "-90 123 90 -57",
                                "-60 -100 -90 0", "90 0 60 200"}) {
    SCOPED_TRACE(endpoints);
    Workdir w;
    write_file(w.at("model.txt"), linear_in_latitude_model());
    const Cut cut = expect_written(w, w.run(std::string("model.txt\n") + endpoints + "\n",
                                            {"--interp", "bilinear"}));
    ASSERT_EQ(cut.section.size(), cut.track.size() * 2);
    for (std::size_t g = 0; g < cut.track.size(); ++g) {
      std::istringstream in(cut.track[g]);
      double lon = NAN, lat = NAN;
      in >> lon >> lat;
      for (int k = 1; k <= 2; ++k) {
        const double got = std::stod(cut.section[g * 2 + static_cast<std::size_t>(k - 1)].substr(11));
        EXPECT_NEAR(got, 10 + lat / 10 + k, 0.00011) << cut.track[g] << " layer " << k;
      }
    }
  }
}

TEST(EndToEnd, NearestIsTheDefaultByteForByte) {
  for (const char* endpoints : {"30 100 40 120", "10 170 -10 -170", "-30 0 60 0", "0 0 0 180"}) {
    SCOPED_TRACE(endpoints);
    Workdir plain, nearest;
    for (const Workdir* w : {&plain, &nearest}) write_file(w->at("model.txt"), labelled_model(3));
    const std::string input = std::string("model.txt\n") + endpoints + "\n";
    expect_written(plain, plain.run(input));
    expect_written(nearest, nearest.run(input, {"--interp", "nearest"}));
    expect_same_files(nearest.dir(), plain);
    // Bilinear changes only the values: same track, same indices and radii.
    Workdir bilinear;
    write_file(bilinear.at("model.txt"), labelled_model(3));
    const Cut b = expect_written(bilinear, bilinear.run(input, {"--interp=bilinear"}));
    const Cut p = expect_written(plain, plain.run(input));
    EXPECT_EQ(b.track, p.track);
    ASSERT_EQ(b.section.size(), p.section.size());
    for (std::size_t i = 0; i < b.section.size(); ++i) {
      ASSERT_EQ(b.section[i].substr(0, 11), p.section[i].substr(0, 11)) << i;
    }
  }
}

// Standard input a pipe whose writer sends the control input in pieces,
// pausing between them: what csect reads of the second record once the
// model has loaded is what it would have read at once, also when the first
// piece ends inside a number ("40 12", then "0").
TEST(EndToEnd, ASecondRecordArrivingInPiecesGivesTheSameFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"the second line later", {"model.txt\n", "30 100 40 120\n"}},
      {"the record over two lines, the second later", {"model.txt\n30 100\n", "40 120\n"}},
      {"a number cut between pieces", {"model.txt\n30 100 40 12", "0\n"}},
      {"the line end later", {"model.txt\n30 100 40 120", "\n"}},
  };
  // A csect that stopped reading early makes the writer's next write fail,
  // not end this test.
  std::signal(SIGPIPE, SIG_IGN);
  Workdir reference;
  cut_reference(reference, "model.txt\n30 100 40 120\n", {"--interp", "bilinear"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(2));
    const std::string fifo = (w.root() / "control").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      for (const std::string& piece : c.pieces) {
        if (fd < 0 || ::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (fd >= 0) ::close(fd);
    });
    Options opt;
    opt.stdin_path = fifo.c_str();
    const Result r = w.run("", {"--interp", "bilinear"}, opt);
    writer.join();
    expect_written(w, r);
    expect_same_files(w.dir(), reference);
  }
}

TEST(EndToEnd, ArgumentFormAndOutputDirGiveTheSameFiles) {
  Workdir reference;
  cut_reference(reference, "model.txt\n-30 100 40 -120\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string dir;  // where the files must appear, relative to the run directory
  };
  const Case cases[] = {
      {"arguments", {"model.txt", "-30", "100", "40", "-120"}, "not read\n", "."},
      {"arguments after options and --", {"--interp", "nearest", "--", "model.txt", "-30", "100", "40", "-120"}, "", "."},
      {"output dir", {"--output-dir", "out"}, "model.txt\n-30 100 40 -120\n", "out"},
      {"output dir with a slash, and arguments", {"--output-dir=out/", "model.txt", "-30", "100", "40", "-120"}, "", "out"},
      {"absolute output dir", {}, "model.txt\n-30 100 40 -120\n", "ABS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(2));
    std::vector<std::string> args = c.args;
    fs::path dir = w.dir() / c.dir;
    if (c.dir == "ABS") {
      dir = w.root() / "elsewhere";
      args = {"--output-dir", dir.string()};
    }
    fs::create_directories(dir);
    const Result r = w.run(c.input, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_same_files(dir, reference);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, std::string(c.dir) == "." ? 3u : 2u);  // no temporaries left
    // Nothing but the model in the working directory when the files go elsewhere.
    if (c.dir == "ABS") {
      EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.txt"}));
    } else if (c.dir == "out") {
      EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.txt", "out"}));
    }
  }
}

TEST(EndToEnd, ArgumentFormErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"", "30", "100", "40", "120"}, "csect: argument MODEL: the model file path is empty\n"},
      {{"absent.txt", "30", "100", "40", "120"},
       "csect: absent.txt: cannot open the model file: No such file or directory\n"},
      {{"model.txt", "30", "100", "4O", "120"},
       "csect: argument LAT2: \"4O\" is not a number; expected the latitude of the second endpoint "
       "(degrees) (a real number)\n"},
      {{"model.txt", "-90.01", "100", "40", "120"},
       "csect: argument LAT1: the latitude of the first endpoint, -90.01, is outside -90..90 (each "
       "point is latitude, then longitude)\n"},
      {{"model.txt", "30", "100", "40", "2e38"},
       "csect: argument LON2: the longitude of the second endpoint, 2e+38, is too large to be "
       "turned into radians (at most 1.0831294e+38 in magnitude)\n"},
      {{"model.txt", "30", "1e39", "40", "120"}, "csect: argument LON1: \"1e39\" is beyond single precision"},
      {{"model.txt", "30", "100", "30", "100"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3] + " " + c.args[4]);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(1));
    const Result r = w.run("", c.args);
    EXPECT_EQ(r.status, 1);
    if (*c.err == '\0') {
      EXPECT_EQ(r.out, "Two same points. Program exits!\n");
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.txt"}));
  }
}

TEST(EndToEnd, MissingOutputDirIsNamed) {
  struct Case {
    const char* dir;
    const char* named;  // how the message names it
  };
  const Case cases[] = {{"no/such", "no/such"}, {"no\\such", "no\\x5csuch"}, {"no\\", "no\\x5c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(1));
    const Result r = w.run("model.txt\n30 100 40 120\n", {"--output-dir", c.dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("csect: ") + c.named + "/csect.rtv: cannot create a temporary file in " +
                         c.named + ": No such file or directory\n");
  }
}

// A symbolic link, FIFO or device at an output name is refused, never
// replaced (as root, replacing /dev/stdout would break the system).
TEST(EndToEnd, OutputNameThatIsNotARegularFileIsNeverReplaced) {
  for (const std::string name : {"csect.rtv", "AA.xy"}) {
    for (const std::string kind : {"symlink", "fifo"}) {
      SCOPED_TRACE(name + " " + kind);
      Workdir w;
      write_file(w.at("model.txt"), labelled_model(1));
      write_file(w.root() / "target", "target\n");
      if (kind == "symlink") {
        fs::create_symlink(w.root() / "target", w.at(name));
      } else {
        ASSERT_EQ(::mkfifo(w.at(name).c_str(), 0644), 0);
      }
      const auto before = w.listing();
      const Result r = w.run("model.txt\n30 100 40 120\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "csect: " + name + ": cannot replace the file: it is " +
                           (kind == "symlink" ? "a symbolic link" : "a FIFO") +
                           ", and only a regular file is replaced\n");
      EXPECT_EQ(w.listing(), before);
      EXPECT_EQ(kind == "symlink" ? fs::is_symlink(w.at(name)) : fs::is_fifo(w.at(name)), true);
      EXPECT_EQ(read_file(w.root() / "target"), "target\n");
    }
  }
}

// In a shared sticky directory AA.xy belongs to someone else: csect.rtv
// (the user's own) can be replaced, AA.xy cannot. The earlier csect.rtv must
// come back, so that a failed run changes no file.
TEST(EndToEnd, SecondRenameFailingPutsTheFirstFileBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give AA.xy to another user";
  for (const bool earlier_section : {true, false}) {
    SCOPED_TRACE(earlier_section ? "earlier csect.rtv" : "no earlier csect.rtv");
    Workdir w;
    fs::permissions(w.root(), fs::perms(0755));
    write_file(w.at("model.txt"), labelled_model(1));
    fs::permissions(w.at("model.txt"), fs::perms(0644));
    write_file(w.at("AA.xy"), "someone else's track\n");  // owned by root
    if (earlier_section) {
      write_file(w.at("csect.rtv"), "my earlier section\n");
      // Root without an id mapping (a user-namespace container) cannot give it away.
      if (::chown(w.at("csect.rtv").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "chown refused";
    }
    ::chmod(w.dir().c_str(), 01777);
    const fs::path bin = w.root() / "csect";
    fs::copy_file(CSECT_BIN, bin);
    fs::permissions(bin, fs::perms(0755));
    const auto before = w.listing();
    Options opt;
    opt.unprivileged = true;
    const Result r = w.exec(bin.string(), "model.txt\n30 100 40 120\n", {}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "csect: AA.xy: cannot replace the file (nothing was changed): Operation not permitted\n");
    EXPECT_EQ(w.listing(), before);
    if (earlier_section) {
      EXPECT_EQ(read_file(w.at("csect.rtv")), "my earlier section\n");
    }
    EXPECT_EQ(read_file(w.at("AA.xy")), "someone else's track\n");
  }
}

// Input with no line ends must not make csect keep it: a grid line is read to
// column 96 and a control record is a path and four numbers. Memory stays a
// few MiB and the message shows the start of the line and its length.
TEST(EndToEnd, HugeLinesAreRefusedInBoundedMemory) {
  // Well above a run's few MiB (or the sanitizers' and an emulator's share),
  // well below the 64 MiB and more of input that an unbounded reader keeps.
  constexpr long kBoundedRssKib = 48 * 1024;
  struct Case {
    const char* name;
    std::string path;   // the model path; "" for a 100 MB file of zero bytes made here
    std::string input;  // after the path record
    std::string err;    // the start of the message
  };
  const Case cases[] = {
      {"model of 100 MB of zero bytes", "", "30 100 40 120\n",
       "csect: zeros.txt, line 1: \"\\x00\\x00"},
      {"/dev/zero as the model", "/dev/zero", "30 100 40 120\n", "csect: /dev/zero, line 1: \"\\x00\\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::string path = c.path;
    if (path.empty()) {
      path = "zeros.txt";
      const int fd = ::open(w.at(path).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::ftruncate(fd, 100L << 20), 0);
      ::close(fd);
    }
    const Result r = w.run(path + "\n" + c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err.substr(0, 200);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_EQ(lines_of(r.err).size(), 1u);
    EXPECT_LT(r.max_rss_kib, kBoundedRssKib);
  }
  // A control record with no line end at all, prepared on disk: the test's
  // own memory would count in the child's peak.
  Workdir w;
  {
    std::ofstream out(w.root() / "huge", std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) out << chunk;
  }
  const std::string huge = (w.root() / "huge").string();
  Options from_file;
  from_file.stdin_path = huge.c_str();
  const Result r = w.run("", {}, from_file);
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 200);
  EXPECT_LT(r.max_rss_kib, kBoundedRssKib);
}

// A model of `ndep` labelled layers whose node 0 N 90 E holds, in layer 1, a
// value too wide for its field: line 112 of the file, columns 49-56. A walk
// from 0 N 0 E to 0 N 90 E samples that node last, at 88 E.
std::string model_too_wide_at_0n_90e(int ndep) {
  std::string text = labelled_model(ndep);
  std::size_t at = 0;
  for (int line = 1; line < 112; ++line) at = text.find('\n', at) + 1;
  text.replace(at + 48, 8, "12345.67");
  return text;
}

// A value too wide for csect.rtv is found before any output file is made or
// written: its message is the run's, whatever would have gone wrong with the
// output afterwards, and no file or temporary is left.
TEST(EndToEnd, AValueTooWideIsReportedBeforeAnyOutputFailure) {
  const std::string too_wide_message =
      "csect: csect.rtv: the model value of layer 1 at the point 5.340576e-05 S 88 E (nearest node 0 N 90 E), "
      "12345.67, does not fit columns 12-20 (-999.9999 to 9999.9999); nothing was written\n";
  struct Case {
    const char* name;
    int ndep;
    std::vector<std::string> args;
    long fsize_limit;
  };
  const Case cases[] = {
      {"no output directory", 1, {"--output-dir", "absent"}, -1},
      {"no output directory, 50 layers", 50, {"--output-dir", "absent"}, -1},
      // The last entry's value: 19 entries of 50 lines come before it, more
      // than a 16 kB piece of the section.
      {"a file-size limit below the section", 50, {}, 4096},
  };
  for (const Case& c : cases) {
    for (const bool from_arguments : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_arguments ? ", arguments" : ", standard input"));
      Workdir w;
      write_file(w.at("model.txt"), model_too_wide_at_0n_90e(c.ndep));
      Options opt;
      opt.fsize_limit = c.fsize_limit;
      std::vector<std::string> args = c.args;
      std::string input;
      if (from_arguments) {
        for (const char* a : {"model.txt", "0", "0", "0", "90"}) args.emplace_back(a);
      } else {
        input = "model.txt\n0 0 0 90\n";
      }
      const auto before = w.listing();
      const Result r = w.run(input, args, opt);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, too_wide_message);
      EXPECT_EQ(w.listing(), before);
    }
  }
}

// Memory stays bounded when a model holds a very long line that the reading
// skips (a grid line is read to column 96, a depth record to its last
// value): the run succeeds, and the file is not held resident as it is
// passed over.
TEST(EndToEnd, LongModelLinesAreSkippedInBoundedMemory) {
  // As in HugeLinesAreRefusedInBoundedMemory.
  constexpr long kBoundedRssKib = 48 * 1024;
  constexpr std::size_t kLong = 64u << 20;  // more than the bound
  struct Case {
    const char* name;
    int line;  // the line (1-based) that gets kLong blanks before its line end
  };
  const Case cases[] = {
      {"the depth record", 2},
      {"the first grid line", 3},
      {"a grid line in the middle of the block", 120},
  };
  Workdir reference;
  cut_reference(reference, "model.txt\n30 100 40 120\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::string text = labelled_model(2);
    std::size_t at = 0;
    for (int line = 1; line <= c.line; ++line) at = text.find('\n', at) + 1;
    {
      std::ofstream out(w.at("model.txt"), std::ios::binary);
      out.write(text.data(), static_cast<std::streamsize>(at - 1));
      const std::string blanks(1 << 20, ' ');
      for (std::size_t n = 0; n < kLong; n += blanks.size()) out << blanks;
      out.write(text.data() + at - 1, static_cast<std::streamsize>(text.size() - (at - 1)));
    }
    const Result r = w.run("model.txt\n30 100 40 120\n");
    expect_written(w, r);
    EXPECT_LT(r.max_rss_kib, kBoundedRssKib);
    expect_same_files(w.dir(), reference);
  }
}

// A model path in quotes followed by more blanks than a line keeps: the path
// is read, the rest of the line skipped, and the second record still read.
TEST(EndToEnd, AFirstRecordLongerThanALineKeepsIsFollowedByTheSecond) {
  Workdir reference;
  cut_reference(reference, "model.txt\n30 100 40 120\n");
  const std::string pads[] = {std::string(70000, ' '), std::string(65536, ' '), std::string(200000, ' ')};
  for (const std::string& pad : pads) {
    SCOPED_TRACE(pad.size());
    Workdir w;
    write_file(w.at("model.txt"), labelled_model(2));
    const Result r = w.run("'model.txt'" + pad + "\n30 100 40 120\n");
    expect_written(w, r);
    expect_same_files(w.dir(), reference);
  }
}

// Runs started together into one directory: whichever run renames last, the
// pair it leaves is one run's. (Last in this file: its many forks grow the
// test process, whose memory a forked child's peak includes, and the
// bounded-memory tests above measure that peak.) Without the directory lock across the two
// renames one run's csect.rtv lands beside another's AA.xy in about one
// round in ten.
TEST(EndToEnd, ConcurrentRunsIntoOneDirectoryLeaveOneRunsPair) {
  // Tracks of different lengths, so that a mixed pair shows in the counts too.
  const char* const endpoints[][4] = {
      {"0", "0", "0", "10"},    {"0", "0", "0", "40"},     {"10", "20", "-30", "60"},
      {"45", "-120", "50", "-60"}, {"-60", "0", "-60", "90"}, {"20", "100", "40", "130"},
      {"-10", "170", "10", "-170"}, {"80", "0", "-80", "180"},
  };
  constexpr int kRuns = static_cast<int>(std::size(endpoints));
  Workdir w;
  write_file(w.at("model.txt"), labelled_model(3));
  fs::create_directory(w.at("out"));
  auto args_of = [&](int i, const std::string& dir) {
    return std::vector<std::string>{"--output-dir", dir, "model.txt", endpoints[i][0], endpoints[i][1],
                                    endpoints[i][2], endpoints[i][3]};
  };
  std::vector<Cut> want;
  for (int i = 0; i < kRuns; ++i) {
    const std::string own = "ref" + std::to_string(i);
    fs::create_directory(w.at(own));
    const Result r = w.run("", args_of(i, own));
    ASSERT_EQ(r.status, 0) << r.err;
    want.push_back({lines_of(read_file(w.at(own + "/csect.rtv"))), lines_of(read_file(w.at(own + "/AA.xy")))});
    ASSERT_EQ(want.back().section.size(), want.back().track.size() * 3);
  }

  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("CSECT_E2E_WRAPPER"); wrapper != nullptr) {
    std::istringstream in(wrapper);
    for (std::string word; in >> word;) words.push_back(word);
  }
  words.push_back(CSECT_BIN);
  constexpr int kRounds = 100;
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each child waits on the pipe until all are forked, so that the runs start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      std::vector<std::string> argv_text = words;
      for (std::string& a : args_of(i, "out")) argv_text.push_back(std::move(a));
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        char byte = 0;
        (void)::read(gate[0], &byte, 1);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        if (::chdir(w.dir().c_str()) != 0) ::_exit(127);
        ::alarm(60);
        std::vector<char*> argv;
        for (std::string& word : argv_text) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      }
      pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : pids) {
      int wstatus = 0;
      ::waitpid(pid, &wstatus, 0);
      EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "round " << round;
    }
    const Cut got{lines_of(read_file(w.at("out/csect.rtv"))), lines_of(read_file(w.at("out/AA.xy")))};
    const auto same_track = std::find_if(want.begin(), want.end(), [&](const Cut& c) { return c.track == got.track; });
    ASSERT_NE(same_track, want.end()) << "round " << round << ": AA.xy is no run's track";
    if (got.section != same_track->section) ++mixed;
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.txt", "out", "ref0", "ref1", "ref2", "ref3", "ref4",
                                                     "ref5", "ref6", "ref7"}));
  }
  EXPECT_EQ(mixed, 0) << "of " << kRounds << " rounds, " << mixed << " left csect.rtv of another run than AA.xy";
  // Nothing but the pair is left in the output directory.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(w.at("out"))) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::string>{"AA.xy", "csect.rtv"}));
}

}  // namespace
