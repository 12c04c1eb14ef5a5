#include "import/convert.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "import/depths.hpp"
#include "import/grid.hpp"
#include "import/model_writer.hpp"
#include "import/source.hpp"
#include "model/model.hpp"
#include "recio/failure.hpp"
#include "recio/output_file.hpp"

namespace csect::import {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The two source levels an output layer is made from; a level is read once
// as long as the layers come in increasing depth.
class LevelPair {
public:
  explicit LevelPair(Source& source) : source_(source) {}

  // Level `k`, keeping level `keep` if it is held.
  const float* get(std::size_t k, std::size_t keep) {
    for (std::size_t s = 0; s < 2; ++s) {
      if (held_[s] == k) return levels_[s].data();
    }
    const std::size_t s = held_[0] == keep ? 1 : 0;
    levels_[s].resize(source_.level_size());
    held_[s] = kNone;
    source_.read_level(k, levels_[s].data());
    held_[s] = k;
    return levels_[s].data();
  }

private:
  Source& source_;
  std::array<std::vector<float>, 2> levels_;
  std::array<std::size_t, 2> held_{kNone, kNone};
};

std::string node_text(int iy, int ix, double depth_km) {
  return "node latitude " + std::to_string(90 - kNodeSpacing * iy) + ", longitude " +
         std::to_string(kNodeSpacing * ix) + " at depth " + number_text(depth_km) + " km";
}

// Nodes without a value: the first one, said in full, and how many more.
struct Gaps {
  std::string first;
  bool mean_would_cover = false;
  long more = 0;

  void add(std::string what, bool mean) {
    if (first.empty()) {
      first = std::move(what);
      mean_would_cover = mean;
    } else {
      ++more;
    }
  }
};

}  // namespace

void import_model(const ImportOptions& opt) {
  const std::unique_ptr<Source> source = open_source(opt.input, opt.variable);
  const std::vector<OutputLayer> plan = plan_depths(*source, opt.depths);
  const Resampler resampler(*source, opt.resample);

  std::vector<double> depths;
  for (const OutputLayer& layer : plan) depths.push_back(layer.depth_km);
  OutputFile out(opt.output);
  out.write(model_header(depths));

  LevelPair levels(*source);
  Gaps gaps;
  std::string fields(std::size_t{kLatRows} * kLonColumns * kValueWidth, ' ');
  std::string block;
  for (const OutputLayer& layer : plan) {
    const float* upper = levels.get(layer.upper, layer.lower);
    const float* lower = layer.t == 0 ? upper : levels.get(layer.lower, layer.upper);
    for (int iy = 0; iy < kLatRows; ++iy) {
      for (int ix = 0; ix < kLonColumns; ++ix) {
        double v = std::numeric_limits<double>::quiet_NaN();
        const std::string& outside = resampler.outside(iy, ix);
        if (outside.empty()) {
          v = resampler.value(upper, iy, ix);
          if (layer.t != 0) v = (1 - layer.t) * v + layer.t * resampler.value(lower, iy, ix);
        }
        if (std::isnan(v)) {
          if (opt.fill) {
            v = *opt.fill;
          } else {
            gaps.add(node_text(iy, ix, layer.depth_km) + " has no value: " +
                         (outside.empty() ? "it would use source data that are missing (a fill value or NaN)"
                                          : outside),
                     !outside.empty() && resampler.mean_would_cover(iy));
            v = 0;
          }
        }
        char* field = &fields[static_cast<std::size_t>((iy * kLonColumns + ix) * kValueWidth)];
        if (!format_value(v, field)) {
          fail(source->where(), node_text(iy, ix, layer.depth_km) + ": value " + number_text(v) +
                                    " does not fit the model file's 8 columns with 4 decimals"
                                    " (-99.9999 to 999.9999)");
        }
      }
    }
    block.clear();
    append_layer(block, fields);
    out.write(block);
  }
  if (!gaps.first.empty()) {
    fail(source->where(),
         gaps.first + (gaps.more > 0 ? " (and " + std::to_string(gaps.more) + " more node values)" : "") +
             "; give --fill VALUE for nodes without data" +
             (gaps.mean_would_cover ? ", or --resample mean, whose 5-degree cells hold source nodes there" : ""));
  }
  out.close();
  out.check_replaceable();
  out.commit();
}

}  // namespace csect::import
