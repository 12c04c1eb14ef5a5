#pragma once
// Sampling a gridded model at surface points on the model's own grid: any
// longitude-latitude grid whose axes are strictly monotonic (any spacing,
// ascending or descending, -180..180 or 0..360, the seam column repeated or
// not, cell centres or nodes, regional or global).
//
// - nearest: the node nearest in each coordinate on its own (a tie goes to
//   the row farther from the equator and to the eastern column); bilinear:
//   the blend of the four nodes around the point. A coordinate within 1e-9
//   degree of a node or of halfway is taken as exactly there, and a node of
//   weight below 1e-9 is left out of the blend.
// - A grid that goes all the way round in longitude is sampled across its
//   seam. When its outermost latitude ring lies short of the pole by at most
//   10 degrees, the pole counts as one node whose value is that ring's mean:
//   bilinear blends towards it, nearest takes it when it is the nearer.
// - A sample that needs a node without a value (NaN, or beyond a regional
//   grid's edge) is missing, NaN, unless a fill rule gives it one.
//
// The points are given once (plan); each level is then read window by
// window (model/read_plan.hpp), only the bands of rows and the column spans
// around the points, the same for nearest as for bilinear, so that memory
// follows the section, not the model.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/level_rows.hpp"
#include "model/node_index.hpp"
#include "model/sampler.hpp"

namespace csect {

// What a node without a value takes (--fill).
struct FillRule {
  enum class Kind {
    none,     ///< it stays missing
    value,    ///< a number
    nearest,  ///< the nearest node of the same level that has a value (great-circle distance)
    mean,     ///< the level's mean over its nodes with a value, weighted by cos latitude
  };
  Kind kind = Kind::none;
  double value = 0;
};

struct SurfacePoint {
  double lat_deg, lon_deg;
};

class GridSampler {
public:
  // Checks the axes (a Failure naming the model and the axis when one is not
  // strictly monotonic, holds a latitude beyond 90 or fewer than two values).
  // `rows` must outlive the sampler.
  GridSampler(LevelRows& rows, Interp method);

  // The smallest spacing between neighbouring latitudes, degrees.
  double lat_spacing_deg() const { return lat_spacing_; }
  bool global() const { return global_; }

  // The points every level() call samples, in order.
  void plan(const std::vector<SurfacePoint>& points);

  // Every value is multiplied by `factor` as it is read (--scale); a fill
  // value is taken as it is.
  void set_scale(double factor) { scale_ = factor; }
  void set_fill(const FillRule& fill) { fill_ = fill; }

  // out[p], for each planned point p: the sample at file level k, NaN when it
  // is missing.
  void level(std::size_t k, float* out);

  // out[i * np + p], np the number of planned points: the samples at each
  // of `levels` (file indices), as level() gives them. With much to sample,
  // the levels are read on several threads where the source has readers to
  // spare (LevelRows::another_reader) and a fill needs nothing of a whole
  // level; a failure is then the one the first failing level gives.
  void levels(const std::vector<std::size_t>& levels, float* out);

  // The levels that level() will be asked for next, in that order: the
  // model's source may then read them ahead (netCDF-4 chunks decoded once,
  // on several threads). Only a hint.
  void plan_levels(const std::vector<std::size_t>& levels);

  // Why point p has no value at level k: the node it needs ("the node 12.5 N
  // 30 E", "the pole, the mean of the ring at 88 N") or that it lies beyond
  // the grid; empty when it has one at that level. Reads the level again;
  // for messages.
  std::string why_missing(std::size_t p, std::size_t k);

  std::size_t reads_per_level() const { return windows_.size(); }  ///< for tests and benchmarks

private:
  struct Node {
    std::uint32_t row, col;  // file indices; for a pole, row is its ring's row
    std::int8_t pole;        // +1 north, -1 south, 0 a grid node
    std::size_t offset = 0;  // in the level's window buffer (grid nodes)
  };
  struct Tap {
    std::uint32_t node;
    double weight;
  };
  struct PointPlan {
    Tap taps[4];
    std::uint8_t ntaps = 0;
    bool outside = false;
  };
  struct Window {
    std::size_t row0, nrow, col0, ncol, offset;
  };
  // A bracket on one axis: sorted indices s0, s1 and the fraction t from s0 to s1.
  struct Bracket {
    std::size_t s0, s1;
    double t;
    bool ok;
  };

  Bracket bracket_lon(double lon_deg) const;
  Bracket bracket_lat(double lat_deg) const;  // sorted index m is the south pole, m + 1 the north
  std::uint32_t node_at(std::size_t lat_s, std::size_t lon_s);
  float scaled(float v, std::size_t row, std::size_t col) const;  // by --scale; file indices for messages
  void read_nodes(std::size_t k, std::vector<float>& values) { read_nodes(rows_, buffer_, k, values); }
  // The same through `rows` into `buffer` (buffer_size_ values): another
  // thread's reader.
  void read_nodes(LevelRows& rows, std::vector<float>& buffer, std::size_t k, std::vector<float>& values);
  void sample(LevelRows& rows, std::vector<float>& buffer, std::vector<float>& nodes, std::size_t k, float* out);
  void fill_nodes(std::size_t k, std::vector<float>& values);
  float fill_for(std::size_t k, double lat_deg, double lon_deg);
  void load_level(std::size_t k);
  std::string node_name(const Node& n) const;

  LevelRows& rows_;
  Interp method_;
  double scale_ = 1;
  FillRule fill_;

  // Longitudes sorted eastwards from the westernmost, within [lon_pos_[0], +360).
  std::vector<double> lon_pos_;
  std::vector<std::size_t> lon_file_;  // file index of each
  bool global_ = false;
  // Latitudes sorted northwards.
  std::vector<double> lat_pos_;
  std::vector<std::size_t> lat_file_;
  bool south_pole_ = false, north_pole_ = false;
  double lat_spacing_ = 0;

  std::vector<Node> nodes_;
  NodeIndex node_of_;  // by row * ncol + col (file indices)
  std::int64_t pole_node_[2] = {-1, -1};  // south, north
  std::vector<PointPlan> plans_;
  std::vector<SurfacePoint> points_;
  std::vector<Window> windows_;
  std::size_t buffer_size_ = 0;
  std::vector<float> buffer_;
  std::vector<float> node_values_;

  // For --fill nearest and mean: the level read once in bands of rows for
  // its mean and for which rows hold a value; rows that the nearest search
  // visits are read again one at a time and kept, up to a bound.
  std::size_t loaded_level_ = SIZE_MAX;
  double level_mean_ = 0;
  std::vector<bool> row_has_value_;  // by file row
  std::unordered_map<std::size_t, std::vector<float>> row_cache_;  // by file row
  std::size_t row_cache_values_ = 0;
  std::size_t search_visits_ = 0;  // nodes the nearest search has looked at on the loaded level
  std::vector<float> band_;
  const float* row_values(std::size_t k, std::size_t file_row);
};

}  // namespace csect
