#pragma once
// csect-make-model --netcdf: the synthetic model as the community's netCDF
// models come, a 1-degree netCDF-4 file of two variables over depth,
// latitude and longitude: vs (km/s) and dvs (%, the deviation from each
// depth's area-weighted mean), with CF attributes, deflated and shuffled.
// Built with netCDF-C (netcdf_model.cpp) or without (netcdf_model_absent.cpp).

#include <string>
#include <vector>

#include "plot/earth_models.hpp"

// Whether this build can write the netCDF model.
bool netcdf_model_available();

// Writes the model at the depths `depth_km` to `path` through a temporary
// file beside it, synced and renamed into place: the file appears whole, or
// an earlier one stays as it was. A csect::Failure names `path`.
void write_netcdf_model(const std::string& path, const std::vector<double>& depth_km,
                        const std::vector<csect::plot::PremRegion>& prem);
