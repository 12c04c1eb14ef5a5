#pragma once
// Lateral resampling of one source level onto csect's 37 x 72 nodes. The
// method is chosen once: each node row (latitude) and node column
// (longitude) gets the source positions it draws on and their weights, and a
// node's value is the weighted sum over its row's and its column's positions.

#include <cstddef>
#include <string>
#include <vector>

#include "import/grid.hpp"
#include "import/source.hpp"

namespace csect::import {

enum class Resample {
  bilinear,  // the source sampled at the node, between its four neighbours
  mean,      // the cos-latitude weighted mean of the source nodes in the node's 5-degree cell
};

class Resampler {
public:
  Resampler(const Source& source, Resample method);

  // Why node (iy, ix) lies outside the source's coverage; empty when it does not.
  // iy = 0..36 is latitude 90 - 5 iy, ix = 0..71 is longitude 5 ix.
  const std::string& outside(int iy, int ix) const;
  // True when a node outside coverage would be covered by --resample mean
  // (bilinear at a pole row beyond the source's latitudes).
  bool mean_would_cover(int iy) const { return rows_[static_cast<std::size_t>(iy)].mean_covers; }

  // The value at a covered node from a level laid out as Source::read_level
  // fills it; NaN when it draws on a position without data.
  double value(const float* level, int iy, int ix) const {
    const Line& row = rows_[static_cast<std::size_t>(iy)];
    const Line& col = cols_[static_cast<std::size_t>(ix)];
    double sum = 0;
    for (const Tap& r : row.taps) {
      const float* line = level + r.offset;
      double across = 0;
      for (const Tap& c : col.taps) across += c.weight * static_cast<double>(line[c.offset]);
      sum += r.weight * across;
    }
    return sum;
  }

private:
  struct Tap {
    std::size_t offset;
    double weight;  // the weights of a line add up to 1
  };
  struct Line {
    std::vector<Tap> taps;
    std::string outside;
    bool mean_covers = false;
  };

  std::vector<Line> rows_, cols_;
};

}  // namespace csect::import
