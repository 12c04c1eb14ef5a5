// The netCDF section in process: a netCDF model opened, the rows the walk
// touches read level by level, sampled and written as a netCDF section, as
// csect-netcdf does it. The models come from bench/netcdf_run.sh (made by
// make_netcdf_model in $CSECT_BENCH_DIR): model-1-classic.nc and
// model-1-netcdf4.nc (1 degree, 50 levels), model-0.25-classic.nc and
// model-0.25-netcdf4.nc (0.25 degree, 100 levels), those present.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/netcdf_run.hpp"
#include "control/options.hpp"

namespace {

void section(benchmark::State& state, const std::string& model, const char* step) {
  csect::CommandLine cl;
  cl.run.interp = csect::Interp::bilinear;
  cl.netcdf.output = std::filesystem::path(model).parent_path() / "bench-section.nc";
  cl.netcdf.step = step;
  const csect::Endpoints e{0, 0, 10, 170};
  for (auto _ : state) csect::run_netcdf(cl, model, e);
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
      {"section/0.25deg-100/classic/step0.25", "model-0.25-classic.nc", "0.25"},
      {"section/0.25deg-100/netcdf4/step0.25", "model-0.25-netcdf4.nc", "0.25"},
  };
  for (const auto& c : cases) {
    const std::string model = std::string(dir) + "/" + c.file;
    if (!std::filesystem::exists(model)) continue;
    benchmark::RegisterBenchmark(c.name, [model, step = c.step](benchmark::State& s) { section(s, model, step); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
