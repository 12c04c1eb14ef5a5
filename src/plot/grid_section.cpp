#include "plot/grid_section.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "plot/netcdf_section.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr double kRadiusUnitKm = 100;
// A text section's depths are whole km: a model level within half a km of
// the shallowest or deepest layer still covers it.
constexpr double kDepthSlackKm = 0.5 + 1e-3;
// A level's mean reads all of it.
constexpr std::size_t kMaxMeanLevelNodes = kMaxReadLevelNodes;

std::string km(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

void fill_sampled_section(std::vector<double> distance_deg, std::vector<double> depth_km,
                          const std::vector<float>& values, float fill, Section& s) {
  const std::size_t np = distance_deg.size(), nd = depth_km.size();
  s.distance_deg = std::move(distance_deg);
  s.depth_km = std::move(depth_km);
  s.layers = static_cast<int>(nd);
  s.shape = WalkShape(0);
  s.missing = 0;
  s.groups.assign(np, Group{});
  for (std::size_t p = 0; p < np; ++p) {
    Group& g = s.groups[p];
    g.itheta = 0;
    g.radius.resize(nd);
    g.value.resize(nd);
    for (std::size_t d = 0; d < nd; ++d) {
      g.radius[d] = (kEarthRadiusKm - s.depth_km[d]) / kRadiusUnitKm;
      const float v = values[d * np + p];
      const bool missing = std::isnan(v) || v == fill || !std::isfinite(v);
      g.value[d] = missing ? std::nan("") : static_cast<double>(v);
      if (missing) ++s.missing;
    }
  }
}

Reference grid_model_reference(netcdf::GridFile& grid, const std::string& model_name, const Section& s) {
  const std::vector<double>& levels = grid.depth().values;
  const std::vector<double>& lat = grid.lat().values;
  const std::size_t nlat = lat.size();
  std::size_t nlon = grid.lon().values.size();
  // A last column that repeats the first (0 and 360) is counted once.
  if (nlon > 1) {
    const double span = std::fabs(grid.lon().values.back() - grid.lon().values.front());
    if (std::fabs(span - 360) < 1e-6) --nlon;
  }
  const double shallowest = *std::min_element(levels.begin(), levels.end());
  const double deepest = *std::max_element(levels.begin(), levels.end());

  const std::size_t full_lon = grid.lon().values.size();
  // Bands of whole chunks: with the plan below, every chunk is decoded once,
  // on several threads.
  const std::size_t band = band_rows(full_lon, grid.rows_per_chunk());
  std::map<std::size_t, double> means;  // by level, read only for the levels a layer needs
  auto mean_of = [&](std::size_t k) {
    if (auto it = means.find(k); it != means.end()) return it->second;
    AreaMean sum(lat);
    std::vector<float> buf;
    for (std::size_t j0 = 0; j0 < nlat; j0 += band) {
      const std::size_t n = std::min(band, nlat - j0);
      buf.resize(n * full_lon);
      grid.read(k, j0, n, 0, full_lon, buf.data());
      sum.add_rows(j0, n, nlon, buf.data(), full_lon);
    }
    // In the section's units: csect --scale multiplied the model's values.
    const double m = s.scale * sum.mean();
    means.emplace(k, m);
    return m;
  };

  // Each layer between the levels just above and below it (at a level's own
  // depth, that one), all found before any level is read.
  struct Between {
    std::size_t up = 0, down = 0;
    double w = 0;  // of `down`
  };
  std::vector<Between> between;
  std::vector<std::size_t> reading;  // the levels in the order they are read, each once
  for (int k = 0; k < s.layers; ++k) {
    double depth = layer_depth_km(s, k);
    if (!(depth >= shallowest - kDepthSlackKm && depth <= deepest + kDepthSlackKm)) {
      fail(grid.where(), "covers depths " + km(shallowest) + " to " + km(deepest) + " km; expected it to reach layer " +
                             std::to_string(k + 1) + " (" + km(depth) + " km) of the section");
    }
    depth = std::clamp(depth, shallowest, deepest);
    Between b;
    bool have_up = false, have_down = false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i] <= depth && (!have_up || levels[i] > levels[b.up])) {
        b.up = i;
        have_up = true;
      }
      if (levels[i] >= depth && (!have_down || levels[i] < levels[b.down])) {
        b.down = i;
        have_down = true;
      }
    }
    if (levels[b.down] == levels[b.up]) {
      b.down = b.up;
    } else {
      b.w = (depth - levels[b.up]) / (levels[b.down] - levels[b.up]);
    }
    for (const std::size_t level : {b.up, b.down}) {
      if (std::find(reading.begin(), reading.end(), level) == reading.end()) reading.push_back(level);
    }
    between.push_back(b);
    // Every level is as large as the first: refused before anything is read.
    if (k == 0 && full_lon > kMaxMeanLevelNodes / std::max<std::size_t>(1, nlat)) {
      fail(grid.where(), "the reference of --model is each level's mean over all of it, and the level at " +
                             km(levels[b.up]) + " km holds " + std::to_string(nlat) + " x " + std::to_string(full_lon) +
                             " nodes, more than the " + std::to_string(kMaxMeanLevelNodes) +
                             " csect-plot reads; measure the section against --reference or a coarser model");
    }
  }
  // Told beforehand, a netCDF-4 model's reader inflates each chunk once for
  // all the levels it holds, rather than once a level (a chunk 25 levels deep
  // was inflated 25 times: 143 s for the means of a 0.25-degree model of 100
  // levels in netCDF-C's default chunks).
  std::vector<netcdf::GridFile::Window> bands;
  for (std::size_t j0 = 0; j0 < nlat; j0 += band) bands.push_back({j0, std::min(band, nlat - j0), 0, full_lon});
  grid.plan_reads(reading, bands);

  Reference ref{{}, "each level's global mean in " + escaped(model_name) + " (area-weighted)"};
  for (const Between& b : between) {
    const double mu = mean_of(b.up);
    ref.value.push_back(b.down == b.up ? mu : (1 - b.w) * mu + b.w * mean_of(b.down));
  }
  return ref;
}

