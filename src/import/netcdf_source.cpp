#include "import/netcdf_source.hpp"

#include "netcdf/grid_file.hpp"

namespace csect::import {

namespace {

// csect-import's view of a netCDF model: the shared reader's axes, and its
// window reads laid out latitude-major (a level's latitude stride is the
// number of longitudes).
class NetcdfSource final : public Source {
public:
  NetcdfSource(const std::string& path, const std::string& wanted) : grid_(path, wanted) {
    file_ = path;
    variable_ = grid_.variable();
    lon_ = {grid_.lon().name, grid_.lon().values, 1};
    lat_ = {grid_.lat().name, grid_.lat().values, grid_.lon().values.size()};
    depth_ = {grid_.depth().name, grid_.depth().values, 0};
  }

  void read_level(std::size_t k, float* out) override { read_rows(k, 0, lat_.values.size(), out); }

  void read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) override {
    grid_.read(k, lat0, nlat, 0, lon_.values.size(), out);
  }

private:
  netcdf::GridFile grid_;
};

}  // namespace

bool is_netcdf_signature(std::string_view first_bytes) { return netcdf::is_netcdf_signature(first_bytes); }

std::unique_ptr<Source> open_netcdf(const std::string& path, const std::string& variable) {
  return std::make_unique<NetcdfSource>(path, variable);
}

std::string list_netcdf(const std::string& path) { return netcdf::list_variables(path); }

}  // namespace csect::import
