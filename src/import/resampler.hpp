#pragma once
// Lateral resampling of one source level onto csect's 37 x 72 nodes. The
// method is chosen once: each node row (latitude) gets the source rows it
// draws on and their weights, each node column (longitude) the source
// columns and theirs, and a node's value is the weighted sum over its row's
// rows of the weighted sum over its column's columns. A row may instead
// draw on the mean of a whole source row (a "ring"): the pole, which is one
// point however many nodes stand for it.
//
// A level is read a band of source rows at a time, and only the rows some
// node draws on, so that memory follows the 37 x 72 nodes, not the source.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "import/grid.hpp"
#include "import/source.hpp"
#include "model/model.hpp"

namespace csect::import {

enum class Resample {
  bilinear,  // the source sampled at the node, between its four neighbours
  mean,      // the cos-latitude weighted mean of the source nodes in the node's 5-degree cell
};

// A level's values at the nodes, [iy * 72 + ix]: iy = 0..36 is latitude
// 90 - 5 iy, ix = 0..71 is longitude 5 ix; NaN where a node has no value.
using NodeLevel = std::array<double, std::size_t{kLatRows} * kLonColumns>;

class Resampler {
public:
  Resampler(const Source& source, Resample method);

  // Why node (iy, ix) lies outside the source's coverage; empty when it does not.
  const std::string& outside(int iy, int ix) const;
  // True when a node outside coverage would be covered by --resample mean
  // (bilinear at a pole row beyond the source's latitudes).
  bool mean_would_cover(int iy) const { return rows_[static_cast<std::size_t>(iy)].mean_covers; }

  // Level k (file index) of `source` at every node: NaN outside coverage and
  // where a node draws on a source value without data. Reads the rows it
  // needs with Source::read_rows, in bands of at most kBandBytes.
  void resample(Source& source, std::size_t k, NodeLevel& out) const;

  // The most bytes of source rows held at once (at least one row).
  static constexpr std::size_t kBandBytes = std::size_t{16} << 20;

private:
  struct Tap {
    std::size_t index;  // file index of a source row or column
    double weight;      // the weights of a line add up to 1
    bool ring = false;  // a row tap: the row's mean, not the node column's taps
  };
  struct Line {
    std::vector<Tap> taps;
    std::string outside;
    bool mean_covers = false;
  };
  // A source row's part in one node row.
  struct Use {
    int iy;
    double weight;
    bool ring;
  };

  void add_row(std::size_t row, const float* line, NodeLevel& sum) const;

  std::size_t nlon_ = 0;            // source columns in a row as read_rows lays it out
  std::vector<Line> rows_, cols_;
  std::vector<std::size_t> ring_;   // the distinct source columns, for a ring's mean
  std::vector<std::size_t> needed_; // source rows some node draws on, ascending file index
  std::vector<std::vector<Use>> uses_;  // parallel to needed_
};

}  // namespace csect::import
