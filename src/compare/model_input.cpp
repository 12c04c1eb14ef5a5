/*
 * Gives the comparisons one interface over two kinds of model file. open_model picks the reader
 * from the file's content, and the reader's constructor settles what the values are, from the
 * units or from the user's option. A caller then plans its surface points once and asks for
 * samples by depth; sample works out which levels surround the depth and has the reader's level
 * fill a buffer for each. The count of planned points, kept in the base class, sizes those
 * buffers, so plan has to come before sample.
 */
#include "compare/model_input.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "model/depth_plan.hpp"
#include "model/model.hpp"
#include "model/netcdf_rows.hpp"
#include "model/read_model.hpp"
#include "model/sampler.hpp"
#include "netcdf/grid_file.hpp"
#include "recio/companion.hpp"
#include "compare/text.hpp"
#include "recio/failure.hpp"

namespace csect::compare {

namespace {

// netCDF-4's chunk cache for every file opened: a few whole-level chunks of
// a 0.25-degree model, and a bound on memory whatever the file.
constexpr std::size_t kChunkCacheBytes = 16u << 20;
// The slots of the cache's hash table; a prime number spreads the chunks over them more evenly.
constexpr std::size_t kChunkCacheSlots = 1009;
// On a scale from 0 to 1, how strongly chunks that have been read in full are preferred for
// eviction.
constexpr float kChunkCachePreemption = 0.75f;

// Makes the units comparison ignore case and surrounding blanks: " Percent " becomes "percent".
// The casts to unsigned char are needed because the cctype functions are undefined for negative
// char values, which non-ASCII bytes can be.
std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}


std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's units win over the user's option: a variable in "km/s" stays absolute even with
// --values percent. The option decides only when the units leave the question open, and without it
// the model is refused rather than guessed at.
ValueKind kind_for(const std::string& where, const std::string& units, const ReadOptions& options) {
  if (const std::optional<ValueKind> k = value_kind_from_units(units)) return *k;
  if (options.values) return *options.values;
  fail(where, (units.empty() ? std::string("has no units") : "has units " + quoted(units)) +
                  ", which do not say whether its values are fractions, percent or absolute; "
                  "give --values fraction|percent|absolute");
}

class NetcdfInput final : public ModelInput {
public:
  NetcdfInput(const std::string& path, const ReadOptions& options)
      : file_(path, options.variable), rows_(file_), sampler_(rows_, Interp::bilinear) {
    // Scaling changes the numbers but not the kind, which is still taken from the units as the
    // file states them.
    if (options.scale != 1) sampler_.set_scale(options.scale);
    kind = kind_for(file_.where(), file_.units(), options);
  }
  std::string where() const override { return file_.where(); }
  std::string label() const override { return base_name(file_.path()) + " " + file_.variable(); }
  const std::string& units() const override { return file_.units(); }
  const std::vector<double>& levels_km() const override { return file_.depth().values; }
  void plan(const std::vector<SurfacePoint>& points) override {
    sampler_.plan(points);
    // Must equal the number of points given to the sampler: sample allocates this many floats and
    // level fills them.
    planned_ = points.size();
  }
  void level(std::size_t k, float* out) override { sampler_.level(k, out); }

private:
  // The order of these three members matters: they are constructed in order of declaration, rows_
  // from file_ and sampler_ from rows_, and destroyed in reverse.
  netcdf::GridFile file_;
  NetcdfRows rows_;
  GridSampler sampler_;
};

// csect's text model: absolute values (the format holds velocities and has
// no units), unless --values says otherwise.
class TextInput final : public ModelInput {
public:
  TextInput(const std::string& path, const ReadOptions& options)
      : path_(path), model_(std::make_unique<Model>()), scale_(options.scale) {
    read_model(path, *model_);
    // The layer count comes from the file's contents, so it is held to 0 to kMaxDepths before it
    // is used to index zmid.
    const int layers = std::clamp<std::int32_t>(model_->ndep, 0, kMaxDepths);
    for (int k = 0; k < layers; ++k) levels_.push_back(static_cast<double>(model_->zmid[static_cast<std::size_t>(k)]));
    kind = options.values.value_or(ValueKind::absolute);
  }
  std::string where() const override { return escaped(path_); }
  std::string label() const override { return base_name(path_); }
  const std::string& units() const override { return units_; }
  const std::vector<double>& levels_km() const override { return levels_; }
  void plan(const std::vector<SurfacePoint>& points) override {
    points_ = points;
    planned_ = points.size();
  }
  void level(std::size_t k, float* out) override {
    // Each call computes the whole depth profile at every point and keeps only entry k, so a depth
    // between two levels costs two full passes over the points.
    const Sampler sampler(*model_, Interp::bilinear);
    Profile res{};
    for (std::size_t p = 0; p < points_.size(); ++p) {
      sampler.profile(static_cast<real>(points_[p].lat_deg), static_cast<real>(points_[p].lon_deg), res);
      // The product is formed in double and rounded once to float; a scale of 1 passes the value
      // through unchanged.
      out[p] = scale_ == 1 ? res[k] : static_cast<float>(static_cast<double>(res[k]) * scale_);
    }
  }

private:
  std::string path_;
  std::unique_ptr<Model> model_;
  double scale_;
  std::vector<double> levels_;
  // Stays empty; it exists because units() returns a reference and needs an object to refer to.
  std::string units_;
  std::vector<SurfacePoint> points_;
};

}  // namespace

