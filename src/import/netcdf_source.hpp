#pragma once
// Models in netCDF (classic, 64-bit offset, CDF-5 or netCDF-4), as a Source:
// a thin adapter over the shared reader of src/netcdf, whose window reads
// give read_rows its band of latitude rows without reading the rest.

#include <memory>
#include <string>
#include <string_view>

#include "import/source.hpp"

namespace csect::import {

// Whether a file's first bytes are those of a netCDF file.
bool is_netcdf_signature(std::string_view first_bytes);

std::unique_ptr<Source> open_netcdf(const std::string& path, const std::string& variable);

std::string list_netcdf(const std::string& path);

}  // namespace csect::import
