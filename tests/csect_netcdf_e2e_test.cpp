// csect on netCDF models and into netCDF sections, end to end: the built csect
// (which hands these runs to csect-netcdf) in a fresh temporary directory, on
// models made from CDL text by ncgen when the test runs, each holding an
// analytic field; the sections are read back with ncdump.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_util.hpp"
#include "test_util.hpp"

namespace {

namespace fs = std::filesystem;
using csect::testing_util::read_file;
using csect::testing_util::Result;
using csect::testing_util::write_file;

constexpr double kRad = 3.14159265358979323846 / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Periodic in longitude, one value at each pole, linear in depth.
double field(double lat, double lon, double depth_km) {
  return 5.0 + 0.02 * lat + std::cos(lat * kRad) * std::cos((lon - 30.0) * kRad) + 0.001 * depth_km;
}

std::vector<double> range(double first, double step, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string list(const std::vector<double>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + number(v[i]);
  return s;
}

// A model as CDL: vs(depth, lat, lon) holding `field` (in the file's own
// conventions: latitudes written south-positive when lat_units says so),
// with an optional hole.
struct Model {
  std::vector<double> lon, lat, depth = {100, 200, 400};
  std::string lat_units = "degrees_north";
  std::string depth_units = "km";
  std::function<bool(double lat, double lon, double depth)> hole = nullptr;
  double factor = 1;  // values stored as field * factor
  std::string extra_vars;  // CDL of further variables
  std::string vs_attributes;  // CDL of further attributes of vs
};

Model grid(std::vector<double> lon, std::vector<double> lat) {
  Model m;
  m.lon = std::move(lon);
  m.lat = std::move(lat);
  return m;
}

std::string cdl(const Model& m) {
  const bool south = m.lat_units == "degrees_south";
  std::ostringstream out;
  out << "netcdf model {\ndimensions:\n  depth = " << m.depth.size() << " ;\n  lat = " << m.lat.size()
      << " ;\n  lon = " << m.lon.size() << " ;\nvariables:\n"
      << "  double depth(depth) ;\n    depth:units = \"" << m.depth_units << "\" ;\n"
      << "  double lat(lat) ;\n    lat:units = \"" << m.lat_units << "\" ;\n"
      << "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
      << "  float vs(depth, lat, lon) ;\n    vs:units = \"km/s\" ;\n    vs:long_name = \"shear velocity\" ;\n"
      << "    vs:_FillValue = -999.f ;\n"
      << m.vs_attributes << m.extra_vars << "data:\n  depth = " << list(m.depth) << " ;\n  lat = ";
  std::vector<double> lat_written;
  for (const double la : m.lat) lat_written.push_back(south ? -la : la);
  out << list(lat_written) << " ;\n  lon = " << list(m.lon) << " ;\n  vs = ";
  bool first = true;
  for (const double d : m.depth) {
    for (const double la : m.lat) {
      for (const double lo : m.lon) {
        out << (first ? "" : ", ");
        first = false;
        if (m.hole && m.hole(la, lo, d)) {
          out << "-999";
        } else {
          out << number(field(la, lo, d) * m.factor);
        }
      }
    }
  }
  out << " ;\n}\n";
  return out.str();
}

class Workdir : public csect::testing_util::Workdir {
public:
  Result csect(std::vector<std::string> args, const std::string& input = "") const {
    return exec(CSECT_BIN, input, std::move(args));
  }
  void ncgen(const std::string& text, const std::string& name, const std::string& kind = "nc3") const {
    write_file(at(name + ".cdl"), text);
    const Result r = exec(CSECT_NCGEN, "", {"-k", kind, "-o", name, name + ".cdl"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(at(name + ".cdl"));
  }
  // ncdump's text of the file (header and the data of `vars`, or all).
  std::string ncdump(const std::string& name, const std::string& vars = "") const {
    std::vector<std::string> args = {"-p", "9,17"};
    if (vars.empty()) {
      args.push_back("-h");
    } else {
      args.push_back("-v");
      args.push_back(vars);
    }
    args.push_back(name);
    const Result r = exec(CSECT_NCDUMP, "", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The values of variable `var` as ncdump writes them ("_" is missing).
  std::vector<double> values(const std::string& name, const std::string& var) const {
    const std::string text = ncdump(name, var);
    const std::size_t data = text.find("\ndata:\n");
    const std::size_t at = text.find("\n " + var + " =", data);
    EXPECT_NE(at, std::string::npos) << text;
    std::vector<double> v;
    if (at == std::string::npos) return v;
    std::size_t p = text.find('=', at) + 1;
    const std::size_t end = text.find(';', p);
    std::string item;
    std::istringstream in(text.substr(p, end - p));
    while (std::getline(in, item, ',')) {
      const std::size_t a = item.find_first_not_of(" \n\t");
      const std::size_t b = item.find_last_not_of(" \n\t");
      const std::string word = item.substr(a, b - a + 1);
      v.push_back(word == "_" ? kNaN : std::stod(word));
    }
    return v;
  }
};

#define REQUIRE_NETCDF_TOOLS()                                                 \
  if (std::string(CSECT_NCGEN).empty() || std::string(CSECT_NCDUMP).empty()) { \
    GTEST_SKIP() << "ncgen and ncdump (Debian netcdf-bin) not found";         \
  }

struct Section {
  std::vector<double> distance, depth, lon, lat, value;
};

Section read_section(const Workdir& w, const std::string& name, const std::string& var = "vs") {
  return {w.values(name, "distance"), w.values(name, "depth"), w.values(name, "longitude"),
          w.values(name, "latitude"), w.values(name, var)};
}

// Every model of the table holds `field`; the section's samples must lie
// within the bilinear error of the grid's spacing (and near a pole within
// what the ring's mean differs from the field there).
TEST(NetcdfModel, AnalyticFieldAtTheSampledPoints) {
  REQUIRE_NETCDF_TOOLS();
  struct Case {
    const char* name;
    Model model;
    const char* kind;  // ncgen -k
    std::vector<std::string> endpoints;
    double spacing_deg;
    double outermost_lat;  // beyond it the pole node is blended in
  };
  Model descending = grid(range(-180, 5, 72), range(90, -5, 37));
  descending.depth = {400, 200, 100};
  Model south = grid(range(0, 5, 72), range(-90, 5, 37));
  south.lat_units = "degrees_south";
  south.depth_units = "km_downward";
  const Case cases[] = {
      {"0..355, latitudes ascending, classic", grid(range(0, 5, 72), range(-90, 5, 37)), "nc3", {"0", "0", "10", "170"}, 5, 90},
      {"-180..175, latitudes and depths descending, netCDF-4", descending, "nc4", {"-20", "150", "30", "-140"}, 5, 90},
      {"0..360 with the seam repeated", grid(range(0, 5, 73), range(-90, 5, 37)), "nc3", {"10", "350", "-10", "20"}, 5, 90},
      {"cell centres, over the north pole", grid(range(2.5, 5, 72), range(-87.5, 5, 36)), "nc3", {"70", "10", "60", "190"}, 5,
       87.5},
      {"cell centres, over the south pole", grid(range(2.5, 5, 72), range(-87.5, 5, 36)), "nc4", {"-75", "100", "-70", "-80"},
       5, 87.5},
      {"regional 100..140 E, 20..50 N, by 2", grid(range(100, 2, 21), range(20, 2, 16)), "nc3", {"25", "105", "45", "135"}, 2,
       90},
      {"degrees_south and km_downward", south, "nc3", {"-30", "20", "40", "60"}, 5, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    w.ncgen(cdl(c.model), "model.nc", c.kind);
    for (const char* interp : {"bilinear", "nearest"}) {
      SCOPED_TRACE(interp);
      std::vector<std::string> args = {"--interp", interp, "--netcdf", "out.nc", "--step", "0.7", "model.nc"};
      args.insert(args.end(), c.endpoints.begin(), c.endpoints.end());
      const Result r = w.csect(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const Section s = read_section(w, "out.nc");
      ASSERT_EQ(s.depth, (std::vector<double>{100, 200, 400}));
      ASSERT_EQ(s.value.size(), s.depth.size() * s.distance.size());
      const double h = c.spacing_deg * kRad;
      const double tol = std::string(interp) == "bilinear" ? 0.3 * h * h + 1e-5 : 1.6 * h + 1e-5;
      for (std::size_t d = 0; d < s.depth.size(); ++d) {
        for (std::size_t p = 0; p < s.distance.size(); ++p) {
          const double want = field(s.lat[p], s.lon[p], s.depth[d]);
          const double near_pole = std::fabs(s.lat[p]) > c.outermost_lat ? 0.1 : 0;
          EXPECT_NEAR(s.value[d * s.distance.size() + p], want, tol + near_pole)
              << "at " << s.lat[p] << " " << s.lon[p] << ", " << s.depth[d] << " km";
        }
      }
    }
  }
}

// A netCDF-4 model however it is stored (compressed, shuffled, in one chunk
// or a chunk per level or chunks cut by the grid's edges, big-endian,
// contiguous, checksummed) gives the sections, netCDF and text, of the same
// model in a classic file, byte for byte, holes included.
TEST(NetcdfModel, EveryNetcdf4StorageGivesTheClassicSections) {
  REQUIRE_NETCDF_TOOLS();
  Model m = grid(range(0, 5, 72), range(-90, 5, 37));
  m.hole = [](double lat, double lon, double depth) { return lat == 40 && lon == 100 && depth == 200; };
  const struct {
    const char* name;
    const char* attributes;
  } storages[] = {
      {"deflate and shuffle, one chunk", "    vs:_ChunkSizes = 3, 37, 72 ;\n    vs:_DeflateLevel = 1 ;\n    vs:_Shuffle = \"true\" ;\n"},
      {"deflate and shuffle, a chunk per level", "    vs:_ChunkSizes = 1, 37, 72 ;\n    vs:_DeflateLevel = 1 ;\n    vs:_Shuffle = \"true\" ;\n"},
      {"deflate, chunks cut by the edges", "    vs:_ChunkSizes = 2, 10, 25 ;\n    vs:_DeflateLevel = 5 ;\n"},
      {"big-endian", "    vs:_ChunkSizes = 1, 8, 72 ;\n    vs:_Shuffle = \"true\" ;\n    vs:_Endianness = \"big\" ;\n"},
      {"contiguous", "    vs:_Storage = \"contiguous\" ;\n"},
      {"fletcher32", "    vs:_ChunkSizes = 1, 37, 72 ;\n    vs:_DeflateLevel = 1 ;\n    vs:_Fletcher32 = \"true\" ;\n"},
  };
  const std::vector<std::vector<std::string>> runs = {
      {"--interp", "bilinear", "--netcdf", "out.nc", "--step", "0.5"},
      {"--interp", "nearest", "--netcdf", "out.nc", "--step", "0.5"},
      {"--interp", "bilinear", "--fill", "nearest"},  // the text section marks no hole: filled from the whole level
      {"--interp", "nearest", "--fill", "mean"},
  };
  // The section's samples as ncdump writes them, or the text files' bytes.
  const auto cut = [](const Workdir& w, std::vector<std::string> args) {
    for (const char* a : {"model.nc", "0", "0", "10", "170"}) args.push_back(a);
    const Result r = w.csect(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (args[2] == "--netcdf") {
      const std::string dump = w.ncdump("out.nc", "vs");
      return dump.substr(dump.find("\ndata:\n"));
    }
    return read_file(w.at("csect.rtv").string()) + read_file(w.at("AA.xy").string());
  };
  Workdir w;
  w.ncgen(cdl(m), "model.nc", "nc3");
  std::vector<std::string> want;
  for (const auto& args : runs) want.push_back(cut(w, args));
  ASSERT_GT(want[0].size(), 10000u);
  EXPECT_NE(want[0].find("_"), std::string::npos);  // the hole
  for (const auto& storage : storages) {
    SCOPED_TRACE(storage.name);
    Model stored = m;
    stored.vs_attributes = storage.attributes;
    w.ncgen(cdl(stored), "model.nc", "nc4");
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(runs[i][1] + " " + runs[i][2]);
      EXPECT_EQ(cut(w, runs[i]), want[i]);
    }
  }
}

// The layout csect-plot reads, attribute by attribute, and --step fitted so
// that both endpoints are samples.
TEST(NetcdfSection, LayoutAndStepFittingBothEnds) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  const Result r = w.csect({"--netcdf", "out.nc", "--step", "0.3", "--interp", "bilinear", "model.nc", "0", "0", "0", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = w.ncdump("out.nc");
  for (const char* line : {
           "\tdistance = 35 ;", "\tdepth = 3 ;", "\tdouble distance(distance) ;",
           "\t\tdistance:units = \"degrees\" ;",
           "\t\tdistance:long_name = \"distance along the great circle from the first endpoint\" ;",
           "\tdouble depth(depth) ;", "\t\tdepth:units = \"km\" ;", "\t\tdepth:positive = \"down\" ;",
           "\tdouble longitude(distance) ;", "\t\tlongitude:units = \"degrees_east\" ;",
           "\tdouble latitude(distance) ;", "\t\tlatitude:units = \"degrees_north\" ;",
           "\tfloat vs(depth, distance) ;", "\t\tvs:_FillValue = NaNf ;", "\t\tvs:units = \"km/s\" ;",
           "\t\tvs:long_name = \"shear velocity\" ;", "\t\t:Conventions = \"CF-1.8\" ;",
           "\t\t:first_endpoint = \"0 0\" ;", "\t\t:second_endpoint = \"0 10\" ;", "\t\t:model = \"model.nc\" ;",
           "\t\t:interpolation = \"bilinear\" ;", "\t\t:step_degrees = 0.2941176470588",
           "\t\t:source = \"csect " CSECT_VERSION_TEXT "\" ;"}) {
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  }
  const Section s = read_section(w, "out.nc");
  ASSERT_EQ(s.distance.size(), 35u);
  for (std::size_t i = 0; i < s.distance.size(); ++i) EXPECT_NEAR(s.distance[i], 10.0 * i / 34, 1e-9);
  EXPECT_NEAR(s.lon.front(), 0, 1e-12);
  EXPECT_NEAR(s.lon.back(), 10, 1e-9);
  EXPECT_NEAR(s.lat.back(), 0, 1e-9);
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.nc", "out.nc"}));  // no csect.rtv, no temporaries

  // The default step: the model's latitude spacing, at most 1 degree.
  ASSERT_EQ(w.csect({"--netcdf", "out.nc", "model.nc", "0", "0", "0", "10"}).status, 0);
  EXPECT_EQ(w.values("out.nc", "distance").size(), 11u);

  // An arc that is a whole number of steps as typed keeps the step, although
  // the single-precision endpoints make it a little longer.
  struct Fit {
    const char* step;
    const char* lon2;
    std::size_t points;
  };
  for (const Fit f : {Fit{"0.11", "1.1", 11}, Fit{"0.1", "0.3", 4}, Fit{"0.3", "0.9", 4}, Fit{"0.3", "0.91", 5}}) {
    SCOPED_TRACE(std::string(f.step) + " to " + f.lon2);
    ASSERT_EQ(w.csect({"--netcdf", "out.nc", "--step", f.step, "model.nc", "0", "0", "0", f.lon2}).status, 0);
    EXPECT_EQ(w.values("out.nc", "distance").size(), f.points);
  }

  // A 0.01-degree grid, whose spacing comes out a hair under 0.01 (and one
  // finer still): the default step is kept within 0.01..1 degrees.
  for (const double spacing : {0.01, 0.004}) {
    SCOPED_TRACE(spacing);
    w.ncgen(cdl(grid(range(100, spacing, 80), range(30, spacing, 31))), "fine.nc");
    const Result fine = w.csect({"--netcdf", "fine.nc.out", "fine.nc", "30.02", "100.03", "30.1", "100.2"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    const std::vector<double> d = w.values("fine.nc.out", "distance");
    ASSERT_GT(d.size(), 2u);
    EXPECT_LE(d[1] - d[0], 0.01 + 1e-12);
    EXPECT_GT(d[1] - d[0], 0.009);
  }
}

// Without --netcdf a netCDF model gives the files a text model gives: the
// same walk, the same lines; csect-import's text model of the same grid
// gives the same section.
TEST(NetcdfModel, TextFilesLikeTheTextModelsOwn) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(90, -5, 37));
  w.ncgen(cdl(m), "model.nc");
  ASSERT_EQ(w.exec(CSECT_IMPORT_BIN, "", {"model.nc", "-o", "model.txt"}).status, 0);
  for (const char* interp : {"nearest", "bilinear"}) {
    SCOPED_TRACE(interp);
    ASSERT_EQ(w.csect({"--interp", interp, "model.txt", "12.5", "33", "-40", "120"}).status, 0);
    const std::string text_rtv = read_file(w.at("csect.rtv"));
    const std::string text_xy = read_file(w.at("AA.xy"));
    const Result r = w.csect({"--interp", interp}, "model.nc\n12.5 33 -40 120\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(w.at("AA.xy")), text_xy);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> a = csect::testing_util::lines_of(text_rtv);
    const std::vector<std::string> b = csect::testing_util::lines_of(read_file(w.at("csect.rtv")));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].substr(0, 11), b[i].substr(0, 11)) << i;  // the index and the radius
      // csect-import rounds the grid to 4 decimals.
      EXPECT_NEAR(std::stod(a[i].substr(11)), std::stod(b[i].substr(11)), 1.5e-4) << i;
    }
  }
}

TEST(NetcdfModel, MissingSamples) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(-90, 5, 37));
  m.hole = [](double lat, double lon, double depth) { return lat == 5 && lon == 20 && depth == 200; };
  w.ncgen(cdl(m), "model.nc");
  write_file(w.at("csect.rtv"), "earlier\n");

  // csect.rtv cannot mark one: the run fails, naming the point, the depth
  // and the node, and changes nothing.
  const Result r = w.csect({"model.nc", "0", "20", "10", "20"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("csect: csect.rtv: the sample at the point "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", depth 200 km, is missing: the node 5 N 20 E of model.nc, variable \"vs\" has no value"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--netcdf FILE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; every missing sample lies at the depth 200 km: --depths 100,400 leaves them out; "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(w.at("csect.rtv")), "earlier\n");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"csect.rtv", "model.nc"}));

  // The netCDF section marks it, and only where the hole is needed.
  for (const char* interp : {"nearest", "bilinear"}) {
    SCOPED_TRACE(interp);
    ASSERT_EQ(w.csect({"--interp", interp, "--netcdf", "out.nc", "--step", "5", "model.nc", "0", "20", "10", "20"}).status,
              0);
    const Section s = read_section(w, "out.nc");
    ASSERT_EQ(s.distance.size(), 3u);  // 0, 5 and 10 N
    for (std::size_t d = 0; d < 3; ++d) {
      for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(std::isnan(s.value[d * 3 + p]), d == 1 && p == 1) << d << " " << p;
      }
    }
  }

  // A fill gives the node a value.
  struct Fill {
    const char* rule;
    double at_hole;  // the node's value as filled
  };
  const Fill fills[] = {{"7.5", 7.5}, {"nearest", kNaN}, {"mean", kNaN}};
  for (const Fill& f : fills) {
    SCOPED_TRACE(f.rule);
    const Result filled = w.csect({"--fill", f.rule, "--interp", "nearest", "--netcdf", "out.nc", "--step", "5",
                                   "model.nc", "5", "20", "10", "20"});
    ASSERT_EQ(filled.status, 0) << filled.err;
    const std::vector<double> all = w.values("out.nc", "vs");
    const double v = all[all.size() / 3];  // depth 200 km, the first point: on the hole's node
    EXPECT_FALSE(std::isnan(v));
    if (!std::isnan(f.at_hole)) {
      EXPECT_FLOAT_EQ(v, f.at_hole);
    }
    if (std::string(f.rule) == "nearest") {
      // Its nearest nodes with values, 5 N 15 E and 5 N 25 E, are equally near.
      EXPECT_TRUE(std::fabs(v - field(5, 15, 200)) < 1e-5 || std::fabs(v - field(5, 25, 200)) < 1e-5) << v;
    }
  }
  ASSERT_EQ(w.csect({"--fill", "7.5", "model.nc", "0", "20", "10", "20"}).status, 0);
}

// The walk's coordinates carry rounding (a typed -60 comes back as
// -59.999999999999993): a sample on a grid column or node keeps its value
// beside a missing node, and a point halfway between nodes takes the
// documented one, the row farther from the equator and the eastern column.
TEST(NetcdfModel, SamplesOnNodesAndHalvesKeepTheirValues) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(-70, 1, 21), range(-70, 1, 16));
  m.depth = {100};
  m.hole = [](double lat, double lon, double) { return lat == -63 && (lon == -61 || lon == -59); };
  w.ncgen(cdl(m), "hole.nc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> lat, lon;  // the node each sample takes (bilinear: on it)
  };
  const Case cases[] = {
      {"bilinear along a column beside the hole",
       {"--interp", "bilinear", "--step", "0.5", "hole.nc", "-62", "-60", "-65", "-60"},
       {-62, -62.5, -63, -63.5, -64, -64.5, -65}, {-60, -60, -60, -60, -60, -60, -60}},
      {"nearest: halves along a meridian go away from the equator",
       {"--interp", "nearest", "--step", "0.5", "hole.nc", "-60", "-57", "-57", "-57"},
       {-60, -60, -59, -59, -58, -58, -57}, {-57, -57, -57, -57, -57, -57, -57}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--netcdf", "out.nc"});
    const Result r = w.csect(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> v = w.values("out.nc", "vs");
    ASSERT_EQ(v.size(), c.lat.size());
    for (std::size_t p = 0; p < v.size(); ++p) {
      const double want = c.args[1] == std::string("bilinear") && p % 2 == 1
                              ? (field(c.lat[p] + 0.5, c.lon[p], 100) + field(c.lat[p] - 0.5, c.lon[p], 100)) / 2
                              : field(c.lat[p], c.lon[p], 100);
      EXPECT_NEAR(v[p], want, 1e-5) << p;
    }
  }
}

TEST(NetcdfModel, DepthsVariableAndScale) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(-90, 5, 37));
  m.factor = 10000;  // beyond csect.rtv's column
  m.extra_vars = "  float other(depth, lat, lon) ;\n";
  w.ncgen(cdl(m), "model.nc");

  // Two variables: --var is needed.
  const Result which = w.csect({"--netcdf", "out.nc", "model.nc", "0", "0", "0", "10"});
  EXPECT_EQ(which.status, 1);
  EXPECT_NE(which.err.find("csect: model.nc"), std::string::npos) << which.err;

  // Values of thousands do not fit csect.rtv's column: the message says
  // what rescales them.
  const Result wide = w.csect({"--var", "vs", "model.nc", "0", "0", "0", "10"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_NE(wide.err.find("does not fit columns 12-20"), std::string::npos) << wide.err;
  EXPECT_NE(wide.err.find("--scale FACTOR"), std::string::npos) << wide.err;

  const Result r = w.csect({"--var=vs", "--scale", "0.0001", "--depths", "150,400", "--netcdf", "out.nc", "--step", "1",
                            "--interp", "bilinear", "model.nc", "0", "0", "0", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The factor is recorded, and the units say what the numbers count.
  const std::string header = w.ncdump("out.nc");
  for (const char* line : {"\t\tvs:units = \"10000 km/s\" ;", "\t\tvs:csect_scale = 0.0001 ;",
                           "\t\tvs:csect_model_units = \"km/s\" ;"}) {
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  }
  const Section s = read_section(w, "out.nc");
  ASSERT_EQ(s.depth, (std::vector<double>{150, 400}));
  for (std::size_t p = 0; p < s.distance.size(); ++p) {
    EXPECT_NEAR(s.value[p], field(0, s.lon[p], 150), 2e-3);  // halfway between the levels of 100 and 200 km
    EXPECT_NEAR(s.value[s.distance.size() + p], field(0, s.lon[p], 400), 2e-3);
  }
  // Away from halfway the weights tell the two levels apart: the field is
  // linear in depth, and a reversed weight at 125 km would give 175 km's.
  struct Blend {
    std::vector<std::string> depths;
    std::vector<double> want;
  };
  const Blend blends[] = {{{"--depths", "125,250,350"}, {125, 250, 350}},
                          {{"--depth-step", "75"}, {150, 225, 300, 375}}};  // the multiples of 75 km within the levels
  for (const Blend& b : blends) {
    SCOPED_TRACE(b.depths[0]);
    std::vector<std::string> args = {"--var=vs", "--scale", "0.0001", "--netcdf", "out.nc", "--step", "5",
                                     "--interp", "nearest", "model.nc", "0", "0", "0", "10"};
    args.insert(args.begin(), b.depths.begin(), b.depths.end());
    ASSERT_EQ(w.csect(args).status, 0);
    const Section blended = read_section(w, "out.nc");
    ASSERT_EQ(blended.depth, b.want);
    const std::size_t np = blended.distance.size();
    for (std::size_t d = 0; d < b.want.size(); ++d) {
      for (std::size_t p = 0; p < np; ++p) {
        EXPECT_NEAR(blended.value[d * np + p], field(0, blended.lon[p], b.want[d]), 1e-5) << d << " " << p;
      }
    }
  }
  const Result outside = w.csect({"--var=vs", "--depths", "50", "model.nc", "0", "0", "0", "10"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("the depth 50 km (--depths) lies outside the model's depths, 100 to 400 km"),
            std::string::npos)
      << outside.err;
  // Just past an end: as many digits as show the difference.
  const Result just = w.csect({"--var=vs", "--depths", "400.0000001", "model.nc", "0", "0", "0", "10"});
  EXPECT_EQ(just.status, 1);
  EXPECT_NE(just.err.find("the depth 400.0000001 km (--depths) lies outside the model's depths, 100 to 400 km"),
            std::string::npos)
      << just.err;
}

// Depth axes csect cannot place, or could not write apart into csect.rtv,
// are refused; heights (positive = "up") count down from the surface.
TEST(NetcdfModel, DepthAxes) {
  REQUIRE_NETCDF_TOOLS();
  struct Case {
    const char* name;
    std::vector<double> depth;
    bool netcdf;  // --netcdf, else csect.rtv
    int status;
    std::string err;  // a part of the message; empty for none
    std::string positive = "";
  };
  const Case kCases[] = {
      {"apart only in double", {100, 100.000001}, false, 1,
       "csect: csect.rtv: the depths 100 and 100.000001 km are the same depth once written (100)"},
      {"apart in double, --netcdf", {100, 100.000001}, true, 0, ""},
      {"beyond single precision", {100, 1e39}, true, 1,
       "csect: model.nc, variable \"vs\": depth level 2 lies at 1e+39 km, below the centre; expected 0 to 6371 km\n"},
      {"below the centre", {100, 7000}, false, 1, "depth level 2 lies at 7000 km, below the centre"},
      {"above the surface", {-10, 100}, true, 1, "depth level 1 lies at -10 km, above the surface"},
      {"not a number", {100, kNaN}, true, 1, "variable \"depth\": value 2 is not a finite number"},
      {"not sorted", {100, 400, 200}, true, 1,
       "variable \"depth\": the values are not sorted: 200 (value 3) follows 400; expected a strictly increasing or "
       "decreasing axis"},
      {"heights", {-400, -100}, true, 0, "", "up"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    Model m = grid(range(0, 30, 12), range(-90, 30, 7));
    m.depth = c.depth;
    if (!c.positive.empty()) m.vs_attributes = "    depth:positive = \"" + c.positive + "\" ;\n";
    w.ncgen(cdl(m), "model.nc");
    std::vector<std::string> args = {"model.nc", "0", "0", "0", "170"};
    if (c.netcdf) args.insert(args.begin(), {"--netcdf", "out.nc"});
    const Result r = w.csect(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.nc"}));
    }
    if (c.status == 0 && !c.positive.empty()) {
      EXPECT_EQ(w.values("out.nc", "depth"), (std::vector<double>{100, 400}));
    }
  }
}

// Only a variable over three dimensions that no bounds or coordinates
// attribute names can be the model: cell bounds and areas ask for no --var.
// A section that csect wrote is named for what it is.
TEST(NetcdfModel, TheOneVariableThatCanBeAModel) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 30, 12), range(-90, 30, 7));
  m.extra_vars = "  double area(lat, lon) ;\n  float lat_bnds(depth, lat, lon) ;\n";
  m.vs_attributes = "    lat:bounds = \"lat_bnds\" ;\n";
  w.ncgen(cdl(m), "model.nc");
  const Result r = w.csect({"--netcdf", "out.nc", "model.nc", "0", "0", "0", "170"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.values("out.nc", "vs").size(), 3u * w.values("out.nc", "distance").size());
  const Result section = w.csect({"out.nc", "0", "0", "0", "170"});
  EXPECT_EQ(section.status, 1);
  EXPECT_EQ(section.err, "csect: out.nc: this is a section written by csect --netcdf, not a model\n");
}

// A model variable named like one of the section's coordinates is written
// under another name, and its own is recorded.
TEST(NetcdfSection, ModelVariableNamedLikeACoordinate) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  std::string text = cdl(grid(range(0, 30, 12), range(-90, 30, 7)));
  for (const std::string from : {"float vs(", "    vs:", "  vs = "}) {
    std::string to = from;
    to.replace(to.find("vs"), 2, "distance");
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  w.ncgen(text, "model.nc");
  const Result r = w.csect({"--netcdf", "out.nc", "model.nc", "0", "0", "0", "170"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = w.ncdump("out.nc");
  EXPECT_NE(header.find("\tfloat distance_value(depth, distance) ;"), std::string::npos) << header;
  EXPECT_NE(header.find("\t\tdistance_value:csect_model_variable = \"distance\" ;"), std::string::npos) << header;
}

// csect reads both records before it hands the run over: a bad second
// record is its own error, as for a text model.
TEST(NetcdfModel, ControlInputCheckedFirst) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  const Result r = w.csect({}, "model.nc\n0 0 95 0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("csect: standard input, line 2", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("95, is outside -90..90"), std::string::npos) << r.err;
  const Result two = w.csect({}, "model.nc\n0 0\n10 20\n");  // a record may go on over lines
  EXPECT_EQ(two.status, 0) << two.err;
}

// The file's conventions are the shared reader's: a scale_factor stored as
// text is used, and refused by name when the text holds no number.
TEST(NetcdfModel, TextAttributes) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(-90, 5, 37));
  m.factor = 2;
  m.vs_attributes = "    vs:scale_factor = \"0.5\" ;\n";
  w.ncgen(cdl(m), "model.nc");
  fs::create_directory(w.at("sub"));
  const Result r = w.csect({"--output-dir", "sub", "--interp", "nearest", "model.nc", "0", "30", "10", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rtv = csect::testing_util::lines_of(read_file(w.at("sub/csect.rtv")));
  ASSERT_EQ(rtv.size(), 13u * 3);  // 10 whole degrees and one beyond each end, 3 depths
  EXPECT_NEAR(std::stod(rtv[3].substr(11)), field(0, 30, 100), 1e-4);  // the first endpoint, on a node
  EXPECT_FALSE(fs::exists(w.at("csect.rtv")));

  m.vs_attributes = "    vs:scale_factor = \"half\" ;\n";
  w.ncgen(cdl(m), "bad.nc");
  const Result bad = w.csect({"bad.nc", "0", "30", "10", "30"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("scale_factor"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.rfind("csect: bad.nc", 0), 0u) << bad.err;
}

// Without --interp a text model is sampled at its nodes and a netCDF model
// bilinearly, into csect.rtv and into a netCDF section alike: the default
// run's output is byte for byte the named method's, and not the other's.
TEST(NetcdfModel, DefaultInterpolationFollowsTheModel) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(90, -5, 37))), "model.nc");
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "3", "-o", "model.txt"}).status, 0);
  struct Case {
    const char* model;
    bool netcdf_section;
    const char* method;  // the default's
    const char* other;
  };
  const Case kCases[] = {
      {"model.txt", false, "nearest", "bilinear"},
      {"model.nc", false, "bilinear", "nearest"},
      {"model.txt", true, "nearest", "bilinear"},
      {"model.nc", true, "bilinear", "nearest"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + (c.netcdf_section ? " into netCDF" : " into csect.rtv"));
    auto output = [&](const std::vector<std::string>& interp) {
      std::vector<std::string> args = interp;
      if (c.netcdf_section) args.insert(args.end(), {"--netcdf", "out.nc"});
      args.insert(args.end(), {c.model, "12.5", "33", "-40", "120"});
      const Result r = w.csect(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (!c.netcdf_section) return read_file(w.at("csect.rtv"));
      return w.ncdump("out.nc") + w.ncdump("out.nc", std::string(c.model) == "model.nc" ? "vs" : "value");
    };
    const std::string by_default = output({});
    EXPECT_EQ(by_default, output({"--interp", c.method}));
    EXPECT_NE(by_default, output({"--interp", c.other}));
    if (c.netcdf_section) {
      EXPECT_NE(by_default.find(std::string(":interpolation = \"") + c.method + "\" ;"), std::string::npos)
          << by_default;
    }
  }
}

// The two numbers of a float attribute pair as ncdump shows it
// ("\t\tvs:actual_range = 5.1f, 7.2f ;").
std::vector<double> attribute_pair(const std::string& header, const std::string& name) {
  const std::size_t at = header.find(":" + name + " = ");
  if (at == std::string::npos) return {};
  const std::size_t from = header.find('=', at) + 1;
  std::istringstream in(header.substr(from, header.find(';', from) - from));
  std::vector<double> v;
  for (std::string item; std::getline(in, item, ',');) v.push_back(std::stod(item));
  return v;
}

// A netCDF section that GMT reads as a grid: --depth-step's depths evenly
// spaced (the models' own levels are not), taken between the levels as
// --depths takes them, and the values' actual_range, missing samples left
// out; gmt grdinfo reports both and gmt grdimage draws it without a word.
TEST(NetcdfSection, GmtReadsItAsAGrid) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(90, -5, 37));  // levels at 100, 200 and 400 km
  m.hole = [](double lat, double, double depth) { return lat < 0 && depth == 400; };
  w.ncgen(cdl(m), "model.nc");
  // Whole-km layers: 0, 152, 304, 457, ... km.
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "20", "-o", "model.txt"}).status, 0);
  struct Case {
    const char* name;
    const char* model;
    const char* var;
    const char* step;
    double first_km, step_km;
    std::size_t depths;
    bool missing;  // whether some samples are missing
  };
  const Case kCases[] = {
      {"netCDF model, a hole at 400 km", "model.nc", "vs", "50", 100, 50, 7, true},
      {"text model's whole-km layers", "model.txt", "value", "100", 0, 100, 29, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> where = {c.model, "10", "20", "-10", "40"};
    std::vector<std::string> args = {"--netcdf", "out.nc", "--step", "0.5", "--depth-step", c.step};
    args.insert(args.end(), where.begin(), where.end());
    const Result r = w.csect(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<double> depth = w.values("out.nc", "depth");
    ASSERT_EQ(depth.size(), c.depths);
    for (std::size_t i = 0; i < depth.size(); ++i) {
      EXPECT_DOUBLE_EQ(depth[i], c.first_km + c.step_km * static_cast<double>(i)) << i;
    }
    const std::vector<double> v = w.values("out.nc", c.var);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    std::size_t missing = 0;
    for (const double x : v) {
      if (std::isnan(x)) {
        ++missing;
        continue;
      }
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    EXPECT_EQ(missing > 0, c.missing) << missing;
    const std::string header = w.ncdump("out.nc");
    const std::vector<double> actual = attribute_pair(header, "actual_range");
    ASSERT_EQ(actual.size(), 2u) << header;
    EXPECT_FLOAT_EQ(static_cast<float>(actual[0]), static_cast<float>(lo));
    EXPECT_FLOAT_EQ(static_cast<float>(actual[1]), static_cast<float>(hi));
    const std::string data = w.ncdump("out.nc", c.var);

    // The same depths listed are the same section.
    std::string listed;
    for (const double d : depth) listed += (listed.empty() ? "" : ",") + number(d);
    std::vector<std::string> by_list = {"--netcdf", "out.nc", "--step", "0.5", "--depths", listed};
    by_list.insert(by_list.end(), where.begin(), where.end());
    if (std::string(c.model) == "model.nc") {
      ASSERT_EQ(w.csect(by_list).status, 0);
      EXPECT_EQ(w.ncdump("out.nc", c.var), data);
      ASSERT_EQ(w.csect(args).status, 0);
    }

    if (std::string(CSECT_GMT).empty()) continue;
    const std::string grid = std::string("out.nc?") + c.var;
    const Result info = w.exec(CSECT_GMT, "", {"grdinfo", "-C", grid});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // name x_min x_max y_min y_max z_min z_max x_inc y_inc ...
    std::istringstream fields(info.out);
    std::string name;
    double x_min, x_max, y_min, y_max, z_min, z_max, x_inc, y_inc;
    ASSERT_TRUE(fields >> name >> x_min >> x_max >> y_min >> y_max >> z_min >> z_max >> x_inc >> y_inc) << info.out;
    EXPECT_NEAR(z_min, lo, 1e-6 * std::fabs(lo));
    EXPECT_NEAR(z_max, hi, 1e-6 * std::fabs(hi));
    EXPECT_DOUBLE_EQ(y_min, c.first_km);
    EXPECT_DOUBLE_EQ(y_inc, c.step_km);
    const Result image = w.exec(CSECT_GMT, "", {"grdimage", grid, "-JX10c/-6c", "-Cpolar", "-P"});
    EXPECT_EQ(image.status, 0) << image.err;
    EXPECT_EQ(image.err, "");
    EXPECT_EQ(image.out.rfind("%!PS", 0), 0u);
  }
}

// csect-make-model --netcdf: the text model's field on a 1-degree grid, vs
// and dvs, the deviation from each depth's area-weighted mean, with CF
// attributes, deflated and shuffled, readable by csect.
TEST(MakeModelNetcdf, TheModelOnAOneDegreeGridWithItsDeviation) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  const Result made = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "3", "-o", "model.txt", "--netcdf", "model.nc"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.nc", "model.txt"}));

  const std::string header = w.ncdump("model.nc") + w.exec(CSECT_NCDUMP, "", {"-hs", "model.nc"}).out;
  for (const char* line : {
           "\tdepth = 3 ;", "\tlatitude = 181 ;", "\tlongitude = 360 ;",
           "\tdouble depth(depth) ;", "\t\tdepth:units = \"km\" ;", "\t\tdepth:positive = \"down\" ;",
           "\t\tdepth:standard_name = \"depth\" ;", "\t\tdepth:axis = \"Z\" ;",
           "\t\tlatitude:units = \"degrees_north\" ;", "\t\tlatitude:standard_name = \"latitude\" ;",
           "\t\tlatitude:axis = \"Y\" ;", "\t\tlongitude:units = \"degrees_east\" ;",
           "\t\tlongitude:standard_name = \"longitude\" ;", "\t\tlongitude:axis = \"X\" ;",
           "\tfloat vs(depth, latitude, longitude) ;", "\t\tvs:units = \"km/s\" ;", "\t\tvs:long_name = ",
           "\tfloat dvs(depth, latitude, longitude) ;", "\t\tdvs:units = \"%\" ;", "\t\tdvs:long_name = ",
           "\t\t:Conventions = \"CF-1.8\" ;", "\t\t:_Format = \"netCDF-4\" ;",
           "\t\tvs:_Shuffle = \"true\" ;", "\t\tvs:_DeflateLevel = 4 ;",
           "\t\tdvs:_Shuffle = \"true\" ;", "\t\tdvs:_DeflateLevel = 4 ;"}) {
    EXPECT_NE(header.find(std::string(line) + (std::string(line).back() == ' ' ? "" : "\n")), std::string::npos)
        << line << "\n" << header;
  }
  EXPECT_EQ(w.values("model.nc", "depth"), (std::vector<double>{0, 1446, 2891}));
  EXPECT_EQ(w.values("model.nc", "latitude"), range(-90, 1, 181));
  EXPECT_EQ(w.values("model.nc", "longitude"), range(-180, 1, 360));

  // The text model's nodes are nodes of the 1-degree grid, with its values
  // (to the text's 4 decimals).
  const std::vector<double> vs = w.values("model.nc", "vs"), dvs = w.values("model.nc", "dvs");
  constexpr std::size_t kLevel = 181 * 360;
  ASSERT_EQ(vs.size(), 3 * kLevel);
  ASSERT_EQ(dvs.size(), 3 * kLevel);
  std::vector<double> text;
  {
    std::istringstream in(read_file(w.at("model.txt")));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
      for (std::size_t f = 0; f + 8 <= line.size(); f += 8) text.push_back(std::stod(line.substr(f, 8)));
    }
  }
  ASSERT_EQ(text.size(), 3u * 37 * 72);
  int wrong = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    for (int iy = 0; iy < 37; ++iy) {
      for (int ix = 0; ix < 72; ++ix) {
        const int lat = 90 - 5 * iy, lon = 5 * ix;
        const std::size_t at = k * kLevel + static_cast<std::size_t>(lat + 90) * 360 +
                               static_cast<std::size_t>(lon < 180 ? lon + 180 : lon - 180);
        const double want = text[k * 37 * 72 + static_cast<std::size_t>(iy * 72 + ix)];
        if (!(std::fabs(vs[at] - want) <= 5.1e-5) && ++wrong <= 5) {
          ADD_FAILURE() << "depth level " << k << " lat " << lat << " lon " << lon << ": " << vs[at] << " want " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // Each variable's actual_range is its least and greatest value.
  for (const auto& [var, values] : {std::pair<std::string, const std::vector<double>*>{"vs", &vs}, {"dvs", &dvs}}) {
    SCOPED_TRACE(var);
    const std::vector<double> actual = attribute_pair(header.substr(header.find("\tfloat " + var + "(")), "actual_range");
    ASSERT_EQ(actual.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(actual[0]), static_cast<float>(*std::min_element(values->begin(), values->end())));
    EXPECT_FLOAT_EQ(static_cast<float>(actual[1]), static_cast<float>(*std::max_element(values->begin(), values->end())));
  }

  // dvs is each node's percent deviation from its depth's mean of vs, each
  // node weighted by the area it stands for (a band of latitude; a cap at a pole).
  std::vector<double> area(181);
  for (int i = 0; i < 181; ++i) {
    const double la = -90 + i;
    area[static_cast<std::size_t>(i)] = std::sin(std::min(la + 0.5, 90.0) * kRad) - std::sin(std::max(la - 0.5, -90.0) * kRad);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    double sum = 0, weights = 0;
    for (std::size_t n = 0; n < kLevel; ++n) {
      sum += area[n / 360] * vs[k * kLevel + n];
      weights += area[n / 360];
    }
    const double mean = sum / weights;
    wrong = 0;
    for (std::size_t n = 0; n < kLevel; ++n) {
      const double want = 100 * (vs[k * kLevel + n] - mean) / mean;
      if (!(std::fabs(dvs[k * kLevel + n] - want) <= 1e-4) && ++wrong <= 5) {
        ADD_FAILURE() << "depth level " << k << " node " << n << ": dvs " << dvs[k * kLevel + n] << " want " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << "depth level " << k;
  }

  // csect reads either variable.
  for (const char* var : {"vs", "dvs"}) {
    const Result r = w.csect({"--var", var, "model.nc", "38", "110", "38", "150"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// The netCDF model too is written whole or not at all: a write that fails
// leaves the earlier file and no temporary; a directory is not replaced.
TEST(MakeModelNetcdf, AFailedWriteLeavesTheEarlierFile) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  write_file(w.at("model.nc"), "earlier\n");
  csect::testing_util::Options full_disk;
  full_disk.fsize_limit = 1 << 20;  // the 20-layer model is 6.6 MB
  const Result r = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--netcdf", "model.nc"}, full_disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "csect-make-model: model.nc: cannot write: File too large\n");
  EXPECT_EQ(read_file(w.at("model.nc")), "earlier\n");
  EXPECT_EQ(w.listing(), std::vector<std::string>{"model.nc"});

  fs::create_directory(w.at("dir"));
  const Result dir = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--netcdf", "dir"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "csect-make-model: dir: cannot replace the file: Is a directory\n");
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"dir", "model.nc"}));
}

// A text model may be written as netCDF too, with the text sampler.
TEST(NetcdfSection, FromATextModel) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "3", "-o", "model.txt"}).status, 0);
  ASSERT_EQ(w.csect({"model.txt", "10", "20", "30", "40"}).status, 0);
  const std::vector<std::string> rtv = csect::testing_util::lines_of(read_file(w.at("csect.rtv")));
  const Result r = w.csect({"--netcdf", "out.nc", "model.txt", "10", "20", "30", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = w.ncdump("out.nc");
  EXPECT_NE(header.find("\tfloat value(depth, distance) ;"), std::string::npos) << header;
  const std::vector<double> v = w.values("out.nc", "value");
  const std::vector<double> depth = w.values("out.nc", "depth");
  ASSERT_EQ(depth.size(), 3u);
  const std::size_t np = v.size() / 3;
  // The first endpoint: the text file's second point (entry 360).
  for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(v[d * np], std::stod(rtv[3 + d].substr(11)), 1e-4) << d;
}

TEST(NetcdfOptions, Refusals) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"--step without --netcdf", {"--step", "0.5", "model.nc", "0", "0", "0", "10"}, 2, "it needs --netcdf FILE"},
      {"--step too fine", {"--netcdf", "o.nc", "--step", "0.001", "model.nc", "0", "0", "0", "10"}, 2,
       "--step \"0.001\" is outside 0.01..10 degrees"},
      {"--step too coarse", {"--netcdf", "o.nc", "--step=10.5", "model.nc", "0", "0", "0", "10"}, 2,
       "outside 0.01..10 degrees"},
      {"--step not a number", {"--netcdf", "o.nc", "--step", "half", "model.nc", "0", "0", "0", "10"}, 2,
       "\"half\" is not a number"},
      {"--var on a text model", {"--var", "vs", "model.txt", "0", "0", "0", "10"}, 2,
       "--var needs a netCDF model; model.txt is not one"},
      {"--fill on a text model", {"--fill", "0", "--netcdf", "o.nc", "model.txt", "0", "0", "0", "10"}, 2,
       "--fill needs a netCDF model"},
      {"a bad --fill", {"--fill", "zero", "model.nc", "0", "0", "0", "10"}, 2, "--fill needs a value, nearest or mean"},
      {"a bad --scale", {"--scale", "0", "model.nc", "0", "0", "0", "10"}, 2, "--scale needs a factor"},
      {"--depths not increasing", {"--depths", "200,100", "model.nc", "0", "0", "0", "10"}, 2,
       "--depths must increase"},
      {"--depth-step not a number", {"--netcdf", "o.nc", "--depth-step", "deep", "model.nc", "0", "0", "0", "10"}, 2,
       "--depth-step needs a spacing in km, \"deep\" is not a number"},
      {"--depth-step too fine", {"--depth-step=0.05", "model.nc", "0", "0", "0", "10"}, 2,
       "--depth-step \"0.05\" is outside 0.1..6371 km"},
      {"--depths and --depth-step", {"--depths", "100,200", "--depth-step", "50", "model.nc", "0", "0", "0", "10"}, 2,
       "--depths and --depth-step both choose the section's depths; give one of them"},
      {"--depth-step on a text model into csect.rtv", {"--depth-step", "50", "model.txt", "0", "0", "0", "10"}, 2,
       "--depth-step needs a netCDF model or --netcdf FILE; csect.rtv keeps model.txt's own layers"},
      {"--depth-step with no multiple between the levels",
       {"--netcdf", "o.nc", "--depth-step", "1000", "model.nc", "0", "0", "0", "10"}, 1,
       "csect: model.nc, variable \"vs\": --depth-step 1000 km: no multiple of it lies between the model's depths, "
       "100 to 400 km\n"},
      {"the same point twice", {"--netcdf", "o.nc", "model.nc", "10", "20", "10", "20"}, 1, ""},
      {"--netcdf --", {"--netcdf", "--", "model.nc", "0", "0", "0", "10"}, 2, "--netcdf needs a file name"},
      {"--fill beyond single precision", {"--fill", "1e39", "--netcdf", "o.nc", "model.nc", "0", "0", "0", "10"}, 2,
       "--fill \"1e39\" is beyond single precision"},
      {"--scale beyond single precision", {"--scale", "1e300", "--netcdf", "o.nc", "model.nc", "0", "0", "0", "10"}, 1,
       "csect: model.nc, variable \"vs\": the sample at 0 N 0 E, depth 100 km, is beyond single precision once "
       "multiplied by --scale \"1e300\"; nothing was written\n"},
      // A factor that takes the values to 0 or below the normal numbers
      // would zero the section without a word.
      {"--scale whose reciprocal is beyond double", {"--scale", "4e-324", "--netcdf", "o.nc", "model.nc", "0", "0", "0", "10"},
       2, "--scale \"4e-324\" is too small: its reciprocal, which the section's units carry, is beyond double precision"},
      {"--scale taking values below single precision",
       {"--scale", "1e-40", "--netcdf", "o.nc", "model.nc", "0", "0", "0", "10"}, 1,
       "csect: model.nc, variable \"vs\": the node 0 N 0 E holds 5.96602535, which --scale 1e-40 takes below single "
       "precision's smallest normal number (1.17549e-38); nothing was written\n"},
      {"--scale on a text model", {"--scale", "2", "--netcdf", "o.nc", "model.txt", "0", "0", "0", "10"}, 2,
       "--scale needs a netCDF model; model.txt is not one"},
      {"--netcdf names the model", {"--netcdf", "./model.nc", "model.nc", "0", "0", "0", "10"}, 1,
       "csect: ./model.nc: --netcdf names the model file itself; the section would replace the model\n"},
      {"--netcdf names the text model", {"--netcdf", "model.txt", "model.txt", "0", "0", "0", "10"}, 1,
       "--netcdf names the model file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = w.csect(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err.rfind("csect: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(w.at("o.nc")));
  }
  const Result same = w.csect({"--netcdf", "o.nc", "model.nc", "10", "20", "10", "20"});
  EXPECT_EQ(same.out, "Two same points. Program exits!\n");
  // The finest step is accepted: 101 points over a degree.
  ASSERT_EQ(w.csect({"--netcdf", "o.nc", "--step", "0.01", "model.nc", "0", "0", "0", "1"}).status, 0);
  EXPECT_EQ(w.values("o.nc", "distance").size(), 101u);
}

// Near antipodes the two walks take different circles, as docs/geometry.md
// says of each: the whole-degree walk (AA.xy) the circle through the
// endpoints as the path's pi places them, tilted by its residue; the step
// walk (--netcdf) the circle through them in true degrees, and for exact
// antipodes the one their rounding picks. Each walk's farthest point from
// the equator tells the circle.
TEST(NetcdfSection, NearAntipodesEachWalkTakesTheDocumentedCircle) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "2", "-o", "model.txt"}).status, 0);
  struct Case {
    std::vector<std::string> endpoints;
    double whole_lat, whole_lon;  // AA.xy's point farthest from the equator
    double step_lat, step_lon;    // the netCDF section's (NaN longitude: along the equator)
  };
  const Case cases[] = {
      {{"0", "0", "0", "90"}, 0, kNaN, 0, kNaN},
      {{"0", "0", "0", "179.9"}, -2.27, 90, 0, kNaN},
      {{"0", "0", "0", "180"}, -45, -90, 45, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoints[3]);
    std::vector<std::string> args = {"model.txt"};
    args.insert(args.end(), c.endpoints.begin(), c.endpoints.end());
    ASSERT_EQ(w.csect(args).status, 0);
    args.insert(args.begin(), {"--netcdf", "s.nc", "--step", "0.5"});
    ASSERT_EQ(w.csect(args).status, 0);
    auto farthest = [](const std::vector<double>& lat, const std::vector<double>& lon) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < lat.size(); ++i) {
        if (std::fabs(lat[i]) > std::fabs(lat[at])) at = i;
      }
      return std::pair<double, double>{lat[at], lon[at]};
    };
    std::vector<double> lat, lon;
    for (const std::string& line : csect::testing_util::lines_of(read_file(w.at("AA.xy")))) {
      lon.push_back(std::stod(line));
      lat.push_back(std::stod(line.substr(line.find(' '))));
    }
    const std::pair<double, double> got[2] = {farthest(lat, lon),
                                              farthest(w.values("s.nc", "latitude"), w.values("s.nc", "longitude"))};
    const double want[2][2] = {{c.whole_lat, c.whole_lon}, {c.step_lat, c.step_lon}};
    for (int walk = 0; walk < 2; ++walk) {
      SCOPED_TRACE(walk == 0 ? "AA.xy" : "--netcdf");
      EXPECT_NEAR(got[walk].first, want[walk][0], 0.01);
      if (!std::isnan(want[walk][1])) {
        EXPECT_NEAR(got[walk].second, want[walk][1], 0.01);
      }
    }
  }
}

