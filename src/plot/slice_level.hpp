#pragma once
// A depth slice's values: the model at one depth (linear between its
// levels), read a band of rows at a time and never held whole, so that a
// slice of a fine model takes memory by its figure's pixels. What the figure
// keeps of it: each pixel's value (the node nearest the pixel's place), and
// what its colour scale takes from all the nodes (ValueSummary).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/map_slice.hpp"
#include "plot/streamed_percentile.hpp"

namespace csect::plot {

// The slice's nodes without their values.
struct SliceAxes {
  std::vector<double> lon;  ///< the columns' longitudes, increasing
  std::vector<double> lat;  ///< the rows' latitudes, monotonic
  bool global = false;      ///< the longitudes go all the way round
};

// The node (row, column) nearest a place; false where the place lies
// beyond a regional model's nodes (more than half a spacing past its ends).
bool nearest_slice_node(const SliceAxes& axes, double lon, double lat, std::size_t& row, std::size_t& column);

// The same for many places: the axes' reaches taken once, and the row kept
// for a run of places on one parallel (a map's row of pixels).
class SliceNodeFinder {
public:
  explicit SliceNodeFinder(const SliceAxes& axes);
  bool find(double lon, double lat, std::size_t& row, std::size_t& column);

private:
  const SliceAxes& g_;
  double lon_reach_ = 0, lat_lo_ = 0, lat_hi_ = 0;
  double last_lat_ = std::nan("");
  std::size_t last_row_ = 0;
};

// A slice's value from a level's: `factor` times it (a fraction's 100),
// then, with a mean, its percent deviation from it.
struct SliceValueRule {
  double factor = 1;
  bool deviation = false;
  double mean = 0;
  double operator()(double v) const {
    v *= factor;
    return deviation ? 100 * (v - mean) / std::fabs(mean) : v;
  }
};

// One row of the slice as read: node i's value is value(i).
struct SliceRow {
  const float* upper = nullptr;
  const float* lower = nullptr;
  const DepthBracket* bracket = nullptr;
  SliceValueRule rule;
  double value(std::size_t i) const { return rule(bracket->at(upper, lower, i)); }
};

class SliceLevel {
public:
  // Outside the model's depths, on a model of no nodes or of levels of more
  // than kMaxReadLevelNodes, a Failure naming `model_name`.
  SliceLevel(const LayeredGrid& model, double depth_km, const std::string& model_name);
  const SliceAxes& axes() const { return axes_; }
  // Each row in order, its band of rows read (both levels, planned together
  // where they share chunks) as it is reached.
  void for_each_row(const SliceValueRule& rule, const std::function<void(std::size_t row, const SliceRow&)>& f) const;
  // Bands of this many rows instead of band_rows()'s (a test's).
  void set_band_rows(std::size_t rows) { band_ = rows; }

private:
  const LayeredGrid& m_;
  DepthBracket bracket_;
  SliceAxes axes_;
  std::size_t band_ = 0;
};

// The image's pixels, each planned to take the value of one node: the
// nodes taken are entries grouped by the node's row, so that a band fills
// the entries of the rows it holds, and neighbouring pixels on one node (a
// coarse model's) share an entry.
struct SlicePixels {
  static constexpr std::uint32_t kNoNode = UINT32_MAX;
  int w = 0, h = 0;
  std::size_t on_map = 0;                ///< pixels within the map's outline
  std::vector<std::uint32_t> entry_of;   ///< each pixel's entry, row-major; kNoNode: none
  std::vector<std::uint32_t> row_first;  ///< row r's entries at [row_first[r], row_first[r + 1])
  std::vector<std::uint32_t> column;     ///< each entry's node column
  std::vector<double> value;             ///< each entry's value, NaN until read

  void fill(std::size_t row, const SliceRow& r) {
    for (std::uint32_t e = row_first[row]; e < row_first[row + 1]; ++e) value[e] = r.value(column[e]);
  }
  // Pixel p's value (NaN: none).
  double at(std::size_t p) const { return entry_of[p] == kNoNode ? std::nan("") : value[entry_of[p]]; }
};

// What a slice's figure needs of its values.
struct SliceValues {
  std::size_t count = 0;  ///< nodes with a value (not NaN)
  double largest = 0;     ///< the largest of them (when count > 0)
  ValueSummary summary;   ///< for the colour scale; limit_magnitude only when asked for
  int passes = 0;         ///< the reads of the level it took
};

// The slice read into `pixels` (planned beforehand) and summarised: the
// values multiplied by `factor`, then with `percent_of_mean` taken as their
// percent deviation from the slice's area-weighted mean (weights cos
// latitude, missing nodes left out; a Failure naming `model_name` and the
// depth when that mean is 0), and with `limit_magnitude` the magnitude at
// kLimitPercentile over all the nodes, each needing another read or more
// of the level. `kept` bounds the magnitudes a pass holds.
SliceValues read_slice(const SliceLevel& level, SlicePixels& pixels, double factor, bool percent_of_mean,
                       bool limit_magnitude, const std::string& model_name, double depth_km,
                       std::size_t kept = StreamedPercentile::kKeptValues);

}  // namespace csect::plot
