#pragma once
// A source model as csect-import sees it: three coordinate axes in the order
// the file holds them, and the values of one depth level at a time. The
// netCDF and the text reader both present their input this way, so that the
// resampling and the writer never learn where a model came from.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace csect::import {

struct Axis {
  std::string name;            ///< for messages: the coordinate variable, or the text column
  std::vector<double> values;  ///< file order; degrees, or km below the surface for depth
  std::size_t stride = 0;      ///< offset between neighbouring indices in a level (lat, lon only)
};

class Source {
public:
  virtual ~Source() = default;

  const std::string& file() const { return file_; }
  const std::string& variable() const { return variable_; }
  const Axis& lon() const { return lon_; }
  const Axis& lat() const { return lat_; }
  const Axis& depth() const { return depth_; }
  std::size_t level_size() const { return lon_.values.size() * lat_.values.size(); }

  // "model.nc, variable \"vs\"": how messages name the data.
  std::string where() const;

  // Fills out[0..level_size()) with depth level k (file order): the value at
  // latitude index i and longitude index j at i * lat().stride + j * lon().stride,
  // NaN where the source has no data.
  virtual void read_level(std::size_t k, float* out) = 0;

  // Fills out[(i - lat0) * lon().values.size() + j] with depth level k at
  // latitude indices i in [lat0, lat0 + nlat) and every longitude index j
  // (file order both), NaN where the source has no data: a band of rows, so
  // that a caller's memory follows what it needs, not the level's size. A
  // source that can read a window overrides this; the default reads the
  // whole level and keeps it for the next band of the same level.
  virtual void read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out);

protected:
  std::string file_, variable_;
  Axis lon_, lat_, depth_;

private:
  static constexpr std::size_t kNoLevel = static_cast<std::size_t>(-1);
  std::vector<float> level_cache_;
  std::size_t cached_level_ = kNoLevel;
};

// Opens a netCDF file (recognised by its first bytes) or else a text file of
// "lon lat depth value" rows. `variable` picks the data variable; empty means
// the file's only one.
std::unique_ptr<Source> open_source(const std::string& path, const std::string& variable);

// One line per data variable: its name, dimensions, units and long name.
std::string list_variables(const std::string& path);

}  // namespace csect::import
