// The netCDF section in process: a netCDF model opened, the rows the walk
// touches read level by level, sampled and written as a netCDF section, as
// csect-netcdf does it. The models come from bench/netcdf_run.sh (made by
// make_netcdf_model in $CSECT_BENCH_DIR): model-1-classic.nc and
// model-1-netcdf4.nc (1 degree, 50 levels; uncompressed, and deflated and
// shuffled as one chunk and as a chunk per level), model-0.25-classic.nc and
// model-0.25-netcdf4.nc (0.25 degree, 100 levels; and the netCDF-4 one
// deflated and shuffled a chunk per level), those present.
//
// The "sample" cases read and sample every level of the same section with
// nearest and with bilinear and count the windows they read ("reads", per
// run): nearest reads the same windows as bilinear.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>

#include "control/netcdf_run.hpp"
#include "control/options.hpp"
#include "model/grid_sampler.hpp"
#include "model/netcdf_rows.hpp"
#include "netcdf/grid_file.hpp"
#include "path/step_walk.hpp"

namespace {

constexpr csect::Endpoints kEnds{0, 0, 10, 170};

// The model's rows, counting the reads asked of the library.
class CountedRows : public csect::NetcdfRows {
public:
  using NetcdfRows::NetcdfRows;
  void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon,
            float* out) override {
    ++reads;
    NetcdfRows::read(k, lat0, nlat, lon0, nlon, out);
  }
  std::size_t reads = 0;
};

void sample(benchmark::State& state, const std::string& model, double step_deg, csect::Interp method) {
  csect::netcdf::GridFile file(model, "");
  CountedRows rows(file);
  std::vector<csect::SurfacePoint> points;
  for (const csect::StepPoint& p : csect::make_step_walk(kEnds, step_deg).points) {
    points.push_back({p.lat_deg, p.lon_deg});
  }
  std::vector<float> values(points.size());
  for (auto _ : state) {
    rows.reads = 0;
    csect::GridSampler sampler(rows, method);
    sampler.plan(points);
    std::vector<std::size_t> levels(rows.depth().size());
    std::iota(levels.begin(), levels.end(), std::size_t{0});
    sampler.plan_levels(levels);
    for (const std::size_t k : levels) sampler.level(k, values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["reads"] = static_cast<double>(rows.reads);
}

void section(benchmark::State& state, const std::string& model, const char* step) {
  csect::CommandLine cl;
  cl.run.interp = csect::Interp::bilinear;
  cl.netcdf.output = std::filesystem::path(model).parent_path() / "bench-section.nc";
  cl.netcdf.step = step;
  for (auto _ : state) csect::run_netcdf(cl, model, kEnds);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* dir = std::getenv("CSECT_BENCH_DIR");
  if (dir == nullptr) {
    std::fprintf(stderr, "netcdf_bench: set CSECT_BENCH_DIR (bench/netcdf_run.sh does)\n");
    return 2;
  }
  const struct {
    const char* name;
    const char* file;
    const char* step;
  } cases[] = {
      {"section/1deg-50/classic/step0.5", "model-1-classic.nc", "0.5"},
      {"section/1deg-50/netcdf4/step0.5", "model-1-netcdf4.nc", "0.5"},
      {"section/1deg-50/netcdf4-deflate-one-chunk/step0.5", "model-1-netcdf4-deflate-one-chunk.nc", "0.5"},
      {"section/1deg-50/netcdf4-deflate-chunk-per-level/step0.5", "model-1-netcdf4-deflate-chunk-per-level.nc", "0.5"},
      {"section/0.25deg-100/classic/step0.25", "model-0.25-classic.nc", "0.25"},
      {"section/0.25deg-100/netcdf4/step0.25", "model-0.25-netcdf4.nc", "0.25"},
      {"section/0.25deg-100/netcdf4-deflate-chunk-per-level/step0.25", "model-0.25-netcdf4-deflate-chunk-per-level.nc",
       "0.25"},
  };
  for (const auto& c : cases) {
    const std::string model = std::string(dir) + "/" + c.file;
    if (!std::filesystem::exists(model)) continue;
    benchmark::RegisterBenchmark(c.name, [model, step = c.step](benchmark::State& s) { section(s, model, step); })
        ->Unit(benchmark::kMillisecond);
    for (const csect::Interp method : {csect::Interp::nearest, csect::Interp::bilinear}) {
      const std::string name = "sample/" + std::string(c.name).substr(std::string("section/").size()) + "/" +
                               csect::interp_name(method);
      benchmark::RegisterBenchmark(name.c_str(), [model, step = std::atof(c.step), method](benchmark::State& s) {
        sample(s, model, step, method);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
