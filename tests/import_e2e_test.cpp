// csect-import end to end: the built program in a fresh temporary directory,
// on netCDF fixtures (CDL text in tests/import, turned into netCDF by ncgen
// here) and on text fixtures made by the tests; checks the model file it
// writes, standard output, standard error and the exit status, and cuts
// sections from its models with the built csect.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "run_util.hpp"
#include "test_util.hpp"

namespace {

namespace fs = std::filesystem;
using csect::testing_util::read_file;
using csect::testing_util::write_file;

// Runs the built csect-import on small models whose values follow a known formula, and compares
// the model file it writes with the text that formula gives. A test makes its source in a fresh
// Workdir, as CDL passed through ncgen or as plain "lon lat depth value" rows, runs import, then
// passes the output through read_model_file and expect_model. Those two share one node numbering
// with the tests: 37 rows of 72 columns at 5 degrees, starting at 90 N 0 E and going east, then
// south. Refusals are held to their message, an exit status of 2 for the command line or 1 for the
// input, and often a directory listing that shows nothing was left behind.
constexpr int kRows = 37, kColumns = 72;

using csect::testing_util::Result;

// The shared run directory, with csect-import and ncgen at hand.
class Workdir : public csect::testing_util::Workdir {
public:
  // Declaring exec here hides the base's function of that name, so the body must name the base
  // class to reach it. The order of the parameters changes on the way: the base takes the input
  // text before the arguments, while here it comes last and may be left out.
  Result exec(const std::string& bin, std::vector<std::string> args, const std::string& input = "") const {
    return csect::testing_util::Workdir::exec(bin, input, std::move(args));
  }
  Result import(std::vector<std::string> args) const { return exec(CSECT_IMPORT_BIN, std::move(args)); }

