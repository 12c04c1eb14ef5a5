// End to end for what csect-plot reads and for csect-make-model: the built
// programs run in a fresh directory, their files, messages and exit statuses
// checked.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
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
      {{"--netcdf", "-"}, "--netcdf needs a file name, not \"-\""},
      {{"--netcdf"}, "--netcdf needs a value"},
      {{"--netcdf", "m.nc", "--perturbation"},
       "--perturbation shapes the text model; the netCDF model holds both vs and dvs, the percent deviation"},
      {{"-o", "m.nc", "--netcdf", "m.nc"}, "-o and --netcdf name the same file, \"m.nc\""},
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

// -o writes the model whole or not at all: a write that fails (the file
// size limit of a full disk) leaves the earlier file as it was and no
// temporary beside it; a name that is a directory is refused.
TEST(MakeModel, AFailedWriteLeavesTheEarlierFile) {
  Workdir w;
  write_file(w.at("model.txt"), "earlier\n");
  csect::testing_util::Options full_disk;
  full_disk.fsize_limit = 100 * 1024;  // the 20-layer model is 430 kB
  const Result r = w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "model.txt"}, full_disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "csect-make-model: model.txt: cannot write: File too large\n");
  EXPECT_EQ(read_file(w.at("model.txt")), "earlier\n");
  EXPECT_EQ(w.listing(), std::vector<std::string>{"model.txt"});

  std::filesystem::create_directory(w.at("dir"));
  const Result dir = w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "dir"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "csect-make-model: dir: cannot replace the file: Is a directory\n");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"dir", "model.txt"}));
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

// csect.rtv records no units: a perturbation model's section is taken as
// absolute unless --values says otherwise, and its percent deviation from a
// mean near 0 runs to hundreds of percent. The figure is drawn as asked, and
// one line says why it means little; absolute values, or values said to be
// a perturbation, draw without a word.
TEST(PlotValues, APercentDeviationOfValuesOfBothSignsIsPointedOut) {
  Workdir w;
  std::filesystem::create_directory(w.at("abs"));
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--perturbation", "-o", "anomaly.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"anomaly.txt", "38", "110", "38", "150"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "38", "110", "38", "150", "--output-dir", "abs"}).status, 0);
  write_file(w.at("ref.txt"), "0 4.5\n2891 4.5\n");
  const std::string warning = "csect-plot: csect.rtv: its values run from ";
  const std::string advice =
      ", both signs as a perturbation's do: their percent deviation means little; --values percent (or fraction) "
      "draws them as they are\n";
  struct Case {
    std::vector<std::string> args;
    bool warned;
  };
  const Case cases[] = {
      {{"--perturbation"}, true},
      {{"--model", "anomaly.txt"}, true},
      {{"--reference", "ref.txt"}, true},
      {{}, false},
      {{"--values", "percent"}, false},
      {{"--values", "percent", "--model", "anomaly.txt", "--demean"}, false},
      {{"--section", "abs/csect.rtv", "--track", "abs/AA.xy", "--perturbation"}, false},
      {{"--section", "abs/csect.rtv", "--track", "abs/AA.xy", "--model", "model.txt"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace);
    args.insert(args.end(), {"--no-coast", "-o", "out.svg"});
    std::filesystem::remove(w.at("out.svg"));
    const Result r = w.exec(CSECT_PLOT_BIN, "", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(w.at("out.svg")));
    if (c.warned) {
      EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
      EXPECT_TRUE(r.err.size() > advice.size() && r.err.compare(r.err.size() - advice.size(), advice.size(), advice) == 0)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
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

// A section or track given as a FIFO (a pipe from another program) is read
// once, by the reader: asking whether it is netCDF must not open it, which
// let the writer in and lost its bytes, and left the reader waiting for ever.
TEST(PlotFiles, SectionAndTrackThroughFifosAreReadOnce) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "30", "100", "40", "120"}).status, 0);
  ASSERT_EQ(w.exec(CSECT_PLOT_BIN, "", {"--no-coast", "-o", "file.svg"}).status, 0);
  // Whether the lost bytes show depends on when the writers run: a few
  // rounds make it near certain that a reader which opens twice fails.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const Result r = w.exec("/bin/sh", "",
                            {"-c", std::string("rm -f s t fifo.svg && mkfifo s t && (cat csect.rtv > s &) && "
                                               "(cat AA.xy > t &) && timeout 20 ") + CSECT_PLOT_BIN +
                                       " --section s --track t --no-coast -o fifo.svg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(w.at("fifo.svg")), read_file(w.at("file.svg")));
  }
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
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's quarantine holds freed memory: no measure there
  EXPECT_LT(r.max_rss_kib, 40 * 1024) << "KiB";
#endif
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

// An overlay is bounded as events are: past kMaxOverlayPoints the points
// are counted, not kept (an endless pipe took a gigabyte in 15 s).
TEST(PlotOverlay, PointsBeyondTheBoundAreCountedOnStandardError) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "0", "100", "0", "140"}).status, 0);
  std::string lines;
  lines.reserve((kMaxOverlayPoints + 200) * 6);
  for (std::size_t i = 0; i < kMaxOverlayPoints + 123; ++i) lines += i % 1000 == 0 ? ">\n110 0\n" : "110 0\n";
  write_file(w.at("overlay.txt"), lines);
  write_file(w.at("second.txt"), "100 10\n120 10\n");
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--no-coast", "--overlay", "overlay.txt", "--overlay", "second.txt", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "csect-plot: overlay.txt: 123 more overlay points than the 2000000 drawn were left out\n"
                   "csect-plot: second.txt: 2 more overlay points than the 2000000 drawn were left out\n");
}

