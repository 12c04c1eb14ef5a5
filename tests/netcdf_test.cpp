// The shared netCDF model reader: small files written as CDL and turned into
// netCDF by ncgen when the tests run, read through GridFile, and the built
// csect-import run on damaged ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "netcdf/classic_header.hpp"
#include "netcdf/grid_file.hpp"
#include "netcdf/library_guard.hpp"
#include "recio/output_file.hpp"
#include "recio/parallel.hpp"
#include "recio/failure.hpp"
#include "run_util.hpp"
#include "test_util.hpp"

namespace {

using csect::netcdf::GridFile;
using csect::testing_util::Result;
using csect::testing_util::write_file;

bool have_ncgen() { return std::string(CSECT_NCGEN).size() > 0; }
#define REQUIRE_NCGEN() \
  if (!have_ncgen()) GTEST_SKIP() << "ncgen (Debian netcdf-bin) not found"

class Workdir : public csect::testing_util::Workdir {
public:
  // CDL text to netCDF (ncgen -k kind); the file's path.
  std::string ncgen(const std::string& cdl, const std::string& name, const std::string& kind = "nc3") const {
    write_file(at(name + ".cdl"), cdl);
    const Result r = exec(CSECT_NCGEN, "", {"-k", kind, "-o", name, name + ".cdl"});
    EXPECT_EQ(r.status, 0) << r.err << cdl;
    return at(name).string();
  }
  Result import(std::vector<std::string> args) const { return exec(CSECT_IMPORT_BIN, "", std::move(args)); }
};

std::string join(const std::vector<double>& values) {
  std::string out;
  char text[32];
  for (const double v : values) {
    std::snprintf(text, sizeof text, "%.9g", v);
    out += (out.empty() ? "" : ", ") + std::string(text);
  }
  return out;
}

// A grid model as CDL: dimensions in the order `dims` names them (each of
// "depth", "latitude", "longitude"), the data variable "vs" of `type` with
// `attributes` (CDL lines), and its value at file indices (k, i, j) of depth,
// latitude and longitude given by `value` (a CDL literal, "_" for unwritten).
struct Grid {
  std::vector<std::string> dims = {"depth", "latitude", "longitude"};
  std::vector<double> depth = {0, 100};
  std::vector<double> lat = {-90, 0, 90};
  std::vector<double> lon = {0, 90, 180, 270};
  std::string depth_name = "depth";  // or "radius"
  std::string depth_units = "km", lat_units = "degrees_north", lon_units = "degrees_east";
  std::string units_type;  // "string " for netCDF-4 string attributes
  std::string type = "float";
  std::string attributes;
  std::string depth_attributes;  // CDL of further attributes of the depth (or radius) axis
  std::function<std::string(std::size_t, std::size_t, std::size_t)> value = [](std::size_t k, std::size_t i,
                                                                                 std::size_t j) {
    return std::to_string(10000 * k + 100 * i + j);
  };

  const std::vector<double>& axis(const std::string& name) const {
    return name == "latitude" ? lat : name == "longitude" ? lon : depth;
  }
  std::string dim(std::size_t d) const { return dims[d] == "depth" ? depth_name : dims[d];
  }

