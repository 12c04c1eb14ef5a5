// open_storage for a program without netCDF-C (csect itself): classic files
// only. csect hands netCDF-4 files to its companion before opening them.

#include "netcdf/classic_storage.hpp"
#include "netcdf/in_process.hpp"
#include "netcdf/storage.hpp"
#include "recio/companion.hpp"
#include "recio/failure.hpp"

namespace csect::netcdf {

bool reads_netcdf4_here(const std::string& /*path*/) { return false; }

std::unique_ptr<Storage> open_storage(const std::string& path) {
  if (!regular_classic_netcdf_file(path)) {
    fail(escaped(path), "cannot read the netCDF file: this program reads classic, 64-bit offset and CDF-5 files only");
  }
  return open_classic(path);
}

}  // namespace csect::netcdf
