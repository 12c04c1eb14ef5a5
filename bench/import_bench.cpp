// csect-import on a global model of 1 x 1 degree with 50 levels (3.3 million
// values), read from netCDF (classic and netCDF-4) or text, resampled by
// bilinear or by the cell mean, written as a csect model: the whole
// conversion, file to file.
//
//   import_bench                      Google Benchmark of the conversions
//   import_bench --make-model PATH DEG LEVELS
//                                     writes a netCDF-4 model of DEG degrees
//                                     and LEVELS levels (for bench/import_run.sh)

#include <benchmark/benchmark.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/convert.hpp"
#include "recio/failure.hpp"

namespace {

using namespace csect::import;
namespace fs = std::filesystem;

void check(int status) {
  if (status != NC_NOERR) {
    std::fprintf(stderr, "import_bench: %s\n", nc_strerror(status));
    std::exit(1);
  }
}

double field(double lat, double lon, double depth) {
  constexpr double kRad = 3.141592653589793 / 180;
  return 4 + 0.5 * std::sin(2 * lat * kRad) * std::cos(3 * lon * kRad) + depth / 1000;
}

// Cell-centred like most published models: -89.5..89.5, -179.5..179.5.
void make_netcdf(const std::string& path, double step_deg, int levels, int format) {
  const auto nlat = static_cast<std::size_t>(std::lround(180 / step_deg));
  const auto nlon = static_cast<std::size_t>(std::lround(360 / step_deg));
  int nc = 0, dims[3], vdepth = 0, vlat = 0, vlon = 0, vs = 0;
  check(nc_create(path.c_str(), NC_CLOBBER | format, &nc));
  check(nc_def_dim(nc, "depth", static_cast<std::size_t>(levels), &dims[0]));
  check(nc_def_dim(nc, "latitude", nlat, &dims[1]));
  check(nc_def_dim(nc, "longitude", nlon, &dims[2]));
  check(nc_def_var(nc, "depth", NC_DOUBLE, 1, &dims[0], &vdepth));
  check(nc_put_att_text(nc, vdepth, "units", 2, "km"));
  check(nc_def_var(nc, "latitude", NC_DOUBLE, 1, &dims[1], &vlat));
  check(nc_def_var(nc, "longitude", NC_DOUBLE, 1, &dims[2], &vlon));
  check(nc_def_var(nc, "vs", NC_FLOAT, 3, dims, &vs));
  check(nc_enddef(nc));
  std::vector<double> depth, lat, lon;
  for (int k = 0; k < levels; ++k) depth.push_back(10 + 2880.0 * k / (levels - 1));
  for (std::size_t i = 0; i < nlat; ++i) lat.push_back(-90 + step_deg * (static_cast<double>(i) + 0.5));
  for (std::size_t j = 0; j < nlon; ++j) lon.push_back(-180 + step_deg * (static_cast<double>(j) + 0.5));
  check(nc_put_var_double(nc, vdepth, depth.data()));
  check(nc_put_var_double(nc, vlat, lat.data()));
  check(nc_put_var_double(nc, vlon, lon.data()));
  std::vector<float> level(nlat * nlon);
  for (std::size_t k = 0; k < depth.size(); ++k) {
    for (std::size_t i = 0; i < nlat; ++i) {
      for (std::size_t j = 0; j < nlon; ++j) level[i * nlon + j] = static_cast<float>(field(lat[i], lon[j], depth[k]));
    }
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, nlat, nlon};
    check(nc_put_vara_float(nc, vs, start, count, level.data()));
  }
  check(nc_close(nc));
}

// The same model as text rows (depths evenly spaced, as text requires).
void make_text(const std::string& path) {
  std::ofstream out(path);
  char row[96];
  for (int k = 0; k < 50; ++k) {
    const double z = 10 + 2880.0 * k / 49;
    for (int i = 0; i < 180; ++i) {
      for (int j = 0; j < 360; ++j) {
        const double lat = -89.5 + i, lon = -179.5 + j;
        std::snprintf(row, sizeof row, "%g %g %g %.4f\n", lon, lat, z, field(lat, lon, z));
        out << row;
      }
    }
  }
}

// 300,000 longitudes from 299.999 down to 0 on one latitude and depth: the
// distinct coordinates once took quadratic time to gather in order.
void make_descending(const std::string& path) {
  std::ofstream out(path);
  char row[64];
  for (int i = 299999; i >= 0; --i) {
    std::snprintf(row, sizeof row, "%.3f 0 0 1\n", i * 0.001);
    out << row;
  }
}

// 1,000 rows, each with a new longitude, latitude and depth: 10^9 nodes
// that the rows cannot fill, once allocated before the rows were counted.
void make_diagonal(const std::string& path) {
  std::ofstream out(path);
  char row[64];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(row, sizeof row, "%.2f %.3f %d 1\n", i * 0.35, -89.9 + i * 0.17, i);
    out << row;
  }
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "csect-import-bench";
    fs::create_directories(d);
    make_netcdf((d / "classic.nc").string(), 1, 50, NC_64BIT_OFFSET);
    make_netcdf((d / "netcdf4.nc").string(), 1, 50, NC_NETCDF4);
    make_text((d / "model.xyz").string());
    make_descending((d / "descending.xyz").string());
    make_diagonal((d / "diagonal.xyz").string());
    return d;
  }();
  return dir;
}

void run(benchmark::State& state, const char* input, Resample method) {
  ImportOptions opt;
  opt.input = (work_dir() / input).string();
  opt.output = (work_dir() / "model.txt").string();
  opt.resample = method;
  opt.fill = Fill::value;  // the poles lie beyond a cell-centred model's latitudes for bilinear
  opt.fill_value = 0;
  for (auto _ : state) import_model(opt);
  state.SetItemsProcessed(state.iterations() * 50 * 180 * 360);  // source values
}

void BM_import_classic_bilinear(benchmark::State& s) { run(s, "classic.nc", Resample::bilinear); }
void BM_import_netcdf4_bilinear(benchmark::State& s) { run(s, "netcdf4.nc", Resample::bilinear); }
void BM_import_netcdf4_mean(benchmark::State& s) { run(s, "netcdf4.nc", Resample::mean); }
void BM_import_text_bilinear(benchmark::State& s) { run(s, "model.xyz", Resample::bilinear); }
void BM_import_text_descending(benchmark::State& s) { run(s, "descending.xyz", Resample::bilinear); }
void BM_import_text_not_a_grid(benchmark::State& state) {
  ImportOptions opt;
  opt.input = (work_dir() / "diagonal.xyz").string();
  opt.output = (work_dir() / "model.txt").string();
  for (auto _ : state) {
    try {
      import_model(opt);
    } catch (const csect::Failure&) {
    }
  }
}
BENCHMARK(BM_import_classic_bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_netcdf4_bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_netcdf4_mean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_text_bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_text_descending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_text_not_a_grid)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make-model") == 0) {
    make_netcdf(argv[2], std::atof(argv[3]), std::atoi(argv[4]), NC_NETCDF4);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