// A model of 1 everywhere but its pole rows, 900: each pole row stands for
// the cap beyond 87.5 degrees, 1 - cos 2.5 degrees of the hemisphere, so the
// global mean is 1 + 899 (1 - cos 2.5 degrees) = 1.8556 and a node of 1 lies
// 46.110 % below it. Weighted by the cosine alone the poles would count for
// nothing (0 %), unweighted for 2 rows in 37 (-97.98 %): a narrow --range
// around -46.1 tells them apart by which end of the bar is marked clipped.
TEST(PlotReference, PoleRowsWeighTheirCapInTheModelsMean) {
  Workdir w;
  std::string model = "1\n0.0\n";
  for (int iy = 0; iy < 37; ++iy) {
    for (int ix = 0; ix < 72; ++ix) {
      model += iy == 0 || iy == 36 ? "900.0000" : "  1.0000";
      if (ix % 12 == 11) model += "\n";
    }
  }
  write_file(w.at("model.txt"), model);
  ASSERT_EQ(w.run("", {"model.txt", "0", "0", "0", "30"}).status, 0);
  const double kDeg = 3.14159265358979323846 / 180;
  const double mean = 1 + 899 * (1 - std::cos(2.5 * kDeg));
  ASSERT_NEAR(100 * (1 - mean) / mean, -46.110, 1e-3);
  struct Case {
    const char* lo;
    const char* hi;
    bool clipped_low, clipped_high;
  };
  const Case cases[] = {
      {"-46.2", "-46.0", false, false},  // the exact mean's deviation lies within
      {"-46.0", "-45", true, false},
      {"-47", "-46.2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lo) + " " + c.hi);
    const Result r = w.exec(CSECT_PLOT_BIN, "", {"--model", "model.txt", "--range", c.lo, c.hi, "--no-coast", "-o", "out.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(w.at("out.svg"));
    EXPECT_EQ(svg.find("id=\"clipped-low\"") != std::string::npos, c.clipped_low);
    EXPECT_EQ(svg.find("id=\"clipped-high\"") != std::string::npos, c.clipped_high);
  }
}

}  // namespace

#if CSECT_TEST_NETCDF
#include <array>
#include <map>
#include <set>
#include <memory>
#include <optional>

#include "netcdf/grid_file.hpp"
#include "netcdf/storage.hpp"
#include "plot/grid_section.hpp"
#include "plot/netcdf_section.hpp"
#include "plot/slice_figure.hpp"
#include "recio/failure.hpp"

namespace {

// CDL text to a netCDF file in the run directory (ncgen -k kind).
void ncgen(const Workdir& w, const std::string& cdl, const std::string& name, const std::string& kind = "nc3") {
  write_file(w.at(name + ".cdl"), cdl);
  const Result r = w.exec(CSECT_NCGEN, "", {"-k", kind, "-o", name, name + ".cdl"});
  ASSERT_EQ(r.status, 0) << r.err;
}

// A section as csect --netcdf lays it out: 4 points 0.5 degree apart along
// the equator from 100 E, 3 depths, one sample missing.
std::string section_cdl(const std::string& value_dims = "depth, distance", const std::string& distances = "0, 0.5, 1, 1.5") {
  return "netcdf s {\n"
         "dimensions:\n  distance = 4 ;\n  depth = 3 ;\n"
         "variables:\n"
         "  double distance(distance) ;\n    distance:units = \"degrees\" ;\n"
         "  double depth(depth) ;\n    depth:units = \"km\" ;\n    depth:positive = \"down\" ;\n"
         "  double longitude(distance) ;\n  double latitude(distance) ;\n"
         "  float vs(" + value_dims + ") ;\n    vs:units = \"km/s\" ;\n    vs:long_name = \"shear velocity\" ;\n"
         "    vs:_FillValue = NaNf ;\n"
         ":Conventions = \"CF-1.8\" ;\n:first_endpoint = \"0 100\" ;\n:second_endpoint = \"0 101.5\" ;\n"
         ":model = \"m.nc\" ;\n:interpolation = \"bilinear\" ;\n:step_degrees = 0.5 ;\n:source = \"csect 1.0.0\" ;\n"
         "data:\n  distance = " + distances + " ;\n  depth = 0, 100.5, 700 ;\n"
         "  longitude = 100, 100.5, 101, 101.5 ;\n  latitude = 0, 0, 0, 0 ;\n"
         "  vs = 3, 3.1, 3.2, 3.3,\n       4, _, 4.2, 4.3,\n       6, 6.1, 6.2, 6.3 ;\n}\n";
}

#define REQUIRE_NCGEN() \
  if (std::string(CSECT_NCGEN).empty()) GTEST_SKIP() << "ncgen (Debian netcdf-bin) not found"

TEST(NetcdfSection, ReadAtItsOwnDistancesAndDepthsWithTheTrackAndTheMissingSample) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, section_cdl(), "s.nc");
  ASSERT_TRUE(is_netcdf_file(w.at("s.nc")));
  const NetcdfSection nc = read_netcdf_section(w.at("s.nc"));
  const Section& s = nc.section;
  EXPECT_EQ(nc.variable, "vs");
  EXPECT_EQ(nc.units, "km/s");
  EXPECT_EQ(nc.long_name, "shear velocity");
  ASSERT_EQ(point_count(s), 4);
  ASSERT_EQ(s.layers, 3);
  EXPECT_EQ(s.missing, 1u);
  EXPECT_EQ(a_point(s), 0);
  EXPECT_EQ(b_point(s), 3);
  EXPECT_DOUBLE_EQ(section_arc_deg(s), 1.5);
  EXPECT_DOUBLE_EQ(layer_depth_km(s, 1), 100.5);  // exact, not the whole km of csect.rtv
  ASSERT_EQ(nc.track.size(), 4u);
  EXPECT_DOUBLE_EQ(nc.track[3].lon, 101.5);
  EXPECT_TRUE(std::isnan(s.groups[1].value[1]));
  EXPECT_FLOAT_EQ(static_cast<float>(s.groups[3].value[2]), 6.3f);
  // The layer means along the section leave the missing sample out.
  const Reference along = section_reference(s);
  ASSERT_EQ(along.value.size(), 3u);
  EXPECT_NEAR(along.value[1], (4 + 4.2 + 4.3) / 3, 1e-6);
  EXPECT_NEAR(along.value[2], (6 + 6.1 + 6.2 + 6.3) / 4, 1e-6);
  // A numeric _FillValue marks missing samples as NaN does.
  std::string numeric = section_cdl();
  numeric.replace(numeric.find("vs:_FillValue = NaNf"), std::string("vs:_FillValue = NaNf").size(), "vs:_FillValue = -999.f");
  numeric.replace(numeric.find("6, 6.1,"), 7, "6, -999,");
  ncgen(w, numeric, "fill.nc");
  const NetcdfSection filled = read_netcdf_section(w.at("fill.nc"));
  EXPECT_EQ(filled.section.missing, 2u);
  EXPECT_TRUE(std::isnan(filled.section.groups[1].value[1]));
  EXPECT_TRUE(std::isnan(filled.section.groups[1].value[2]));
  EXPECT_FLOAT_EQ(static_cast<float>(filled.section.groups[2].value[2]), 6.2f);
  // Centred on 90 degrees, A on the left; each cell halfway to its neighbours.
  const double edges[][2] = {{91, 90.5}, {90.5, 90}, {90, 89.5}, {89.5, 89}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(point_angle(s, n), 90.75 - 0.5 * n, 1e-12);
    EXPECT_NEAR(cell_edge_a_side(s, n), edges[n][0], 1e-12);
    EXPECT_NEAR(cell_edge_b_side(s, n), edges[n][1], 1e-12);
  }
}

TEST(NetcdfSection, DrawnWithoutATrackFileTheMissingCellHatchedAndCounted) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, section_cdl(), "s.nc");
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(w.at("out.svg"));
  EXPECT_NE(svg.find(">no data: 1 sample</text>"), std::string::npos);
  const std::size_t cells = svg.find("id=\"cells\"");
  ASSERT_NE(cells, std::string::npos);
  const std::string group = svg.substr(cells, svg.find("</g>", cells) - cells);
  std::size_t paths = 0, hatched = 0;
  for (std::size_t at = group.find("<path"); at != std::string::npos; at = group.find("<path", at + 1)) ++paths;
  for (std::size_t at = group.find("url(#missing-hatch)"); at != std::string::npos;
       at = group.find("url(#missing-hatch)", at + 1)) {
    ++hatched;
  }
  EXPECT_EQ(paths, 12u);   // 4 x 3
  EXPECT_EQ(hatched, 1u);  // the missing one, in no colour of the scale
  EXPECT_NE(svg.find("shear velocity (km/s)"), std::string::npos);  // the caption from the file
  EXPECT_NE(svg.find("1.5 degrees"), std::string::npos);

  // The same section as netCDF-4 with its units as a string attribute, as xarray writes them.
  std::string nc4 = section_cdl();
  nc4.replace(nc4.find("vs:units = \"km/s\""), std::string("vs:units = \"km/s\"").size(), "string vs:units = \"km/s\"");
  ncgen(w, nc4, "s4.nc", "nc4");
  const Result four = w.exec(CSECT_PLOT_BIN, "", {"--section", "s4.nc", "--no-coast", "-o", "four.svg"});
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_NE(read_file(w.at("four.svg")).find("shear velocity (km/s)"), std::string::npos);

  // Control characters in the file's long_name and units stay out of the
  // SVG: each is a space in the caption, as --label would have them.
  std::string odd = section_cdl();
  odd.replace(odd.find("\"shear velocity\""), 16, "\"shear\\tvelocity\\007\"");
  odd.replace(odd.find("\"km/s\""), 6, "\"km/s\\n2\"");
  ncgen(w, odd, "odd.nc");
  const Result controls = w.exec(CSECT_PLOT_BIN, "", {"--section", "odd.nc", "--no-coast", "-o", "odd.svg"});
  ASSERT_EQ(controls.status, 0) << controls.err;
  const std::string odd_svg = read_file(w.at("odd.svg"));
  EXPECT_NE(odd_svg.find(">shear velocity  (km/s 2)<"), std::string::npos);
  EXPECT_EQ(std::count_if(odd_svg.begin(), odd_svg.end(),
                          [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f; }),
            0);

  // Events placed along its own track: one within 100 km and between its ends.
  write_file(w.at("events.txt"), "100.7 0.1 50 6 2020-01-01\n120 0 10\n101.4 2 10\n");
  const Result events = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--events", "events.txt", "--no-coast", "-o", "ev.svg"});
  ASSERT_EQ(events.status, 0) << events.err;
  EXPECT_NE(read_file(w.at("ev.svg")).find("1 event within 100 km of the section"), std::string::npos);

  const Result with_track = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--track", "AA.xy", "--no-coast"});
  EXPECT_EQ(with_track.status, 1);
  EXPECT_EQ(with_track.err, "csect-plot: s.nc: is a netCDF section, which holds its own track: leave --track out\n");
}

