#pragma once
// The section as csect writes it with --netcdf (CF-1.8): dimensions
// distance and depth; coordinate variables distance(distance), degrees along
// the arc from the first endpoint, and depth(depth), km, positive down;
// longitude(distance) and latitude(distance); the value NAME(depth,
// distance), NaN (its _FillValue) where a sample is missing. Read with
// netCDF-C into the Section the picture draws, with the track from the
// file's own longitudes and latitudes.
//
// And the reference of a netCDF --model: each level's area-weighted mean,
// linear between levels to the section's depths.

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "plot/map_slice.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"

namespace csect::netcdf {
class Storage;
}

namespace csect::plot {

// Whether this program reads netCDF itself: csect-plot-netcdf, linked with
// netCDF-C, does; csect-plot does not, so that a text run never loads
// netCDF-C and HDF5 (18 million instructions of start-up), and hands a
// netCDF run over to csect-plot-netcdf.
bool have_netcdf();

// Execs csect-plot-netcdf (beside this executable, else in
// <its directory>/../libexec/csect) with the same arguments; returns the exit
// status only when it cannot, having said why (no companion: a build without
// netCDF support, naming `netcdf_path`).
int hand_over_to_netcdf(char** argv, const std::string& netcdf_path);

// Whether the file at `path` begins as a netCDF file does (CDF\1, CDF\2,
// CDF\5 or HDF5's signature). Only a regular file is looked into: a pipe's
// first bytes would be lost to the reader that follows.
bool is_netcdf_file(const std::string& path);

struct NetcdfSection {
  Section section;
  std::vector<LonLat> track;  ///< one point per sample
  std::string variable, units, long_name;
  std::string model;  ///< the global attribute "model": the model it was cut from, as given
  std::string interpolation;  ///< the global attribute "interpolation": how it was sampled
};

// The largest section drawn, in samples (points x depths), as for csect.rtv.
constexpr std::size_t kMaxNetcdfSamples = kMaxSectionSamples;

// Reads the section; a Failure names the file and what is wrong with it
// (without netCDF support: that this build has none).
NetcdfSection read_netcdf_section(const std::string& path);

// The reference of --model FILE.nc: each level's mean over the model's grid,
// every node weighted by the area of its cell (the band of latitudes halfway
// to its neighbours, a pole row's the cap), missing nodes left out, taken
// linearly between levels to each layer's depth; a layer outside the
// model's depths is an error naming it.
Reference netcdf_model_reference(const std::string& model_path, const std::string& variable, const Section& s);

// A netCDF model as the map's background (--map-depth): its own grid, the
// longitudes in increasing order (a repeated seam column once), read a band
// of rows at a time as the slice asks for them, none held whole: a depth
// slice reads only the two levels around its depth.
std::unique_ptr<LayeredGrid> netcdf_layered_grid(const std::string& model_path, const std::string& variable);
// The same over a file already opened.
std::unique_ptr<LayeredGrid> netcdf_layered_grid(std::unique_ptr<netcdf::Storage> storage, const std::string& variable);

// The name and units (empty when it has none) of a netCDF model's variable
// (`variable`, or with it empty the file's only data variable): what
// csect.rtv cut from it holds.
struct NetcdfVariable {
  std::string name, units, long_name;
  // A count's largest possible value, from the file's global model_count (a
  // vote map's N, for its 0..N scale); 0 when the file does not say.
  int count_top = 0;
};
NetcdfVariable netcdf_model_variable(const std::string& model_path, const std::string& variable);

// The variable a map of the file draws when --var names none: a vote map's
// "votes" (beside it, "models" counts the models with a value); else empty,
// the file's only data variable.
std::string netcdf_default_variable(const std::string& model_path);

// The same means summed a band of rows at a time: rows at latitudes lat[j]
// (degrees, monotonic), NaN missing.
class AreaMean {
public:
  explicit AreaMean(std::vector<double> lat) : lat_(std::move(lat)) {}
  // Rows [j0, j0 + n), the first `nlon` values of each counted, row j at
  // values + (j - j0) * stride.
  void add_rows(std::size_t j0, std::size_t n, std::size_t nlon, const float* values, std::size_t stride);
  double mean() const;  ///< NaN when no node has a value

private:
  std::vector<double> lat_;
  double weighted_ = 0, total_ = 0;
};

// The same from a grid in memory, values[j * nlon + i]. Exposed for its tests.
double area_weighted_mean(const std::vector<double>& lat, std::size_t nlon, const std::vector<float>& values);

}  // namespace csect::plot