  std::string cdl() const {
    std::string text = "netcdf g {\ndimensions:\n";
    for (std::size_t d = 0; d < 3; ++d) text += "  " + dim(d) + " = " + std::to_string(axis(dims[d]).size()) + " ;\n";
    const std::string& z = depth_name;
    text += "variables:\n";
    text += "  double " + z + "(" + z + ") ;\n    " + units_type + z + ":units = \"" + depth_units + "\" ;\n";
    text += depth_attributes;
    text += "  double latitude(latitude) ;\n    " + units_type + "latitude:units = \"" + lat_units + "\" ;\n";
    text += "  double longitude(longitude) ;\n    " + units_type + "longitude:units = \"" + lon_units + "\" ;\n";
    text += "  " + type + " vs(" + dim(0) + ", " + dim(1) + ", " + dim(2) + ") ;\n" + attributes;
    text += "data:\n  " + z + " = " + join(depth) + " ;\n  latitude = " + join(lat) + " ;\n  longitude = " +
            join(lon) + " ;\n  vs =";
    // Values in file order: the last dimension the fastest.
    const std::size_t n0 = axis(dims[0]).size(), n1 = axis(dims[1]).size(), n2 = axis(dims[2]).size();
    std::string sep = " ";
    for (std::size_t a = 0; a < n0; ++a) {
      for (std::size_t b = 0; b < n1; ++b) {
        for (std::size_t c = 0; c < n2; ++c) {
          std::size_t idx[3] = {a, b, c}, k = 0, i = 0, j = 0;
          for (std::size_t d = 0; d < 3; ++d) {
            (dims[d] == "depth" ? k : dims[d] == "latitude" ? i : j) = idx[d];
          }
          text += sep + value(k, i, j);
          sep = ", ";
        }
      }
    }
    return text + " ;\n}\n";
  }
};

// Every window of every level of a grid, in every order of its dimensions and
// every format, read back latitude-major as the file holds it.
TEST(GridFileRead, WindowsInEveryDimensionOrderAndFormat) {
  REQUIRE_NCGEN();
  const std::vector<std::vector<std::string>> orders = {
      {"depth", "latitude", "longitude"}, {"depth", "longitude", "latitude"}, {"latitude", "longitude", "depth"},
      {"longitude", "depth", "latitude"}};
  for (const std::string kind : {"nc3", "nc6", "cdf5", "nc4"}) {
    for (const auto& dims : orders) {
      SCOPED_TRACE(kind + " " + dims[0] + "," + dims[1] + "," + dims[2]);
      Workdir w;
      Grid g;
      g.dims = dims;
      g.lat = {-60, -30, 0, 30, 60};
      GridFile file(w.ncgen(g.cdl(), "g.nc", kind), "");
      ASSERT_EQ(file.lat().values, g.lat);
      ASSERT_EQ(file.lon().values, g.lon);
      ASSERT_EQ(file.depth().values, g.depth);
      for (std::size_t k = 0; k < g.depth.size(); ++k) {
        for (std::size_t lat0 = 0; lat0 < g.lat.size(); ++lat0) {
          for (std::size_t nlat = 1; lat0 + nlat <= g.lat.size(); ++nlat) {
            for (std::size_t lon0 = 0; lon0 < g.lon.size(); ++lon0) {
              for (std::size_t nlon = 1; lon0 + nlon <= g.lon.size(); ++nlon) {
                std::vector<float> out(nlat * nlon, -1);
                file.read(k, lat0, nlat, lon0, nlon, out.data());
                for (std::size_t i = 0; i < nlat; ++i) {
                  for (std::size_t j = 0; j < nlon; ++j) {
                    ASSERT_EQ(out[i * nlon + j], static_cast<float>(10000 * k + 100 * (lat0 + i) + lon0 + j))
                        << "level " << k << " window " << lat0 << "+" << nlat << ", " << lon0 << "+" << nlon;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// A window wider than a slab is read in pieces: every value lands once.
TEST(GridFileRead, WindowLargerThanASlab) {
  REQUIRE_NCGEN();
  for (const bool lon_first : {false, true}) {
    SCOPED_TRACE(lon_first ? "longitude before latitude" : "latitude before longitude");
    Workdir w;
    Grid g;
    if (lon_first) g.dims = {"depth", "longitude", "latitude"};
    g.depth = {10};
    g.lat = {-1, 1};
    g.lon.clear();
    for (int j = 0; j < 70000; ++j) g.lon.push_back(j * 0.005);
    g.value = [](std::size_t, std::size_t i, std::size_t j) { return std::to_string(i * 100000 + j); };
    GridFile file(w.ncgen(g.cdl(), "g.nc", "nc4"), "");
    std::vector<float> out(2 * 69990);
    file.read(0, 0, 2, 5, 69990, out.data());
    for (std::size_t i = 0; i < 2; ++i) {
      for (std::size_t j = 0; j < 69990; ++j) ASSERT_EQ(out[i * 69990 + j], static_cast<float>(i * 100000 + j + 5));
    }
  }
}

TEST(GridFileRead, WindowOutsideTheGridIsRefused) {
  REQUIRE_NCGEN();
  Workdir w;
  GridFile file(w.ncgen(Grid().cdl(), "g.nc"), "");
  std::vector<float> out(16);
  EXPECT_THROW(file.read(2, 0, 1, 0, 1, out.data()), csect::Failure);
  EXPECT_THROW(file.read(0, 2, 2, 0, 1, out.data()), csect::Failure);
  EXPECT_THROW(file.read(0, 0, 1, 1, static_cast<std::size_t>(-1), out.data()), csect::Failure);
}

// netCDF-C gives _FillValue the variable's type, whatever the CDL says; a
// file whose _FillValue is text is made under another name of that length,
// "_FillValuX", renamed in the bytes of the classic header.
void text_fill_value(const std::string& path) {
  std::string bytes = csect::testing_util::read_file(path);
  const std::size_t at = bytes.find("_FillValuX");
  if (at == std::string::npos) return;
  bytes[at + 9] = 'e';
  write_file(path, bytes);
}

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const csect::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

// Depth and radius axes in every spelling of km and m that models use, the
// case and trailing blanks aside: all become km below the surface.
TEST(GridFileConventions, DepthAndRadiusUnits) {
  REQUIRE_NCGEN();
  struct Case {
    const char* units;
    double km_per_unit;
    bool radius = false;
    const char* kind = "nc3";
    const char* positive = nullptr;
    const char* name = nullptr;  ///< the vertical axis' name, when not depth or radius
  };
  const Case kCases[] = {
      {"km", 1},
      {"KM", 1},
      {"km_downward", 1},  // TX2000, S40RTS
      {"kilometers_downward", 1},
      {"Kilometer", 1},
      {"kilometers  ", 1},
      {"kilometre", 1},
      {"kilometres", 1},
      {" km\t", 1},
      {"m", 0.001},
      {"meters", 0.001},
      {"Metres", 0.001},
      {"meter", 0.001},
      {"m_downward", 0.001},
      {"km", 1, true},
      {"m", 0.001, true},
      {"km", 1, false, "nc4"},  // a netCDF-4 string attribute
      // CF's positive = "up": heights, negative below the surface.
      {"km", 1, false, "nc3", "up"},
      {"m", 0.001, false, "nc3", "UP"},
      {"km", 1, false, "nc3", "down"},
      {"km", 1, true, "nc3", "up"},  // a radius counts up anyway
      // An elevation, height or altitude axis counts heights unless its
      // positive says down.
      {"m", 0.001, false, "nc3", nullptr, "elevation"},
      {"km", 1, false, "nc3", nullptr, "Altitude"},
      {"m", 0.001, false, "nc3", "up", "height"},
      {"km", 1, false, "nc3", "down", "height"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.units) + (c.name ? std::string(" ") + c.name : c.radius ? " radius" : " depth") +
                 " " + c.kind + " " + (c.positive ? c.positive : ""));
    Workdir w;
    Grid g;
    const double surface = c.radius ? 6371 / c.km_per_unit : 0;
    g.depth = {surface + (c.radius ? -1 : 1) * 10 / c.km_per_unit, surface + (c.radius ? -1 : 1) * 2900 / c.km_per_unit};
    if (c.radius) g.depth_name = "radius";
    if (c.name) g.depth_name = c.name;
    g.depth_units = c.units;
    bool heights = c.name != nullptr;
    if (c.positive) {
      g.depth_attributes = "    " + g.depth_name + ":positive = \"" + c.positive + "\" ;\n";
      heights = !c.radius && (c.positive[0] == 'u' || c.positive[0] == 'U');
    }
    if (heights) {
      for (double& z : g.depth) z = -z;
    }
    if (std::string(c.kind) == "nc4") g.units_type = "string ";
    const GridFile file(w.ncgen(g.cdl(), "g.nc", c.kind), "");
    ASSERT_EQ(file.depth().values.size(), 2u);
    EXPECT_NEAR(file.depth().values[0], 10, 1e-9);
    EXPECT_NEAR(file.depth().values[1], 2900, 1e-9);
    EXPECT_EQ(file.depth().name, g.depth_name);
  }
}

TEST(GridFileConventions, PositiveOtherThanUpOrDownIsRefused) {
  REQUIRE_NCGEN();
  Workdir w;
  Grid g;
  g.depth_attributes = "    depth:positive = \"sideways\" ;\n";
  const std::string path = w.ncgen(g.cdl(), "g.nc");
  EXPECT_EQ(failure_of([&] { GridFile(path, ""); }),
            path + ", variable \"depth\": positive is \"sideways\"; expected up or down");
}

// Latitude and longitude axes as csect-import asks of them: degrees, and
// strictly monotonic values within a turn (csect sorted them and took any
// units before).
TEST(GridFileConventions, AxesThatAreNotMonotonicDegreesAreRefused) {
  REQUIRE_NCGEN();
  struct Case {
    const char* name;
    std::function<void(Grid&)> change;
    std::string message;  // after "PATH, variable "
  };
  const Case kCases[] = {
      {"latitude in radians", [](Grid& g) { g.lat_units = "radians"; g.lat = {-1.5, 0, 1.5}; },
       "\"latitude\": unknown units \"radians\"; expected degrees_north (or degrees_south)"},
      {"longitude in degrees north", [](Grid& g) { g.lon_units = "degrees_north"; },
       "\"longitude\": unknown units \"degrees_north\"; expected degrees_east (or degrees_west)"},
      {"latitude in degrees east", [](Grid& g) { g.lat_units = "degrees_E"; },
       "\"latitude\": unknown units \"degrees_E\"; expected degrees_north (or degrees_south)"},
      {"longitudes not sorted", [](Grid& g) { g.lon = {0, 90, 270, 180}; },
       "\"longitude\": the values are not sorted: 180 (value 4) follows 270; expected a strictly increasing or "
       "decreasing axis"},
      {"latitudes not sorted", [](Grid& g) { g.lat = {-90, 30, 0}; },
       "\"latitude\": the values are not sorted: 0 (value 3) follows 30; expected a strictly increasing or "
       "decreasing axis"},
      {"longitude 1e30", [](Grid& g) { g.lon = {0, 90, 180, 1e30}; },
       "\"longitude\": the longitudes span 1e+30 degrees, more than a full turn"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    Grid g;
    c.change(g);
    const std::string path = w.ncgen(g.cdl(), "g.nc");
    EXPECT_EQ(failure_of([&] { GridFile(path, ""); }), path + ", variable " + c.message);
  }
  // The spellings CF allows, and none, are taken.
  for (const char* units : {"degrees_north", "degree_N", "degreesN", "degrees", "deg", ""}) {
    SCOPED_TRACE(units);
    Workdir w;
    Grid g;
    g.lat_units = units;
    const std::string path = w.ncgen(g.cdl(), "g.nc");
    EXPECT_EQ(failure_of([&] { GridFile(path, ""); }), "(no failure)");
  }
}

// Axes of other names, as CF marks them: a name in another case, or a
// coordinate variable's standard_name, axis or units.
TEST(GridFileConventions, AxesMarkedByTheirAttributes) {
  REQUIRE_NCGEN();
  struct Case {
    const char* name;
    const char* z;
    const char* y;
    const char* x;
    const char* y_attributes;
    const char* x_attributes;
    const char* z_attributes;
  };
  const Case kCases[] = {
      {"names in capitals", "Depth", "LAT", "Lon", "", "", ""},
      {"standard_name", "level", "y", "x", "y:standard_name = \"latitude\" ;", "x:standard_name = \"longitude\" ;",
       "level:standard_name = \"depth\" ;"},
      {"axis", "z", "j", "i", "j:axis = \"Y\" ;", "i:axis = \"X\" ;", "z:axis = \"Z\" ;"},
      {"units", "depth", "rlat", "rlon", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    const std::string z = c.z, y = c.y, x = c.x;
    const std::string cdl = "netcdf a {\ndimensions:\n  " + z + " = 2 ; " + y + " = 3 ; " + x +
                            " = 4 ;\nvariables:\n  double " + z + "(" + z + ") ; " + z + ":units = \"km\" ; " +
                            c.z_attributes + "\n  double " + y + "(" + y + ") ; " + y +
                            ":units = \"degrees_north\" ; " + c.y_attributes + "\n  double " + x + "(" + x + ") ; " +
                            x + ":units = \"degrees_east\" ; " + c.x_attributes + "\n  float vs(" + z + ", " + y +
                            ", " + x + ") ;\ndata:\n  " + z + " = 0, 100 ;\n  " + y + " = -90, 0, 90 ;\n  " + x +
                            " = 0, 90, 180, 270 ;\n}\n";
    const GridFile file(w.ncgen(cdl, "a.nc", "nc3"), "");
    EXPECT_EQ(file.lat().values, (std::vector<double>{-90, 0, 90}));
    EXPECT_EQ(file.lon().values, (std::vector<double>{0, 90, 180, 270}));
    EXPECT_EQ(file.depth().values, (std::vector<double>{0, 100}));
  }
}

TEST(GridFileConventions, UnknownDepthUnitsAreRefused) {
  REQUIRE_NCGEN();
  for (const char* units : {"furlongs", "km_upward", "downward", "mm", ""}) {
    SCOPED_TRACE(units);
    Workdir w;
    Grid g;
    g.depth_units = units;
    const std::string path = w.ncgen(g.cdl(), "g.nc");
    EXPECT_EQ(failure_of([&] { GridFile(path, ""); }),
              path + ", variable \"depth\": unknown units \"" + units + "\"; expected km or m");
  }
}

// degrees_south and degrees_west (TX2000's latitudes) count the other way:
// the axes come out north and east, the values stay at their file indices.
TEST(GridFileConventions, SouthAndWestAxesAreNegated) {
  REQUIRE_NCGEN();
  struct Case {
    const char* lat_units;
    const char* lon_units;
    double lat_sign, lon_sign;
    const char* kind = "nc3";
  };
  const Case kCases[] = {
      {"degrees_north", "degrees_east", 1, 1},
      {"degree_N", "degreeE", 1, 1},
      {"degrees_south", "degrees_east", -1, 1},
      {"Degrees_South ", "degrees_west", -1, -1},
      {"degree_S", "degree_W", -1, -1},
      {"degreesS", "degreesW", -1, -1},
      {"degreeS", "degreeW", -1, -1},
      {"degrees_north", "degrees_west", 1, -1},
      {"degrees_south", "degrees_west", -1, -1, "nc4"},  // netCDF-4 string attributes
      {"degrees", "degrees", 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.lat_units) + " " + c.lon_units + " " + c.kind);
    Workdir w;
    Grid g;
    g.lat = {-87, 0, 45, 89};
    g.lon = {0, 10, 200};
    g.lat_units = c.lat_units;
    g.lon_units = c.lon_units;
    if (std::string(c.kind) == "nc4") g.units_type = "string ";
    GridFile file(w.ncgen(g.cdl(), "g.nc", c.kind), "");
    for (std::size_t i = 0; i < g.lat.size(); ++i) EXPECT_EQ(file.lat().values[i], c.lat_sign * g.lat[i]);
    for (std::size_t j = 0; j < g.lon.size(); ++j) EXPECT_EQ(file.lon().values[j], c.lon_sign * g.lon[j]);
    EXPECT_FALSE(std::signbit(file.lon().values[0])) << "0 stays 0, not -0";
    std::vector<float> out(4 * 3);
    file.read(1, 0, 4, 0, 3, out.data());
    EXPECT_EQ(out[1 * 3 + 2], 10102.0f);
  }
}

// scale_factor, add_offset, _FillValue and missing_value as numbers or as
// text holding one (SGLOBE-rani's scale_factor "1.f"), NC_CHAR or NC_STRING;
// and netCDF's default fill of the type where there is no _FillValue.
TEST(GridFileConventions, PackingAndMissingData) {
  REQUIRE_NCGEN();
  const float nan = NAN;
  struct Case {
    const char* name;
    const char* kind;
    const char* type;
    const char* attributes;
    std::vector<std::string> raw;  // the four values of one level, file order
    std::vector<float> want;
  };
  const Case kCases[] = {
      {"numeric packing", "nc3", "short", "vs:scale_factor = 0.5 ; vs:add_offset = 1. ;", {"10", "-4", "0", "7"},
       {6, -1, 1, 4.5}},
      {"text scale_factor 1.f", "nc3", "float", "vs:scale_factor = \"1.f\" ;", {"1.5", "2", "3", "4"},
       {1.5, 2, 3, 4}},
      {"text scale and offset", "nc3", "short", "vs:scale_factor = \" 0.5 \" ; vs:add_offset = \"1e-3\" ;",
       {"2", "4", "6", "8"}, {1.001f, 2.001f, 3.001f, 4.001f}},
      {"text signed offset", "nc3", "short", "vs:add_offset = \"+2.5F\" ; vs:scale_factor = \"-1\" ;",
       {"1", "2", "3", "4"}, {1.5, 0.5, -0.5, -1.5}},
      {"hexadecimal text", "nc3", "short", "vs:scale_factor = \"0x1p-1\" ; vs:add_offset = \"-0X1.8p0\" ;",
       {"2", "4", "6", "8"}, {-0.5, 0.5, 1.5, 2.5}},
      {"string scale_factor", "nc4", "short", "string vs:scale_factor = \"2\" ; string vs:add_offset = \"1\" ;",
       {"1", "2", "3", "4"}, {3, 5, 7, 9}},
      {"numeric fill", "nc3", "float", "vs:_FillValue = -999.f ;", {"-999", "2", "3", "4"}, {nan, 2, 3, 4}},
      {"text fill", "nc3", "float", "vs:_FillValuX = \"-999\" ;", {"-999", "2", "3", "4"}, {nan, 2, 3, 4}},
      // Its own _FillValue replaces the default fill of the type.
      {"fill not default", "nc3", "float", "vs:_FillValue = -999.f ;", {"-999", "2", "9.96921e+36f", "4"},
       {nan, 2, 9.96921e+36f, 4}},
      {"string missing_value", "nc4", "float", "string vs:missing_value = \"1e30\" ;", {"1", "1e30", "3", "4"},
       {1, nan, 3, 4}},
      {"text missing_value", "nc3", "float", "vs:missing_value = \"1e30\" ;", {"1", "1e30", "_", "4"},
       {1, nan, nan, 4}},
      {"missing_values", "nc3", "int", "vs:missing_value = -1, -2 ;", {"-1", "-2", "3", "4"}, {nan, nan, 3, 4}},
      {"double fill on floats", "nc3", "float", "vs:_FillValue = 1.e20 ;", {"1e20", "2", "3", "4"}, {nan, 2, 3, 4}},
      {"packed fill", "nc3", "short", "vs:_FillValue = -32767s ; vs:scale_factor = 0.01 ;", {"-32767", "200", "_", "4"},
       {nan, 2, nan, 0.04f}},
      {"NaN", "nc3", "float", "", {"NaNf", "2", "3", "4"}, {nan, 2, 3, 4}},
      {"default fill float", "nc3", "float", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill double", "nc3", "double", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill short", "nc3", "short", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill int", "nc3", "int", "", {"_", "_", "3", "4"}, {nan, nan, 3, 4}},
      {"default fill byte", "nc3", "byte", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill ubyte", "cdf5", "ubyte", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill int64", "nc4", "int64", "", {"1", "_", "3", "4"}, {1, nan, 3, 4}},
      {"default fill netCDF-4 float", "nc4", "float", "", {"1", "_", "3", "_"}, {1, nan, 3, nan}},
      // CF's valid range, in raw values: outside it a value is missing.
      {"valid_range", "nc3", "float", "vs:valid_range = 2.f, 3.f ;", {"1", "2", "3", "4"}, {nan, 2, 3, nan}},
      {"valid_range as text", "nc3", "float", "vs:valid_range = \"2.f, 3.f\" ;", {"1", "2", "3", "4"}, {nan, 2, 3, nan}},
      {"valid_range as text apart by blanks", "nc4", "float", "string vs:valid_range = \" 2  3 \" ;",
       {"1", "2", "3", "4"}, {nan, 2, 3, nan}},
      {"valid_min", "nc3", "float", "vs:valid_min = 2.f ;", {"1", "2", "3", "4"}, {nan, 2, 3, 4}},
      {"valid_max as text", "nc3", "float", "vs:valid_max = \"3\" ;", {"1", "2", "3", "4"}, {1, 2, 3, nan}},
      {"packed valid_range", "nc3", "short", "vs:valid_range = 0s, 100s ; vs:scale_factor = 0.5 ;",
       {"-1", "0", "100", "101"}, {nan, 0, 50, nan}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    Grid g;
    g.depth = {0};
    g.lat = {-45, 45};
    g.lon = {0, 180};
    g.type = c.type;
    g.attributes = std::string("    ") + c.attributes + "\n";
    g.value = [&](std::size_t, std::size_t i, std::size_t j) { return c.raw[i * 2 + j]; };
    const std::string path = w.ncgen(g.cdl(), "g.nc", c.kind);
    text_fill_value(path);
    GridFile file(path, "");
    std::vector<float> out(4);
    file.read(0, 0, 2, 0, 2, out.data());
    for (std::size_t n = 0; n < 4; ++n) {
      if (std::isnan(c.want[n])) {
        EXPECT_TRUE(std::isnan(out[n])) << n << ": " << out[n];
      } else {
        EXPECT_FLOAT_EQ(out[n], c.want[n]) << n;
      }
    }
  }
}

// An attribute that says how to read the values is never ignored: text that
// holds no number, and a scale or an offset that is not finite, are refused.
TEST(GridFileConventions, UnusableAttributesAreRefused) {
  REQUIRE_NCGEN();
  struct Case {
    const char* kind;
    const char* attributes;
    std::string message;  // after "g.nc, variable \"vs\": "
  };
  const Case kCases[] = {
      {"nc3", "vs:scale_factor = \"abc\" ;", "attribute \"scale_factor\" is the text \"abc\", which holds no number"},
      {"nc3", "vs:scale_factor = \"\" ;", "attribute \"scale_factor\" is the text \"\", which holds no number"},
      {"nc3", "vs:scale_factor = \"1.0 2.0\" ;", "attribute \"scale_factor\" holds 2 values; expected one"},
      {"nc3", "vs:valid_range = \"1, x\" ;", "attribute \"valid_range\" is the text \"1, x\", which holds no number"},
      {"nc3", "vs:valid_range = \"1,\" ;", "attribute \"valid_range\" is the text \"1,\", which holds no number"},
      {"nc3", "vs:add_offset = \"1.0x\" ;", "attribute \"add_offset\" is the text \"1.0x\", which holds no number"},
      {"nc3", "vs:add_offset = \"0x\" ;", "attribute \"add_offset\" is the text \"0x\", which holds no number"},
      {"nc3", "vs:add_offset = \"0x-1\" ;", "attribute \"add_offset\" is the text \"0x-1\", which holds no number"},
      {"nc3", "vs:add_offset = \"ff\" ;", "attribute \"add_offset\" is the text \"ff\", which holds no number"},
      {"nc3", "vs:_FillValuX = \"none\" ;", "attribute \"_FillValue\" is the text \"none\", which holds no number"},
      {"nc4", "string vs:missing_value = \"n/a\" ;",
       "attribute \"missing_value\" is the text \"n/a\", which holds no number"},
      {"nc3", "vs:scale_factor = NaN ;", "attribute \"scale_factor\" is NaN; expected a finite number"},
      {"nc3", "vs:scale_factor = NaNf ;", "attribute \"scale_factor\" is NaN; expected a finite number"},
      {"nc3", "vs:add_offset = \"nan\" ;", "attribute \"add_offset\" is NaN; expected a finite number"},
      {"nc3", "vs:scale_factor = Infinity ;", "attribute \"scale_factor\" is inf; expected a finite number"},
      {"nc3", "vs:add_offset = \"-1e999\" ;",
       "attribute \"add_offset\" is the text \"-1e999\", a number beyond double precision"},
      {"nc3", "vs:scale_factor = \"1e400\" ;",
       "attribute \"scale_factor\" is the text \"1e400\", a number beyond double precision"},
      {"nc4", "vs:add_offset = -Infinityf ;", "attribute \"add_offset\" is -inf; expected a finite number"},
      {"nc3", "vs:scale_factor = 2., 3. ;", "attribute \"scale_factor\" holds 2 values; expected one"},
      {"nc3", "vs:scale_factor = 0. ;", "attribute \"scale_factor\" is 0: every value would be 0"},
      {"nc3", "vs:valid_range = 5.f ;", "attribute \"valid_range\" holds 1 value; expected two, the smaller first"},
      {"nc3", "vs:valid_range = 5.f, 1.f ;",
       "attribute \"valid_range\" is 5, 1: the larger first; expected the smaller first"},
      {"nc3", "vs:valid_range = \"1000, -1000\" ;",
       "attribute \"valid_range\" is 1000, -1000: the larger first; expected the smaller first"},
      {"nc3", "vs:valid_min = 1.f, 2.f ;", "attribute \"valid_min\" holds 2 values; expected one"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attributes);
    Workdir w;
    Grid g;
    g.attributes = std::string("    ") + c.attributes + "\n";
    const std::string path = w.ncgen(g.cdl(), "g.nc", c.kind);
    text_fill_value(path);
    EXPECT_EQ(failure_of([&] { GridFile(path, ""); }), path + ", variable \"vs\": " + c.message);
  }
}

// A file's name in a message is escaped: a backslash or a control byte
// cannot pass for something else or move the cursor.
TEST(GridFileConventions, MessagesEscapeTheFileName) {
  REQUIRE_NCGEN();
  Workdir w;
  Grid g;
  g.attributes = "    vs:scale_factor = \"abc\" ;\n";
  const std::string made = w.ncgen(g.cdl(), "g.nc");
  const std::string odd = w.at("a\\b\x01.nc").string();
  std::filesystem::rename(made, odd);
  EXPECT_EQ(failure_of([&] { GridFile(odd, ""); }),
            w.at("a").string() + "\\x5cb\\x01.nc, variable \"vs\": attribute \"scale_factor\" is the text \"abc\", which "
                                 "holds no number");
  write_file(odd, std::string("CDF\x01\0\0", 6));
  EXPECT_EQ(failure_of([&] { GridFile(odd, ""); }),
            w.at("a").string() + "\\x5cb\\x01.nc: damaged netCDF header at byte 4: the record count runs past the end "
                                 "of the file (6 bytes)");
}

// The variable's own units and long_name, NC_CHAR or NC_STRING alike.
TEST(GridFileConventions, UnitsAndLongNameOfTheVariable) {
  REQUIRE_NCGEN();
  for (const std::string kind : {"nc3", "nc4"}) {
    SCOPED_TRACE(kind);
    Workdir w;
    Grid g;
    const std::string str = kind == "nc4" ? "string " : "";
    g.attributes = "    " + str + "vs:units = \"km/s\" ;\n    " + str + "vs:long_name = \"S-wave velocity\" ;\n";
    const std::string path = w.ncgen(g.cdl(), "g.nc", kind);
    const GridFile file(path, "");
    EXPECT_EQ(file.units(), "km/s");
    EXPECT_EQ(file.long_name(), "S-wave velocity");
    EXPECT_EQ(file.where(), path + ", variable \"vs\"");
    EXPECT_EQ(csect::netcdf::list_variables(path),
              "vs(depth=2, latitude=3, longitude=4)  units \"km/s\"  long_name \"S-wave velocity\"\n");
  }
}

}  // namespace

namespace {

using csect::netcdf::classic_header_problem;

// Big-endian integer of `width` bytes at `at` in `bytes`, replaced by `value`.
void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width = 4) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)) & 0xff);
}

std::uint64_t get(const std::string& bytes, std::size_t at, std::size_t width = 4) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The offset of a dimension's or variable's length field after its name,
// found by the name's first padded occurrence (the dimension list comes
// first); `width` is 4 for CDF-1 and CDF-2, 8 for CDF-5.
std::size_t after_name(const std::string& bytes, const std::string& name, std::size_t width, std::size_t nth = 0) {
  std::string key(width, '\0');
  put(key, 0, name.size(), width);
  key += name;
  std::size_t at = bytes.find(key);
  for (std::size_t i = 0; i < nth; ++i) at = bytes.find(key, at + 1);
  EXPECT_NE(at, std::string::npos) << name;
  return at + key.size() + (4 - name.size() % 4) % 4;
}

// The classic fixtures of the damage tables: a fixed-size model (Grid) and
// one whose depth is the record dimension.
std::string record_cdl() {
  Grid g;
  std::string cdl = g.cdl();
  cdl.replace(cdl.find("depth = 2 ;"), 11, "depth = UNLIMITED ;");
  return cdl;
}

void expect_refused(const Workdir& w, const std::string& path, const std::string& message) {
  std::string what;
  try {
    GridFile file(path, "");
    std::vector<float> out(file.lat().values.size() * file.lon().values.size());
    for (std::size_t k = 0; k < file.depth().values.size(); ++k) {
      file.read(k, 0, file.lat().values.size(), 0, file.lon().values.size(), out.data());
    }
  } catch (const csect::Failure& e) {
    what = e.what();
  }
  EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  if (message.empty()) {
    EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << "refused in one line naming the file: " << what;
  } else {
    EXPECT_EQ(what, path + (message[0] == ',' ? "" : ": ") + message);
  }
  // And end to end: exit 1, the same line, nothing written.
  const Result r = w.import({path, "-o", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "csect-import: " + (what.empty() ? "(accepted)" : what) + "\n");
  EXPECT_FALSE(std::filesystem::exists(w.at("out.txt")));
}

TEST(ClassicHeader, DamagedFilesAreRefusedInOneLine) {
  REQUIRE_NCGEN();
  Workdir w;
  const std::string fixed1 = csect::testing_util::read_file(w.ncgen(Grid().cdl(), "fixed1.nc", "nc3"));
  const std::string fixed2 = csect::testing_util::read_file(w.ncgen(Grid().cdl(), "fixed2.nc", "nc6"));
  const std::string fixed5 = csect::testing_util::read_file(w.ncgen(Grid().cdl(), "fixed5.nc", "cdf5"));
  const std::string record1 = csect::testing_util::read_file(w.ncgen(record_cdl(), "record1.nc", "nc3"));
  const std::string global = csect::testing_util::read_file(
      w.ncgen(csect::testing_util::read_file(std::string(CSECT_IMPORT_FIXTURES) + "/global_0_360.cdl"), "global.nc"));
  ASSERT_EQ(get(record1, 4), 2u) << "two records";
  ASSERT_EQ(global[80 + 3], 4) << "byte 80: the high byte of the variable count";
  EXPECT_EQ(classic_header_problem(std::string("CDF\x03", 4) + fixed1.substr(4)),
            "damaged netCDF header at byte 0: not a classic netCDF signature");
  // Where the data begin (the first variable's begin, in the variable list).
  // depth(depth): its dimension id, its attribute list with units "km", its
  // type and vsize, then its begin.
  const std::size_t begin1 = get(fixed1, after_name(fixed1, "depth", 4, 1) + 4 + 4 + 8 + 24 + 4 + 4);
  ASSERT_EQ(begin1 % 4, 0u);
  ASSERT_LT(begin1, fixed1.size());

  struct Case {
    std::string name;
    const std::string* fixture;
    std::function<void(std::string&)> damage;
    std::string message;  // after "PATH: " (or after PATH when it starts with a comma); empty: any one line
  };
  auto cut = [](std::size_t n) { return [n](std::string& b) { b.resize(std::min(n, b.size())); }; };
  auto cut_end = [](std::size_t n) { return [n](std::string& b) { b.resize(b.size() - n); }; };
  const Case kCases[] = {
      // Cut short: inside the header and inside the data, each format.
      {"cut after the magic", &fixed1, cut(4), "damaged netCDF header at byte 4: the record count runs past the end of "
                                               "the file (4 bytes)"},
      {"cut at 10", &fixed1, cut(10), ""},
      {"cut at 30", &fixed2, cut(30), ""},
      {"cut at 60", &fixed5, cut(60), ""},
      {"cut before the data", &fixed1, cut(begin1 - 1), ""},
      {"cut at the data", &fixed1, cut(begin1), ""},
      {"cut inside the data", &fixed1, cut(begin1 + 5), ""},
      {"cut by a byte, CDF-1", &fixed1, cut_end(1),
       "the file is cut short: it holds " + std::to_string(fixed1.size() - 1) + " bytes, but variable \"vs\" ends at byte " +
           std::to_string(fixed1.size())},
      {"cut by a byte, CDF-2", &fixed2, cut_end(1), ""},
      {"cut by a byte, CDF-5", &fixed5, cut_end(1), ""},
      {"cut by 40 bytes, CDF-5", &fixed5, cut_end(40), ""},
      {"cut in the last record", &record1, cut_end(3),
       "the file is cut short: it holds " + std::to_string(record1.size() - 3) +
           " bytes, but the 2 records its header declares end at byte " + std::to_string(record1.size()) +
           " (variable \"vs\")"},
      {"cut in the first record", &record1, cut(record1.size() - 60), ""},
      {"global model cut", &global, cut(5000), ""},
      // Counts and lengths the file cannot hold.
      {"numrecs 1e8", &record1, [](std::string& b) { put(b, 4, 100000000); },
       "the file is cut short: it holds " + std::to_string(record1.size()) +
           " bytes, but the 100000000 records its header declares end at byte ..."},
      {"numrecs 2^31-1", &record1, [](std::string& b) { put(b, 4, 0x7fffffff); }, ""},
      {"numrecs 2^32-2", &record1, [](std::string& b) { put(b, 4, 0xfffffffe); }, ""},
      {"streaming numrecs", &record1, [](std::string& b) { put(b, 4, 0xffffffff); },
       ", variable \"depth\": the axis claims 4294967295 values, more than the 1048576 a model's axis may hold"},
      {"latitude 2^31-1 long", &fixed1, [](std::string& b) { put(b, after_name(b, "latitude", 4), 0x7fffffff); }, ""},
      {"latitude 2^32-1 long", &fixed2, [](std::string& b) { put(b, after_name(b, "latitude", 4), 0xffffffff); }, ""},
      {"latitude 2^62 long", &fixed5,
       [](std::string& b) { put(b, after_name(b, "latitude", 8), std::uint64_t{1} << 62, 8); }, ""},
      {"overflowing size", &fixed5,
       [](std::string& b) {
         put(b, after_name(b, "latitude", 8), std::uint64_t{1} << 40, 8);
         put(b, after_name(b, "longitude", 8), std::uint64_t{1} << 40, 8);
       },
       ""},
      {"byte 80 of the global model", &global, [](std::string& b) { b[80] = '\x80'; },
       "damaged netCDF header at byte 76: 2147483652 variables cannot fit in the 9024 bytes left in the file"},
      // A length that still fits the file but disagrees with the variables'
      // vsizes: a smaller model read from the wrong offsets, were it taken.
      {"latitude one shorter, CDF-1", &fixed1, [](std::string& b) { put(b, after_name(b, "latitude", 4), 2); },
       "damaged netCDF header at byte 216: variable \"latitude\" is 24 bytes by its vsize, but its dimensions make it 16"},
      {"depth one shorter, CDF-2", &fixed2, [](std::string& b) { put(b, after_name(b, "depth", 4), 1); }, ""},
      {"longitude one shorter, CDF-5", &fixed5, [](std::string& b) { put(b, after_name(b, "longitude", 8), 3, 8); },
       ""},
      {"latitude one shorter, records", &record1, [](std::string& b) { put(b, after_name(b, "latitude", 4), 2); },
       ""},
      {"vs(latitude, latitude, longitude)", &fixed1,
       [&](std::string& b) { put(b, b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4, 1); }, ""},
      {"dimension count 2^31", &fixed1, [](std::string& b) { b[12] = '\x80'; }, ""},
      {"attribute count huge", &fixed1, [](std::string& b) { put(b, after_name(b, "depth", 4, 1) + 12, 0x40000000); }, ""},
      {"name 65536 bytes long", &fixed1, [](std::string& b) { put(b, 16, 0x10000); }, ""},
      {"name 257 bytes long", &fixed1, [](std::string& b) { put(b, 16, 257); }, ""},
      {"name 0 bytes long", &fixed1, [](std::string& b) { put(b, 16, 0); },
       "damaged netCDF header at byte 16: the name of dimension 1 is 0 bytes long; netCDF allows 1 to 256"},
      // Names netCDF does not write: a section would carry them over into a
      // file netCDF's own tools refuse.
      {"a '/' in a name", &fixed1, [](std::string& b) { b[b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 4] = '/'; },
       "damaged netCDF header at byte " + std::to_string(fixed1.find(std::string("\0\0\0\x02vs\0\0", 8))) +
           ": the name of variable 4, \"/s\", holds a '/'"},
      {"a control character in a name", &fixed2,
       [](std::string& b) { b[b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 5] = '\x01'; },
       "damaged netCDF header at byte " + std::to_string(fixed2.find(std::string("\0\0\0\x02vs\0\0", 8))) +
           ": the name of variable 4, \"v\\x01\", holds a control character"},
      {"a name of bytes that are not UTF-8", &fixed5, [](std::string& b) { b[b.find("latitude")] = '\xff'; }, ""},
      {"a name beginning with a space", &fixed1, [](std::string& b) { b[b.find("longitude")] = ' '; },
       "damaged netCDF header at byte " + std::to_string(fixed1.find("longitude") - 4) +
           ": the name of dimension 3, \" ongitude\", begins with neither a letter, a digit nor '_'"},
      {"record dimension twice", &record1, [](std::string& b) { put(b, after_name(b, "latitude", 4), 0); }, ""},
      {"data begin past the end", &fixed1,
       [&](std::string& b) {
         // vs: its name, three dimension ids, no attributes, type, vsize, begin.
         put(b, b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4 + 12 + 8 + 4 + 4, 0x7ffffff0);
       },
       "the file is cut short: it holds " + std::to_string(fixed1.size()) +
           " bytes, but variable \"vs\" ends at byte " + std::to_string(0x7ffffff0u + 2 * 3 * 4 * 4)},
      {"data begin inside the header", &fixed1,
       [&](std::string& b) { put(b, b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4 + 12 + 8 + 4 + 4, 8); },
       "damaged netCDF header: variable \"vs\" begins at byte 8, inside the header (" + std::to_string(begin1) +
           " bytes)"},
      {"unknown type", &fixed1,
       [&](std::string& b) { put(b, b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4 + 12 + 8, 99); }, ""},
      {"dimension id 7", &fixed1,
       [&](std::string& b) { put(b, b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4 + 4, 7); }, ""},
      {"record dimension not first", &record1,
       [&](std::string& b) {
         const std::size_t ids = b.find(std::string("\0\0\0\x02vs\0\0", 8)) + 8 + 4;
         put(b, ids, 1);
         put(b, ids + 4, 0);
       },
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = *c.fixture;
    c.damage(bytes);
    ASSERT_NE(bytes, *c.fixture);
    const std::string path = w.at("damaged.nc").string();
    write_file(path, bytes);
    const std::string problem = classic_header_problem(bytes);
    if (c.name != "streaming numrecs") {
      EXPECT_NE(problem, "") << "the header check refuses it";
    }
    if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(problem.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3));
      expect_refused(w, path, "");
    } else {
      expect_refused(w, path, c.message);
    }
  }
}

// Every byte of the header of a small file changed in turn: read in this
// process (a crash fails the test) and, for one change per byte, by the built
// csect-import, which exits 0 or 1 within bounded memory.
TEST(ClassicHeader, EveryHeaderByteChangedNeverCrashes) {
  REQUIRE_NCGEN();
#ifdef __SANITIZE_ADDRESS__
  constexpr long kMaxRssKib = 512 * 1024;  // the sanitizer's shadow and quarantine beside the run's own
#else
  constexpr long kMaxRssKib = 256 * 1024;
#endif
  Workdir w;
  // Attributes of several types on the data variable and the file.
  Grid g;
  g.attributes = "    vs:_FillValue = -999.f ; vs:missing_value = 1.e30f, 2.e30f ; vs:long_name = \"v\" ;\n"
                 "    vs:valid_range = 0s, 10s ;\n  :title = \"sweep\" ;\n";
  std::string with_records = g.cdl();
  with_records.replace(with_records.find("depth = 2 ;"), 11, "depth = UNLIMITED ;");
  for (const std::string kind : {"nc3", "nc6", "cdf5"}) {
    for (const bool record : {false, true}) {
      SCOPED_TRACE(kind + (record ? " with records" : ""));
      const std::string valid = csect::testing_util::read_file(w.ncgen(record ? with_records : g.cdl(), "v.nc", kind));
      ASSERT_EQ(classic_header_problem(valid), "");
      // The data follow the header: 2 depths, 3 latitudes and 4 longitudes
      // as doubles, 2 x 3 x 4 floats.
      const std::size_t header = valid.size() - (2 + 3 + 4) * 8 - 2 * 3 * 4 * 4;
      const std::string path = w.at("f.nc").string();
      int refused = 0, read = 0;
      for (std::size_t at = 0; at < header; ++at) {
        for (const unsigned char change : {0x80, 0xff, 0x01, 0x7f}) {
          std::string bytes = valid;
          bytes[at] = static_cast<char>(change == 0x80 ? bytes[at] ^ 0x80 : change);
          if (bytes == valid) continue;
          write_file(path, bytes);
          try {
            GridFile file(path, "");
            std::vector<float> out(file.lat().values.size() * file.lon().values.size());
            file.read(0, 0, file.lat().values.size(), 0, file.lon().values.size(), out.data());
            ++read;
          } catch (const csect::Failure& e) {
            ASSERT_EQ(std::string(e.what()).find('\n'), std::string::npos);
            ++refused;
          }
          if (change != 0x80 || kind != "nc3") continue;
          const Result r = w.import({"f.nc", "-o", "out.txt", "--fill", "0"});
          ASSERT_TRUE(r.status == 0 || r.status == 1) << "byte " << at << ": status " << r.status << " " << r.err;
          EXPECT_LE(r.max_rss_kib, kMaxRssKib) << "byte " << at;
          if (r.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
          }
        }
      }
      EXPECT_GT(refused, 0);
      EXPECT_GT(read, 0);
    }
  }
}

// A 440 kB netCDF-4 file claiming one 18001 x 36000 level (2.6 GB of
// floats, none written): bands of rows read from it cost the band and a
// bounded scratch, not the level; a single chunk that size is refused.
TEST(GridFileMemory, HugeClaimedLevelReadInBands) {
  REQUIRE_NCGEN();
  constexpr std::size_t kLat = 18001, kLon = 36000, kBand = 50;
  constexpr long kMaxRssKib = 128 * 1024;
  auto cdl = [&](const std::string& attributes) {
    std::string text = "netcdf huge {\ndimensions: depth = 1 ; latitude = " + std::to_string(kLat) +
                       " ; longitude = " + std::to_string(kLon) +
                       " ;\nvariables:\n  double depth(depth) ; depth:units = \"km\" ;\n"
                       "  double latitude(latitude) ; double longitude(longitude) ;\n"
                       "  float vs(depth, latitude, longitude) ; " + attributes + "\ndata:\n  depth = 100 ;\n  latitude = ";
    char v[32];
    for (std::size_t i = 0; i < kLat; ++i) {
      std::snprintf(v, sizeof v, "%s%.2f", i ? ", " : "", -90 + 0.01 * static_cast<double>(i));
      text += v;
    }
    text += " ;\n  longitude = ";
    for (std::size_t j = 0; j < kLon; ++j) {
      std::snprintf(v, sizeof v, "%s%.2f", j ? ", " : "", -180 + 0.01 * static_cast<double>(j));
      text += v;
    }
    return text + " ;\n}\n";
  };
  Workdir w;
  const std::string path = w.ncgen(cdl(""), "huge.nc", "nc4");
  ASSERT_LT(std::filesystem::file_size(path), 1000000u);
  // In a child, so that its peak memory is its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 0;
    try {
      GridFile file(path, "");
      std::vector<float> band(kBand * kLon);
      for (const std::size_t lat0 : {std::size_t{0}, kLat / 2, kLat - kBand}) {
        file.read(0, lat0, kBand, 0, kLon, band.data());
        if (!std::all_of(band.begin(), band.end(), [](float v) { return std::isnan(v); })) status = 2;
      }
    } catch (const csect::Failure&) {
      status = 3;
    }
    ::_exit(status);
  }
  int wstatus = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(pid, &wstatus, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "2: a value not missing, 3: a failure";
  EXPECT_LE(usage.ru_maxrss, kMaxRssKib);

  const std::string chunked = w.ncgen(cdl("vs:_ChunkSizes = 1, 18001, 36000 ; vs:_DeflateLevel = 1 ;"), "chunked.nc", "nc4");
  EXPECT_EQ(failure_of([&] { GridFile(chunked, ""); }),
            chunked + ", variable \"vs\": its chunks of 1 x 18001 x 36000 values are larger than the 64 MiB this "
                      "reader decompresses at a time");
}

// A header longer than the check's window (a 1 MiB long_name, names across
// window borders): read a window at a time, never more; and an attribute
// longer than the reader takes is refused by name.
TEST(ClassicHeader, LongHeaderReadAWindowAtATime) {
  REQUIRE_NCGEN();
  Workdir w;
  Grid g;
  const std::string long_name((std::size_t{1} << 20) + 1, 'v');
  g.attributes = "    vs:long_name = \"" + long_name + "\" ;\n  :history = \"" + std::string(70001, 'h') + "\" ;\n";
  // Many variables with long names, so that fields straddle window borders.
  std::string cdl = g.cdl();
  std::string extra;
  for (int v = 0; v < 600; ++v) extra += "  int x" + std::to_string(v) + std::string(200, 'n') + " ;\n";
  cdl.insert(cdl.find("data:"), extra);
  const std::string path = w.ncgen(cdl, "long.nc");
  const std::string bytes = csect::testing_util::read_file(path);
  std::size_t widest = 0, total = 0;
  const csect::netcdf::ReadAt read_at = [&](std::uint64_t offset, char* out, std::size_t n) {
    widest = std::max(widest, n);
    if (offset >= bytes.size()) return std::size_t{0};
    const std::size_t got = std::min<std::size_t>(n, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, got);
    total += got;
    return got;
  };
  EXPECT_EQ(classic_header_problem(read_at, bytes.size()), "");
  EXPECT_LE(widest, 65536u);
  EXPECT_LT(total, 4 * 65536u + 600 * 300u) << "the attributes' values are skipped, not read";
  EXPECT_EQ(failure_of([&] { GridFile(path, "vs"); }),
            path + ", variable \"vs\": attribute \"long_name\" claims 1048577 values, more than the 1048576 this reader "
                   "takes");
  // Cut inside the long attribute: refused.
  EXPECT_NE(classic_header_problem(std::string_view(bytes).substr(0, 500000)), "");
}

}  // namespace

// A library's crash or hang ends the run at once, from whichever thread:
// the one-line message, exit status 1, and no temporary file left behind,
// even while the work is on the kept threads (a batch reads its model
// there while its files are made).
namespace {

// The directory the dying child writes in: named after the test process,
// which is the child's parent (death tests run in a fresh process).
std::string guard_dir(pid_t test_process) { return "/tmp/csect-guard-test-" + std::to_string(test_process); }

[[noreturn]] void die_on_a_kept_thread(bool crash) {
  using namespace csect;
  const std::string dir = guard_dir(::getppid());
  netcdf::guard_library_crashes("model.nc");
  const netcdf::Watchdog watchdog("model.nc", 1);
  OutputFile file(dir, "s.nc");  // its temporary is held now
  file.write("part of a section");
  const std::thread::id main_thread = std::this_thread::get_id();
  TaskGroup tasks;
  tasks.run([crash, main_thread] {
    if (std::this_thread::get_id() == main_thread) ::_exit(3);  // not on a kept thread: no test
    if (crash) {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    ::sleep(10);
  });
  ::usleep(200 * 1000);  // for a kept thread to take the task before this one could
  tasks.wait();
  ::_exit(4);
}

}  // namespace

TEST(LibraryGuard, ACrashOrHangOnAKeptThreadEndsInOneLineAndLeavesNoTemporary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = guard_dir(::getpid());
  for (const bool crash : {true, false}) {
#ifdef __SANITIZE_ADDRESS__
    if (crash) continue;  // AddressSanitizer takes a fault for its own report
#endif
    SCOPED_TRACE(crash ? "crash" : "hang");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    EXPECT_EXIT(die_on_a_kept_thread(crash), ::testing::ExitedWithCode(1),
                crash ? "model.nc: the netCDF library failed on this file \\(crashed reading it\\)"
                      : "model.nc: the netCDF library did not finish reading this file in 1 s");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  std::filesystem::remove_all(dir);
}