TEST(NetcdfSection, FilesThatAreNotASectionAreOneLineAndExitOne) {
  REQUIRE_NCGEN();
  struct Case {
    const char* name;
    std::string cdl;
    const char* message;
  };
  const Case cases[] = {
      {"value over (distance, depth)", section_cdl("distance, depth"),
       "s.nc: holds no variable over (depth, distance); expected a section written by csect --netcdf"},
      {"distances out of order", section_cdl("depth, distance", "0, 1, 0.5, 1.5"),
       "s.nc: its distances do not rise from 0 to at most 180 degrees; expected a section written by csect --netcdf"},
      {"distances that do not start at 0", section_cdl("depth, distance", "0.5, 1, 1.5, 2"),
       "s.nc: its distances do not rise from 0 to at most 180 degrees; expected a section written by csect --netcdf"},
      {"distances too close to draw", section_cdl("depth, distance", "0, 0.5, 0.5000000001, 1.5"),
       "s.nc: its distances 0.5 and 0.5000000001 lie closer than 1e-06 degree; expected a section written by csect --netcdf"},
      {"no depth dimension", "netcdf s {\ndimensions:\n  distance = 2 ;\nvariables:\n  double distance(distance) ;\n}\n",
       "s.nc: has no dimension \"depth\"; expected a section written by csect --netcdf"},
      {"more samples than are drawn",
       "netcdf s {\ndimensions:\n  distance = 1001 ;\n  depth = 1000 ;\nvariables:\n  float v(depth, distance) ;\n}\n",
       "s.nc: holds 1001 x 1000 samples; csect-plot draws at most 1000000 (cut the section with a larger --step or "
       "fewer --depths)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::string cdl = c.cdl;
    if (std::string(c.name) == "value over (distance, depth)") {
      // The values in (distance, depth) order.
      cdl.replace(cdl.find("  vs = "), cdl.find(" ;\n}") - cdl.find("  vs = "),
                  "  vs = 3, 4, 6, 3.1, _, 6.1, 3.2, 4.2, 6.2, 3.3, 4.3, 6.3");
    }
    ncgen(w, cdl, "s.nc");
    const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("csect-plot: ") + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  }
  // A classic file cut short is refused before netCDF-C reads zeros from it.
  Workdir w;
  ncgen(w, section_cdl(), "s.nc");
  std::string bytes = read_file(w.at("s.nc"));
  write_file(w.at("s.nc"), bytes.substr(0, bytes.size() - 20));
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("csect-plot: s.nc: the file is cut short", 0), 0u) << r.err;
}

// csect-plot itself never loads netCDF-C: a netCDF section goes to
// csect-plot-netcdf beside it; a csect-plot without one says it has no
// netCDF support.
TEST(NetcdfSection, HandedOverToTheCompanionOrRefusedWithoutOne) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, section_cdl(), "s.nc");
  const Result ldd = w.exec("/bin/sh", "", {"-c", std::string("ldd ") + CSECT_PLOT_BIN});
  if (ldd.status == 0) {
    EXPECT_EQ(ldd.out.find("libnetcdf"), std::string::npos) << ldd.out;
  }
  std::filesystem::create_directory(w.at("alone"));
  std::filesystem::copy_file(CSECT_PLOT_BIN, w.at("alone/csect-plot"));
  std::filesystem::permissions(w.at("alone/csect-plot"), std::filesystem::perms::owner_all);
  const Result r = w.exec(w.at("alone/csect-plot").string(), "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect-plot: s.nc: is a netCDF file, and csect-plot-netcdf, which csect-plot runs for netCDF, is not "
            "beside csect-plot nor in ../libexec/csect from it (a csect-plot built without netCDF has none)\n");
  EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  // One that is there but cannot be run is not called missing.
  std::filesystem::copy_file(std::filesystem::path(CSECT_PLOT_BIN).parent_path() / "csect-plot-netcdf",
                             w.at("alone/csect-plot-netcdf"));
  std::filesystem::permissions(w.at("alone/csect-plot-netcdf"), std::filesystem::perms(0644));
  const Result unrunnable = w.exec(w.at("alone/csect-plot").string(), "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(unrunnable.status, 1);
  EXPECT_EQ(unrunnable.err, "csect-plot: s.nc: is a netCDF file, and csect-plot-netcdf, which csect-plot runs for netCDF, is at " +
                                w.at("alone/csect-plot-netcdf").string() + " but cannot be run: Permission denied\n");
  EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  // With the companion beside it, the same command draws.
  const Result drawn = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
}

// csect's own netCDF section of the example model: the same values as
// csect.rtv where the two sample the same place (A, at distance 0).
TEST(NetcdfSection, CsectsNetcdfSectionMatchesItsTextOneAtTheFirstEndpoint) {
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.run("", {"model.txt", "38", "110", "38", "150"}).status, 0);
  const Result cut = w.run("", {"model.txt", "38", "110", "38", "150", "--netcdf", "s.nc", "--step", "0.5"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  const NetcdfSection nc = read_netcdf_section(w.at("s.nc"));
  const Section text = read_section(w.at("csect.rtv"));
  ASSERT_EQ(nc.section.layers, text.layers);
  EXPECT_EQ(nc.section.missing, 0u);
  const Group& a_text = text.groups[static_cast<std::size_t>(a_point(text))];
  for (int k = 0; k < text.layers; ++k) {
    EXPECT_NEAR(nc.section.groups[0].value[static_cast<std::size_t>(k)], a_text.value[static_cast<std::size_t>(k)], 1e-4) << k;
    EXPECT_NEAR(layer_depth_km(nc.section, k), layer_depth_km(text, k), 0.5) << k;
  }
  const Result plot = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--reference", "prem-vs", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(plot.status, 0) << plot.err;
}

// A model of 2 levels, 3 rows and 4 columns whose level means are known:
// the rows at 90 S, 0 and 90 N, 90 degrees apart, stand for bands that weigh
// 1 - sin 45, 2 sin 45 and 1 - sin 45.
TEST(NetcdfModel, LevelMeansAreAreaWeightedAndLinearBetweenLevels) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w,
        "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = 3 ;\n  lon = 4 ;\n"
        "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
        "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
        "  float vs(depth, lat, lon) ;\n    vs:_FillValue = -999.f ;\n"
        "data:\n  depth = 100, 300 ;\n  lat = -90, 0, 90 ;\n  lon = 0, 90, 180, 270 ;\n"
        "  vs = 2, 2, 2, 2,  1, 1, 1, 1,  2, 2, 2, 2,\n"
        "       4, 4, 4, 4,  3, 3, -999, 3,  4, 4, 4, 4 ;\n}\n",
        "m.nc");
  const double pole = 1 - std::sqrt(0.5), equator = 2 * std::sqrt(0.5);
  const double level1 = (2 * pole * 2 + equator * 1) / (2 * pole + equator);
  // Each node by its row's weight, the missing one left out.
  const double level2 = (8 * pole * 4 + 3 * equator * 3) / (8 * pole + 3 * equator);
  struct Case {
    double depth, mean;
  };
  const Case cases[] = {{100, level1}, {300, level2}, {200, (level1 + level2) / 2}, {99.5, level1}, {150, 0.75 * level1 + 0.25 * level2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Section s;
    s.layers = 1;
    s.depth_km = {c.depth};
    s.distance_deg = {0, 1};
    const Reference ref = netcdf_model_reference(w.at("m.nc"), "", s);
    ASSERT_EQ(ref.value.size(), 1u);
    EXPECT_NEAR(ref.value[0], c.mean, 1e-6);
  }
  Section deep;
  deep.layers = 1;
  deep.depth_km = {301};
  deep.distance_deg = {0, 1};
  try {
    netcdf_model_reference(w.at("m.nc"), "", deep);
    ADD_FAILURE() << "301 km accepted";
  } catch (const csect::Failure& f) {
    EXPECT_NE(std::string(f.what()).find("covers depths 100 to 300 km; expected it to reach layer 1 (301 km)"),
              std::string::npos)
        << f.what();
  }
  // A seam column given twice (0 and 360) counts once: only the equator's
  // node at 0 E holds a value other than 0.
  ncgen(w,
        "netcdf seam {\ndimensions:\n  depth = 2 ;\n  lat = 3 ;\n  lon = 5 ;\n"
        "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
        "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n  float vs(depth, lat, lon) ;\n"
        "data:\n  depth = 100, 300 ;\n  lat = -90, 0, 90 ;\n  lon = 0, 90, 180, 270, 360 ;\n"
        "  vs = 0, 0, 0, 0, 0,  8, 0, 0, 0, 8,  0, 0, 0, 0, 0,\n"
        "       0, 0, 0, 0, 0,  8, 0, 0, 0, 8,  0, 0, 0, 0, 0 ;\n}\n",
        "seam.nc");
  Section at100;
  at100.layers = 1;
  at100.depth_km = {100};
  at100.distance_deg = {0, 1};
  EXPECT_NEAR(netcdf_model_reference(w.at("seam.nc"), "", at100).value.at(0), 8 * equator / (8 * pole + 4 * equator),
              1e-6);
  // Through the programs: csect cuts the model to netCDF, csect-plot measures it against the model.
  ASSERT_EQ(w.run("", {"m.nc", "10", "10", "10", "60", "--netcdf", "s.nc"}).status, 0);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--model", "m.nc", "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(w.at("out.svg")).find("% deviation from each level's global mean in m.nc (area-weighted)"),
            std::string::npos);
  // And csect.rtv cut from it, whose depths are whole km.
  ASSERT_EQ(w.run("", {"m.nc", "10", "10", "10", "60"}).status, 0);
  const Result text = w.exec(CSECT_PLOT_BIN, "", {"--model", "m.nc", "--no-coast", "-o", "text.svg"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(read_file(w.at("text.svg")).find("global mean in m.nc"), std::string::npos);
}

// The map's background from a netCDF model: its own grid with longitudes
// put in increasing order (here the file's run west, 270 down to -90, the
// seam column given twice), each node linear between the levels around the
// depth, a missing node NaN (left uncoloured).
TEST(NetcdfModel, MapDepthReadsTheModelsOwnGrid) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w,
        "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = 2 ;\n  lon = 5 ;\n"
        "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
        "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
        "  float vs(depth, lat, lon) ;\n    vs:_FillValue = -999.f ;\n"
        "data:\n  depth = 100, 300 ;\n  lat = 45, -45 ;\n  lon = 270, 180, 90, 0, -90 ;\n"
        "  vs = 4, 3, 2, 1, 4,  14, 13, 12, 11, 14,\n"
        "       8, 7, 6, 5, 8,  18, -999, 16, 15, 18 ;\n}\n",
        "m.nc");
  const std::unique_ptr<LayeredGrid> grid = netcdf_layered_grid(w.at("m.nc"), "");
  ASSERT_EQ(grid->columns(), 4);  // -90 and 270 are one meridian
  ASSERT_EQ(grid->rows(), 2);
  const double lons[] = {-90, 0, 90, 180};
  const double level100[][4] = {{4, 1, 2, 3}, {14, 11, 12, 13}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(grid->lon(i), lons[i]);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(grid->value(0, i, j), level100[j][i]) << i << " " << j;
  }
  EXPECT_TRUE(std::isnan(grid->value(1, 3, 1)));
  const std::vector<MapCell> slice = depth_slice(*grid, 250, "m.nc");
  ASSERT_EQ(slice.size(), 8u);
  std::size_t missing = 0;
  for (const MapCell& c : slice) {
    if (std::isnan(c.value)) {
      ++missing;
      continue;
    }
    // 250 km: three quarters of the way to the 300 km level, 4 more.
    const double at100 = c.value - 0.75 * 4;
    EXPECT_TRUE(at100 == 1 || at100 == 2 || at100 == 3 || at100 == 4 || at100 == 11 || at100 == 12 || at100 == 14)
        << c.value;
  }
  EXPECT_EQ(missing, 1u);

  ASSERT_EQ(w.run("", {"m.nc", "0", "0", "0", "60", "--netcdf", "s.nc"}).status, 0);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--model", "m.nc", "--map-depth", "250", "--world",
                                                "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(w.at("out.svg")).find("the model at 250 km depth"), std::string::npos);
}

