#pragma once
// A gridded model as the grid sampler reads it: its axes, and the values of a
// window of rows of one depth level at a time. A netCDF file stands behind it
// in the program (model/netcdf_rows.hpp), an array in memory in the tests.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/read_plan.hpp"

namespace csect {

class LevelRows {
public:
  virtual ~LevelRows() = default;

  // The axes in file order: degrees east, degrees north, km below the surface.
  virtual const std::vector<double>& lon() const = 0;
  virtual const std::vector<double>& lat() const = 0;
  virtual const std::vector<double>& depth() const = 0;

  // Level k (file index) over latitude indices [lat0, lat0 + nlat) and
  // longitude indices [lon0, lon0 + nlon) into out[i * nlon + j], NaN where
  // the model has no value. Reads only that window.
  virtual void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0,
                    std::size_t nlon, float* out) = 0;

  // The windows of each of `levels` to be read next, level by level in that
  // order: a source that can read ahead prepares them. Only a hint.
  virtual void plan_reads(const std::vector<std::size_t>& /*levels*/, const std::vector<ReadWindow>& /*windows*/) {}

  // A second reader of the same model, independent of this one, for reading
  // levels on another thread while this one reads; none (the default) where
  // the source cannot be read from two threads at once.
  virtual std::unique_ptr<LevelRows> another_reader() const { return nullptr; }

  // How messages name the model ("model.nc, variable \"vs\"").
  virtual std::string where() const = 0;
};

// A model held whole in memory: value(k, i, j) at values[(k * nlat + i) * nlon + j].
class MemoryRows : public LevelRows {
public:
  MemoryRows(std::vector<double> lon, std::vector<double> lat, std::vector<double> depth,
             std::vector<float> values)
      : lon_(std::move(lon)), lat_(std::move(lat)), depth_(std::move(depth)), values_(std::move(values)) {}

  const std::vector<double>& lon() const override { return lon_; }
  const std::vector<double>& lat() const override { return lat_; }
  const std::vector<double>& depth() const override { return depth_; }
  void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon,
            float* out) override {
    // A read beyond the grid is a fault of the caller's, caught here in every
    // build, not only where a sanitizer watches the array.
    if (k >= depth_.size() || lat0 > lat_.size() || nlat > lat_.size() - lat0 || lon0 > lon_.size() ||
        nlon > lon_.size() - lon0) {
      throw std::out_of_range("MemoryRows::read: a window beyond the grid");
    }
    ++reads;
    values_read += nlat * nlon;
    for (std::size_t i = 0; i < nlat; ++i) {
      for (std::size_t j = 0; j < nlon; ++j) {
        out[i * nlon + j] = values_[(k * lat_.size() + lat0 + i) * lon_.size() + lon0 + j];
      }
    }
  }
  std::string where() const override { return "the model in memory"; }
  // A copy (the counts start again at 0): tests read levels on several
  // threads through it.
  std::unique_ptr<LevelRows> another_reader() const override {
    return std::make_unique<MemoryRows>(lon_, lat_, depth_, values_);
  }

  std::size_t reads = 0;        ///< read() calls so far
  std::size_t values_read = 0;  ///< values they delivered

private:
  std::vector<double> lon_, lat_, depth_;
  std::vector<float> values_;
};

}  // namespace csect
