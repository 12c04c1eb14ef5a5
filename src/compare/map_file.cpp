/*
 * Lays one or more maps over the same grid out as a classic netCDF file and puts it in place as
 * the last step. Dimensions are declared first, since the variables are built from their ids, and
 * the variables' ids in turn take the attributes and values. Everything is gathered in the writer
 * before the output file is opened.
 */
#include "compare/map_file.hpp"

#include <limits>

#include "netcdf/classic_writer.hpp"
#include "recio/output_file.hpp"

namespace csect::compare {

void write_map(const std::string& path, const CommonGrid& grid, double depth_km, const std::vector<MapVariable>& variables,
               const std::vector<std::pair<std::string, std::string>>& global_text,
               const std::vector<std::pair<std::string, double>>& global_numbers) {
  using netcdf::Type;
  netcdf::ClassicWriter w;
  // A depth axis of the one depth, so that the map reads as a model of one
  // level (csect, csect-plot --model and --map-depth take it as one).
  const int depth_dim = w.dimension("depth", 1);
  // These two lengths fix how many floats each map must hold: 3 latitudes and 4 longitudes need
  // 12.
  const int lat_dim = w.dimension("lat", grid.lat_deg.size());
  const int lon_dim = w.dimension("lon", grid.lon_deg.size());
  const int depth = w.variable("depth", Type::double_, {depth_dim});
  w.text(depth, "units", "km");
  w.text(depth, "positive", "down");
  w.text(depth, "standard_name", "depth");
  w.text(depth, "long_name", "depth below the surface");
  const int lat = w.variable("lat", Type::double_, {lat_dim});
  w.text(lat, "units", "degrees_north");
  w.text(lat, "standard_name", "latitude");
  w.text(lat, "long_name", "latitude");
  const int lon = w.variable("lon", Type::double_, {lon_dim});
  w.text(lon, "units", "degrees_east");
  w.text(lon, "standard_name", "longitude");
  w.text(lon, "long_name", "longitude");
  // The depth axis has length one, so the address of the single double serves as its whole array.
  w.values(depth, &depth_km);
  w.values(lat, grid.lat_deg.data());
  w.values(lon, grid.lon_deg.data());
  for (const MapVariable& v : variables) {
    // The last dimension varies fastest, which matches values[i * nlon + j]; the leading depth of
    // length one leaves that order unchanged. With 4 longitudes, lat 1, lon 2 is entry 6.
    const int id = w.variable(v.name, Type::float_, {depth_dim, lat_dim, lon_dim});
    // Handed over as a double but stored as a float, because the netCDF conventions want
    // _FillValue in the type of its variable.
    w.numbers(id, "_FillValue", Type::float_, {std::numeric_limits<double>::quiet_NaN()});
    if (!v.units.empty()) w.text(id, "units", v.units);
    if (!v.long_name.empty()) w.text(id, "long_name", v.long_name);
    w.values(id, v.values.data());
  }
  w.text(netcdf::kGlobal, "Conventions", "CF-1.8");
  for (const auto& [name, value] : global_text) w.text(netcdf::kGlobal, name, value);
  for (const auto& [name, value] : global_numbers) w.numbers(netcdf::kGlobal, name, Type::double_, {value});
  OutputFile out(path);
  w.write(path, [&out](std::string_view bytes) { out.write(bytes); });
  out.close();
  // Commit comes last, after the bytes are written and the file closed, so that a failure in an
  // earlier step leaves a previous file at the path untouched.
  out.check_replaceable();
  out.commit();
}

}  // namespace csect::compare
