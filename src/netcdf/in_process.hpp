#pragma once
// Whether this program reads a netCDF-4 model itself. csect built with HDF5
// linked in (open_in_process.cpp) opens the file here and keeps it for
// open_storage; a file its reader leaves to netCDF-C, or a csect built
// without HDF5 (open_classic_only.cpp), answers false and the run goes to
// the companion as before.

#include <string>

namespace csect::netcdf {

bool reads_netcdf4_here(const std::string& path);

}  // namespace csect::netcdf