// csect hands a netCDF-4 model over to csect-netcdf with its options: a
// --depths list as long as the kernel takes in one word (128 KiB with its
// NUL) still goes over, as option and value apart.
TEST(NetcdfModel, ALongOptionValueIsHandedOverWhole) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc", "nc4");
  const std::string head = "100,200.", tail = ",400";
  const std::string depths = head + std::string(131071 - head.size() - tail.size(), '0') + tail;
  const Result r = w.csect({"--depths", depths, "--netcdf", "out.nc", "model.nc", "0", "0", "0", "10"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 200);
  EXPECT_EQ(w.values("out.nc", "depth"), (std::vector<double>{100, 200, 400}));
}

// A --netcdf name that cannot be replaced is refused before the section is
// sampled (the sampling would fail here, on --scale 1e-40, and took 10 s and
// 1 GB in a large case), and the thing there is left as it was.
TEST(NetcdfSection, TargetThatCannotBeReplacedIsRefusedBeforeSampling) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  fs::create_directory(w.at("dir"));
  write_file(w.at("other.nc"), "other");
  fs::create_symlink("other.nc", w.at("link.nc"));
  ASSERT_EQ(::mkfifo(w.at("fifo.nc").c_str(), 0644), 0);
  struct Case {
    const char* target;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"dir", 1, "csect: dir: cannot replace the file: Is a directory\n"},
      {"link.nc", 1, "csect: link.nc: cannot replace the file: it is a symbolic link, and only a regular file is replaced\n"},
      {"fifo.nc", 1, "csect: fifo.nc: cannot replace the file: it is a FIFO, and only a regular file is replaced\n"},
      {"-", 2,
       "csect: --netcdf needs a file name; \"-\" (standard output) cannot hold a netCDF file (./- names a file) "
       "(see csect --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Result r = w.csect({"--scale", "1e-40", "--netcdf", c.target, "model.nc", "0", "0", "0", "10"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"dir", "fifo.nc", "link.nc", "model.nc", "other.nc"}));
  }
  EXPECT_TRUE(fs::is_empty(w.at("dir")));
  EXPECT_EQ(fs::read_symlink(w.at("link.nc")), "other.nc");
  EXPECT_EQ(read_file(w.at("other.nc")), "other");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(w.at("fifo.nc"))));
}

