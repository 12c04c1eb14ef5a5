#pragma once
// The map's background: a layered model at one depth, one cell per node of
// its grid. The model comes through LayeredGrid, its depths, its node grid
// and its values per layer, so that a text model and a netCDF one read into
// memory serve alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace csect::plot {

class LayeredGrid {
public:
  virtual ~LayeredGrid() = default;
  virtual int layers() const = 0;
  virtual double depth_km(int k) const = 0;  ///< layer k (0-based), km below the surface
  virtual int columns() const = 0;           ///< nodes along a parallel
  virtual int rows() const = 0;              ///< nodes along a meridian
  virtual double lon(int i) const = 0;       ///< column i's longitude, degrees, increasing with i
  virtual double lat(int j) const = 0;       ///< row j's latitude, degrees, monotonic in j
  virtual double value(int k, int i, int j) const = 0;
  // Rows [j0, j0 + n) of layer k into out[(j - j0) * columns() + i]: a model
  // on disk reads only those rows. By default, value() node by node.
  virtual void read_rows(int k, int j0, int n, float* out) const;
  // The rows one stored chunk spans (1 when the storage has no chunks).
  virtual int rows_per_chunk() const { return 1; }
  // Rows [j0, j0 + n) of layers `upper` and `lower` are read next (each a
  // whole number of chunks' rows): a model on disk whose chunks hold both
  // layers decodes them once for the two. Only a hint.
  virtual void plan_rows(int /*upper*/, int /*lower*/, int /*j0*/, int /*n*/) const {}
};

// The most nodes of a level csect-plot reads through (a reference's mean, a
// depth slice): past this many (a 0.01-degree level is 648 million) the
// reading would take a quarter of an hour and more, and a file of 432 KB may
// claim a million million. Refused in one line instead.
inline constexpr std::size_t kMaxReadLevelNodes = std::size_t{1} << 30;

// The rows a layer of `columns` values a row is read in at once: about 4 MB
// of them, a whole number of `chunk_rows` (at least one chunk's), so that
// bands starting at multiples of it decode each stored chunk once.
std::size_t band_rows(std::size_t columns, std::size_t chunk_rows);

// csect's text model: 72 columns from 0 E, 37 rows from 90 N, every 5 degrees.
class TextModelGrid final : public LayeredGrid {
public:
  explicit TextModelGrid(const Model& m) : m_(m) {}
  int layers() const override { return m_.ndep; }
  double depth_km(int k) const override { return static_cast<double>(m_.zmid[static_cast<std::size_t>(k)]); }
  int columns() const override { return kLonColumns; }
  int rows() const override { return kLatRows; }
  double lon(int i) const override { return kNodeSpacing * i; }
  double lat(int j) const override { return 90.0 - kNodeSpacing * j; }
  double value(int k, int i, int j) const override {
    return static_cast<double>(m_.vs[vs_index(k + 1, i + 1, j + 1)]);
  }

private:
  const Model& m_;
};

// Where a depth falls among the layers: value = (1 - weight) * layer `upper`
// + weight * layer `lower`, the two layers nearest above and below it (one
// layer twice when the depth is a layer's own; at a depth given twice, the
// deeper side).
struct DepthBracket {
  int upper = 0, lower = 0;
  double weight = 0;
  // Node i's value from the two layers' values (`lower` unread when weight is 0).
  double at(const float* upper_values, const float* lower_values, std::size_t i) const {
    return weight == 0 ? static_cast<double>(upper_values[i])
                       : (1 - weight) * static_cast<double>(upper_values[i]) + weight * static_cast<double>(lower_values[i]);
  }
};
// False when the depth lies outside [shallowest, deepest].
bool bracket_depth(const std::vector<double>& depths_km, double depth_km, DepthBracket& out);

struct MapCell {
  double lon_west = 0, lon_east = 0, lat_south = 0, lat_north = 0;  ///< degrees
  double value = 0;                ///< NaN when none of its nodes has a value
  std::uint32_t missing_nodes = 0;  ///< the model's nodes in the cell without a value
};

// How finely the slice is kept: nodes closer than the finest cell worth
// drawing are averaged in blocks (missing nodes left out), and cells the map
// does not show are dropped, so that the slice of a fine model takes memory
// by the map's pixels, not by the model's nodes.
struct SliceDetail {
  double lon_deg = 0, lat_deg = 0;               ///< the finest cell kept, degrees; 0: one cell per node
  std::function<bool(const MapCell&)> shows;     ///< empty: every cell is kept
};

// Whether the model's grid covers the whole globe: its longitudes go all the
// way round (no gap, the one across the seam included, wider than 1.5
// regular spacings: a model stored 0..10 and 350..359 is a region across
// the seam) and its outermost latitude rings lie within 10 degrees of the
// poles. A regional model's means are over its own area.
bool covers_globe(const LayeredGrid& model);

// The model at the depth, each node's value linear between the two layers
// around it, and each node's cell halfway to its neighbours (latitudes within
// the poles); at the grid's ends, and beside a gap wider than 1.5 regular
// spacings (a hole, not a cell), half the spacing beyond the node. Outside the model's depths a Failure naming `model_name` and
// the depths it holds. The layers are read a band of rows at a time.
std::vector<MapCell> depth_slice(const LayeredGrid& model, double depth_km, const std::string& model_name,
                                 const SliceDetail& detail = {});

}  // namespace csect::plot
