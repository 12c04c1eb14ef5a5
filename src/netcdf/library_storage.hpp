#pragma once
// A netCDF file read by netCDF-C (any format it reads: classic, 64-bit
// offset, CDF-5, netCDF-4), behind the storage interface.
//
// A classic-format header is checked against the file before netCDF-C opens
// it (classic_header.hpp): netCDF-C trusts what a header claims. A crash or
// a hang inside the library (HDF5 has no such check) ends the run with one
// line (library_guard.hpp). netCDF-4 chunk caches are bounded, so that
// memory follows the windows read.

#include <memory>
#include <string>

#include "netcdf/storage.hpp"

namespace csect::netcdf {

std::unique_ptr<Storage> open_with_library(const std::string& path);

}  // namespace csect::netcdf