// An interrupt while the section is being written removes the temporary and
// leaves the earlier section as it was.
TEST(NetcdfSection, InterruptedWriteLeavesNoTemporary) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    write_file(w.at("out.nc"), "earlier");
    csect::testing_util::Options opt;
    opt.kill_signal = sig;
    opt.kill_once_temporary = true;
    // 18001 points by 301 depths, 22 MB: long enough a write to be caught.
    const Result r = w.exec(CSECT_BIN, "",
                            {"--netcdf", "out.nc", "--step", "0.01", "--depth-step", "1", "model.nc", "0", "0", "0", "180"},
                            opt);
    EXPECT_TRUE(r.signalled_with_temporary);
    EXPECT_EQ(r.signal, sig) << r.status << " " << r.err;
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"model.nc", "out.nc"}));
    EXPECT_EQ(read_file(w.at("out.nc")), "earlier");
  }
}

// An earlier section stays whole when a run fails, and no temporary is left.
TEST(NetcdfSection, NothingHalfWritten) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(0, 5, 72), range(-90, 5, 37));
  m.extra_vars = "  float other(depth, lat, lon) ;\n";
  w.ncgen(cdl(m), "model.nc");
  write_file(w.at("out.nc"), "earlier");
  EXPECT_EQ(w.csect({"--netcdf", "out.nc", "model.nc", "0", "0", "0", "10"}).status, 1);  // which variable?
  EXPECT_EQ(read_file(w.at("out.nc")), "earlier");
  fs::create_directory(w.at("dir.nc"));
  const Result r = w.csect({"--var", "vs", "--netcdf", "dir.nc", "model.nc", "0", "0", "0", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("dir.nc: cannot replace the file: Is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(w.listing(), (std::vector<std::string>{"dir.nc", "model.nc", "out.nc"}));
}

// A model through a FIFO or a pipe is read once, by whichever program needs
// it: a text model that fails, a text model cut into a netCDF section (the
// probe must neither block on the FIFO nor let its writer in and drop what it
// writes), and a netCDF model, which only a regular file can hand on.
TEST(NetcdfModel, ModelThroughAFifo) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", "text.txt"}).status, 0);
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc");
  // A writer whose reader went away gets EPIPE, not the end of the test.
  const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    const char* content;  // a file of the work directory, or literal text
    std::vector<std::string> options;
    int status;
    const char* err_start;
  };
  const Case kCases[] = {
      {"text that fails", nullptr, {}, 1, "csect: fifo, line 1: \"not\" is not an integer"},
      {"text, --netcdf", "text.txt", {"--netcdf", "out.nc"}, 0, ""},
      {"netCDF", "model.nc", {}, 1,
       "csect: fifo: this is a netCDF model, and a netCDF model must be a regular file (not a pipe or a FIFO)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = w.at("fifo").string();
    fs::remove(fifo);
    fs::remove(w.at("out.nc"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string content = c.content ? read_file(w.at(c.content)) : std::string("not a layer count\n");
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        for (std::size_t at = 0; at < content.size();) {
          const ssize_t n = ::write(fd, content.data() + at, content.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        ::close(fd);
      }
    });
    csect::testing_util::Options opt;
    opt.alarm_s = 20;
    std::vector<std::string> args = c.options;
    for (const char* a : {"fifo", "0", "0", "0", "10"}) args.emplace_back(a);
    const Result r = w.exec(CSECT_BIN, "", args, opt);
    if (r.status == -1) {
      // Let the writer go, should csect have died without opening the FIFO.
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fd >= 0) ::close(fd);
    }
    writer.join();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(w.values("out.nc", "depth").size(), 20u);  // csect-make-model's layers
    }
  }
  std::signal(SIGPIPE, previous_pipe);
}

