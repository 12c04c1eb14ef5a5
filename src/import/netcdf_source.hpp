#pragma once
// Models in netCDF (classic, 64-bit offset, CDF-5 or netCDF-4), read with
// netCDF-C: a data variable over depth (or radius), latitude and longitude,
// in any order of dimensions.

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
