#include "import/convert.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "import/depths.hpp"
#include "import/grid.hpp"
#include "import/model_writer.hpp"
#include "import/source.hpp"
#include "model/model.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/output_file.hpp"

namespace csect::import {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kNodes = std::size_t{kLatRows} * kLonColumns;
constexpr double kRadPerDeg = std::numbers::pi / 180;
constexpr double kHalfCellDeg = kNodeSpacing / 2.0;
// Missing nodes on at most this many layers are named layer by layer, with
// the --depths that leaves them out.
constexpr std::size_t kFewLayers = 3;

double node_lat(std::size_t n) { return 90.0 - kNodeSpacing * static_cast<double>(n / kLonColumns); }
double node_lon(std::size_t n) { return kNodeSpacing * static_cast<double>(n % kLonColumns); }

// The two source levels an output layer is made from, resampled; a level is
// resampled once as long as the layers come in increasing depth.
class LevelPair {
public:
  LevelPair(Source& source, const Resampler& resampler) : source_(source), resampler_(resampler) {}

  // Level `k`, keeping level `keep` if it is held.
  const NodeLevel& get(std::size_t k, std::size_t keep) {
    for (std::size_t s = 0; s < 2; ++s) {
      if (held_[s] == k) return levels_[s];
    }
    const std::size_t s = held_[0] == keep ? 1 : 0;
    held_[s] = kNone;
    resampler_.resample(source_, k, levels_[s]);
    held_[s] = k;
    return levels_[s];
  }

private:
  Source& source_;
  const Resampler& resampler_;
  std::array<NodeLevel, 2> levels_;
  std::array<std::size_t, 2> held_{kNone, kNone};
};

std::string node_text(std::size_t n, double depth_km) {
  return "node latitude " + number_text(node_lat(n)) + ", longitude " + number_text(node_lon(n)) +
         " at depth " + number_text(depth_km) + " km";
}

// A value for messages: the source holds single precision, so 3319.29 read
// from a file is 3319.2900390625 here, and says no more than its float.
std::string value_text(double v) {
  const auto f = static_cast<real>(v);
  return std::isfinite(f) ? shortest_text(f) : number_text(v);
}

// Nodes without a value: the first one, said in full, how many more, and
// the layers they lie on.
struct Gaps {
  std::string first;
  bool mean_would_cover = false;
  long more = 0;
  std::vector<std::size_t> layers;  // ascending

  void add(std::size_t layer, std::string what, bool mean) {
    if (layers.empty() || layers.back() != layer) layers.push_back(layer);
    if (first.empty()) {
      first = std::move(what);
      mean_would_cover = mean;
    } else {
      ++more;
    }
  }
};

std::string and_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.append(i == 0 ? "" : i + 1 == items.size() ? " and " : ", ");
    out.append(items[i]);
  }
  return out;
}

[[noreturn]] void report(const Source& source, const Gaps& gaps, const std::vector<OutputLayer>& plan) {
  std::string where;
  std::string depths;
  if (gaps.layers.size() <= kFewLayers && gaps.layers.size() < plan.size()) {
    std::vector<std::string> at;
    // Depths as the model file writes them, so that --depths takes them back.
    for (const std::size_t k : gaps.layers) at.push_back(shortest_text(static_cast<real>(plan[k].depth_km)));
    where.append(at.size() > 1 ? ", all at depths " : ", all at depth ");
    where.append(and_list(at));
    where.append(" km");
    std::size_t next = 0;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      if (next < gaps.layers.size() && gaps.layers[next] == k) {
        ++next;
        continue;
      }
      if (!depths.empty()) depths += ',';
      depths.append(shortest_text(static_cast<real>(plan[k].depth_km)));
    }
    depths.insert(0, ", or --depths ");
    depths.append(at.size() > 1 ? " without them" : " without it");
  }
  fail(source.where(),
       gaps.first + (gaps.more > 0 ? " (and " + std::to_string(gaps.more) + " more node values)" : "") + where +
           "; give --fill VALUE for nodes without data" + depths +
           (gaps.mean_would_cover ? ", or --resample mean, whose 5-degree cells hold source nodes there" : ""));
}

// Where each node lies on the unit sphere and the share of the surface its
// cell stands for (a pole node a 72nd of the cap beyond 87.5 degrees).
struct NodeGeometry {
  std::array<std::array<double, 3>, kNodes> at;
  std::array<double, kNodes> area;