// A csect without its companion (a build without netCDF) says so.
// The same model as classic, 64-bit offset and CDF-5 files (read by csect
// itself) and as netCDF-4 (read by the companion through netCDF-C): packed
// shorts with a fill and a hole, latitudes counted south, every output the
// same bytes, for each interpolation and for the netCDF section too.
TEST(NetcdfModel, ClassicModelsCutInProcessAsTheCompanionCutsNetcdf4) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(-180, 2, 180), range(-89, 2, 90));
  m.lat_units = "degrees_south";
  m.factor = 1000;
  m.hole = [](double lat, double lon, double) { return lat > 20 && lat < 40 && lon > 100 && lon < 120; };
  std::string text = cdl(m);
  text.replace(text.find("float vs("), 5, "short");
  text.replace(text.find("vs:_FillValue = -999.f"), 22, "vs:_FillValue = -999s ;\n    vs:scale_factor = 0.001");
  struct Run {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const Run kRuns[] = {
      {"nearest", {"--fill=nearest", "model.nc", "-30", "-170", "50", "150"}, {"csect.rtv", "AA.xy"}},
      {"bilinear", {"--interp=bilinear", "--fill=mean", "model.nc", "10", "100", "35", "115"}, {"csect.rtv", "AA.xy"}},
      {"a section", {"--netcdf=s.nc", "--depths=150,300", "model.nc", "-89", "0", "89", "179"}, {"s.nc"}},
  };
  std::vector<std::vector<std::string>> expected;
  for (const char* kind : {"nc4", "nc3", "nc6", "cdf5"}) {
    SCOPED_TRACE(kind);
    w.ncgen(text, "model.nc", kind);
    for (std::size_t i = 0; i < std::size(kRuns); ++i) {
      SCOPED_TRACE(kRuns[i].name);
      const Result r = w.csect(kRuns[i].args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::vector<std::string> files;
      for (const std::string& f : kRuns[i].files) files.push_back(read_file(w.at(f)));
      if (expected.size() <= i) {
        expected.push_back(files);
      } else {
        EXPECT_TRUE(files == expected[i]) << "differs from what the companion made of the netCDF-4 file";
      }
    }
  }
}

// csect reading a netCDF-4 model itself makes, byte for byte, what its
// companion (netCDF-C) makes of the same file, however the variable is
// stored: contiguous, deflated and shuffled in one chunk or a chunk per
// level or in chunks cut by the edges, big-endian.
TEST(NetcdfModel, OwnNetcdf4ReaderCutsAsTheCompanion) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  Model m = grid(range(-180, 2, 180), range(-89, 2, 90));
  m.factor = 1000;
  m.hole = [](double lat, double lon, double) { return lat > 20 && lat < 40 && lon > 100 && lon < 120; };
  const std::string base = cdl(m);
  const std::string depths = std::to_string(m.depth.size());
  struct Storage {
    const char* name;
    std::string attributes;  // CDL lines of the variable's storage
  };
  const Storage kStorage[] = {
      {"contiguous", "    vs:_Storage = \"contiguous\" ;\n"},
      {"deflate and shuffle, one chunk",
       "    vs:_ChunkSizes = " + depths + ", 90, 180 ;\n    vs:_DeflateLevel = 1 ;\n    vs:_Shuffle = \"true\" ;\n"},
      {"deflate and shuffle, a chunk per level",
       "    vs:_ChunkSizes = 1, 90, 180 ;\n    vs:_DeflateLevel = 4 ;\n    vs:_Shuffle = \"true\" ;\n"},
      {"chunks cut by the edges, big-endian",
       "    vs:_ChunkSizes = 2, 7, 11 ;\n    vs:_DeflateLevel = 1 ;\n    vs:_Endianness = \"big\" ;\n"},
  };
  struct Run {
    const char* name;
    std::vector<std::string> options, rest;
    std::vector<std::string> files;
  };
  const Run kRuns[] = {
      {"nearest", {"--fill=nearest"}, {"model.nc", "-30", "-170", "50", "150"}, {"csect.rtv", "AA.xy"}},
      {"bilinear", {"--interp=bilinear", "--fill=mean"}, {"model.nc", "10", "100", "35", "115"}, {"csect.rtv", "AA.xy"}},
      {"a section", {"--netcdf=s.nc", "--depths=150,300"}, {"model.nc", "-89", "0", "89", "179"}, {"s.nc"}},
  };
  const std::string companion = (fs::path(CSECT_BIN).parent_path() / "csect-netcdf").string();
  for (const Storage& st : kStorage) {
    SCOPED_TRACE(st.name);
    std::string text = base;
    text.insert(text.find("    vs:units"), st.attributes);
    w.ncgen(text, "model.nc", "nc4");
    for (const Run& run : kRuns) {
      SCOPED_TRACE(run.name);
      std::vector<std::string> args = run.options, companion_args = run.options;
      args.insert(args.end(), run.rest.begin(), run.rest.end());
      companion_args.emplace_back("--");
      companion_args.insert(companion_args.end(), run.rest.begin(), run.rest.end());
      const Result theirs = w.exec(companion, "", companion_args);
      ASSERT_EQ(theirs.status, 0) << theirs.err;
      std::vector<std::string> expected;
      for (const std::string& f : run.files) expected.push_back(read_file(w.at(f)));
      for (const std::string& f : run.files) fs::remove(w.at(f));
      const Result ours = w.csect(args);
      ASSERT_EQ(ours.status, 0) << ours.err;
      EXPECT_EQ(ours.err, theirs.err);
      EXPECT_EQ(ours.out, theirs.out);
      for (std::size_t i = 0; i < run.files.size(); ++i) {
        EXPECT_TRUE(read_file(w.at(run.files[i])) == expected[i]) << run.files[i] << " differs from the companion's";
      }
    }
  }
}

