#pragma once
// A section sampled on a gridded model's own grid, as the picture draws it:
// points at distances from A (a netCDF section's, or one sampled in memory
// by the explorer), its layers at the model's depths, missing samples NaN;
// and the reference of such a model, each level's area-weighted global mean.
// No netCDF library here: the model comes through netcdf::GridFile, over
// whatever storage opened it.

#include <memory>
#include <string>
#include <vector>

#include "netcdf/grid_file.hpp"
#include "plot/map_slice.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

// The section's groups from values[d * np + p] at distance_deg[p] (np of
// them) and depth_km[d]: a value that is NaN, infinite or `fill` is missing
// (counted in s.missing). distance_deg and depth_km are moved into `s`.
void fill_sampled_section(std::vector<double> distance_deg, std::vector<double> depth_km,
                          const std::vector<float>& values, float fill, Section& s);

// The reference of a gridded --model: each level's mean over the model's
// grid, every node weighted by the area of its cell (the band of latitudes
// halfway to its neighbours, a pole row's the cap), missing nodes left out,
// taken linearly between levels to each layer's depth and multiplied by the
// section's scale; a layer outside the model's depths is an error naming
// it. `model_name` names the model in the description.
Reference grid_model_reference(netcdf::GridFile& grid, const std::string& model_name, const Section& s);

// The model as the map's background (LayeredGrid): its own grid, the
// longitudes in increasing order (a repeated seam column once), read a band
// of rows at a time. `grid` must outlive it.
std::unique_ptr<LayeredGrid> grid_levels(netcdf::GridFile& grid);

}  // namespace csect::plot
