// End to end for what csect-plot reads and for csect-make-model: the built
// programs run in a fresh directory, their files, messages and exit statuses
// checked.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"
#include "run_util.hpp"

namespace {

using csect::testing_util::Result;
using csect::testing_util::Workdir;
using csect::testing_util::read_file;
using csect::testing_util::write_file;
using namespace csect::plot;

const std::string kData = CSECT_TEST_DATA_DIR;

TEST(MakeModel, BadValuesAreOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--layers", "0"}, "--layers needs a whole number from 1 to 50, not \"0\""},
      {{"--layers", "51"}, "--layers needs a whole number from 1 to 50, not \"51\""},
      {{"--layers", "2x"}, "--layers needs a whole number from 1 to 50, not \"2x\""},
      {{"--layers", "3.5"}, "--layers needs a whole number from 1 to 50, not \"3.5\""},
      {{"--max-depth", "0"}, "--max-depth needs a depth in km above 0 and at most 6370, not \"0\""},
      {{"--max-depth", "nan"}, "--max-depth needs a depth in km above 0 and at most 6370, not \"nan\""},
      {{"--max-depth", "7000"}, "--max-depth needs a depth in km above 0 and at most 6370, not \"7000\""},
      {{"--layers", "50", "--max-depth", "10"},
       "--max-depth 10 km has no room for 50 layers a whole km apart; expected at least 49"},
      {{"--layers"}, "--layers needs a value"},
      {{"-o", ""}, "-o needs a non-empty value"},
      {{"--colour"}, "unexpected argument \"--colour\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Workdir w;
    const Result r = w.exec(CSECT_MAKE_MODEL_BIN, "", c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("csect-make-model: ") + c.message + " (see csect-make-model --help)\n");
    EXPECT_TRUE(w.listing().empty());
  }
  Workdir w;
  const Result help = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: csect-make-model", 0), 0u);
}

TEST(MakeModel, LayersLieAtWholeKilometres) {
  Workdir w;
  const Result r = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "4", "--max-depth", "700.4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', 2) + 1), "4\n0.0 233.0 467.0 700.0\n");
}

// The example model is PREM's Vs times (1 + the anomaly): measured against
// the built-in prem-vs, a section shows the anomaly that was built, which
// --perturbation writes on its own. Through the slab and down to the core.
TEST(MakeModel, DeviationFromPremVsIsTheBuiltPerturbation) {
  Workdir w;
  std::filesystem::create_directory(w.at("abs"));
  std::filesystem::create_directory(w.at("pct"));
  for (const char* layers : {"20", "50"}) {
    SCOPED_TRACE(layers);
    ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", layers, "-o", "model.txt"}).status, 0);
    ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", layers, "--perturbation", "-o", "anomaly.txt"}).status, 0);
    ASSERT_EQ(w.run("", {"model.txt", "38", "110", "38", "150", "--output-dir", "abs"}).status, 0);
    ASSERT_EQ(w.run("", {"anomaly.txt", "38", "110", "38", "150", "--output-dir", "pct"}).status, 0);
    const Section abs = read_section(w.at("abs/csect.rtv"));
    const Section pct = read_section(w.at("pct/csect.rtv"));
    const Reference ref = builtin_reference("prem-vs", kData + "/prem.txt", abs);
    const auto dev = deviations(abs, ref);
    double largest = 0;
    for (std::size_t g = 0; g < dev.size(); ++g) {
      for (std::size_t k = 0; k < dev[g].size(); ++k) {
        // Both files hold 4 decimals: 0.00005 km/s of at least 3.2 km/s, and 0.00005 %.
        EXPECT_NEAR(dev[g][k], pct.groups[g].value[k], 0.0017) << "point " << g << " layer " << k;
        largest = std::max(largest, std::fabs(pct.groups[g].value[k]));
      }
    }
    EXPECT_GT(largest, 5.0);  // the slab is in it
  }
}

TEST(PlotReference, BuiltinReferenceIsNamedInTheCaption) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "38", "110", "38", "150"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in the SVG, or the message
  };
  const Case cases[] = {
      {{"--reference", "prem-vs"}, 0, "% deviation from PREM Vs (Dziewonski &amp; Anderson 1981)"},
      {{"--reference", "ak135-vs", "--label", "Vs (km/s)"}, 0, "ak135 Vs (Kennett, Engdahl &amp; Buland 1995)"},
      {{"--reference", "prem-density"}, 0, "% deviation from PREM density (Dziewonski &amp; Anderson 1981)"},
      {{"--reference", "prem-sv"}, 1, "csect-plot: prem-sv: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-coast", "-o", "out.svg"});
    const Result r = w.exec(CSECT_PLOT_BIN, "", args);
    ASSERT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(read_file(w.at("out.svg")).find(c.text), std::string::npos);
    } else {
      EXPECT_EQ(r.err.rfind(c.text, 0), 0u) << r.err;
    }
  }
}

// csect holds an exclusive lock on its output directory across its two
// renames; csect-plot reads the pair under a shared one. Here the test holds
// the exclusive lock over a pair that does not match (as between csect's two
// renames), starts csect-plot, and mends the pair before letting go: a
// csect-plot that read without the lock would find the mismatch.
TEST(PlotFiles, ThePairIsReadUnderTheDirectorysSharedLock) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "30", "100", "40", "120"}).status, 0);
  const std::string track = read_file(w.at("AA.xy"));
  const int dir = ::open(w.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  write_file(w.at("AA.xy"), "0 0\n");  // another run's track
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(w.dir().c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(CSECT_PLOT_BIN, CSECT_PLOT_BIN, "--no-coast", "-o", "out.svg", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(300000);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "csect-plot did not wait for the lock";
  write_file(w.at("AA.xy"), track);
  ::flock(dir, LOCK_UN);
  ::close(dir);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(std::filesystem::exists(w.at("out.svg")));
}

// Events are read as a stream and only those near the section are held:
// 5 million lines (about 200 MB) from a pipe, all but two far from the
// section, cost what a few events do.
TEST(PlotEvents, AStreamOfEventsIsReadInBoundedMemory) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "0", "100", "0", "140"}).status, 0);
  ASSERT_EQ(::mkfifo(w.at("events").c_str(), 0600), 0);
  const std::string writer = "{ printf '110 0 10 6.5 2011-03-11 a\\n120 0.3 300\\n'; "
                             "yes '10 -60 10 5.0 2020-01-01T00:00:00 us7000abcd' | head -n 5000000; } > " +
                             w.at("events").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", writer.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--no-coast", "--events", "events", "-o", "out.svg"});
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(w.at("out.svg")).find("2 events within 100 km of the section"), std::string::npos);
  EXPECT_LT(r.max_rss_kib, 40 * 1024) << "KiB";
}

// More events near the section than are drawn: the first ones are, and a
// line on standard error says how many were left out.
TEST(PlotEvents, EventsBeyondTheBoundAreCountedOnStandardError) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "0", "100", "0", "140"}).status, 0);
  std::string events;
  for (std::size_t i = 0; i < kMaxEventsKept + 123; ++i) events += "110 0 10\n";
  write_file(w.at("events.txt"), events);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--no-coast", "--events", "events.txt", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "csect-plot: events.txt: 123 more events near the section than the 100000 drawn were left out\n");
  EXPECT_NE(read_file(w.at("out.svg")).find("100000 events within 100 km"), std::string::npos);
}

}  // namespace