// csect cuts classic models (classic, 64-bit offset, CDF-5) and writes
// netCDF sections itself; a netCDF-4 model needs the companion where csect
// is built without HDF5 linked in, and otherwise only when csect's own
// reader leaves the file to netCDF-C (here, a file with a group), which
// csect alone then cuts as the companion does.
TEST(NetcdfModel, WithoutTheCompanion) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  const std::string model = cdl(grid(range(0, 5, 72), range(-90, 5, 37)));
  std::string grouped = model;
  grouped.insert(grouped.rfind('}'), "group: g {\n  variables:\n    int w ;\n  }\n");
  w.ncgen(CSECT_NETCDF4_IN_PROCESS ? grouped : model, "model.nc4", "nc4");
  fs::copy_file(CSECT_BIN, w.root() / "csect-alone");
  fs::permissions(w.root() / "csect-alone", fs::perms::owner_exec, fs::perm_options::add);
  const std::string alone = (w.root() / "csect-alone").string();
  const Result r = w.exec(alone, "", {"model.nc4", "0", "0", "0", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "csect: model.nc4 is a netCDF model, and csect-netcdf, which csect runs for netCDF, is not beside csect nor "
            "in ../libexec/csect from it (a csect built without netCDF has none)\n");
  EXPECT_FALSE(fs::exists(w.at("csect.rtv")));
  if (CSECT_NETCDF4_IN_PROCESS) {
    w.ncgen(model, "plain.nc4", "nc4");
    fs::create_directory(w.at("own"));
    fs::create_directory(w.at("companion"));
    const Result own = w.exec(alone, "", {"--output-dir=own", "plain.nc4", "0", "0", "0", "10"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.err, "");
    const Result companion = w.exec((fs::path(CSECT_BIN).parent_path() / "csect-netcdf").string(), "",
                                    {"--output-dir=companion", "--", "plain.nc4", "0", "0", "0", "10"});
    EXPECT_EQ(companion.status, 0) << companion.err;
    for (const char* file : {"csect.rtv", "AA.xy"}) {
      EXPECT_EQ(read_file(w.at("own") / file), read_file(w.at("companion") / file)) << file;
    }
  }
  for (const char* kind : {"nc3", "nc6", "cdf5"}) {
    SCOPED_TRACE(kind);
    w.ncgen(model, "model.nc", kind);
    const Result classic = w.exec(alone, "", {"--output-dir=.", "model.nc", "0", "0", "0", "10"});
    EXPECT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(classic.err, "");
    EXPECT_TRUE(fs::exists(w.at("csect.rtv")));
    const Result section = w.exec(alone, "", {"--netcdf=s.nc", "model.nc", "0", "0", "0", "10"});
    EXPECT_EQ(section.status, 0) << section.err;
    EXPECT_EQ(read_file(w.at("s.nc")).substr(0, 4), std::string("CDF\x01", 4));
    fs::remove(w.at("csect.rtv"));
  }
  // A companion that is there but cannot be run is not called missing.
  const fs::path beside = w.root() / "csect-netcdf";
  fs::copy_file(fs::path(CSECT_BIN).parent_path() / "csect-netcdf", beside);
  fs::permissions(beside, fs::perms(0644));
  const Result unrunnable = w.exec(alone, "", {"model.nc4", "0", "0", "0", "10"});
  EXPECT_EQ(unrunnable.status, 1);
  EXPECT_EQ(unrunnable.err, "csect: model.nc4 is a netCDF model, and csect-netcdf, which csect runs for netCDF, is at " +
                                beside.string() + " but cannot be run: Permission denied\n");
}

}  // namespace

