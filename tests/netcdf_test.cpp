// The shared netCDF model reader: small files written as CDL and turned into
// netCDF by ncgen when the tests run, read through GridFile, and the built
// csect-import run on damaged ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "netcdf/grid_file.hpp"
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
  std::string depth_units = "km", lat_units = "degrees_north", lon_units = "degrees_east";
  std::string type = "float";
  std::string attributes;
  std::function<std::string(std::size_t, std::size_t, std::size_t)> value = [](std::size_t k, std::size_t i,
                                                                                 std::size_t j) {
    return std::to_string(10000 * k + 100 * i + j);
  };

  const std::vector<double>& axis(const std::string& name) const {
    return name == "latitude" ? lat : name == "longitude" ? lon : depth;
  }

  std::string cdl() const {
    std::string text = "netcdf g {\ndimensions:\n";
    for (const std::string& d : dims) text += "  " + d + " = " + std::to_string(axis(d).size()) + " ;\n";
    text += "variables:\n";
    text += "  double depth(depth) ;\n    depth:units = \"" + depth_units + "\" ;\n";
    text += "  double latitude(latitude) ;\n    latitude:units = \"" + lat_units + "\" ;\n";
    text += "  double longitude(longitude) ;\n    longitude:units = \"" + lon_units + "\" ;\n";
    text += "  " + type + " vs(" + dims[0] + ", " + dims[1] + ", " + dims[2] + ") ;\n" + attributes;
    text += "data:\n  depth = " + join(depth) + " ;\n  latitude = " + join(lat) + " ;\n  longitude = " + join(lon) +
            " ;\n  vs =";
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

}  // namespace