// A storage that reads ahead, logging what it is told to plan and what it
// reads (the depth index of each window of a (depth, lat, lon) variable).
struct StorageLog {
  int reads = 0;
  std::vector<std::string> events;  // "plan 2", "read 2"
};
class LoggingStorage final : public csect::netcdf::Storage {
public:
  LoggingStorage(std::unique_ptr<csect::netcdf::Storage> s, StorageLog& log) : s_(std::move(s)), log_(log) {}
  const std::string& path() const override { return s_->path(); }
  const std::vector<csect::netcdf::Dimension>& dimensions() const override { return s_->dimensions(); }
  const std::vector<csect::netcdf::Variable>& variables() const override { return s_->variables(); }
  std::optional<csect::netcdf::AttributeInfo> attribute(int var, const std::string& name) const override {
    return s_->attribute(var, name);
  }
  std::string attribute_text(int var, const std::string& name) const override { return s_->attribute_text(var, name); }
  std::vector<double> attribute_numbers(int var, const std::string& name) const override {
    return s_->attribute_numbers(var, name);
  }
  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
    ++log_.reads;
    if (variables()[static_cast<std::size_t>(var)].dims.size() == 3) log_.events.push_back("read " + std::to_string(start[0]));
    s_->read_raw(var, start, count, out);
  }
  bool reads_ahead(int) const override { return true; }
  void plan_reads(int, std::vector<csect::netcdf::Hyperslab> windows) override {
    for (const csect::netcdf::Hyperslab& h : windows) log_.events.push_back("plan " + std::to_string(h.start[0]));
  }

private:
  std::unique_ptr<csect::netcdf::Storage> s_;
  StorageLog& log_;
};

// The map asks for a band of rows: a netCDF model reads it as one window of
// the file, not a row (or a node) at a time, which on a netCDF-4 model whose
// chunks outgrow netCDF-C's cache inflated a chunk per row (54 s for a map
// of a 0.25-degree model in netCDF-C's default chunks); the values are those
// value() gives node by node.
TEST(NetcdfModel, MapRowsAreReadAsOneBand) {
  REQUIRE_NCGEN();
  Workdir w;
  std::string cdl =
      "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = 6 ;\n  lon = 4 ;\n"
      "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
      "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
      "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
      "  float dvs(depth, lat, lon) ;\n    dvs:units = \"%\" ;\n"
      "data:\n  depth = 100, 300 ;\n  lat = -75, -45, -15, 15, 45, 75 ;\n  lon = 270, 180, 90, 0 ;\n  dvs = ";
  for (int n = 0; n < 48; ++n) cdl += std::to_string(n) + (n < 47 ? ", " : " ;\n}\n");
  ncgen(w, cdl, "m.nc");
  StorageLog log;
  const std::unique_ptr<LayeredGrid> grid =
      netcdf_layered_grid(std::make_unique<LoggingStorage>(csect::netcdf::open_storage(w.at("m.nc")), log), "");
  int& reads = log.reads;
  ASSERT_EQ(grid->columns(), 4);
  ASSERT_EQ(grid->rows(), 6);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    std::vector<float> band(5 * 4);
    const int before = reads;
    grid->read_rows(k, 1, 5, band.data());
    EXPECT_EQ(reads - before, 1);
    for (int j = 0; j < 5; ++j) {
      for (int i = 0; i < 4; ++i) {
        // Longitudes in increasing order: the file runs west, 270 to 0.
        const int file_column = 3 - i;
        EXPECT_EQ(band[static_cast<std::size_t>(j * 4 + i)], static_cast<float>(k * 24 + (j + 1) * 4 + file_column))
            << j << " " << i;
        EXPECT_EQ(band[static_cast<std::size_t>(j * 4 + i)], static_cast<float>(grid->value(k, i, j + 1)));
      }
    }
  }
}

// The means of the levels a section's layers lie between are planned
// before any is read, each level once and in the order read: a netCDF-4
// reader then inflates each chunk once for all the levels it holds (without
// the plan, 143 s for a 0.25-degree model of 100 levels in netCDF-C's
// default chunks, a chunk inflated again for every level).
TEST(NetcdfModel, LevelMeansArePlannedBeforeTheyAreRead) {
  REQUIRE_NCGEN();
  Workdir w;
  std::string cdl =
      "netcdf m {\ndimensions:\n  depth = 4 ;\n  lat = 3 ;\n  lon = 2 ;\n"
      "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
      "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
      "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
      "  float vs(depth, lat, lon) ;\n    vs:units = \"km/s\" ;\n"
      "data:\n  depth = 100, 200, 300, 400 ;\n  lat = -60, 0, 60 ;\n  lon = 0, 180 ;\n"
      "  vs = 1, 1, 1, 1, 1, 1,  2, 2, 2, 2, 2, 2,  3, 3, 3, 3, 3, 3,  4, 4, 4, 4, 4, 4 ;\n}\n";
  ncgen(w, cdl, "m.nc");
  StorageLog log;
  csect::netcdf::GridFile grid(std::make_unique<LoggingStorage>(csect::netcdf::open_storage(w.at("m.nc")), log), "");
  log.events.clear();
  Section s;
  s.layers = 3;
  s.depth_km = {350, 150, 300};  // between levels 2 and 3, 0 and 1, at 2
  s.distance_deg = {0, 1};
  const Reference ref = grid_model_reference(grid, "m.nc", s);
  const std::vector<std::string> expected = {"plan 2", "plan 3", "plan 0", "plan 1",
                                             "read 2", "read 3", "read 0", "read 1"};
  EXPECT_EQ(log.events, expected);
  ASSERT_EQ(ref.value.size(), 3u);
  EXPECT_NEAR(ref.value[0], 3.5, 1e-9);
  EXPECT_NEAR(ref.value[1], 1.5, 1e-9);
  EXPECT_NEAR(ref.value[2], 3, 1e-9);
}