namespace {

// A netCDF-4 file with one byte changed, where HDF5 neither checks nor
// survives: past the classic header check, the library itself crashes
// (byte 4199) or loops for ever (byte 4144) on this small file as netCDF-C
// 4.9 and HDF5 1.10 write it. Each program that opens netCDF ends with one
// line and exit 1 instead.
TEST(NetcdfModel, DamagedNetcdf4FileEndsInOneLine) {
  REQUIRE_NETCDF_TOOLS();
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer intercepts HDF5's bad memcpy itself and aborts first.
  GTEST_SKIP() << "HDF5's faults on this file are AddressSanitizer's to report in this build";
#endif
  Workdir w;
  w.ncgen(
      "netcdf m {\ndimensions:\n  depth = 3 ; lat = 37 ; lon = 72 ;\nvariables:\n"
      "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
      "  double lon(lon) ; lon:units = \"degrees_east\" ;\n  float vs(depth, lat, lon) ; vs:units = \"km/s\" ;\n"
      "data:\n  depth = 100, 200, 400 ;\n}\n",
      "intact.nc", "nc4");
  const std::string intact = read_file(w.at("intact.nc"));
  ASSERT_GT(intact.size(), 4200u);
  struct Case {
    std::size_t byte;
    const char* program;
    const char* what;  // the end of the message
  };
  const Case kCases[] = {
      {4199, CSECT_BIN, ": the netCDF library failed on this file (crashed reading it); the file is probably damaged\n"},
      {4199, CSECT_IMPORT_BIN,
       ": the netCDF library failed on this file (crashed reading it); the file is probably damaged\n"},
      {4144, CSECT_BIN, ": the netCDF library did not finish reading this file in 20 s; the file is probably damaged\n"},
      {4144, CSECT_IMPORT_BIN,
       ": the netCDF library did not finish reading this file in 20 s; the file is probably damaged\n"},
  };
  // csect reading the file itself through HDF5 alone never reaches the
  // damaged bytes (netCDF-C's own reads of the file's metadata): it ends as
  // on the intact file, in one line; the companion, which csect hands the
  // files its reader leaves to netCDF-C, keeps the guard.
  const std::string companion = (fs::path(CSECT_BIN).parent_path() / "csect-netcdf").string();
  for (const Case& c : kCases) {
    const bool import = std::string(c.program) == CSECT_IMPORT_BIN;
    SCOPED_TRACE(std::to_string(c.byte) + (import ? " csect-import" : " csect"));
    std::string bytes = intact;
    bytes[c.byte] = static_cast<char>(bytes[c.byte] ^ 1);
    write_file(w.at("damaged.nc"), bytes);
    csect::testing_util::Options opt;
    opt.alarm_s = 90;
    const std::vector<std::string> args = import ? std::vector<std::string>{"damaged.nc", "-o", "out.txt"}
                                                 : std::vector<std::string>{"damaged.nc", "0", "0", "10", "170"};
    const bool own = !import && CSECT_NETCDF4_IN_PROCESS;
    if (own) {
      const Result r = w.exec(CSECT_BIN, "", args, opt);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("csect: damaged.nc, variable \"lat\": ", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(w.listing(), (std::vector<std::string>{"damaged.nc", "intact.nc"}));
    }
    std::vector<std::string> companion_args = {"--"};
    companion_args.insert(companion_args.end(), args.begin(), args.end());
    const Result r = own ? w.exec(companion, "", companion_args, opt) : w.exec(c.program, "", args, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(import ? "csect-import" : "csect") + ": damaged.nc" + c.what);
    EXPECT_EQ(w.listing(), (std::vector<std::string>{"damaged.nc", "intact.nc"}));
  }
}

}  // namespace

namespace {

// --fill mean and nearest on a 0.02-degree netCDF-4 model with nothing
// written (every node missing, a level of 650 MB as floats, a file of a few
// hundred kB): the level is read in bands, never held whole.
TEST(NetcdfModel, FillReadsTheLevelInBands) {
  REQUIRE_NETCDF_TOOLS();
  [[maybe_unused]] constexpr long kMaxRssKib = 256 * 1024;
  Workdir w;
  std::ostringstream cdl_text;
  cdl_text << "netcdf big {\ndimensions:\n  depth = 2 ; lat = 9001 ; lon = 18000 ;\nvariables:\n"
           << "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
           << "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
           << "  float vs(depth, lat, lon) ; vs:_FillValue = -999.f ; vs:_ChunkSizes = 1, 500, 500 ;\n"
           << "data:\n  depth = 100, 200 ;\n  lat = " << list(range(-90, 0.02, 9001)) << " ;\n  lon = "
           << list(range(-180, 0.02, 18000)) << " ;\n}\n";
  w.ncgen(cdl_text.str(), "big.nc", "nc4");
  for (const char* fill : {"mean", "nearest"}) {
    SCOPED_TRACE(fill);
    const Result r = w.csect({"--fill", fill, "--netcdf", "out.nc", "big.nc", "0", "0", "10", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's quarantine holds freed memory: no measure there
    EXPECT_LE(r.max_rss_kib, kMaxRssKib);
#endif
    const std::vector<double> v = w.values("out.nc", "vs");
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(std::isnan(v.front()));
  }
  // A 0.01-degree level (648 million nodes, hours of reads for a file of
  // 440 KB that has none) is more than a fill may read: refused at once.
  std::ostringstream huge;
  huge << "netcdf huge {\ndimensions:\n  depth = 1 ; lat = 18001 ; lon = 36000 ;\nvariables:\n"
       << "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
       << "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
       << "  float vs(depth, lat, lon) ; vs:_FillValue = -999.f ; vs:_ChunkSizes = 1, 500, 500 ;\n"
       << "data:\n  depth = 100 ;\n  lat = " << list(range(-90, 0.01, 18001)) << " ;\n  lon = "
       << list(range(-180, 0.01, 36000)) << " ;\n}\n";
  w.ncgen(huge.str(), "huge.nc", "nc4");
  for (const char* fill : {"mean", "nearest"}) {
    SCOPED_TRACE(fill);
    const Result r = w.csect({"--fill", fill, "--netcdf", "out2.nc", "huge.nc", "0", "0", "10", "20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("csect: huge.nc, variable \"vs\": --fill ") + fill +
                         " reads a whole level, and the level at 100 km holds 18001 x 36000 nodes, more than the "
                         "268435456 it may read; fill with a number (--fill VALUE) instead\n");
    EXPECT_FALSE(fs::exists(w.at("out2.nc")));
  }
}

}  // namespace

// --batch: every section of the file from the one model, each the file that
// csect --netcdf gives for it alone, byte for byte, whatever the model (a
// text model, classic netCDF cut by csect itself, netCDF-4 by its companion).
TEST(NetcdfBatch, EachSectionAsItsOwnRunWritesIt) {
  REQUIRE_NETCDF_TOOLS();
  const std::string batch =
      "# lat1 lon1 lat2 lon2 name\n"
      "38 110 38 150 slab\n"
      "\n"
      "20 180 20 -130   plume   # across the date line\n"
      "-60 0 80 10 pole.ward\n";
  for (const char* kind : {"text", "nc3", "nc4"}) {
    SCOPED_TRACE(kind);
    Workdir w;
    std::string model = "model.nc";
    if (std::string(kind) == "text") {
      model = "model.txt";
      ASSERT_EQ(w.exec(CSECT_MAKE_MODEL_BIN, "", {"-o", model}).status, 0);
    } else {
      w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), model, kind);
    }
    write_file(w.at("batch.txt"), batch);
    fs::create_directory(w.at("out"));
    const Result r = w.csect({"--batch", "batch.txt", "--netcdf-dir", "out", "--step", "0.5", model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const struct {
      const char* name;
      std::vector<std::string> ends;
    } sections[] = {{"slab", {"38", "110", "38", "150"}}, {"plume", {"20", "180", "20", "-130"}},
                    {"pole.ward", {"-60", "0", "80", "10"}}};
    std::vector<std::string> listing;
    for (const auto& s : sections) {
      std::vector<std::string> args = {"--netcdf", "one.nc", "--step", "0.5", model};
      args.insert(args.end(), s.ends.begin(), s.ends.end());
      ASSERT_EQ(w.csect(args).status, 0);
      EXPECT_EQ(read_file(w.at("out/" + std::string(s.name) + ".nc")), read_file(w.at("one.nc"))) << s.name;
      listing.push_back(std::string(s.name) + ".nc");
    }
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(w.at("out"))) written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(written, listing);
  }
}

// A batch longer than the files csect keeps open at once (128) is written
// whole: every file there, each the one its section gives alone, at the
// first and last of each group as in the middle. Its many samples are read
// on several threads, a section alone on one: the files are still the same.
TEST(NetcdfBatch, ALongBatchWritesEveryFile) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc", "nc3");
  const auto ends = [](int i) {
    return std::vector<std::string>{std::to_string(i % 60 - 30), std::to_string(i % 17), std::to_string(i % 50 - 20),
                                    std::to_string(20 + i % 23)};
  };
  constexpr int kSections = 130;
  std::string batch;
  std::vector<std::string> listing;
  for (int i = 0; i < kSections; ++i) {
    const auto e = ends(i);
    batch += e[0] + " " + e[1] + " " + e[2] + " " + e[3] + " s" + std::to_string(i) + "\n";
    listing.push_back("s" + std::to_string(i) + ".nc");
  }
  write_file(w.at("batch.txt"), batch);
  fs::create_directory(w.at("out"));
  const Result r = w.csect({"--batch", "batch.txt", "--netcdf-dir", "out", "--step", "0.25", "model.nc"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(w.at("out"))) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(written, listing);
  for (const int i : {0, 63, 64, 127, 128, 129}) {
    std::vector<std::string> args = {"--netcdf", "one.nc", "--step", "0.25", "model.nc"};
    const auto e = ends(i);
    args.insert(args.end(), e.begin(), e.end());
    ASSERT_EQ(w.csect(args).status, 0);
    EXPECT_EQ(read_file(w.at("out/s" + std::to_string(i) + ".nc")), read_file(w.at("one.nc"))) << i;
  }
}

// A run allowed few descriptors (ulimit -n 40) writes a long batch all the
// same, the first time and again over its own files: the files it keeps
// open at once follow the limit.
TEST(NetcdfBatch, FewDescriptorsStillWriteALongBatch) {
  REQUIRE_NETCDF_TOOLS();
  Workdir w;
  w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc", "nc3");
  std::string batch;
  for (int i = 0; i < 150; ++i) {
    batch += std::to_string(i % 60 - 30) + " " + std::to_string(i % 17) + " " + std::to_string(i % 50 - 20) + " " +
             std::to_string(20 + i % 23) + " s" + std::to_string(i) + "\n";
  }
  write_file(w.at("batch.txt"), batch);
  fs::create_directory(w.at("out"));
  for (const char* round : {"first", "again"}) {
    SCOPED_TRACE(round);
    const Result r = w.exec("/bin/sh", "", {"-c", "ulimit -n 40 && exec \"$0\" \"$@\"", CSECT_BIN, "--batch",
                                            "batch.txt", "--netcdf-dir", "out", "model.nc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(w.at("out")), fs::directory_iterator{}), 150);
  }
}

// One bad line (or a section the model cannot give) is reported with its
// line, and nothing of the batch is written: an earlier file of a section's
// name stays as it was, and no temporary is left.
TEST(NetcdfBatch, ABadLineLeavesNothingWritten) {
  REQUIRE_NETCDF_TOOLS();
  struct Case {
    const char* name;
    std::string third_line;
    std::vector<std::string> options;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a latitude that is not a number", "1O 0 20 30 c", {}, 1,
       "csect: batch.txt, line 3: LAT1 \"1O\" is not a number\n"},
      {"a name that steers the path", "10 0 20 30 ../c", {}, 1,
       "csect: batch.txt, line 3: NAME \"../c\" holds a '/'; NAME is a file name in --netcdf-dir\n"},
      {"a name given twice", "10 0 20 30 a", {}, 1,
       "csect: batch.txt, line 3: NAME \"a\" is given twice; each section needs a file of its own\n"},
      {"endpoints that coincide", "10 20 10 20 c", {}, 1,
       "csect: batch.txt, line 3: Two same points. Program exits!\n"},
      {"a depth the model lacks", "10 0 20 30 c", {"--depths", "150,900"}, 1,
       "csect: model.nc, variable \"vs\": the depth 900 km (--depths) lies outside the model's depths, 100 to 400 km\n"},
      {"a section's sample beyond single precision", "10 0 20 30 c", {"--scale", "1e38"}, 1,
       "csect: batch.txt, line 1: model.nc, variable \"vs\": the sample at "},
      // Found only once every file is written: the first two are not renamed.
      {"the last name taken by a directory", "10 0 20 30 c", {}, 1, "csect: out/c.nc: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    w.ncgen(cdl(grid(range(0, 5, 72), range(-90, 5, 37))), "model.nc", "nc3");
    write_file(w.at("batch.txt"), "0 0 10 10 a\n5 5 25 25 b\n" + c.third_line + "\n");
    fs::create_directory(w.at("out"));
    write_file(w.at("out/a.nc"), "an earlier a.nc\n");
    std::vector<std::string> before = {"a.nc"};
    if (std::string(c.name) == "the last name taken by a directory") {
      fs::create_directory(w.at("out/c.nc"));
      before.push_back("c.nc");
    }
    std::vector<std::string> args = {"--batch", "batch.txt", "--netcdf-dir", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("model.nc");
    const Result r = w.csect(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(w.at("out"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, before);
    EXPECT_EQ(read_file(w.at("out/a.nc")), "an earlier a.nc\n");
  }
}

TEST(NetcdfBatch, CommandLineRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--batch", "b.txt", "--netcdf", "x.nc", "model.txt"}, "csect: --batch writes each section to NAME.nc"},
      {{"--batch", "b.txt", "model.txt", "0", "0", "10", "10"}, "csect: --batch takes the model alone"},
      {{"--netcdf-dir", "out", "model.txt", "0", "0", "10", "10"}, "csect: --netcdf-dir is where --batch writes"},
      {{"--batch", "b.txt", "--output-dir", "out", "model.txt"}, "csect: --batch writes netCDF sections into --netcdf-dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    Workdir w;
    const Result r = w.csect(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(w.listing(), std::vector<std::string>{});
  }
}
