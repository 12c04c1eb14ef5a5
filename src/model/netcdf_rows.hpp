/*
 * Adapts one netcdf::GridFile, borrowed or owned, to the LevelRows interface: axes, reads and read
 * plans are forwarded to it, and no grid values are held here.
 */
#pragma once
// A netCDF model (netcdf/grid_file.hpp) as rows of a level for the grid sampler.

#include <memory>
#include <string>

#include "model/level_rows.hpp"
#include "netcdf/grid_file.hpp"

namespace csect {

class NetcdfRows : public LevelRows {
public:
  // Borrows the file: owned_ stays null, so the caller must keep the file alive as long as this
  // object.
  explicit NetcdfRows(netcdf::GridFile& file) : file_(file) {}
  // Over a file of its own.
  explicit NetcdfRows(std::unique_ptr<netcdf::GridFile> file) : owned_(std::move(file)), file_(*owned_) {}
  const std::vector<double>& lon() const override { return file_.lon().values; }
  const std::vector<double>& lat() const override { return file_.lat().values; }
  const std::vector<double>& depth() const override { return file_.depth().values; }
  void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon,
            float* out) override {
    file_.read(k, lat0, nlat, lon0, nlon, out);
  }
  void plan_reads(const std::vector<std::size_t>& levels, const std::vector<ReadWindow>& windows) override {
    std::vector<netcdf::GridFile::Window> w;
    for (const ReadWindow& r : windows) w.push_back({r.row0, r.nrow, r.col0, r.ncol});
    file_.plan_reads(levels, w);
  }
  std::unique_ptr<LevelRows> another_reader() const override {
    std::unique_ptr<netcdf::GridFile> file = file_.another_reader();
    // Checked here because the owning constructor dereferences its pointer; the caller gets null
    // instead.
    if (!file) return nullptr;
    return std::make_unique<NetcdfRows>(std::move(file));
  }
  std::string where() const override { return file_.where(); }

private:
  // Must stay declared before file_: members are initialised in declaration order, and the owning
  // constructor binds file_ to *owned_.
  std::unique_ptr<netcdf::GridFile> owned_;
  netcdf::GridFile& file_;
};

}  // namespace csect
