// open_storage for a program linked with netCDF-C: classic files by this
// project's reader, the rest (netCDF-4) by the library.

#include "netcdf/classic_storage.hpp"
#include "netcdf/library_storage.hpp"
#include "netcdf/storage.hpp"
#include "recio/companion.hpp"

namespace csect::netcdf {

std::unique_ptr<Storage> open_storage(const std::string& path) {
  if (regular_classic_netcdf_file(path)) return open_classic(path);
  return open_with_library(path);
}

}  // namespace csect::netcdf