// A 0.1-degree global model as fine.nc (1801 x 3600 nodes, two levels at 100
// and 200 km, 52 MB): 4 and 5 km/s by level, and a hole of 10 x 20 nodes.
void write_fine_model(Workdir& w) {
  constexpr int kLat = 1801, kLon = 3600;
  std::string cdl = "netcdf fine {\ndimensions:\n  depth = 2 ;\n  lat = " + std::to_string(kLat) + " ;\n  lon = " +
                    std::to_string(kLon) + " ;\nvariables:\n  double depth(depth) ; depth:units = \"km\" ;\n" +
                    "  double lat(lat) ; lat:units = \"degrees_north\" ;\n  double lon(lon) ; lon:units = \"degrees_east\" ;\n" +
                    "  float vs(depth, lat, lon) ; vs:units = \"km/s\" ;\ndata:\n  depth = 100, 200 ;\n  lat = ";
  char v[32];
  for (int j = 0; j < kLat; ++j) {
    std::snprintf(v, sizeof v, "%.1f%s", -90 + 0.1 * j, j + 1 < kLat ? ", " : " ;\n  lon = ");
    cdl += v;
  }
  for (int i = 0; i < kLon; ++i) {
    std::snprintf(v, sizeof v, "%.1f%s", -180 + 0.1 * i, i + 1 < kLon ? ", " : " ;\n}\n");
    cdl += v;
  }
  ncgen(w, cdl, "fine.nc");
  // ncgen fills the values, the file's last bytes: 4 and 5 km/s by level, big-endian, and a hole.
  std::string bytes = read_file(w.at("fine.nc"));
  const std::size_t values = std::size_t{2} * kLat * kLon;
  ASSERT_GT(bytes.size(), 4 * values);
  const std::size_t at = bytes.size() - 4 * values;
  for (std::size_t n = 0; n < values; ++n) {
    const std::size_t j = n / kLon % kLat, i = n % kLon;
    const bool hole = j >= 1000 && j < 1010 && i >= 2000 && i < 2020;
    const char* word = hole ? "\x7f\xc0\x00\x00" : n < values / 2 ? "\x40\x80\x00\x00" : "\x40\xa0\x00\x00";
    bytes.replace(at + 4 * n, 4, word, 4);
  }
  write_file(w.at("fine.nc"), bytes);
  std::string().swap(bytes);
}

// A 0.1-degree global model, drawn as a section's map and as a depth slice,
// takes memory by the figure:
// - the level means and the map are read a band of rows at a time and kept
//   at the map's pixels (they held 43 bytes a node, 325 MB here), the 200
//   missing nodes still counted;
// - the slice's level is read in bands into the image's pixels and the
//   scale's statistics, the diverging scale's percentile in passes over it
//   (it held the level as floats and twice more as doubles: 320 MB here).
TEST(NetcdfModel, AFineModelsMapAndSliceTakeMemoryByTheFigure) {
  REQUIRE_NCGEN();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // AddressSanitizer's shadow and quarantine double a run's memory (the
    // slice 204 MB there, its quarantine holding the bands freed); a whole
    // level held (the fault this catches) is 508 MB and more even so.
    std::size_t sanitized_kib;
    const char* shows;
  };
  const Case cases[] = {
      {"the means and the map",
       {"--section", "s.nc", "--model", "fine.nc", "--map-depth", "150", "--world", "--no-coast", "-o", "out.svg"},
       400 * 1024, "no data: on the map, 200 nodes"},
      {"the slice", {"--model", "fine.nc", "--slice", "150", "--perturbation", "--no-coast", "-o", "out.svg"},
       300 * 1024, "id=\"slice-frame\""},  // the hole, hatched beneath
  };
  Workdir w;
  ASSERT_NO_FATAL_FAILURE(write_fine_model(w));
  ASSERT_EQ(w.run("", {"fine.nc", "0", "0", "10", "30", "--step", "1", "--netcdf", "s.nc"}).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = w.exec(CSECT_PLOT_BIN, "", c.args);
    ASSERT_EQ(r.status, 0) << r.err;
#ifdef __SANITIZE_ADDRESS__
    EXPECT_LT(r.max_rss_kib, c.sanitized_kib);
#else
    EXPECT_LT(r.max_rss_kib, 120 * 1024);
#endif
    EXPECT_NE(read_file(w.at("out.svg")).find(c.shows), std::string::npos);
  }
}

// A model claiming more nodes a level than the means or a slice may read
// (40001 x 36000 in a file of a few hundred KB, no value written) is refused
// in one line at once, not read for hours.
TEST(NetcdfModel, ALevelTooLargeToReadWholeIsRefused) {
  REQUIRE_NCGEN();
  Workdir w;
  std::string cdl = "netcdf huge {\ndimensions:\n  depth = 1 ;\n  lat = 40001 ;\n  lon = 36000 ;\nvariables:\n"
                    "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
                    "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
                    "  float vs(depth, lat, lon) ; vs:_ChunkSizes = 1, 500, 500 ;\ndata:\n  depth = 0 ;\n  lat = ";
  char v[32];
  for (int j = 0; j < 40001; ++j) {
    std::snprintf(v, sizeof v, "%.4f%s", -90 + 0.0045 * j, j < 40000 ? ", " : " ;\n  lon = ");
    cdl += v;
  }
  for (int i = 0; i < 36000; ++i) {
    std::snprintf(v, sizeof v, "%.2f%s", 0.01 * i, i < 35999 ? ", " : " ;\n}\n");
    cdl += v;
  }
  ncgen(w, cdl, "huge.nc", "nc4");
  ncgen(w, section_cdl(), "s.nc");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--section", "s.nc", "--model", "huge.nc", "--no-coast", "-o", "out.svg"},
       "csect-plot: huge.nc, variable \"vs\": the reference of --model is each level's mean over all of it, "
       "and the level at 0 km holds 40001 x 36000 nodes, more than the 1073741824 csect-plot reads; measure "
       "the section against --reference or a coarser model\n"},
      {{"--model", "huge.nc", "--slice", "0", "--no-coast", "-o", "out.svg"},
       "csect-plot: huge.nc: the slice reads the whole level, and at 0 km it holds 40001 x 36000 nodes, more than "
       "the 1073741824 csect-plot reads; draw a coarser model\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Result r = w.exec(CSECT_PLOT_BIN, "", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  }
}

// A damaged section ends csect-plot with one line: a classic one at the
// header check; a netCDF-4 one where HDF5 itself crashes (byte 2074) or
// loops for ever (byte 2064) reading the values, on this file as netCDF-C
// 4.9 and HDF5 1.10 write it.
TEST(NetcdfSection, DamagedSectionEndsInOneLine) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, section_cdl(), "intact.nc");
  std::string classic = read_file(w.at("intact.nc"));
  classic[11] = static_cast<char>(classic[11] ^ 1);  // the count of dimensions, 2, made 3
  write_file(w.at("damaged.nc"), classic);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "damaged.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("csect-plot: damaged.nc: damaged netCDF header at byte ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "HDF5's faults on a damaged netCDF-4 file are AddressSanitizer's to report in this build";
#endif
  ncgen(w,
        "netcdf s {\ndimensions:\n  distance = 4 ;\n  depth = 3 ;\nvariables:\n  double distance(distance) ;\n"
        "  double depth(depth) ;\n  double longitude(distance) ;\n  double latitude(distance) ;\n"
        "  float vs(depth, distance) ;\n    vs:units = \"km/s\" ;\n"
        "data:\n  distance = 0, 0.5, 1, 1.5 ;\n  depth = 0, 100.5, 700 ;\n"
        "  longitude = 100, 100.5, 101, 101.5 ;\n  latitude = 0, 0, 0, 0 ;\n}\n",
        "intact4.nc", "nc4");
  const std::string intact = read_file(w.at("intact4.nc"));
  ASSERT_GT(intact.size(), 2100u);
  struct Case {
    std::size_t byte;
    const char* what;
  };
  const Case kCases[] = {
      {2074, "the netCDF library failed on this file (crashed reading it); the file is probably damaged"},
      {2064, "the netCDF library did not finish reading this file in 20 s; the file is probably damaged"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.byte);
    std::string bytes = intact;
    bytes[c.byte] = static_cast<char>(bytes[c.byte] ^ 1);
    write_file(w.at("damaged.nc"), bytes);
    csect::testing_util::Options opt;
    opt.alarm_s = 90;
    const Result d = w.exec(CSECT_PLOT_BIN, "", {"--section", "damaged.nc", "--no-coast", "-o", "out.svg"}, opt);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, std::string("csect-plot: damaged.nc: ") + c.what + "\n");
    EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  }
}