  // CDL text to a netCDF file of the given kind (ncgen -k).
  void ncgen(const std::string& cdl_text, const std::string& nc_name, const std::string& kind = "nc3") const {
    // The CDL file is removed once ncgen has succeeded, because later listing() checks expect only
    // the netCDF file and the model. The ASSERT_EQ leaves this helper alone, not the calling test:
    // after a failed ncgen the test goes on without its input and fails again further down.
    write_file(at(nc_name + ".cdl"), cdl_text);
    const Result r = exec(CSECT_NCGEN, {"-k", kind, "-o", nc_name, nc_name + ".cdl"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(at(nc_name + ".cdl"));
  }
};

// CSECT_NCGEN is set by the build, and empty text there counts as no ncgen. Tests that need it for
// everything skip through REQUIRE_NCGEN; those with parts that work without it call this function
// directly and leave out only the netCDF parts.
bool have_ncgen() { return std::string(CSECT_NCGEN).size() > 0; }
// A macro, not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end the helper and let the test carry on.
#define REQUIRE_NCGEN() \
  if (!have_ncgen()) GTEST_SKIP() << "ncgen (Debian netcdf-bin) not found"

std::string fixture(const std::string& name) {
  return read_file(std::string(CSECT_IMPORT_FIXTURES) + "/" + name);
}

// The analytic field of the fixtures: linear in latitude and depth,
// piecewise linear in longitude with its kinks on grid columns.
double analytic(double lat, double lon, double depth_km) {
  // Folds any longitude into 0..360 first, since fmod keeps the sign of its argument: -20 gives
  // -20, then 340, and the second fmod brings sums of 360 or more back. So -20 and 340 get the
  // same value, and 360 the same as 0. At 90 N, 0 E and depth 0 the field is 3 + 0.9 + 0 + 0.9 =
  // 4.8. The kinks lie at 0 and 180 E, so linear blending between source columns is exact as long
  // as both are columns of the source.
  const double east = std::fmod(std::fmod(lon, 360) + 360, 360);
  return 3 + 0.01 * lat + 0.001 * depth_km + 0.005 * std::fabs(east - 180);
}

// One value as a model field: four decimals, right-aligned in 8 columns, so 4.8 becomes two blanks
// and "4.8000". The width is a minimum: -99.9999 and 999.9999 just fill it, while 1000 would take
// 9 characters and break the fixed columns.
std::string field8(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.4f", v);
  return text;
}

// A model file as csect-import wrote it, checked line by line for layout.
struct ModelFile {
  std::string header;  // the count line and the depth lines
  std::vector<std::vector<std::string>> fields;  // [layer][iy * 72 + ix], 8 columns each
};

// A layer is 37 * 72 = 2664 values at 12 to a line of 96 characters, which makes 222 lines, or 6
// for each latitude row. A file that ends early is reported and returned as far as it was read, so
// the size checks in expect_model stop the comparison before it indexes past the end.
ModelFile read_model_file(const std::string& path, int layers, int depth_lines = 1) {
  ModelFile m;
  std::istringstream in(read_file(path));
  std::string line;
  // The header is kept as text with its line ends, so that tests can compare the count line and
  // the depth line exactly, as in "3\n0 100 400\n". It must be consumed before the layers, whose
  // lines are counted from here on.
  for (int i = 0; i < 1 + depth_lines && std::getline(in, line); ++i) m.header += line + "\n";
  for (int k = 0; k < layers; ++k) {
    m.fields.emplace_back();
    for (int n = 0; n < kRows * 6; ++n) {
      if (!std::getline(in, line)) {
        ADD_FAILURE() << "model ends in layer " << k + 1 << " line " << n + 1;
        return m;
      }
      // A wrong width is reported but reading goes on. The loop below takes only whole 8-character
      // fields, so a short line yields fewer of them and the layer then fails the size check in
      // expect_model.
      EXPECT_EQ(line.size(), 96u) << "layer " << k + 1 << " line " << n + 1;
      for (std::size_t f = 0; f + 8 <= line.size(); f += 8) m.fields.back().push_back(line.substr(f, 8));
    }
  }
  // The stream must be at its end after the last layer. Without this, a model with a layer too
  // many, or with stray text after the data, would pass.
  EXPECT_FALSE(std::getline(in, line)) << "more lines than " << layers << " layers: " << line;
  return m;
}

// The integer division gives the row and the remainder in node_lon gives the column. Node 1028 is
// 14 * 72 + 20, so it lies at 90 - 70 = 20 N and 5 * 20 = 100 E.
double node_lat(int node) { return 90 - 5 * (node / kColumns); }
double node_lon(int node) { return 5 * (node % kColumns); }

// Every node of every layer holds expect(lat, lon, depth).
void expect_model(const ModelFile& m, const std::vector<double>& depths,
                  const std::function<double(double, double, double)>& expect) {
  // The sizes are asserted before any indexing, since read_model_file may return fewer layers or
  // fields than were asked for.
  ASSERT_EQ(m.fields.size(), depths.size());
  int wrong = 0;
  for (std::size_t k = 0; k < depths.size(); ++k) {
    ASSERT_EQ(m.fields[k].size(), static_cast<std::size_t>(kRows * kColumns));
    for (int n = 0; n < kRows * kColumns; ++n) {
      // Compares the text, not the number, so padding and the rounding of the last decimal count
      // as well. A formula passed in should therefore not land on a tie at the fifth decimal,
      // where a tiny difference in the arithmetic could turn the text.
      const std::string want = field8(expect(node_lat(n), node_lon(n), depths[k]));
      // The increment stands after the &&, so it counts mismatches only, and the limit keeps a
      // wholly wrong model to five messages. The total still shows in the check of wrong at the
      // end.
      if (m.fields[k][static_cast<std::size_t>(n)] != want && ++wrong <= 5) {
        ADD_FAILURE() << "depth " << depths[k] << " lat " << node_lat(n) << " lon " << node_lon(n) << ": "
                      << m.fields[k][static_cast<std::size_t>(n)] << " want " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The analytic field as "lon lat depth value" rows on a 10-degree grid.
std::string analytic_text(double lon_first, double lon_last, const std::vector<double>& depths,
                          const std::string& sep = " ") {
  // The first line starts with # and so has to be skipped by the reader. The longitude range
  // includes its last value: 0 to 350 gives 36 columns, while 0 to 360 gives 37, the last
  // repeating the first with equal values because analytic folds 360 to 0. On this 10-degree grid,
  // with depths in whole kilometres, the field needs at most three decimals, so writing four loses
  // nothing.
  std::string text = "# lon lat depth value\n";
  char row[128];
  for (const double z : depths) {
    for (int lat = 90; lat >= -90; lat -= 10) {
      for (double lon = lon_first; lon <= lon_last; lon += 10) {
        std::snprintf(row, sizeof row, "%g%s%d%s%g%s%.4f\n", lon, sep.c_str(), lat, sep.c_str(), z, sep.c_str(),
                      analytic(lat, lon, z));
        text += row;
      }
    }
  }
  return text;
}

// The same field goes through several longitude layouts and file formats and must come out as the
// same model each time, so any difference between the cases comes from the reading and not from
// the data.
TEST(ImportNetcdf, AnalyticFieldFromEveryLayoutAndFormat) {
  REQUIRE_NCGEN();
  struct Case {
    const char* fixture;
    const char* kind;       // ncgen -k
    const char* signature;  // the file's first bytes
    bool metres = false;    // the depth axis turned into metres
  };
  // The signatures are the leading bytes of each format: CDF with a version byte for the three
  // classic kinds, and the start of the HDF5 signature for nc4. The last case repeats the first
  // fixture with its depth axis in metres, and is the only one that sets metres.
  const Case kCases[] = {
      {"global_0_360.cdl", "nc3", "CDF\x01"},
      {"global_m180.cdl", "nc6", "CDF\x02"},
      {"global_0_360_repeat.cdl", "nc5", "CDF\x05"},
      {"global_m180_repeat.cdl", "nc4", "\x89HDF"},
      {"global_0_360.cdl", "nc4", "\x89HDF", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.metres ? " in metres" : ""));
    Workdir w;
    std::string cdl = fixture(c.fixture);
    if (c.metres) {
      // Changes unit and values together: 100 and 400 km become 100000 and 400000 m, while the
      // header expected below stays "0 100 400". Both texts are asserted to be there first,
      // because replacing at npos would throw.
      const std::string km = "depth:units = \"km\"", in_km = "depth = 0, 100, 400 ;";
      ASSERT_NE(cdl.find(km), std::string::npos);
      ASSERT_NE(cdl.find(in_km), std::string::npos);
      cdl.replace(cdl.find(km), km.size(), "depth:units = \"m\"");
      cdl.replace(cdl.find(in_km), in_km.size(), "depth = 0, 100000, 400000 ;");
    }
    w.ncgen(cdl, "model.nc", c.kind);
    // Makes sure ncgen wrote the format the case is about. Without this, a kind that came out as
    // another format would leave the intended reader untested while the case still passed.
    ASSERT_EQ(read_file(w.at("model.nc")).substr(0, 4), std::string(c.signature, 4));
    const Result r = w.import({"model.nc", "-o", "model.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const ModelFile m = read_model_file(w.at("model.txt"), 3);
    EXPECT_EQ(m.header, "3\n0 100 400\n");
    expect_model(m, {0, 100, 400}, analytic);
    // Only the input and the model may be left, so a temporary file forgotten beside the output
    // would show here.
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.nc", "model.txt"}));
  }
}

// Three of the four depths lie between the source's levels 0, 100 and 400. At 150 km the blend
// takes 5/6 of the 100 km level and 1/6 of the 400 km level, and since the field is linear in
// depth the result equals analytic at 150 exactly. The second half hands the model to csect, which
// shows that csect can read it and that layers and nodes are where csect looks for them.
TEST(ImportNetcdf, DepthsBetweenLevelsAndTheSectionCsectCutsFromThem) {
  REQUIRE_NCGEN();
  Workdir w;
  w.ncgen(fixture("global_m180_repeat.cdl"), "model.nc", "nc4");
  const Result r = w.import({"model.nc", "-o", "model.txt", "--depths", "50,150,270,400"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> depths = {50, 150, 270, 400};
  const ModelFile m = read_model_file(w.at("model.txt"), 4);
  EXPECT_EQ(m.header, "4\n50 150 270 400\n");
  expect_model(m, depths, analytic);

  // csect takes each walked point's profile from the nearest node.
  const Result cut = w.exec(CSECT_BIN, {}, "model.txt\n30 100 40 120\n");
  ASSERT_EQ(cut.status, 0) << cut.err;
  // The two files are read in step: for each point of AA.xy, csect.rtv holds one line per model
  // depth, in the order of the depths. One missing line would shift every later comparison, which
  // is why the reads below are asserted.
  std::istringstream section(read_file(w.at("csect.rtv"))), track(read_file(w.at("AA.xy")));
  std::string point;
  int points = 0;
  while (std::getline(track, point)) {
    ++points;
    double lon = NAN, lat = NAN;
    std::istringstream(point) >> lon >> lat;
    // Rounds the track point to the nearest 5-degree node, 102.4 to 100 and 102.6 to 105, because
    // the value expected is the field at that node and not at the point itself.
    const double lat5 = std::round(lat / 5) * 5, lon5 = std::round(lon / 5) * 5;
    for (const double z : depths) {
      std::string line;
      ASSERT_TRUE(std::getline(section, line));
      ASSERT_EQ(line.size(), 20u) << line;
      char radius[16];
      // The section gives the radius in hundreds of kilometres: depth 50 km is (6371 - 50) / 100 =
      // 63.21. A line is 20 characters, with the radius in the 7 after the first 4 and the value
      // in the last 9.
      std::snprintf(radius, sizeof radius, "%7.2f", (6371 - z) / 100);
      EXPECT_EQ(line.substr(4, 7), radius) << line;
      char value[16];
      std::snprintf(value, sizeof value, "%9.4f", analytic(lat5, lon5, z));
      EXPECT_EQ(line.substr(11), value) << "track " << point << " depth " << z;
    }
  }
  // Also guards the loop above: with an empty AA.xy it would not run once, and no value would have
  // been compared.
  EXPECT_EQ(points, 22);
}

// The two missing source nodes, 30 N 60 E and 60 S 270 E, sit on a 30-degree grid. Each spoils the
// output nodes less than 30 degrees away both ways, 11 rows by 11 columns, so 2 * 121 = 242 in
// all: the one named in the message and 241 more. The one named comes first in node order, the
// northernmost row (55, as 60 is a source row) and its westernmost column (35).
TEST(ImportNetcdf, FillValuesAreAnErrorUnlessFilled) {
  REQUIRE_NCGEN();
  Workdir w;
  w.ncgen(fixture("fill.cdl"), "fill.nc", "nc4");
  const Result r = w.import({"fill.nc", "-o", "model.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "csect-import: fill.nc, variable \"vs\": node latitude 55, longitude 35 at depth 100 km has no value: "
            "it would use source data that are missing (a fill value or NaN) (and 241 more node values); "
            "give --fill VALUE for nodes without data\n");
  EXPECT_EQ(w.listing(), std::vector<std::string>{"fill.nc"});

  const Result filled = w.import({"fill.nc", "-o", "model.txt", "--fill", "9.5"});
  ASSERT_EQ(filled.status, 0) << filled.err;
  // A node draws on no data when a source node without data lies within
  // 30 degrees of it both ways (strictly, unless it is on that node's line).
  auto touches = [](double lat, double lon, double la, double lo) {
    // Plain differences are enough here: 60 and 270 E both lie more than 30 degrees from the 0
    // meridian, so neither neighbourhood wraps round it.
    const double dlat = std::fabs(lat - la), dlon = std::fabs(lon - lo);
    return dlat < 30 && dlon < 30;
  };
  expect_model(read_model_file(w.at("model.txt"), 1), {100}, [&](double lat, double lon, double z) {
    return touches(lat, lon, 30, 60) || touches(lat, lon, -60, 270) ? 9.5 : analytic(lat, lon, z);
  });
}

// The source covers 7 rows by 11 columns of nodes, 77 of the 2664 in a layer. That leaves 2587
// without a value on each of the two depths, 5174 together, so the message names the first and
// counts 5173 more.
TEST(ImportNetcdf, RegionalModelNeedsFillOutsideItsCoverage) {
  REQUIRE_NCGEN();
  Workdir w;
  w.ncgen(fixture("regional.cdl"), "regional.nc");
  const Result r = w.import({"regional.nc", "-o", "model.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect-import: regional.nc, variable \"vs\": node latitude 90, longitude 0 at depth 0 km has no value: "
            "its latitude lies beyond the source's latitudes (20 to 50), and bilinear resampling does not "
            "extrapolate (and 5173 more node values); give --fill VALUE for nodes without data\n");
  EXPECT_EQ(w.listing(), std::vector<std::string>{"regional.nc"});

  // On the model's own 5-degree grid a mean cell holds just its node, so
  // both methods give the field where the model reaches and --fill elsewhere.
  for (const char* method : {"bilinear", "mean"}) {
    SCOPED_TRACE(method);
    const Result filled = w.import({"regional.nc", "-o", "model.txt", "--fill", "-1", "--resample", method});
    ASSERT_EQ(filled.status, 0) << filled.err;
    expect_model(read_model_file(w.at("model.txt"), 2), {0, 100}, [](double lat, double lon, double z) {
      return lat >= 20 && lat <= 50 && lon >= 100 && lon <= 150 ? analytic(lat, lon, z) : -1.0;
    });
  }
}

// The packed shorts unpack as 500 * 0.001 + 3 = 3.5. The source is only 2 by 2, yet its longitudes
// 0 and 180 go all the way round and its latitudes reach both poles, so no output node lies
// outside it and no fill is needed.
TEST(ImportNetcdf, PackedValuesAreUnpackedAndNaNIsMissing) {
  REQUIRE_NCGEN();
  Workdir w;
  w.ncgen(R"(netcdf packed {
dimensions: depth = 1 ; latitude = 2 ; longitude = 2 ;
variables:
  double depth(depth) ; depth:units = "km" ;
  double latitude(latitude) ; double longitude(longitude) ;
  short vs(depth, latitude, longitude) ; vs:scale_factor = 0.001 ; vs:add_offset = 3. ;
  float dvs(depth, latitude, longitude) ;
data:
  depth = 10 ; latitude = -90, 90 ; longitude = 0, 180 ;
  vs = 500, 500, 500, 500 ; dvs = 1.5, 1.5, NaNf, 1.5 ;
}
)",
          "packed.nc", "nc4");
  const Result vs = w.import({"packed.nc", "-o", "model.txt", "--var", "vs"});
  ASSERT_EQ(vs.status, 0) << vs.err;
  expect_model(read_model_file(w.at("model.txt"), 1), {10}, [](double, double, double) { return 3.5; });

  const Result dvs = w.import({"packed.nc", "-o", "model.txt", "--var", "dvs"});
  EXPECT_EQ(dvs.status, 1);
  // The NaN at 90 N 0 E reaches every node north of 90 S but those on 180 E.
  EXPECT_EQ(dvs.err,
            "csect-import: packed.nc, variable \"dvs\": node latitude 90, longitude 0 at depth 10 km has no value: "
            "it would use source data that are missing (a fill value or NaN) (and 2555 more node values); give "
            "--fill VALUE for nodes without data\n");
}

// What counts as a data variable: the three coordinate variables and the scalar crs appear neither
// in the list nor in the message that asks for --var, so a file with one gridded variable beside
// such helpers would still need no choice.
TEST(ImportNetcdf, ListAndChooseAVariable) {
  REQUIRE_NCGEN();
  Workdir w;
  w.ncgen(R"(netcdf two {
dimensions: depth = 1 ; latitude = 2 ; longitude = 2 ;
variables:
  double depth(depth) ; depth:units = "km" ;
  double latitude(latitude) ; double longitude(longitude) ;
  float vp(depth, latitude, longitude) ; vp:units = "km/s" ; vp:long_name = "P-wave velocity" ;
  float vs(depth, latitude, longitude) ; vs:long_name = "S-wave\tvelocity" ;
  int crs ;
data:
  depth = 10 ; latitude = -90, 90 ; longitude = 0, 180 ;
  vp = 6, 6, 6, 6 ; vs = 3.5, 3.5, 3.5, 3.5 ;
}
)",
          "two.nc", "nc4");
  const Result list = w.import({"--list", "two.nc"});
  EXPECT_EQ(list.status, 0) << list.err;
  // An attribute that is absent is shown as a bare "-", apart from quoted text. The tab that ncgen
  // makes of \t in the long name is printed as \x09, which keeps each variable on one line and
  // control bytes off the terminal.
  EXPECT_EQ(list.out,
            "vp(depth=1, latitude=2, longitude=2)  units \"km/s\"  long_name \"P-wave velocity\"\n"
            "vs(depth=1, latitude=2, longitude=2)  units -  long_name \"S-wave\\x09velocity\"\n");
  EXPECT_EQ(list.err, "");

  // With two candidates and no --var the run refuses and names both; it does not take the first.
  const Result none = w.import({"two.nc", "-o", "model.txt"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "csect-import: two.nc: the file holds 2 data variables (\"vp\", \"vs\"); choose one with --var NAME\n");

  const Result vs = w.import({"two.nc", "-o", "model.txt", "--var", "vs"});
  ASSERT_EQ(vs.status, 0) << vs.err;
  expect_model(read_model_file(w.at("model.txt"), 1), {10}, [](double, double, double) { return 3.5; });
}

// The community's conventions (TX2000's km_downward depths and degrees_south
// latitudes, SGLOBE-rani's scale_factor "1.f", xarray's string attributes):
// the analytic fixture written that way converts to the same model.
TEST(ImportNetcdf, CommunityConventionsReadRight) {
  REQUIRE_NCGEN();
  // Replaces the first occurrence only. If the text is not found it records a failure and returns
  // the CDL unchanged, because an ASSERT cannot be used in a function that returns a value, and
  // replacing at npos would throw.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  std::string lats, lons;
  // Both axes are negated along with their units, so the data block can stay as it is: 90
  // degrees_south is still the row of 90 S, and -10 degrees_west is still 10 E. A reader that
  // ignored the units would turn the model upside down and mirror it, and the analytic field would
  // not match.
  for (int lat = 90; lat >= -90; lat -= 10) lats += (lats.empty() ? "" : ", ") + std::to_string(lat);
  for (int lon = 0; lon <= 350; lon += 10) lons += (lons.empty() ? "" : ", ") + std::to_string(-lon);
  for (const std::string kind : {"nc3", "nc4"}) {
    SCOPED_TRACE(kind);
    // The prefix makes ncgen write the attributes as netCDF-4 strings instead of character arrays.
    // The classic format has no string type, so the nc3 pass keeps plain text, and the two passes
    // cover both ways a text attribute is stored.
    const std::string str = kind == "nc4" ? "string " : "";
    std::string cdl = fixture("global_0_360.cdl");
    cdl = replace(cdl, "depth:units = \"km\"", str + "depth:units = \"km_downward \"");
    cdl = replace(cdl, "latitude:units = \"degrees_north\"", str + "latitude:units = \"degrees_south\"");
    cdl = replace(cdl, "longitude:units = \"degrees_east\"", str + "longitude:units = \"degrees_west\"");
    cdl = replace(cdl, "vs:units = \"km/s\" ;", str + "vs:units = \"km/s\" ; " + str + "vs:scale_factor = \"1.f\" ;");
    cdl = replace(cdl, "-90, -80, -70, -60, -50, -40, -30, -20, -10, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90", lats);
    const std::size_t lon_data = cdl.find("longitude = 0, 10,");
    ASSERT_NE(lon_data, std::string::npos);
    // Replaces the whole list up to the " ;" that ends it, so the length of the old list does not
    // matter.
    cdl.replace(lon_data, cdl.find(" ;", lon_data) - lon_data, "longitude = " + lons);
    Workdir w;
    w.ncgen(cdl, "model.nc", kind);
    const Result r = w.import({"model.nc", "-o", "model.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_model(read_model_file(w.at("model.txt"), 3), {0, 100, 400}, analytic);

    // Text that holds no number, or a NaN scale, stops the run in one line.
    for (const auto& [attribute, message] : std::vector<std::pair<std::string, std::string>>{
             {"\"abc\"", "attribute \"scale_factor\" is the text \"abc\", which holds no number"},
             {"NaN", "attribute \"scale_factor\" is NaN; expected a finite number"}}) {
      // The message must be exactly one line naming file, variable and attribute, and bad.txt must
      // not exist afterwards: the scale is refused before any output is left in place.
      SCOPED_TRACE(attribute);
      w.ncgen(replace(cdl, "scale_factor = \"1.f\"", "scale_factor = " + attribute), "bad.nc", kind);
      const Result bad = w.import({"bad.nc", "-o", "bad.txt"});
      EXPECT_EQ(bad.status, 1);
      EXPECT_EQ(bad.out, "");
      EXPECT_EQ(bad.err, "csect-import: bad.nc, variable \"vs\": " + message + "\n");
      EXPECT_FALSE(fs::exists(w.at("bad.txt")));
    }
  }
}

// Without _FillValue, what netCDF writes for values never written (its
// default fill for the type) is missing data, in every format.
TEST(ImportNetcdf, UnwrittenValuesWithoutFillValueAreMissing) {
  REQUIRE_NCGEN();
  std::string cdl = fixture("global_0_360.cdl");
  // The test is about files without a _FillValue attribute, so it first makes sure that the
  // fixture has none.
  ASSERT_EQ(cdl.find("_FillValue"), std::string::npos);
  // The first value, at 90 S 0 E on the surface, never written: the nodes
  // that draw on it have no value.
  const std::size_t first = cdl.find_first_of("0123456789", cdl.find("  vs =\n"));
  // Swaps the first number of the data block, up to its comma, for "_", which ncgen writes as the
  // default fill value of the type.
  cdl.replace(first, cdl.find(',', first) - first, "_");
  for (const std::string kind : {"nc3", "nc4"}) {
    SCOPED_TRACE(kind);
    Workdir w;
    w.ncgen(cdl, "model.nc", kind);
    const Result r = w.import({"model.nc", "-o", "model.txt"});
    EXPECT_EQ(r.status, 1);
    // A search that may match only at position 0 tests how the message begins. The node named and
    // the number of others are left open here; the reason, the depth and the single line are what
    // is held.
    EXPECT_EQ(r.err.rfind("csect-import: model.nc, variable \"vs\": node latitude ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("at depth 0 km has no value: it would use source data that are missing (a fill value or NaN)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const Result filled = w.import({"model.nc", "-o", "model.txt", "--fill", "9"});
    ASSERT_EQ(filled.status, 0) << filled.err;
  }
}

// The same field in several spellings of the text format; each must give the same model without a
// word on standard error. Only the defaults of Case are changed where a case asks for other
// depths.
TEST(ImportText, AnalyticFieldInEveryForm) {
  const std::vector<double> depths = {0, 100, 200};
  // Rows shuffled, with comments, tabs and blank lines in between.
  std::string shuffled;
  {
    std::istringstream in(analytic_text(-180, 170, depths, "\t"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    // A shuffle with a fixed formula for the partner, so the order is the same on every run and a
    // failure can be repeated. The partner (i * 7919) % (i + 1) is never above i, so it stays
    // inside the rows.
    for (std::size_t i = rows.size() - 1; i > 0; --i) std::swap(rows[i], rows[(i * 7919) % (i + 1)]);
    // Every hundredth line gets a trailing comment and is followed by a blank line, so comments
    // behind data and empty lines are read in the middle of the rows and not only at the top.
    for (std::size_t i = 0; i < rows.size(); ++i) shuffled += rows[i] + (i % 100 == 0 ? "  # a comment\n\n" : "\n");
  }
  std::string crlf;
  // Turns each line end into CR LF. The CR stands directly behind the value, the last column, so a
  // reader that did not drop it would find no number there.
  for (const char ch : analytic_text(0, 360, depths)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> args = {};
    std::vector<double> out_depths = {0, 100, 200};
    const char* header = "3\n0 100 200\n";
  };
  // The depths asked for keep the field within four decimals: 199.5 km adds 0.1995, so the text
  // compared has no rounding to disagree on. The first three fields are the name, the text and the
  // extra arguments; a case that gives other depths must give the matching header too.
  const Case kCases[] = {
      {"0..350, blanks", analytic_text(0, 350, depths)},
      {"-180..180 repeated, commas", analytic_text(-180, 180, depths, ", ")},
      {"-180..170 shuffled, tabs and comments", shuffled},
      {"0..360 repeated, CRLF line ends", crlf},
      {"depths between levels", analytic_text(0, 350, depths), {"--depths", "25,150,199.5"}, {25, 150, 199.5},
       "3\n25 150 199.5\n"},
      // Depth levels need not be evenly spaced, as published models' are not;
      // the field is linear in depth, so a depth between uneven levels is exact.
      {"uneven depths", analytic_text(0, 350, {100, 200, 400}), {}, {100, 200, 400}, "3\n100 200 400\n"},
      {"between uneven depths", analytic_text(0, 350, {100, 200, 400}), {"--depths", "150,300,390"}, {150, 300, 390},
       "3\n150 300 390\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("model.xyz"), c.text);
    std::vector<std::string> args = {"model.xyz", "-o", "model.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = w.import(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const ModelFile m = read_model_file(w.at("model.txt"), static_cast<int>(c.out_depths.size()));
    EXPECT_EQ(m.header, c.header);
    expect_model(m, c.out_depths, analytic);
  }
}

// The source runs from -20 to 20 E, across the point where the output's 0..355 longitudes begin
// and end. Its western half must land on the columns 340 to 355 and its eastern half on 0 to 20,
// with no gap at 0. Source and output nodes coincide, so inside the region the values are exact
// and --fill 0 takes the rest.
TEST(ImportText, RegionalModelAcrossTheZeroMeridian) {
  Workdir w;
  std::string text;
  char row[96];
  for (int lon = -20; lon <= 20; lon += 5) {
    for (int lat = 0; lat <= 10; lat += 5) {
      std::snprintf(row, sizeof row, "%d %d 35 %.4f\n", lon, lat, analytic(lat, lon, 35));
      text += row;
    }
  }
  write_file(w.at("region.txt"), text);
  const Result r = w.import({"region.txt", "-o", "model.txt", "--fill", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_model(read_model_file(w.at("model.txt"), 1), {35}, [](double lat, double lon, double z) {
    const bool inside = lat >= 0 && lat <= 10 && (lon <= 20 || lon >= 340);
    return inside ? analytic(lat, lon, z) : 0.0;
  });
}

// Checks the mean through two fields with different jobs: labels show which source nodes went into
// a cell, and a field that varies with latitude shows how they were weighted.
TEST(ImportText, MeanOfAFineGridGivesItsCellAverages) {
  // A 1-degree global grid. At depth 0 every source node holds the label of
  // the 5-degree cell it falls in, so each cell's mean is its label exactly;
  // at depth 10 the value is lat / 10, whose cell means weigh the cell's
  // latitudes by their cosine.
  Workdir w;
  std::string text;
  text.reserve(360 * 181 * 2 * 24);
  char row[64];
  for (const int z : {0, 10}) {
    for (int lat = -90; lat <= 90; ++lat) {
      for (int lon = 0; lon < 360; ++lon) {
        // Rounds to the nearest node, and no whole degree lies on a cell border, which are at 2.5
        // degrees. Latitude 88 gives 0.4 and belongs to row 0, while 87 gives 0.6 and belongs to
        // row 1. In longitude 358 gives 71.6, so 72, which the % brings back to column 0: that
        // cell spans 358 to 2.
        const int iy = static_cast<int>(std::lround((90 - lat) / 5.0));
        const int ix = static_cast<int>(std::lround(lon / 5.0)) % kColumns;
        // The label keeps row and column apart, iy before the decimal point and ix behind it: row
        // 3, column 17 is 3.17. A source node averaged into the wrong cell would change the text.
        const double v = z == 0 ? iy + ix / 100.0 : lat / 10.0;
        std::snprintf(row, sizeof row, "%d %d %d %.4f\n", lon, lat, z, v);
        text += row;
      }
    }
  }
  write_file(w.at("fine.txt"), text);
  const Result r = w.import({"fine.txt", "-o", "model.txt", "--resample", "mean"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ModelFile m = read_model_file(w.at("model.txt"), 2);
  EXPECT_EQ(m.header, "2\n0 10\n");
  expect_model(m, {0, 10}, [](double lat, double lon, double z) {
    // A pole is one point: the mean over its whole cap, whose every
    // longitude holds the label of its column's cell.
    if (z == 0 && std::fabs(lat) == 90) {
      // Column labels averaged over the 360 source longitudes. Each column gets five of them, so
      // the mean of ix / 100 is 35.5 / 100: 0.355 at the north pole and 36.355 at the south.
      double labels = 0;
      for (int l = 0; l < 360; ++l) labels += static_cast<int>(std::lround(l / 5.0)) % kColumns / 100.0;
      return (90 - lat) / 5 + labels / 360;
    }
    if (z == 0) return (90 - lat) / 5 + lon / 5 / 100;
    double sum = 0, weight = 0;
    // The five source latitudes of a cell, each weighted by its cosine, since rows nearer a pole
    // cover less ground. At 90 only 90, 89 and 88 remain; the pole itself weighs next to nothing
    // and 88 about twice as much as 89, which gives about 8.8333 and not the plain mean 8.9.
    for (int d = -2; d <= 2; ++d) {
      const double la = lat + d;
      if (std::fabs(la) > 90) continue;
      const double c = std::cos(la * std::numbers::pi / 180);
      sum += c * la / 10;
      weight += c;
    }
    return sum / weight;
  });
}

TEST(ImportText, PoleRowsOfACellCentredSource) {
  // Latitudes -87.5..87.5 on every longitude: bilinear blends from the
  // outermost ring towards the pole, one point whose value is the ring's
  // mean; the mean takes the whole cap (87.5 lies on its border). Both give
  // each pole row one value. Rings 12.5 degrees short of the poles are too
  // far for the blend.
  auto text = [](double edge, double lon_factor) {
    // Rings from -edge to edge every 5 degrees, each with the 72 longitudes of the output. With
    // edge 87.5 the output latitudes fall halfway between rings (85 between 82.5 and 87.5), so
    // latitude needs a real blend while longitude is met exactly.
    std::string t;
    char row[64];
    for (double lat = -edge; lat <= edge; lat += 5) {
      for (int lon = 0; lon < 360; lon += 5) {
        std::snprintf(row, sizeof row, "%d %.1f 0 %.4f\n", lon, lat, 1 + lat / 100 + lon_factor * std::fabs(lon - 180));
        t += row;
      }
    }
    return t;
  };
  Workdir w;
  write_file(w.at("centred.txt"), text(87.5, 0.001));
  // The ring's mean of |lon - 180| over 0..355 is 90.
  const double ring_north = 1.875 + 0.09, ring_south = 0.125 + 0.09;
  for (const char* method : {"bilinear", "mean"}) {
    SCOPED_TRACE(method);
    const Result r = w.import({"centred.txt", "-o", "model.txt", "--resample", method});
    ASSERT_EQ(r.status, 0) << r.err;
    const ModelFile m = read_model_file(w.at("model.txt"), 1);
    // Each pole row must repeat one value in all 72 columns, since those nodes are the same point
    // on the globe. Row 0 is 90 N and row 36 is 90 S.
    for (int ix = 0; ix < kColumns; ++ix) {
      EXPECT_EQ(m.fields[0][static_cast<std::size_t>(ix)], field8(ring_north)) << ix;
      EXPECT_EQ(m.fields[0][static_cast<std::size_t>(36 * kColumns + ix)], field8(ring_south)) << ix;
    }
    // The nodes between the poles are held for bilinear only, where the field, linear in latitude
    // between rings, comes back exactly. For the mean this test speaks of the pole rows alone.
    if (std::string(method) == "bilinear") {
      expect_model(m, {0}, [&](double lat, double lon, double) {
        return std::fabs(lat) == 90 ? (lat > 0 ? ring_north : ring_south) : 1 + lat / 100 + 0.001 * std::fabs(lon - 180);
      });
    }
  }

  // Rings that end at 77.5 leave the rows 80, 85 and 90 without a value on both sides: 6 rows of
  // 72 are 432 nodes, the one named and 431 more. The rows at 80 lie only 2.5 degrees past the
  // ring, and still get no blend.
  write_file(w.at("short.txt"), text(77.5, 0));
  const Result bilinear = w.import({"short.txt", "-o", "model.txt"});
  EXPECT_EQ(bilinear.status, 1);
  EXPECT_EQ(bilinear.err,
            "csect-import: short.txt, variable \"value\": node latitude 90, longitude 0 at depth 0 km has no "
            "value: its latitude lies beyond the source's latitudes (-77.5 to 77.5), and bilinear resampling does "
            "not extrapolate (and 431 more node values); give --fill VALUE for nodes without data\n");
  const Result filled = w.import({"short.txt", "-o", "model.txt", "--fill", "0"});
  ASSERT_EQ(filled.status, 0) << filled.err;
  // Rows beyond the last ring take the fill whole; nothing is blended between the ring and the
  // fill.
  expect_model(read_model_file(w.at("model.txt"), 1), {0}, [](double lat, double, double) {
    return std::fabs(lat) > 77.5 ? 0 : 1 + lat / 100;
  });
}

// A small netCDF model to break in one way or another.
std::string small_cdl(const std::string& depth_attrs = "depth:units = \"km\" ;",
                      const std::string& lats = "-90, 0, 90", const std::string& depth_var = "double depth(depth) ;") {
  // The CDL gives no data for vs, so its values are left unwritten. That is enough for cases that
  // must stop at an axis, a unit or a name before a value is looked at. An empty depth_var drops
  // the depth data along with the declaration, since ncgen would reject data for a variable that
  // does not exist.
  return "netcdf e {\ndimensions: depth = 2 ; latitude = 3 ; longitude = 4 ;\nvariables:\n  " + depth_var + " " +
         depth_attrs +
         "\n  double latitude(latitude) ; double longitude(longitude) ;\n"
         "  float vs(depth, latitude, longitude) ;\ndata:\n  " +
         (depth_var.empty() ? "" : "depth = 0, 100 ; ") + "latitude = " + lats +
         " ; longitude = 0, 90, 180, 270 ;\n}\n";
}

// One table for the refusals, each run in a directory of its own. The exit status tells the two
// kinds apart: 2 for a command line that makes no sense, where the message points to --help, and 1
// for input or output that cannot be used. The command-line cases name files that were never made,
// so those runs must stop before opening anything.
TEST(ImportErrors, EveryRefusalEndToEnd) {
  struct Case {
    const char* name;
    std::function<void(const Workdir&)> setup;
    std::vector<std::string> args;
    int status;
    std::string message;  // the whole line after "csect-import: ", or its start when it ends in "..."
    bool netcdf;
  };
  // Returns a setup step to be run later in the case's own directory. The texts are captured by
  // copy because the arguments are gone by the time the step runs.
  auto cdl = [](std::string text, std::string name = "e.nc") {
    return [text, name](const Workdir& w) { w.ncgen(text, name); };
  };
  auto text = [](std::string body, std::string name = "t.txt") {
    return [body, name](const Workdir& w) { write_file(w.at(name), body); };
  };
  const auto nothing = [](const Workdir&) {};
  // The smallest regular grid of two longitudes and two latitudes at one depth. Cases add a row to
  // it to break it, or use it whole when the fault lies elsewhere.
  const std::string grid = "0 0 0 1\n10 0 0 1\n0 10 0 1\n10 10 0 1\n";
  std::string many;
  // The numbers 0 to 50, which is 51 depths and one more than a model may hold. The same list
  // serves as a --depths argument and as the depth axis of the netCDF file below, so the limit is
  // met both ways.
  for (int i = 0; i < 51; ++i) many += (i ? "," : "") + std::to_string(i);
  std::string deep = "netcdf d {\ndimensions: depth = 51 ; latitude = 2 ; longitude = 2 ;\nvariables:\n"
                     "  double depth(depth) ; depth:units = \"km\" ;\n  double latitude(latitude) ;\n"
                     "  double longitude(longitude) ;\n  float vs(depth, latitude, longitude) ;\ndata:\n  depth = " +
                     many + " ;\n  latitude = -90, 90 ; longitude = 0, 180 ;\n}\n";
  const Case kCases[] = {
      // The command line.
      {"no arguments", nothing, {}, 2, "no input file (see csect-import --help)", false},
      {"no output", nothing, {"in.nc"}, 2, "no output file: give -o OUTPUT (see csect-import --help)", false},
      {"-o without a value", nothing, {"in.nc", "-o"}, 2, "-o needs a value (see csect-import --help)", false},
      {"unknown option", nothing, {"in.nc", "-o", "out.txt", "--cubic"}, 2,
       "unknown option \"--cubic\" (see csect-import --help)", false},
      {"unknown method", nothing, {"in.nc", "-o", "out.txt", "--resample", "cubic"}, 2,
       "--resample takes bilinear or mean, not \"cubic\" (see csect-import --help)", false},
      {"fill not a number", nothing, {"in.nc", "-o", "out.txt", "--fill", "abc"}, 2,
       "--fill: \"abc\" is not a value that fits the model file (-99.9999 to 999.9999), nor nearest or mean (see "
       "csect-import --help)",
       false},
      {"fill too wide", nothing, {"in.nc", "-o", "out.txt", "--fill", "1000"}, 2, "--fill: \"1000\" is not a value...",
       false},
      {"depths decreasing", nothing, {"in.nc", "-o", "out.txt", "--depths", "100,50"}, 2,
       "--depths must increase: \"50\" follows \"100\" (see csect-import --help)", false},
      {"depths not numbers", nothing, {"in.nc", "-o", "out.txt", "--depths", "100,,200"}, 2,
       "--depths: \"\" is not a depth in km (see csect-import --help)", false},
      {"51 depths", nothing, {"in.nc", "-o", "out.txt", "--depths", many}, 2,
       "--depths lists 51 depths; a csect model holds at most 50 (see csect-import --help)", false},
      {"two inputs", nothing, {"a.nc", "b.nc", "-o", "out.txt"}, 2, "more than one input file: \"b.nc\"...", false},
      {"list with output", nothing, {"--list", "a.nc", "-o", "out.txt"}, 2, "--list takes only the input file...",
       false},
      // Input files.
      {"missing input", nothing, {"absent.nc", "-o", "out.txt"}, 1,
       "absent.nc: cannot open: No such file or directory", false},
      {"input a directory", [](const Workdir& w) { fs::create_directory(w.at("d")); }, {"d", "-o", "out.txt"}, 1,
       "d: cannot read the model: it is a directory", false},
      {"corrupt netCDF", text("\x89HDF\r\n\x1a\ngarbage", "bad.nc"), {"bad.nc", "-o", "out.txt"}, 1,
       "bad.nc: cannot read the netCDF file: NetCDF: ...", false},
      {"output a directory", [&](const Workdir& w) {
         // A directory already stands where the model should go, and the input is good, so the run
         // gets as far as putting the finished file in place and fails there. The listing
         // afterwards must still be the same, which means that no half-finished file stays behind.
         fs::create_directory(w.at("out.txt"));
         write_file(w.at("t.txt"), grid);
       }, {"t.txt", "-o", "out.txt", "--fill", "0"}, 1, "out.txt: cannot replace the file: Is a directory", false},
      // netCDF models.
      {"no coordinate variable", cdl(small_cdl("", "-90, 0, 90", "")), {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"vs\": dimension \"depth\" has no coordinate variable \"depth\"", true},
      {"unknown depth unit", cdl(small_cdl("depth:units = \"furlongs\" ;")), {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"depth\": unknown units \"furlongs\"; expected km or m", true},
      {"depth without units", cdl(small_cdl("")), {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"depth\": no units attribute; expected km or m", true},
      {"unsorted latitudes", cdl(small_cdl("depth:units = \"m\" ;", "-90, 90, 0")), {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"latitude\": the values are not sorted: 0 (value 3) follows 90; expected a strictly "
       "increasing or decreasing axis",
       true},
      {"latitude beyond the pole", cdl(small_cdl("depth:units = \"km\" ;", "-90, 0, 91")), {"e.nc", "-o", "out.txt"},
       1, "e.nc, variable \"latitude\": latitude 91 is outside -90..90", true},
      {"two-dimensional variable",
       cdl("netcdf f {\ndimensions: latitude = 2 ; longitude = 2 ;\nvariables:\n  double latitude(latitude) ;\n"
           "  double longitude(longitude) ;\n  float vs(latitude, longitude) ;\ndata:\n  latitude = 0, 10 ;\n"
           "  longitude = 0, 10 ;\n}\n"),
       {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"vs\": the variable has 2 dimensions; expected 3: depth (or radius), latitude and longitude",
       true},
      {"unknown dimension",
       cdl("netcdf g {\ndimensions: depth = 1 ; x = 2 ; longitude = 2 ;\nvariables:\n  double depth(depth) ;\n"
           "  depth:units = \"km\" ;\n  double x(x) ;\n  double longitude(longitude) ;\n"
           "  float vs(depth, x, longitude) ;\ndata:\n  depth = 0 ;\n  x = 0, 10 ;\n  longitude = 0, 10 ;\n}\n"),
       {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"vs\": dimension \"x\" is none of latitude (or lat), longitude (or lon), depth, radius", true},
      {"51 depth levels", cdl(deep), {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"vs\": the model has 51 depth levels, more than the 50 a csect model holds; choose at most "
       "50 with --depths, e.g. --depths 50,100,200",
       true},
      {"no such variable", cdl(small_cdl()), {"e.nc", "-o", "out.txt", "--var", "vp"}, 1,
       "e.nc: no data variable \"vp\"; the file holds \"vs\"", true},
      {"depth outside the model", cdl(fixture("global_0_360.cdl")), {"e.nc", "-o", "out.txt", "--depths", "50,500"},
       1, "e.nc, variable \"vs\": depth 500 km lies outside the model's depths (0 to 400 km)", true},
      // A control byte in the file's name is escaped in every message.
      {"depth outside, name escaped", cdl(fixture("global_0_360.cdl"), "e\x1b.nc"),
       {"e\x1b.nc", "-o", "out.txt", "--depths", "50,500"}, 1,
       "e\\x1b.nc, variable \"vs\": depth 500 km lies outside the model's depths (0 to 400 km)", true},
      {"text uneven, name escaped", text("0 0 0 1\n10 0 0 1\n25 0 0 1\n", "t\x1b.txt"), {"t\x1b.txt", "-o", "out.txt"},
       1, "t\\x1b.txt, longitude (column 1): the distinct values are not evenly spaced...", false},
      // Text models.
      {"text not a number", text("0 0 0 1\n0 10 0 abc\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 2: \"abc\" is not a number; expected the value (column 4)", false},
      {"text control bytes", text("0 0 0 1\x01\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 1: \"1\\x01\" is not a number; expected the value (column 4)", false},
      {"text three values", text("# lon lat depth value\n0 0 0\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 2: found 3 values; expected 4: lon lat depth value", false},
      {"text empty value", text("0,,0,0,1\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 1: an empty value before a comma; expected lon lat depth value", false},
      {"text duplicate row", text(grid + "10 0 0 2\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 5: longitude 10, latitude 0, depth 0 appears again (first on line 2); expected each node once",
       false},
      {"text missing row", text("0 0 0 1\n10 0 0 1\n0 10 0 1\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt: no row for longitude 10, latitude 10, depth 0; the 3 rows must hold every combination of their 2 "
       "longitudes, 2 latitudes and 1 depths once",
       false},
      {"text uneven longitudes", text("0 0 0 1\n10 0 0 1\n25 0 0 1\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, longitude (column 1): the distinct values are not evenly spaced: 3 values from 0 to 25 would be "
       "12.5 apart, but 10 follows 0; expected a regular grid",
       false},
      {"text uneven latitudes", text("0 0 0 1\n0 10 0 1\n0 25 0 1\n10 0 0 1\n10 10 0 1\n10 25 0 1\n"),
       {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, latitude (column 2): the distinct values are not evenly spaced: 3 values from 0 to 25 would be "
       "12.5 apart, but 10 follows 0; expected a regular grid",
       false},
      {"text empty", text("# nothing\n"), {"t.txt", "-o", "out.txt"}, 1, "t.txt: no rows; expected lon lat depth value",
       false},
      // The fourth value would be cut at the reader's bound, and read short.
      {"text row too long", text("0 0 10 " + std::string(70000, ' ') + "12345\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, line 1: \"0 0 10" + std::string(34, ' ') + "...\" (more than 65536 bytes) is too long a line; "
       "expected lon lat depth value", false},
      {"depth above the surface", text("0 0 -100 1\n0 10 -100 1\n0 0 100 1\n0 10 100 1\n"),
       {"t.txt", "-o", "out.txt"}, 1, "t.txt, variable \"value\": depth -100 km lies above the surface; expected 0 to 6371 km",
       false},
      {"depth below the centre", text("0 0 100 1\n0 10 100 1\n0 0 7000 1\n0 10 7000 1\n"),
       {"t.txt", "-o", "out.txt"}, 1, "t.txt, variable \"value\": depth 7000 km lies below the centre; expected 0 to 6371 km",
       false},
      {"text latitude beyond the pole", text("0 0 0 1\n10 0 0 1\n0 10 0 1\n10 10 0 1\n0 91 0 1\n10 91 0 1\n"),
       {"t.txt", "-o", "out.txt"}, 1, "t.txt, latitude (column 2): latitude 91 is outside -90..90", false},
      {"output is the input", text(grid), {"t.txt", "-o", "./t.txt", "--fill", "0"}, 1,
       "./t.txt: -o names the input file itself; the model would replace it", false},
      {"text other variable", text(grid), {"t.txt", "-o", "out.txt", "--var", "vs"}, 1,
       "t.txt: a text model holds one variable, \"value\"; there is no \"vs\"", false},
      // Depths csect could not read back from the model file.
      {"depth without a radius", text("0 0 0 1\n0 10 0 1\n0 0 1e6 1\n0 10 1e6 1\n"), {"t.txt", "-o", "out.txt"}, 1,
       "t.txt, variable \"value\": depth 1e+06 km gives a radius of -9936.29 hundred km, which does not fit "
       "csect.rtv's radius field (-999.99 to 9999.99)",
       false},
      {"depths the same once written", text("0 0 0 1\n0 10 0 1\n0 0 400 1\n0 10 400 1\n"),
       {"t.txt", "-o", "out.txt", "--depths", "100,100.000001,100.000002"}, 1,
       "t.txt, variable \"value\": depths 100 and 100.000001 km are the same depth once written (100); csect needs "
       "distinct depths",
       false},
      {"depth beyond single precision",
       cdl(small_cdl("depth:units = \"km\" ;").replace(small_cdl().find("depth = 0, 100"), 14, "depth = 0, 1e39")),
       {"e.nc", "-o", "out.txt"}, 1,
       "e.nc, variable \"vs\": depth 1e+39 km is beyond single precision, as csect reads depths", true},
      {"value too wide", text("0 0 0 1\n10 0 0 1\n0 10 0 1000\n10 10 0 1\n"), {"t.txt", "-o", "out.txt", "--fill", "0"},
       1,
       "t.txt, variable \"value\": node latitude 10, longitude 0 at depth 0 km: value 1000 does not fit the model "
       "file's 8 columns with 4 decimals (-99.9999 to 999.9999); --scale FACTOR multiplies every value (0.001 for "
       "kg/m^3 to g/cm^3)",
       false},
  };
  // Without ncgen only the cases marked netcdf are passed over, and the command-line and text
  // cases still run. That is why this test does not begin with REQUIRE_NCGEN.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.netcdf && !have_ncgen()) continue;
    Workdir w;
    c.setup(w);
    // Taken after the setup, so it holds the case's own input files and the comparison at the end
    // sees only what the run added or removed.
    const std::vector<std::string> before = w.listing();
    const Result r = w.import(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const std::string line = "csect-import: " + c.message + "\n";
    // A message that ends in "..." is compared up to there. The line built above ends in those
    // three dots and a newline, hence the 4 characters taken off. The rest of the real message is
    // free, but it must still be one line.
    if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(r.err.substr(0, line.size() - 4), line.substr(0, line.size() - 4));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, line);
    }
    EXPECT_EQ(w.listing(), before) << "a failed run leaves the directory as it was";
  }
}

// --- Reading under bad or awkward input, pole rows, --scale and --fill ---

// A 10-degree global "lon lat depth value" model of f on the given depths.
std::string global_text(const std::function<double(double, double, double)>& f, const std::vector<double>& depths,
                        double lat_edge = 90) {
  // Writes 36 longitudes for each ring, from -lat_edge to lat_edge in steps of 10, with a small
  // allowance so that rounding in the repeated addition cannot lose the last ring. An edge of 90
  // gives 19 rings including both poles, and 80 gives 17 that stop short of them.
  std::string text;
  char row[96];
  for (const double z : depths) {
    for (double lat = -lat_edge; lat <= lat_edge + 1e-9; lat += 10) {
      for (int lon = 0; lon < 360; lon += 10) {
        std::snprintf(row, sizeof row, "%d %g %g %.4f\n", lon, lat, z, f(lat, lon, z));
        text += row;
      }
    }
  }
  return text;
}

// Neither source can be rewound, so bytes looked at to tell the format must be handed on to the
// row reader. Were they dropped, the first line would lose its beginning, and a larger loss would
// leave holes in the grid.
TEST(ImportText, ThroughAPipeAndProcessSubstitution) {
  // The first bytes that tell text from netCDF are read once, by the reader
  // that then reads the rows: no row is lost.
  Workdir w;
  write_file(w.at("model.xyz"), analytic_text(0, 350, {0, 100, 200}));
  struct Case {
    const char* name;
    std::string command;
  };
  const std::string bin = CSECT_IMPORT_BIN;
  const Case kCases[] = {
      {"pipe into /dev/stdin", "cat model.xyz | " + bin + " /dev/stdin -o model.txt"},
      {"process substitution", bin + " <(cat model.xyz) -o model.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both cases write the same name in one directory; the earlier model is removed so that a run
    // that wrote nothing cannot pass on the other's file.
    fs::remove(w.at("model.txt"));
    // Runs through bash because the second case uses <( ), which a plain POSIX shell does not
    // have.
    const Result r = w.exec("/bin/bash", {"-c", c.command});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const ModelFile m = read_model_file(w.at("model.txt"), 3);
    EXPECT_EQ(m.header, "3\n0 100 200\n");
    expect_model(m, {0, 100, 200}, analytic);
  }
  const Result list = w.exec("/bin/bash", {"-c", "cat model.xyz | " + bin + " --list /dev/stdin"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The sizes show that the listing saw the whole stream: 3 depths, 19 latitudes from 90 to -90
  // and 36 longitudes from 0 to 350.
  EXPECT_EQ(list.out, "value(depth=3, latitude=19, longitude=36)  units -  long_name -\n");

  // A return and not a skip, since the text half has already been checked and its result should
  // stand.
  if (!have_ncgen()) return;
  w.ncgen(fixture("global_0_360.cdl"), "model.nc");
  const Result nc = w.exec("/bin/bash", {"-c", "cat model.nc | " + bin + " /dev/stdin -o model2.txt"});
  EXPECT_EQ(nc.status, 1);
  EXPECT_EQ(nc.err,
            "csect-import: /dev/stdin: a netCDF model must be a regular file, not a pipe or a device: netCDF-C reads "
            "it out of order\n");
  EXPECT_FALSE(fs::exists(w.at("model2.txt")));
}

TEST(ImportText, GridsTheRowsCannotFillAreRefusedBeforeTheyAreHeld) {
  // 1,000 rows, each with a new longitude, latitude and depth, span 10^9
  // nodes; 2.7 million such rows would span more than 2^64 (the count
  // overflowed): they are refused as soon as their axes pass 2^25 nodes.
  auto diagonal = [](int n, double lon_step, double lat_step) {
    // Row i steps all three axes at once, so n rows make n longitudes, n latitudes and n depths
    // but fill only n of the n * n * n nodes. The steps keep longitudes below 360 and latitudes
    // between -89.9 and 90, so that no range check can refuse the rows first.
    std::string text;
    char row[96];
    for (int i = 0; i < n; ++i) {
      std::snprintf(row, sizeof row, "%.7g %.7g %d 1\n", i * lon_step, -89.9 + i * lat_step, i);
      text += row;
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case kCases[] = {
      {"1000 rows", diagonal(1000, 0.35, 0.17),
       "t.txt: the 1000 rows cannot hold every combination of their 1000 longitudes, 1000 latitudes and 1000 depths "
       "(1000000000 nodes); expected a regular grid"},
      {"2.7 million rows", diagonal(2700000, 1e-4, 5e-5),
       "t.txt, line 1024: the rows so far have 1024 longitudes, 1024 latitudes and 1024 depths, more than a text "
       "model may have (at most 1048576 of each and 33554432 nodes); expected a regular grid (convert a larger one "
       "to netCDF)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    write_file(w.at("t.txt"), c.text);
    const Result r = w.import({"t.txt", "-o", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "csect-import: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(w.at("out.txt")));
  }
  // A line of 2^21 longitudes on one latitude and depth: more than an axis may have.
  Workdir w;
  std::string line;
  char row[64];
  for (int i = 0; i < (1 << 21) + 10; ++i) {
    std::snprintf(row, sizeof row, "%.4f 0 0 1\n", i * 1e-4);
    line += row;
  }
  write_file(w.at("t.txt"), line);
  const Result r = w.import({"t.txt", "-o", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect-import: t.txt, line 2097152: the rows so far have 2097152 longitudes, 1 latitudes and 1 depths, "
            "more than a text model may have (at most 1048576 of each and 33554432 nodes); expected a regular grid "
            "(convert a larger one to netCDF)\n");
}

// With this many distinct values, keeping the axis sorted at each new row would cost a shift of
// everything gathered so far when the rows come in falling order. The result is checked as well as
// the run finishing.
TEST(ImportText, ManyDescendingLongitudes) {
  // 300,000 longitudes from 299.999 down to 0 on the equator: the axis is
  // gathered unsorted and sorted once; the equator's nodes take the field.
  Workdir w;
  std::string text;
  char row[64];
  for (int i = 299999; i >= 0; --i) {
    std::snprintf(row, sizeof row, "%.3f 0 0 %.4f\n", i * 0.001, 1 + i * 1e-5);
    text += row;
  }
  write_file(w.at("t.txt"), text);
  const Result r = w.import({"t.txt", "-o", "model.txt", "--fill", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_model(read_model_file(w.at("model.txt"), 1), {0}, [](double lat, double lon, double) {
    // The source has one latitude, so only the row at 0 takes values. Its field there is 1 + lon /
    // 100: longitude 295 is i = 295000 and gives 3.95. The node at 300 lies just past the last
    // longitude, 299.999, and takes the fill.
    return lat == 0 && lon <= 295 ? 1 + lon * 1e-2 : 0.0;
  });
}

TEST(ImportText, PoleRowsBlendTowardsTheRingWithinTenDegrees) {
  // Rings at 80 N and 80 S, every longitude: the rows at 85 and 90 blend
  // from the ring's value at the node's longitude towards the ring's mean.
  Workdir w;
  auto f = [](double lat, double lon, double) { return 2 + lat / 100 + 0.01 * std::fabs(lon - 180) / 10; };
  write_file(w.at("t.txt"), global_text(f, {0}, 80));
  const Result r = w.import({"t.txt", "-o", "model.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_model(read_model_file(w.at("model.txt"), 1), {0}, [&](double lat, double lon, double z) {
    // At 80 degrees and below the nodes lie on source rings or between them, and the field is
    // linear there, so it is expected unchanged.
    if (std::fabs(lat) <= 80) return f(lat, lon, z);
    const double edge = lat > 0 ? 80 : -80;
    double mean = 0;
    for (int l = 0; l < 360; l += 10) mean += f(edge, l, z) / 36;
    // The weight of the ring's mean grows from 0 at 80 to 1 at the pole. At 85 N 0 E the ring
    // holds 2.98 and its mean is 2.89, so the node is halfway, 2.935; at 90 the longitude has no
    // part left and the whole row is 2.89.
    const double t = (std::fabs(lat) - 80) / 10;
    return (1 - t) * f(edge, lon, z) + t * mean;
  });
}

TEST(ImportOptions, ScaleMultipliesEveryValue) {
  // Density in kg/m^3 does not fit the 8 columns; --scale 0.001 makes it g/cm^3.
  Workdir w;
  // At 90 N, 0 E and the surface this is 3319.29 + 90 + 18 = 3427.29, the value in the message. On
  // the output nodes it ends in .29 or .79, so after the division by 1000 the fifth decimal is 9
  // and the rounding to four is never a tie: 3.42729 becomes 3.4273.
  auto rho = [](double lat, double lon, double z) { return 3319.29 + lat + std::fabs(lon - 180) / 10 + z; };
  write_file(w.at("rho.txt"), global_text(rho, {0, 100}));
  const Result wide = w.import({"rho.txt", "-o", "model.txt"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.err,
            "csect-import: rho.txt, variable \"value\": node latitude 90, longitude 0 at depth 0 km: value 3427.29 "
            "does not fit the model file's 8 columns with 4 decimals (-99.9999 to 999.9999); --scale FACTOR "
            "multiplies every value (0.001 for kg/m^3 to g/cm^3)\n");
  const Result scaled = w.import({"rho.txt", "-o", "model.txt", "--scale", "0.001"});
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  expect_model(read_model_file(w.at("model.txt"), 2), {0, 100},
               [&](double lat, double lon, double z) { return rho(lat, lon, z) / 1000; });
  // Zero would wipe out the model, "x" is no number and "inf" is no finite one. All three are
  // faults of the command line, hence status 2, unlike the value that was too wide above.
  for (const char* bad : {"0", "x", "inf"}) {
    SCOPED_TRACE(bad);
    const Result r = w.import({"rho.txt", "-o", "model.txt", "--scale", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("csect-import: --scale: \"") + bad +
                         "\" is not a factor (a number other than 0) (see csect-import --help)\n");
  }
}

// Where node n of a layer lies, for the independent fills below.
struct NodePos {
  double lat, lon;
};
// Great-circle angle in radians, 0 to pi, by the haversine formula. Longitude differences need no
// folding because the sine is squared: 350 and -10 degrees give the same. The min keeps a root
// that rounding has pushed just above 1, as for opposite points, from giving NaN out of asin.
double central_angle(NodePos a, NodePos b) {
  const double r = std::numbers::pi / 180;
  const double h = std::pow(std::sin((b.lat - a.lat) * r / 2), 2) +
                   std::cos(a.lat * r) * std::cos(b.lat * r) * std::pow(std::sin((b.lon - a.lon) * r / 2), 2);
  return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Fills are worked out here a second time, by plain search and plain sums over the region's nodes.
// The term z / 100 sets the two layers exactly 1 apart, so a fill taken from the other layer would
// show at once.
TEST(ImportOptions, FillNearestAndMeanFromTheLayersOwnNodes) {
  // A regional text model, 20..50 N by 100..150 E, at two depths.
  Workdir w;
  auto f = [](double lat, double lon, double z) { return 1 + lat / 100 + lon / 1000 + z / 100; };
  std::string text;
  char row[96];
  for (const int z : {0, 100}) {
    for (int lat = 20; lat <= 50; lat += 5) {
      for (int lon = 100; lon <= 150; lon += 5) {
        std::snprintf(row, sizeof row, "%d %d %d %.4f\n", lon, lat, z, f(lat, lon, z));
        text += row;
      }
    }
  }
  write_file(w.at("region.txt"), text);
  auto inside = [](double lat, double lon) { return lat >= 20 && lat <= 50 && lon >= 100 && lon <= 150; };

  const Result nearest = w.import({"region.txt", "-o", "model.txt", "--fill", "nearest"});
  ASSERT_EQ(nearest.status, 0) << nearest.err;
  const ModelFile mn = read_model_file(w.at("model.txt"), 2);
  // Each node outside takes a node of the region at the shortest distance
  // (the text at that distance, whichever of several equally near).
  for (std::size_t k = 0; k < 2; ++k) {
    int wrong = 0;
    for (int n = 0; n < kRows * kColumns; ++n) {
      const NodePos p{node_lat(n), node_lon(n)};
      const std::string got = mn.fields[k][static_cast<std::size_t>(n)];
      if (inside(p.lat, p.lon)) {
        if (got != field8(f(p.lat, p.lon, 100.0 * static_cast<double>(k))) && ++wrong <= 5) ADD_FAILURE() << n;
        continue;
      }
      // Starts above pi, the largest angle there is, so the first node of the region always
      // replaces it.
      double best = 10;
      for (int m = 0; m < kRows * kColumns; ++m) {
        if (inside(node_lat(m), node_lon(m))) best = std::min(best, central_angle(p, {node_lat(m), node_lon(m)}));
      }
      bool match = false;
      for (int m = 0; m < kRows * kColumns && !match; ++m) {
        const NodePos q{node_lat(m), node_lon(m)};
        // Accepts the value of a region node within 1e-9 radians of the shortest distance. Several
        // nodes can be equally near, and which one the program takes is left open; a value that
        // belongs to none of them is wrong.
        match = inside(q.lat, q.lon) && central_angle(p, q) <= best + 1e-9 &&
                got == field8(f(q.lat, q.lon, 100.0 * static_cast<double>(k)));
      }
      if (!match && ++wrong <= 5) ADD_FAILURE() << "layer " << k << " lat " << p.lat << " lon " << p.lon << ": " << got;
    }
    EXPECT_EQ(wrong, 0);
  }

  const Result mean = w.import({"region.txt", "-o", "model.txt", "--fill", "mean"});
  ASSERT_EQ(mean.status, 0) << mean.err;
  const ModelFile mm = read_model_file(w.at("model.txt"), 2);
  for (std::size_t k = 0; k < 2; ++k) {
    // Each node stands for its 5-degree cell, whose area goes with
    // sin(lat + 2.5) - sin(lat - 2.5).
    const double z = 100.0 * static_cast<double>(k), r = std::numbers::pi / 180;
    double sum = 0, weight = 0;
    for (int lat = 20; lat <= 50; lat += 5) {
      for (int lon = 100; lon <= 150; lon += 5) {
        // The weight is the area of the cell for equal widths in longitude, so it shrinks towards
        // the pole: the cells at 50 N weigh cos 50 / cos 20, about 0.68, of those at 20 N. A plain
        // mean of the 77 values would give these southern rows too little.
        const double a = std::sin((lat + 2.5) * r) - std::sin((lat - 2.5) * r);
        sum += a * std::stod(field8(f(lat, lon, z)));
        weight += a;
      }
    }
    // Node 0, at 90 N 0 E, lies outside the region and so holds the fill. The next check takes row
    // 14, column 20, which is 20 N 100 E, the corner of the region, and makes sure that nodes with
    // data keep their own value.
    EXPECT_EQ(mm.fields[k][0], field8(sum / weight)) << k;
    EXPECT_EQ(mm.fields[k][static_cast<std::size_t>(14 * kColumns + 20)], field8(f(20, 100, z))) << k;
  }
}

// With missing data confined to one depth, the message must also name that depth and offer a
// --depths list of the others. The 35 by 35 nodes are 1225, the one named (85 N 5 E, the first in
// node order) and 1224 more. The two runs after it follow the message's own advice.
TEST(ImportNetcdf, MissingNodesOnAFewLayersNameThemAndTheDepthsWithout) {
  REQUIRE_NCGEN();
  // Missing values at 100 km only: the one at 0 N 90 E reaches the 35 x 35
  // nodes strictly between its neighbours (here the netCDF default fill of a
  // variable without _FillValue: "_" in CDL is left unwritten).
  std::string cdl =
      "netcdf m {\ndimensions: depth = 3 ; latitude = 3 ; longitude = 4 ;\nvariables:\n"
      "  double depth(depth) ; depth:units = \"km\" ;\n  double latitude(latitude) ;\n"
      "  double longitude(longitude) ;\n  float vs(depth, latitude, longitude) ;\ndata:\n"
      "  depth = 0, 100, 400 ; latitude = -90, 0, 90 ; longitude = 0, 90, 180, 270 ;\n  vs = ";
  for (int k = 0; k < 3; ++k) {
    // The sum k + n is 0 only for the very first value, which gets no comma before it. Twelve
    // values make a layer, four to a latitude, so n = 5 is the second latitude and second
    // longitude: 0 N, 90 E, on the layer of 100 km.
    for (int n = 0; n < 12; ++n) cdl += std::string(k + n ? ", " : "") + (k == 1 && n == 5 ? "_" : "3.5");
  }
  cdl += " ;\n}\n";
  Workdir w;
  w.ncgen(cdl, "m.nc");
  const Result r = w.import({"m.nc", "-o", "model.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect-import: m.nc, variable \"vs\": node latitude 85, longitude 5 at depth 100 km has no value: it would "
            "use source data that are missing (a fill value or NaN) (and 1224 more node values), all at depth 100 "
            "km; give --fill VALUE for nodes without data, or --depths 0,400 without it\n");
  EXPECT_EQ(w.listing(), std::vector<std::string>{"m.nc"});
  // Both depths are levels of the source, so neither draws on the level with the hole and no fill
  // is needed.
  const Result without = w.import({"m.nc", "-o", "model.txt", "--depths", "0,400"});
  ASSERT_EQ(without.status, 0) << without.err;
  const Result mean = w.import({"m.nc", "-o", "model.txt", "--fill", "mean"});
  ASSERT_EQ(mean.status, 0) << mean.err;
  // The other nodes at 100 km all hold 3.5, so their mean fills the gap with 3.5 and the whole
  // model is constant.
  expect_model(read_model_file(w.at("model.txt"), 3), {0, 100, 400}, [](double, double, double) { return 3.5; });
}

TEST(ImportNetcdf, PixelRegisteredSeamsAgainstAnIndependentBlend) {
  REQUIRE_NCGEN();
  // Cell-centred 10-degree grids, -175..175 (the 180 E seam between two
  // columns) and 5..355 (the 0/360 seam): each node is the blend of the two
  // source columns either side of it going round, whatever the file's
  // convention; the value labels the column so that a wrong one shows.
  struct Case {
    const char* name;
    double first_lon;
  };
  const Case kCases[] = {{"-175..175", -175}, {"5..355", 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each column is 0.02 above the one before, so the seam between column 35 and column 0 is a
    // jump of 0.70. A node there that used the wrong neighbour, or did not wrap at all, would
    // differ far beyond the last decimal.
    auto f = [&](double lat, int j) { return 1 + lat / 100 + 0.02 * j; };
    std::string cdl =
        "netcdf p {\ndimensions: depth = 1 ; latitude = 18 ; longitude = 36 ;\nvariables:\n"
        "  double depth(depth) ; depth:units = \"km\" ;\n  double latitude(latitude) ;\n"
        "  double longitude(longitude) ;\n  float vs(depth, latitude, longitude) ;\ndata:\n  depth = 50 ;\n"
        "  latitude = ";
    // Cell centres from 85 S to 85 N. Both this list and the longitudes put the separator before
    // each item but the first, as CDL allows none after the last.
    for (int i = 0; i < 18; ++i) cdl += (i ? ", " : "") + std::to_string(-85 + 10 * i);
    cdl += " ;\n  longitude = ";
    for (int j = 0; j < 36; ++j) cdl += (j ? ", " : "") + std::to_string(static_cast<int>(c.first_lon) + 10 * j);
    cdl += " ;\n  vs = ";
    char v[32];
    for (int i = 0; i < 18; ++i) {
      for (int j = 0; j < 36; ++j) {
        std::snprintf(v, sizeof v, "%s%.4f", i + j ? ", " : "", f(-85 + 10 * i, j));
        cdl += v;
      }
    }
    cdl += " ;\n}\n";
    Workdir w;
    w.ncgen(cdl, "p.nc");
    const Result r = w.import({"p.nc", "-o", "model.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ModelFile m = read_model_file(w.at("model.txt"), 1);
    int wrong = 0;
    for (int n = 0; n < kRows * kColumns; ++n) {
      const double lat = node_lat(n), lon = node_lon(n);
      if (std::fabs(lat) > 85) continue;  // the pole rows: the ring's mean (tested elsewhere)
      // Column j lies at first + 10 j; the node at lon lies (lon - first) / 10
      // columns on, going round.
      const double at = std::fmod(std::fmod(lon - c.first_lon, 360) + 360, 360) / 10;
      // For longitudes from -175, the node at 180 lies 355 degrees on, which is 35.5 columns: j0
      // is 35 (175 E), j1 wraps to 0 (175 W) and t is 0.5. For longitudes from 5 the node at 0
      // gives the same 35.5, between 355 and 5. The double fmod keeps the offset from going
      // negative there.
      const int j0 = static_cast<int>(std::floor(at)) % 36, j1 = (j0 + 1) % 36;
      const double t = at - std::floor(at);
      // Latitude: linear in the field, so the node's own latitude.
      const double want = (1 - t) * f(lat, j0) + t * f(lat, j1);
      if (m.fields[0][static_cast<std::size_t>(n)] != field8(want) && ++wrong <= 5) {
        ADD_FAILURE() << "lat " << lat << " lon " << lon << ": " << m.fields[0][static_cast<std::size_t>(n)]
                      << " want " << field8(want);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Rings this close to a pole are near enough for the pole rows to be made from them, so neither
// grid needs --fill although neither has a row at both poles.
TEST(ImportNetcdf, RingsShortOfThePolesConvertWithoutFill) {
  REQUIRE_NCGEN();
  // 2-degree grids all the way round: SGLOBE-rani's rings at +-88, and
  // TX2000's latitudes -87..89 in degrees_south (87 N to 89 S). Each pole is
  // its ring's mean; the field's longitude part, cos(lon), averages to 0.
  struct Case {
    const char* name;
    int first_lat;
    const char* units;
    double north_ring, south_ring;
  };
  const Case kCases[] = {{"SGLOBE-rani", -88, "degrees_north", 88, -88}, {"TX2000", -87, "degrees_south", 87, -89}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file's latitudes run upwards in both cases, but in degrees_south the first row, -87, is
    // 87 N. The sign turns the file's number into the true latitude before the field is taken, so
    // the data match the units written beside them.
    const double sign = std::string(c.units) == "degrees_south" ? -1 : 1;
    auto f = [](double lat, double lon) { return 3 + lat / 100 + 0.1 * std::cos(lon * std::numbers::pi / 180); };
    std::string cdl = std::string("netcdf r {\ndimensions: depth = 1 ; latitude = 89 ; longitude = 180 ;\n") +
                      "variables:\n  double depth(depth) ; depth:units = \"km\" ;\n  double latitude(latitude) ; "
                      "latitude:units = \"" + c.units + "\" ;\n  double longitude(longitude) ;\n"
                      "  float vs(depth, latitude, longitude) ;\ndata:\n  depth = 50 ;\n  latitude = ";
    for (int i = 0; i < 89; ++i) cdl += (i ? ", " : "") + std::to_string(c.first_lat + 2 * i);
    cdl += " ;\n  longitude = ";
    for (int j = 0; j < 180; ++j) cdl += (j ? ", " : "") + std::to_string(2 * j);
    cdl += " ;\n  vs = ";
    char v[32];
    for (int i = 0; i < 89; ++i) {
      for (int j = 0; j < 180; ++j) {
        // Six decimals, so that the cosine's rounding in the source stays well below the fourth
        // decimal compared in the model.
        std::snprintf(v, sizeof v, "%s%.6f", i + j ? ", " : "", f(sign * (c.first_lat + 2 * i), 2 * j));
        cdl += v;
      }
    }
    cdl += " ;\n}\n";
    Workdir w;
    w.ncgen(cdl, "r.nc");
    const Result r = w.import({"r.nc", "-o", "model.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ModelFile m = read_model_file(w.at("model.txt"), 1);
    for (int ix = 0; ix < kColumns; ++ix) {
      // The cosine sums to 0 over 180 evenly spaced longitudes, which leaves 3 + ring / 100: 3.88
      // and 2.12 for rings at 88, and 3.87 and 2.11 for 87 N and 89 S.
      EXPECT_EQ(m.fields[0][static_cast<std::size_t>(ix)], field8(3 + c.north_ring / 100)) << ix;
      EXPECT_EQ(m.fields[0][static_cast<std::size_t>(36 * kColumns + ix)], field8(3 + c.south_ring / 100)) << ix;
      // Within the rings, on a source column: the field itself.
      if (ix % 2 == 0) {
        EXPECT_EQ(m.fields[0][static_cast<std::size_t>(18 * kColumns + ix)], field8(f(0, 5 * ix))) << ix;
      }
    }
  }
}

TEST(ImportText, RepeatedLastColumnCountsOnceInTheMean) {
  // A 2.5-degree grid 0..360 whose 360 column repeats 0: in the cell of 0 E
  // (357.5 and 2.5 on its border, half each) the 0 column counts once.
  Workdir w;
  // Folds 360 to 0, so the last column repeats the first with the same value, 1.8, and the source
  // holds 145 columns for 144 places.
  auto g = [](double lon) { return std::fabs(std::fmod(lon, 360) - 180) / 100; };
  std::string text;
  char row[64];
  for (double lat = -90; lat <= 90; lat += 2.5) {
    for (double lon = 0; lon <= 360; lon += 2.5) {
      std::snprintf(row, sizeof row, "%g %g 0 %.4f\n", lon, lat, g(lon));
      text += row;
    }
  }
  write_file(w.at("t.txt"), text);
  const Result r = w.import({"t.txt", "-o", "model.txt", "--resample", "mean"});
  ASSERT_EQ(r.status, 0) << r.err;
  double ring = 0;
  // The mean over the 144 distinct longitudes, without the column at 360. It comes to 0.9, as the
  // mean of |lon - 180| is 90.
  for (double lon = 0; lon < 360; lon += 2.5) ring += static_cast<float>(g(lon)) / 144;
  expect_model(read_model_file(w.at("model.txt"), 1), {0}, [&](double lat, double lon, double) {
    if (std::fabs(lat) == 90) return ring;
    // West and east lie on the cell's border and count half, so the weights add up to 2. At 0 E
    // the west neighbour is 357.5, and the cell is (0.8875 + 1.8 + 0.8875) / 2 = 1.7875. Were the
    // column at 360 counted too, it would be 5.375 / 3, about 1.7917, and the text would differ.
    const double west = static_cast<float>(g(lon == 0 ? 357.5 : lon - 2.5)), east = static_cast<float>(g(lon + 2.5));
    return (0.5 * west + static_cast<float>(g(lon)) + 0.5 * east) / 2;
  });
}

// The source covers two points of the equator and no --fill is given, so the run must fail. The
// older model.txt keeps its contents and no temporary file joins the listing, so the old file may
// be given up only once a complete new one is ready.
TEST(ImportErrors, FailedRunLeavesAnEarlierModelAsItWas) {
  Workdir w;
  write_file(w.at("model.txt"), "earlier\n");
  write_file(w.at("t.txt"), "0 0 0 1\n10 0 0 1\n");
  const Result r = w.import({"t.txt", "-o", "model.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(w.at("model.txt")), "earlier\n");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.txt", "t.txt"}));
}

TEST(ImportCommandLine, HelpAndVersion) {
  Workdir w;
  const Result help = w.import({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the start of the help is held, through a search that may match at position 0 alone, so
  // the text after the usage lines can change freely. A new option in the usage lines needs a
  // change here.
  EXPECT_EQ(help.out.rfind("usage: csect-import INPUT -o OUTPUT [--var NAME] [--depths LIST] "
                           "[--resample bilinear|mean]\n                    [--fill VALUE|nearest|mean] "
                           "[--scale FACTOR]\n       csect-import --list INPUT\n",
                           0),
            0u);
  EXPECT_EQ(help.err, "");
  const Result version = w.import({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("csect-import ") + CSECT_VERSION_TEXT + "\n");
}

}  // namespace