  NodeGeometry() {
    for (std::size_t n = 0; n < kNodes; ++n) {
      const double lat = node_lat(n), lon = node_lon(n) * kRadPerDeg;
      const bool pole = std::fabs(lat) == 90;
      const double c = pole ? 0 : std::cos(lat * kRadPerDeg);
      at[n] = {c * std::cos(lon), c * std::sin(lon), pole ? (lat > 0 ? 1.0 : -1.0) : std::sin(lat * kRadPerDeg)};
      area[n] = pole ? 1 - std::sin((90 - kHalfCellDeg) * kRadPerDeg)
                     : std::sin((lat + kHalfCellDeg) * kRadPerDeg) - std::sin((lat - kHalfCellDeg) * kRadPerDeg);
    }
  }
};

// Fills the nodes of one layer that have no value, from those that have.
void fill_layer(const Source& source, Fill fill, const NodeGeometry& geo, double depth_km,
                std::array<double, kNodes>& v) {
  std::vector<std::size_t> valid;
  for (std::size_t n = 0; n < kNodes; ++n) {
    if (!std::isnan(v[n])) valid.push_back(n);
  }
  if (valid.size() == kNodes) return;
  if (valid.empty()) {
    fail(source.where(), "no node at depth " + number_text(depth_km) + " km has a value to fill from with --fill " +
                             (fill == Fill::mean ? "mean" : "nearest") + "; give --fill VALUE");
  }
  if (fill == Fill::mean) {
    double sum = 0, weight = 0;
    for (const std::size_t n : valid) {
      sum += geo.area[n] * v[n];
      weight += geo.area[n];
    }
    const double mean = sum / weight;
    for (double& x : v) {
      if (std::isnan(x)) x = mean;
    }
    return;
  }
  const std::array<double, kNodes> known = v;
  for (std::size_t n = 0; n < kNodes; ++n) {
    if (!std::isnan(known[n])) continue;
    // The largest dot product is the shortest great-circle distance; ties go
    // to the first node in file order.
    double best = -2;
    std::size_t from = valid.front();
    for (const std::size_t m : valid) {
      const double dot = geo.at[n][0] * geo.at[m][0] + geo.at[n][1] * geo.at[m][1] + geo.at[n][2] * geo.at[m][2];
      if (dot > best) {
        best = dot;
        from = m;
      }
    }
    v[n] = known[from];
  }
}

}  // namespace

void import_model(const ImportOptions& opt) {
  const std::unique_ptr<Source> source = open_source(opt.input, opt.variable);
  const std::vector<OutputLayer> plan = plan_depths(*source, opt.depths);
  const Resampler resampler(*source, opt.resample);
  const std::unique_ptr<NodeGeometry> geometry =
      opt.fill == Fill::nearest || opt.fill == Fill::mean ? std::make_unique<NodeGeometry>() : nullptr;

  std::vector<double> depths;
  for (const OutputLayer& layer : plan) depths.push_back(layer.depth_km);
  OutputFile out(opt.output);
  out.write(model_header(depths));

  LevelPair levels(*source, resampler);
  Gaps gaps;
  std::string fields(kNodes * kValueWidth, ' ');
  std::string block;
  std::array<double, kNodes> v;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const OutputLayer& layer = plan[k];
    const NodeLevel& upper = levels.get(layer.upper, layer.lower);
    const NodeLevel& lower = layer.t == 0 ? upper : levels.get(layer.lower, layer.upper);
    for (std::size_t n = 0; n < kNodes; ++n) {
      v[n] = layer.t == 0 ? upper[n] : (1 - layer.t) * upper[n] + layer.t * lower[n];
      v[n] *= opt.scale;
    }
    if (geometry) fill_layer(*source, opt.fill, *geometry, layer.depth_km, v);
    for (std::size_t n = 0; n < kNodes; ++n) {
      const int iy = static_cast<int>(n / kLonColumns), ix = static_cast<int>(n % kLonColumns);
      if (std::isnan(v[n])) {
        if (opt.fill == Fill::value) {
          v[n] = opt.fill_value;
        } else {
          const std::string& outside = resampler.outside(iy, ix);
          gaps.add(k,
                   node_text(n, layer.depth_km) + " has no value: " +
                       (outside.empty() ? "it would use source data that are missing (a fill value or NaN)"
                                        : outside),
                   !outside.empty() && resampler.mean_would_cover(iy));
          v[n] = 0;
        }
      }
      if (!format_value(v[n], &fields[n * kValueWidth])) {
        fail(source->where(), node_text(n, layer.depth_km) + ": value " + value_text(v[n]) +
                                  " does not fit the model file's 8 columns with 4 decimals"
                                  " (-99.9999 to 999.9999); --scale FACTOR multiplies every value"
                                  " (0.001 for kg/m^3 to g/cm^3)");
      }
    }
    block.clear();
    append_layer(block, fields);
    out.write(block);
  }
  if (!gaps.first.empty()) report(*source, gaps, plan);
  out.close();
  out.check_replaceable();
  out.commit();
}

}  // namespace csect::import
