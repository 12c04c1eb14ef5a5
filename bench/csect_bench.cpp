// Benchmarks of the run's stages: the model loader on a 50-layer model (into
// the whole grid, and keeping a walk's nodes), each grid-line kernel on its
// lines, the path generator, the nearest-node lookups of a whole walk, and
// the formatting of the longest section (182 entries x 50 layers).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "control/write_section.hpp"
#include "model/kept_nodes.hpp"
#include "model/read_model.hpp"
#include "model/vs_kirn.hpp"
#include "path/gcp.hpp"
#include "recio/grid_line.hpp"

namespace {

using namespace csect;

// A 50-layer model written once per process, values in "%8.4f" as models
// usually are, all different.
const std::string& model_path() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / "csect-bench-model.txt";
    std::ofstream out(p);
    out << "50\n";
    for (int k = 0; k < 50; ++k) out << k * 57.8 << (k % 10 == 9 ? "\n" : " ");
    char field[16];
    for (int k = 1; k <= 50; ++k) {
      for (int i = 0; i < 2664; ++i) {
        std::snprintf(field, sizeof field, "%8.4f", 3.0 + 4.5 * ((k * 7919 + i * 104729) % 100000) / 1e5);
        out << field << (i % 12 == 11 ? "\n" : "");
      }
    }
    return p.string();
  }();
  return path;
}

const Model& loaded_model() {
  static const std::unique_ptr<Model> model = [] {
    auto m = std::make_unique<Model>();
    read_model(model_path(), *m);
    return m;
  }();
  return *model;
}

// The longest arc, 0 0 to 0 180: the walk of 182 entries.
struct LongestArc {
  PathArray lat{}, lon{};
  real rcal = 0;
  LongestArc() { gcp(0, 0, 0, 180, lat, lon, rcal); }
};

void BM_read_model(benchmark::State& state) {
  auto model = std::make_unique<Model>();
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(model_path()));
  for (auto _ : state) {
    read_model(model_path(), *model);
    benchmark::DoNotOptimize(model->vs.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * 50 * 2664);  // grid values
}
BENCHMARK(BM_read_model);

// The same file read keeping only the nodes the longest walk samples (arg 0
// nearest, 1 bilinear), as a run does when it knows its walk first. Looped,
// the whole grid's memory is warm, so the two loaders read alike; what
// keeping saves, the fresh memory, shows in whole runs (bench/whole_run.sh).
void BM_read_model_kept(benchmark::State& state) {
  const LongestArc arc;
  const Walk walk = make_walk(arc.lat, arc.lon, arc.rcal);
  const Interp method = state.range(0) == 0 ? Interp::nearest : Interp::bilinear;
  state.SetLabel(interp_name(method));
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(model_path()));
  for (auto _ : state) {
    auto model = std::make_unique<ModelAtNodes>();
    Sampler::keep_nodes(walk, method, model->nodes);
    read_model(model_path(), *model);
    benchmark::DoNotOptimize(model.get());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * 50 * 2664);  // grid values
}
BENCHMARK(BM_read_model_kept)->Arg(0)->Arg(1);

// The grid lines of the bench model, one after another as in the file.
const std::string& grid_text() {
  static const std::string text = [] {
    std::ifstream in(model_path());
    std::string line, all;
    while (std::getline(in, line)) {
      if (line.size() == kGridLineColumns) all += line + "\n";
    }
    return all;
  }();
  return text;
}

// One kernel over every grid line of the model: line by line (the kernel
// read_model falls back to) and in runs (the one it uses first).
void grid_kernel(benchmark::State& state, GridLineKernel line_kernel, GridRunKernel run_kernel,
                 bool available, bool runs) {
  if (!available) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const std::string& text = grid_text();
  const std::size_t lines = text.size() / kGridLineBytes;
  std::vector<real> out(kGridLineFields * 50);
  for (auto _ : state) {
    if (runs) {
      std::size_t done = 0;
      while (done < lines) {
        done += run_kernel(text.data() + done * kGridLineBytes, text.size() - done * kGridLineBytes,
                           50, out.data(), 1, 0);
      }
    } else {
      for (std::size_t i = 0; i < lines; ++i) line_kernel(text.data() + i * kGridLineBytes, out.data(), 1);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines * kGridLineFields));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(grid_kernel, swar_lines, grid_line_detail::parse_swar, grid_line_detail::run_swar,
                  true, false);
BENCHMARK_CAPTURE(grid_kernel, swar_runs, grid_line_detail::parse_swar, grid_line_detail::run_swar,
                  true, true);
BENCHMARK_CAPTURE(grid_kernel, sse41_lines, grid_line_detail::parse_sse41,
                  grid_line_detail::run_sse41, grid_line_detail::sse41_supported(), false);
BENCHMARK_CAPTURE(grid_kernel, sse41_runs, grid_line_detail::parse_sse41,
                  grid_line_detail::run_sse41, grid_line_detail::sse41_supported(), true);
BENCHMARK_CAPTURE(grid_kernel, avx2_lines, grid_line_detail::parse_avx2, grid_line_detail::run_avx2,
                  grid_line_detail::avx2_supported(), false);
BENCHMARK_CAPTURE(grid_kernel, avx2_runs, grid_line_detail::parse_avx2, grid_line_detail::run_avx2,
                  grid_line_detail::avx2_supported(), true);

void BM_gcp(benchmark::State& state) {
  PathArray lat{}, lon{};
  real rcal = 0;
  for (auto _ : state) {
    gcp(30, 100, 40, 120, lat, lon, rcal);
    benchmark::DoNotOptimize(lat.data());
  }
  state.SetItemsProcessed(state.iterations() * kPathEntries);  // path entries
}
BENCHMARK(BM_gcp);

void BM_vs_kirn_walk(benchmark::State& state) {
  const Model& m = loaded_model();
  const LongestArc arc;
  Profile res{};
  auto lookup = [&](int j) { vs_kirn(m.vs, arc.lat[j - 1], arc.lon[j - 1], res, m.ndep); };
  for (auto _ : state) {
    for (int j = 359; j <= 360; ++j) lookup(j);
    for (int j = 1; j <= 180; ++j) lookup(j);
    benchmark::DoNotOptimize(res.data());
  }
  state.SetItemsProcessed(state.iterations() * 182);  // lookups
}
BENCHMARK(BM_vs_kirn_walk);

// The longest section, sampled by each method (arg 0 nearest, 1 bilinear).
void BM_format_section(benchmark::State& state) {
  const Model& m = loaded_model();
  const LongestArc arc;
  const Interp method = state.range(0) == 0 ? Interp::nearest : Interp::bilinear;
  state.SetLabel(interp_name(method));
  for (auto _ : state) {
    const SectionText text =
        format_section(m, make_walk(arc.lat, arc.lon, arc.rcal), Sampler(m, method));
    benchmark::DoNotOptimize(text.section.data());
  }
  state.SetItemsProcessed(state.iterations() * 182 * 50);  // section lines
}
BENCHMARK(BM_format_section)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