std::optional<ValueKind> value_kind_from_name(std::string_view name) {
  if (name == "absolute") return ValueKind::absolute;
  if (name == "percent") return ValueKind::percent;
  if (name == "fraction") return ValueKind::fraction;
  return std::nullopt;
}

const char* value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::absolute: return "absolute";
    case ValueKind::percent: return "percent";
    case ValueKind::fraction: return "fraction";
  }
  return "absolute";
}

// Blank units count as none, since trimming comes first. Anything not recognised falls through to
// absolute, so a new spelling of percent has to be added here or it would be treated as a quantity
// with a mean.
std::optional<ValueKind> value_kind_from_units(std::string_view units) {
  const std::string u = lower_trimmed(units);
  if (u == "%" || u == "percent" || u == "percent_deviation") return ValueKind::percent;
  if (u.empty() || u == "1" || u == "fraction" || u == "dimensionless") return std::nullopt;
  return ValueKind::absolute;
}

// Searches for both ends because levels are in file order, which need not be increasing. The ends
// are included: levels 400, 100, 50 reach 50 and 400 but not 401. A NaN depth fails both
// comparisons.
bool ModelInput::reaches(double depth_km) const {
  const std::vector<double>& levels = levels_km();
  if (levels.empty()) return false;
  const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  return depth_km >= *lo && depth_km <= *hi;
}

std::string ModelInput::depth_span() const {
  const std::vector<double>& levels = levels_km();
  if (levels.empty()) return "no depths";
  const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  return general(*lo) + " to " + general(*hi) + " km";
}

// Needs an earlier plan; without one planned_ is 0 and out comes back empty. A point that is NaN
// in either of the two levels mixed is NaN in the result.
void ModelInput::sample(double depth_km, const std::string& option, std::vector<float>& out) {
  if (!reaches(depth_km)) {
    fail(where(), "the depth " + general(depth_km) + " km (" + option + ") lies outside the model's depths, " +
                      depth_span());
  }
  // One depth is asked for, so the plan's first entry is the answer: two level indexes and the
  // weight t of the lower one. With t = 0.25, an upper value of 2 and a lower value of 4 give 0.75
  // * 2 + 0.25 * 4 = 2.5.
  const DepthMix m = plan_depth_mix(levels_km(), std::vector<double>{depth_km}, where()).front();
  out.resize(planned_);
  level(m.upper, out.data());
  // More than a saved read: 0 times NaN is NaN, so mixing in a lower level with weight 0 would
  // erase good values wherever that level has gaps.
  if (m.t == 0 || m.lower == m.upper) return;
  std::vector<float> below(planned_);
  level(m.lower, below.data());
  for (std::size_t p = 0; p < planned_; ++p) {
    out[p] = static_cast<float>((1 - m.t) * static_cast<double>(out[p]) + m.t * static_cast<double>(below[p]));
  }
}

// The chunk cache setting applies to files opened after the call, so it precedes the constructor
// that opens the file. A text model refuses a variable meant for it alone, but ignores a single
// --var shared by all models, which lets text and netCDF models be mixed.
std::unique_ptr<ModelInput> open_model(const std::string& path, const ReadOptions& options) {
  if (regular_netcdf_file(path)) {
    nc_set_chunk_cache(kChunkCacheBytes, kChunkCacheSlots, kChunkCachePreemption);
    return std::make_unique<NetcdfInput>(path, options);
  }
  if (options.variable_is_own && !options.variable.empty()) fail(escaped(path), "--var needs a netCDF model; this is a text model");
  return std::make_unique<TextInput>(path, options);
}

}  // namespace csect::compare
