#pragma once
// A map on the common grid as a CF-1.8 netCDF file (classic format, the
// project's own writer): dimensions depth (of one, the map's depth), lat
// and lon, coordinate variables depth(depth) in km, lat(lat) in
// degrees_north and lon(lon) in degrees_east, and one or more
// NAME(depth, lat, lon) float variables (NaN their _FillValue), with the
// global attributes given: a model of one level, as csect reads models.

#include <string>
#include <utility>
#include <vector>

#include "compare/common_grid.hpp"

namespace csect::compare {

struct MapVariable {
  std::string name, units, long_name;
  std::vector<float> values;  ///< values[i * nlon + j] at lat i, lon j; NaN where there is none
};

// Written to a temporary beside `path` and renamed into place: the file
// appears whole or an earlier one stays as it was. A Failure names the path.
void write_map(const std::string& path, const CommonGrid& grid, double depth_km, const std::vector<MapVariable>& variables,
               const std::vector<std::pair<std::string, std::string>>& global_text,
               const std::vector<std::pair<std::string, double>>& global_numbers);

}  // namespace csect::compare