namespace {

// The model's levels as the map reads them: a band of rows at a time
// (read_rows), or node by node within one row kept (value).
class GridLevels final : public LayeredGrid {
public:
  explicit GridLevels(netcdf::GridFile& grid) : grid_(grid) {
    const std::vector<double>& lon = grid_.lon().values;
    order_.resize(lon.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return lon[a] < lon[b]; });
    if (order_.size() > 1 && std::fabs(lon[order_.back()] - lon[order_.front()] - 360) < 1e-6) order_.pop_back();
    in_file_order_ = true;
    for (std::size_t i = 0; i < order_.size(); ++i) in_file_order_ = in_file_order_ && order_[i] == i;
  }
  int layers() const override { return static_cast<int>(grid_.depth().values.size()); }
  double depth_km(int k) const override { return grid_.depth().values[static_cast<std::size_t>(k)]; }
  int columns() const override { return static_cast<int>(order_.size()); }
  int rows() const override { return static_cast<int>(grid_.lat().values.size()); }
  double lon(int i) const override { return grid_.lon().values[order_[static_cast<std::size_t>(i)]]; }
  double lat(int j) const override { return grid_.lat().values[static_cast<std::size_t>(j)]; }
  double value(int k, int i, int j) const override {
    if (row_k_ != k || row_j_ != j) {
      row_.resize(order_.size());
      read_band(k, j, 1, row_.data());
      row_k_ = k;
      row_j_ = j;
    }
    return static_cast<double>(row_[static_cast<std::size_t>(i)]);
  }
  // In bands of whole chunks, each planned before it is read: its chunks
  // are then decoded once each, on several threads, and kept only while
  // the band is read.
  void read_rows(int k, int j0, int n, float* out) const override {
    const std::size_t nlon = grid_.lon().values.size();
    const std::size_t band = band_rows(nlon, static_cast<std::size_t>(rows_per_chunk()));
    const auto first = static_cast<std::size_t>(j0), end = first + static_cast<std::size_t>(n);
    for (std::size_t j = first; j < end;) {
      const std::size_t stop = std::min(end, (j / band + 1) * band);
      const bool planned = (k == plan_upper_ || k == plan_lower_) && j >= plan_first_ && stop <= plan_end_;
      if (!planned) plan(k, k, j, stop);
      read_band(k, static_cast<int>(j), static_cast<int>(stop - j), out + (j - first) * order_.size());
      j = stop;
    }
  }
  // Two layers in the same chunks are planned together; otherwise each is
  // planned as it is read, so that one band is held at a time.
  void plan_rows(int upper, int lower, int j0, int n) const override {
    if (!grid_.levels_share_chunks(static_cast<std::size_t>(upper), static_cast<std::size_t>(lower))) return;
    plan(upper, lower, static_cast<std::size_t>(j0), static_cast<std::size_t>(j0) + static_cast<std::size_t>(n));
  }
  int rows_per_chunk() const override {
    return static_cast<int>(std::min<std::size_t>(grid_.rows_per_chunk(), grid_.lat().values.size()));
  }

private:
  void plan(int upper, int lower, std::size_t first, std::size_t end) const {
    std::vector<std::size_t> levels{static_cast<std::size_t>(upper)};
    if (lower != upper) levels.push_back(static_cast<std::size_t>(lower));
    grid_.plan_reads(levels, {{first, end - first, 0, grid_.lon().values.size()}});
    plan_upper_ = upper;
    plan_lower_ = lower;
    plan_first_ = first;
    plan_end_ = end;
  }

  void read_band(int k, int j0, int n, float* out) const {
    const std::size_t nlon = grid_.lon().values.size();
    const auto level = static_cast<std::size_t>(k), first = static_cast<std::size_t>(j0),
               rows = static_cast<std::size_t>(n);
    if (in_file_order_) {  // the columns already increase: straight into `out`
      grid_.read(level, first, rows, 0, order_.size(), out);
      return;
    }
    file_rows_.resize(rows * nlon);
    grid_.read(level, first, rows, 0, nlon, file_rows_.data());
    for (std::size_t j = 0; j < rows; ++j) {
      for (std::size_t i = 0; i < order_.size(); ++i) out[j * order_.size() + i] = file_rows_[j * nlon + order_[i]];
    }
  }

  netcdf::GridFile& grid_;
  bool in_file_order_ = false;
  std::vector<std::size_t> order_;  // file column of each increasing longitude
  mutable std::vector<float> file_rows_;  // a band in the file's column order
  mutable std::vector<float> row_;        // value()'s row
  mutable int row_k_ = -1, row_j_ = -1;
  mutable int plan_upper_ = -1, plan_lower_ = -1;  // the layers and rows planned last
  mutable std::size_t plan_first_ = 0, plan_end_ = 0;
};

}  // namespace

std::unique_ptr<LayeredGrid> grid_levels(netcdf::GridFile& grid) { return std::make_unique<GridLevels>(grid); }

}  // namespace csect::plot