// csect --scale 0.001 turns a density model in kg/m^3 into a section in
// g/cm^3 and records the factor: the model's means are taken in the
// section's units, so the deviations are the model's own (here within 2 %),
// not -99.9 % everywhere.
TEST(NetcdfModel, ScaledSectionIsMeasuredAgainstTheScaledModel) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w,
        "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = 3 ;\n  lon = 4 ;\n"
        "variables:\n  double depth(depth) ;\n    depth:units = \"km\" ;\n"
        "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
        "  float rho(depth, lat, lon) ;\n    rho:units = \"kg/m^3\" ;\n    rho:long_name = \"density\" ;\n"
        "data:\n  depth = 100, 300 ;\n  lat = -90, 0, 90 ;\n  lon = 0, 90, 180, 270 ;\n"
        "  rho = 3300, 3300, 3300, 3300,  3350, 3250, 3300, 3300,  3300, 3300, 3300, 3300,\n"
        "        3400, 3400, 3400, 3400,  3450, 3400, 3350, 3400,  3400, 3400, 3400, 3400 ;\n}\n",
        "m.nc");
  const Result cut = w.run("", {"m.nc", "0", "0", "0", "60", "--netcdf", "s.nc", "--scale", "0.001"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  const NetcdfSection nc = read_netcdf_section(w.at("s.nc"));
  EXPECT_DOUBLE_EQ(nc.section.scale, 0.001);
  const Reference ref = netcdf_model_reference(w.at("m.nc"), "", nc.section);
  const std::vector<std::vector<double>> dev = deviations(nc.section, ref);
  std::size_t checked = 0;
  for (const std::vector<double>& column : dev) {
    for (const double d : column) {
      if (std::isnan(d)) continue;
      EXPECT_LT(std::fabs(d), 2) << d;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--model", "m.nc", "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.at("out.svg")).find("-99.9"), std::string::npos);
  // The map's model is on the section's scale too: most of its nodes are at
  // their level's mean (white), not a thousand times it (every one clipped).
  const Result map = w.exec(CSECT_PLOT_BIN, "", {"--section", "s.nc", "--model", "m.nc", "--map-depth", "200", "--world",
                                                  "--no-coast", "-o", "map.svg"});
  ASSERT_EQ(map.status, 0) << map.err;
  const std::string svg = read_file(w.at("map.svg"));
  const std::size_t at = svg.find("<g id=\"map-depth\"");
  ASSERT_NE(at, std::string::npos);
  const std::string cells = svg.substr(at, svg.find("</g>", at) - at);
  std::size_t white = 0, fast_end = 0;
  for (std::size_t f = cells.find("fill=\"#ffffff\""); f != std::string::npos; f = cells.find("fill=\"#ffffff\"", f + 1)) ++white;
  for (std::size_t f = cells.find("fill=\"#053061\""); f != std::string::npos; f = cells.find("fill=\"#053061\"", f + 1)) ++fast_end;
  EXPECT_GE(white, 8u);
  EXPECT_LE(fast_end, 1u);
}

// A built-in reference in km/s against a section in m/s: refused in one
// line naming the units and the factor; the same section in km/s is drawn.
TEST(NetcdfSection, BuiltinReferenceInOtherUnitsIsRefused) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, section_cdl(), "kms.nc");
  std::string cdl = section_cdl();
  const std::size_t at = cdl.find("  vs = ");
  cdl.replace(at, cdl.find(" ;\n}") - at, "  vs = 3000, 3100, 3200, 3300,\n 4000, _, 4200, 4300,\n 6000, 6100, 6200, 6300");
  ncgen(w, cdl, "ms.nc");
  const Result accepted = w.exec(CSECT_PLOT_BIN, "", {"--section", "kms.nc", "--reference", "prem-vs", "--no-coast", "-o", "ok.svg"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  const Result refused = w.exec(CSECT_PLOT_BIN, "", {"--section", "ms.nc", "--reference", "prem-vs", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("csect-plot: prem-vs: is in km/s, and the section's values are ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("the units seem not to match: cut the section in km/s with csect's --scale (--scale 0.001)\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
}


// A tomography model as the field publishes them: netCDF-4, dvs in percent
// beside vs and dlnvs (a fraction, units "1"), on a 30-degree grid at 100,
// 400 and 700 km; dvs is 1 + 2 sin(lon) cos(lat) (k + 1) / 3 at level k, so
// each level's mean is 1 %.
std::string tomography_cdl() {
  const double kDeg = 3.14159265358979323846 / 180;
  std::string dvs, vs, dlnvs;
  for (int k = 0; k < 3; ++k) {
    for (int lat = -90; lat <= 90; lat += 30) {
      for (int lon = 0; lon < 360; lon += 30) {
        const double v = std::round(1000 * (1 + 2 * std::sin(lon * kDeg) * std::cos(lat * kDeg) * (k + 1) / 3)) / 1000;
        char buf[96];
        const char* sep = dvs.empty() ? "" : ", ";
        std::snprintf(buf, sizeof buf, "%s%.3f", sep, v);
        dvs += buf;
        std::snprintf(buf, sizeof buf, "%s%.6f", sep, 4.5 * (1 + v / 100));
        vs += buf;
        std::snprintf(buf, sizeof buf, "%s%.5f", sep, v / 100);
        dlnvs += buf;
      }
    }
  }
  return "netcdf tomo {\ndimensions:\n  depth = 3 ;\n  lat = 7 ;\n  lon = 12 ;\nvariables:\n"
         "  double depth(depth) ;\n    depth:units = \"km\" ;\n    depth:positive = \"down\" ;\n"
         "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
         "  float dvs(depth, lat, lon) ;\n    dvs:units = \"%\" ;\n"
         "  float vs(depth, lat, lon) ;\n    vs:units = \"km/s\" ;\n"
         "  float dlnvs(depth, lat, lon) ;\n    dlnvs:units = \"1\" ;\n"
         "data:\n  depth = 100, 400, 700 ;\n  lat = -90, -60, -30, 0, 30, 60, 90 ;\n"
         "  lon = 0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330 ;\n"
         "  dvs = " + dvs + " ;\n  vs = " + vs + " ;\n  dlnvs = " + dlnvs + " ;\n}\n";
}

// The texts of a group of the figure, in order.
std::vector<std::string> texts_in(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("<g id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const std::string g = svg.substr(at, svg.find("</g>", at) - at);
  std::vector<std::string> out;
  for (std::size_t t = g.find("<text"); t != std::string::npos; t = g.find("<text", t + 1)) {
    const std::size_t open = g.find('>', t) + 1;
    out.push_back(g.substr(open, g.find("</text>", open) - open));
  }
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(PlotValues, APerturbationIsDrawnAsItIsAbout0AndAFractionInPercent) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, tomography_cdl(), "tomo.nc", "nc4");
  for (const char* var : {"dvs", "vs", "dlnvs"}) {
    ASSERT_EQ(w.run("", {"tomo.nc", "0", "0", "0", "90", "--var", var, "--netcdf", std::string(var) + ".nc"}).status, 0);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string caption;
    bool diverging;
  };
  const Case cases[] = {
      {"percent from its units", {"--section", "dvs.nc"}, "dvs (%)", true},
      {"a fraction, said", {"--section", "dlnvs.nc", "--values", "fraction"}, "dlnvs (%, fractions \u00d7 100)", true},
      {"the model's map", {"--section", "dvs.nc", "--model", "tomo.nc", "--map-depth", "400"}, "dvs (%)", true},
      {"less each level's mean", {"--section", "dvs.nc", "--model", "tomo.nc", "--demean"},
       "dvs: percentage points from each level's global mean in tomo.nc (area-weighted)", true},
      {"absolute", {"--section", "vs.nc"}, "vs (km/s)", false},
      {"absolute, as a deviation", {"--section", "vs.nc", "--model", "tomo.nc"},
       "vs: % deviation from each level's global mean in tomo.nc (area-weighted)", true},
  };
  std::vector<std::string> percent_bar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--no-coast", "-o", "out.svg"}) args.emplace_back(a);
    const Result r = w.exec(CSECT_PLOT_BIN, "", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string svg = read_file(w.at("out.svg"));
    const std::vector<std::string> bar = texts_in(svg, "colour-bar");
    ASSERT_GE(bar.size(), 3u);
    EXPECT_TRUE(has(bar, c.caption)) << bar.back();
    // A perturbation's limits are -L and L, slow on the left; absolute values
    // take roma, its slow end red-brown.
    EXPECT_EQ(has(bar, "slower / lower"), c.diverging);
    if (c.diverging) {
      EXPECT_EQ(bar[0], "-" + bar[1]);
      EXPECT_NE(svg.find("<stop offset=\"0.00\" stop-color=\"#67001f\"/>"), std::string::npos);
      EXPECT_NE(svg.find("<stop offset=\"0.50\" stop-color=\"#ffffff\"/>"), std::string::npos);  // white at 0
    } else {
      EXPECT_NE(svg.find("<stop offset=\"0.00\" stop-color=\"#7e1700\"/>"), std::string::npos);
    }
    if (c.args[1] == "dvs.nc" && c.args.size() == 2) percent_bar = bar;
    if (c.args[1] == "dlnvs.nc") {
      EXPECT_EQ(bar[1], percent_bar[1]);  // the same values, in percent
    }
    if (has(c.args, "--demean")) {
      EXPECT_NE(bar[1], percent_bar[1]);  // the 1 % mean taken off
    }
    EXPECT_EQ(svg.find("% deviation") != std::string::npos, c.caption.find("% deviation") != std::string::npos);
  }
  // csect.rtv records no units: a netCDF --model's variable says what they are.
  ASSERT_EQ(w.run("", {"tomo.nc", "0", "0", "0", "90", "--var", "dvs"}).status, 0);
  const Result unnamed = w.exec(CSECT_PLOT_BIN, "", {"--model", "tomo.nc", "--no-coast", "-o", "out.svg"});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_EQ(unnamed.err,
            "csect-plot: tomo.nc: the file holds 3 data variables (\"dvs\", \"vs\", \"dlnvs\"); choose one with --var NAME\n");
  const Result named =
      w.exec(CSECT_PLOT_BIN, "", {"--model", "tomo.nc", "--var", "dvs", "--map-depth", "400", "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::string svg = read_file(w.at("out.svg"));
  EXPECT_TRUE(has(texts_in(svg, "colour-bar"), "dvs (%)"));
  EXPECT_NE(svg.find("the model at 400 km depth, on the section's scale"), std::string::npos);
}

TEST(PlotValues, APercentOfAPercentAndOtherMisusesAreRefusedInOneLine) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, tomography_cdl(), "tomo.nc", "nc4");
  ASSERT_EQ(w.run("", {"tomo.nc", "0", "0", "0", "90", "--var", "dvs", "--netcdf", "dvs.nc"}).status, 0);
  ASSERT_EQ(w.run("", {"tomo.nc", "0", "0", "0", "90", "--var", "vs", "--netcdf", "vs.nc"}).status, 0);
  write_file(w.at("bad.cpt"), "# a scale\n-1 blue 0 white\n0 white 1 nosuchcolour\n");
  const std::string why = "already a perturbation: ";
  const std::string rest = " would take a percent deviation of a percent; leave it out (--demean with --model removes "
                           "each layer's mean; --values absolute if the units are wrong)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--section", "dvs.nc", "--perturbation"}, 1,
       "csect-plot: dvs.nc: its values are in \"%\", " + why + "--perturbation" + rest},
      {{"--section", "dvs.nc", "--reference", "prem-vs"}, 1,
       "csect-plot: dvs.nc: its values are in \"%\", " + why + "--reference" + rest},
      {{"--section", "vs.nc", "--values", "percent", "--perturbation"}, 2,
       "csect-plot: --perturbation takes a percent deviation of absolute values, and --values percent says these are "
       "already a perturbation; leave it out (--demean with --model removes each layer's mean) (see csect-plot --help)\n"},
      {{"--section", "dvs.nc", "--values", "fraction", "--reference", "ak135-vs"}, 2,
       "csect-plot: --reference takes a percent deviation of absolute values, and --values fraction says these are "
       "already a perturbation; leave it out (--demean with --model removes each layer's mean) (see csect-plot --help)\n"},
      {{"--section", "dvs.nc", "--demean"}, 2,
       "csect-plot: --demean subtracts each layer's mean in the model of --model: give --model too (see csect-plot --help)\n"},
      {{"--section", "vs.nc", "--model", "tomo.nc", "--demean"}, 1,
       "csect-plot: vs.nc: its values are absolute (units \"km/s\"): --demean subtracts each layer's mean from a "
       "perturbation; --model alone gives their percent deviation (--values percent if they are one)\n"},
      {{"--section", "dvs.nc", "--model", "tomo.nc", "--var", "vs"}, 1,
       "csect-plot: dvs.nc: was cut from the variable \"dvs\" but --var names \"vs\": the model's means and map must be "
       "of the section's own variable\n"},
      {{"--section", "dvs.nc", "--values", "relative"}, 2,
       "csect-plot: --values needs absolute, percent or fraction (see csect-plot --help)\n"},
      {{"--section", "dvs.nc", "--cmap", "polar"}, 2,
       "csect-plot: --cmap \"polar\" is neither a built-in colour map (rdbu, roma, vik, broc, batlow, viridis; NAME-r "
       "reversed) nor a CPT file (see csect-plot --help)\n"},
      {{"--section", "dvs.nc", "--cmap", "bad.cpt"}, 1,
       "csect-plot: bad.cpt, line 3: colour \"nosuchcolour\" is not a colour name this reader knows (write it as "
       "r/g/b)\n"},
      {{"--section", "dvs.nc", "--cmap", "absent.cpt"}, 1,
       "csect-plot: absent.cpt: cannot open the colour table: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    for (const char* a : {"--no-coast", "-o", "out.svg"}) args.emplace_back(a);
    const Result r = w.exec(CSECT_PLOT_BIN, "", args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(w.at("out.svg")));
  }
}

// A CPT file as GMT users keep their scales: its own z are the limits, each
// discrete slice one colour in the wedge and a step on the bar, values
// beyond it in its B and F colours, the triangles too.
TEST(PlotValues, ACptFilesSlicesColourTheCells) {
  REQUIRE_NCGEN();
  Workdir w;
  ncgen(w, tomography_cdl(), "tomo.nc", "nc4");
  ASSERT_EQ(w.run("", {"tomo.nc", "0", "0", "0", "90", "--var", "dvs", "--netcdf", "dvs.nc"}).status, 0);
  write_file(w.at("steps.cpt"),
             "# COLOR_MODEL = RGB\n-1\t255/0/0\t0\t255/0/0\tL\n0\twhite\t1\twhite\tL\n1\t0/0/255\t2\t0/0/255\tB\n"
             "B\t0/0/0\nF\t0/255/0\nN\t128\n");
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--section", "dvs.nc", "--cmap", "steps.cpt", "--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(w.at("out.svg"));
  const std::size_t at = svg.find("<g id=\"cells\"");
  const std::string cells = svg.substr(at, svg.find("</g>", at) - at);
  // dvs runs from -1 to 3: every cell one of the five colours.
  std::size_t counted = 0;
  for (const char* c : {"#ff0000", "#ffffff", "#0000ff", "#000000", "#00ff00"}) {
    for (std::size_t f = cells.find(std::string("fill=\"") + c); f != std::string::npos; f = cells.find(std::string("fill=\"") + c, f + 1)) {
      ++counted;
    }
  }
  std::size_t paths = 0;
  for (std::size_t f = cells.find("<path"); f != std::string::npos; f = cells.find("<path", f + 1)) ++paths;
  EXPECT_EQ(counted, paths);
  EXPECT_NE(cells.find("fill=\"#00ff00\""), std::string::npos);  // above 2: F
  EXPECT_NE(svg.find("id=\"clipped-high\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#00ff00\" stroke=\"#333333\" stroke-width=\"1.00\" id=\"clipped-high\""), std::string::npos);
  const std::vector<std::string> bar = texts_in(svg, "colour-bar");
  for (const char* tick : {"-1", "0", "1", "2"}) EXPECT_TRUE(has(bar, tick)) << tick;
  // The bar's steps: each slice's colour from its start to its end.
  EXPECT_NE(svg.find("<stop offset=\"0.33\" stop-color=\"#ff0000\"/>\n<stop offset=\"0.33\" stop-color=\"#ffffff\"/>"),
            std::string::npos);
}

// csect writes csect.rtv with every level of a netCDF model, here 114:
// csect-plot draws them all.
TEST(PlotValues, ASectionOfEveryLevelOfANetcdfModelIsDrawn) {
  REQUIRE_NCGEN();
  Workdir w;
  std::string depths, vs;
  for (int k = 0; k < 114; ++k) {
    depths += (k ? ", " : "") + std::to_string(20 * k);
    for (int n = 0; n < 3 * 4; ++n) vs += (vs.empty() ? "" : ", ") + std::to_string(3 + 0.02 * k);
  }
  ncgen(w,
        "netcdf m {\ndimensions:\n  depth = 114 ;\n  lat = 3 ;\n  lon = 4 ;\nvariables:\n"
        "  double depth(depth) ;\n    depth:units = \"km\" ;\n  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n  float vs(depth, lat, lon) ;\n    vs:units = \"km/s\" ;\n"
        "data:\n  depth = " + depths + " ;\n  lat = -90, 0, 90 ;\n  lon = 0, 90, 180, 270 ;\n  vs = " + vs + " ;\n}\n",
        "m.nc");
  ASSERT_EQ(w.run("", {"m.nc", "0", "10", "0", "40"}).status, 0);
  const Result r = w.exec(CSECT_PLOT_BIN, "", {"--no-coast", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Section s = read_section(w.at("csect.rtv"));
  ASSERT_EQ(s.layers, 114);
  const std::string svg = read_file(w.at("out.svg"));
  const std::size_t at = svg.find("<g id=\"cells\"");
  const std::string cells = svg.substr(at, svg.find("</g>", at) - at);
  std::size_t paths = 0;
  for (std::size_t f = cells.find("<path"); f != std::string::npos; f = cells.find("<path", f + 1)) ++paths;
  EXPECT_EQ(paths, s.groups.size() * 114);
  EXPECT_TRUE(has(texts_in(svg, "depth-ticks"), "2000"));
}


// A model in memory stored in chunks of L x 20 x 16384 that counts how often
// each chunk is inflated, as the netCDF-4 reader does it: the chunks of all
// the planned windows once, when the first read within one comes; a read
// outside every planned window, each chunk it touches. Values: level + row
// number.
class ChunkCountingStorage final : public csect::netcdf::Storage {
public:
  static constexpr std::size_t kLevels = 2, kLat = 61, kLon = 65536, kChunkLat = 20, kChunkLon = 16384;
  explicit ChunkCountingStorage(std::size_t chunk_levels) : chunk_levels_(chunk_levels) {
    using csect::netcdf::Type;
    dims_ = {{"depth", kLevels}, {"lat", kLat}, {"lon", kLon}};
    vars_ = {{"depth", Type::double_, {0}, {}},
             {"lat", Type::double_, {1}, {}},
             {"lon", Type::double_, {2}, {}},
             {"vs", Type::float_, {0, 1, 2}, {chunk_levels, kChunkLat, kChunkLon}}};
  }
  const std::string& path() const override { return path_; }
  const std::vector<csect::netcdf::Dimension>& dimensions() const override { return dims_; }
  const std::vector<csect::netcdf::Variable>& variables() const override { return vars_; }
  std::optional<csect::netcdf::AttributeInfo> attribute(int var, const std::string& name) const override {
    if (var < 0 || var > 2 || name != "units") return std::nullopt;
    return csect::netcdf::AttributeInfo{csect::netcdf::Type::text, units(var).size()};
  }
  std::string attribute_text(int var, const std::string& /*name*/) const override { return units(var); }
  std::vector<double> attribute_numbers(int, const std::string&) const override { return {}; }
  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
    if (var < 3) {
      auto* d = static_cast<double*>(out);
      for (std::size_t i = 0; i < count[0]; ++i) {
        const double at = static_cast<double>(start[0] + i);
        d[i] = var == 0 ? 100 * (at + 1) : var == 1 ? -90 + 3 * at : at * 360.0 / kLon;
      }
      return;
    }
    std::size_t in = planned_.size();
    for (std::size_t w = 0; w < planned_.size() && in == planned_.size(); ++w) {
      bool inside = true;
      for (std::size_t d = 0; d < 3; ++d) {
        inside = inside && start[d] >= planned_[w].start[d] &&
                 start[d] + count[d] <= planned_[w].start[d] + planned_[w].count[d];
      }
      if (inside) in = w;
    }
    if (in == planned_.size()) {
      std::set<std::array<std::size_t, 3>> chunks;
      add_chunks(start, count, chunks);
      for (const auto& chunk : chunks) ++inflated[chunk];
    } else if (!decoded_) {
      std::set<std::array<std::size_t, 3>> chunks;
      for (const csect::netcdf::Hyperslab& h : planned_) add_chunks(h.start.data(), h.count.data(), chunks);
      for (const auto& chunk : chunks) ++inflated[chunk];
      decoded_ = true;
    }
    auto* f = static_cast<float*>(out);
    for (std::size_t k = 0; k < count[0]; ++k) {
      for (std::size_t j = 0; j < count[1]; ++j) {
        std::fill_n(f + (k * count[1] + j) * count[2], count[2], static_cast<float>(start[0] + k + start[1] + j));
      }
    }
  }
  bool reads_ahead(int var) const override { return var == 3; }
  void plan_reads(int /*var*/, std::vector<csect::netcdf::Hyperslab> windows) override {
    planned_ = std::move(windows);
    decoded_ = false;
  }
  std::map<std::array<std::size_t, 3>, int> inflated;  // by chunk level, row and column

private:
  void add_chunks(const std::size_t* start, const std::size_t* count, std::set<std::array<std::size_t, 3>>& out) const {
    for (std::size_t k = start[0] / chunk_levels_; k <= (start[0] + count[0] - 1) / chunk_levels_; ++k) {
      for (std::size_t cj = start[1] / kChunkLat; cj <= (start[1] + count[1] - 1) / kChunkLat; ++cj) {
        for (std::size_t ci = start[2] / kChunkLon; ci <= (start[2] + count[2] - 1) / kChunkLon; ++ci) {
          out.insert({k, cj, ci});
        }
      }
    }
  }
  std::size_t chunk_levels_;
  std::vector<csect::netcdf::Hyperslab> planned_;
  bool decoded_ = false;
  static std::string units(int var) { return var == 0 ? "km" : var == 1 ? "degrees_north" : "degrees_east"; }
  std::string path_ = "chunked.nc";
  std::vector<csect::netcdf::Dimension> dims_;
  std::vector<csect::netcdf::Variable> vars_;
};

TEST(NetcdfModel, EveryChunkOfALevelIsReadOnceForTheMapAndTheMeans) {
  using csect::plot::Section;
  enum class Reads { map, slice, means };
  struct Case {
    const char* what;
    Reads reads;
    double depth_km;                 // the map's or slice's, or the section's one layer
    std::vector<std::size_t> levels;  // the levels read
    std::size_t chunk_levels = 1;     // the levels a chunk holds
  };
  const std::vector<Case> cases = {
      {"map at a level", Reads::map, 200, {1}},
      {"map between levels", Reads::map, 150, {0, 1}},
      {"map between levels in the same chunks", Reads::map, 150, {0, 1}, 2},
      {"slice between levels", Reads::slice, 150, {0, 1}},
      {"means at a level", Reads::means, 100, {0}},
      {"means between levels", Reads::means, 150, {0, 1}},
  };
  constexpr std::size_t kNodes = ChunkCountingStorage::kLat * ChunkCountingStorage::kLon;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owned = std::make_unique<ChunkCountingStorage>(c.chunk_levels);
    ChunkCountingStorage& storage = *owned;
    csect::netcdf::GridFile grid(std::move(owned), "");
    // Node n's value: its level's (linear between them) plus its row.
    const double level = (c.depth_km - 100) / 100;
    const auto expected_at = [&](std::size_t n) { return level + static_cast<double>(n / ChunkCountingStorage::kLon); };
    const std::vector<std::size_t> probes = {0, kNodes / 2 + 5, kNodes - 1};
    if (c.reads == Reads::map) {
      // One cell per node: every row a block of its own.
      const std::vector<csect::plot::MapCell> cells = csect::plot::depth_slice(*csect::plot::grid_levels(grid), c.depth_km, "m");
      ASSERT_EQ(cells.size(), kNodes);
      for (const std::size_t n : probes) EXPECT_EQ(cells[n].value, expected_at(n));
    } else if (c.reads == Reads::slice) {
      // One read of the level, as a slice's first pass makes it.
      const auto levels = csect::plot::grid_levels(grid);
      const csect::plot::SliceLevel level(*levels, c.depth_km, "m");
      std::vector<double> value(kNodes);
      level.for_each_row({}, [&](std::size_t row, const csect::plot::SliceRow& r) {
        for (std::size_t i = 0; i < ChunkCountingStorage::kLon; ++i) value[row * ChunkCountingStorage::kLon + i] = r.value(i);
      });
      for (const std::size_t n : probes) EXPECT_EQ(value[n], expected_at(n));
    } else {
      Section s;
      s.layers = 1;
      s.depth_km = {c.depth_km};
      (void)csect::plot::grid_model_reference(grid, "m", s);
    }
    std::set<std::array<std::size_t, 3>> expected;  // every chunk of the levels read
    for (const std::size_t k : c.levels) {
      for (std::size_t cj = 0; cj * ChunkCountingStorage::kChunkLat < ChunkCountingStorage::kLat; ++cj) {
        for (std::size_t ci = 0; ci * ChunkCountingStorage::kChunkLon < ChunkCountingStorage::kLon; ++ci) {
          expected.insert({k / c.chunk_levels, cj, ci});
        }
      }
    }
    for (const auto& chunk : expected) {
      EXPECT_EQ(storage.inflated[chunk], 1) << "chunk " << chunk[0] << " " << chunk[1] << " " << chunk[2];
    }
    EXPECT_EQ(storage.inflated.size(), expected.size());
  }
}

}  // namespace
#endif
