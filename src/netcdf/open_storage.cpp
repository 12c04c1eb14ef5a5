// open_storage for a program linked with netCDF-C.

#include "netcdf/library_storage.hpp"
#include "netcdf/storage.hpp"

namespace csect::netcdf {

std::unique_ptr<Storage> open_storage(const std::string& path) { return open_with_library(path); }

}  // namespace csect::netcdf
