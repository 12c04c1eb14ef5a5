/*
 * Turns a Section into a classic netCDF file held in memory and, on request, puts it on disk. The
 * byte builder first declares dimensions, variables and attributes, then hands over the data
 * arrays, and finally collects the writer's output in one string. Staging writes that string to an
 * OutputFile that the caller still has to close and commit, while the path version does all of it
 * in one call. The helpers that pick the value variable's name and its range feed the same header,
 * so name, title and attributes agree.
 */
#include "section/netcdf_section.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "netcdf/classic_writer.hpp"
#include "recio/failure.hpp"
#include "recio/output_file.hpp"

namespace csect::section {

namespace {

// The shortest text that reads back as `v`.
std::string shortest(double v) {
  // A double's shortest form needs at most 24 characters, as in -2.2250738585072014e-308, so the
  // conversion cannot run out of room and its error code is not consulted.
  char text[32];
  const auto res = std::to_chars(text, text + sizeof text, v);
  return std::string(text, res.ptr);
}

}  // namespace

std::string value_name(const Section& s) {
  for (const char* taken : {kDistanceName, kDepthName, kLongitudeName, kLatitudeName}) {
    // Two variables of one file cannot share a name, so a model variable called "depth" becomes
    // "depth_value".
    if (s.name == taken) return s.name + "_value";
  }
  return s.name.empty() ? std::string("value") : s.name;
}

std::optional<std::array<float, 2>> value_range(const Section& s) {
  std::optional<std::array<float, 2>> range;
  for (const float v : s.values) {
    // A NaN taken as the first value would stay in both ends, since every comparison with it is
    // false.
    if (std::isnan(v)) continue;
    if (!range) range = std::array<float, 2>{v, v};
    (*range)[0] = std::min((*range)[0], v);
    (*range)[1] = std::max((*range)[1], v);
  }
  return range;
}

void write_netcdf_section(const Section& s, const std::string& path) {
  OutputFile out(path);
  stage_netcdf_section(s, out);
  out.close();
  // The order matters: commit() renames a closed file, and the check refuses a directory, link or
  // device at the final name before the rename.
  out.check_replaceable();
  out.commit();
}

void stage_netcdf_section(const Section& s, OutputFile& out) { out.write(netcdf_section_bytes(s, out.path())); }

std::string netcdf_section_bytes(const Section& s, const std::string& path) {
  using netcdf::Type;
  const std::size_t np = s.distance_deg.size();
  const std::size_t nd = s.depth_km.size();
  netcdf::ClassicWriter w;
  const int dist_dim = w.dimension(kDistanceName, np);
  const int depth_dim = w.dimension(kDepthName, nd);
  const int dist = w.variable(kDistanceName, Type::double_, {dist_dim});
  w.text(dist, "units", "degrees");
  w.text(dist, "long_name", "distance along the great circle from the first endpoint");
  const int depth = w.variable(kDepthName, Type::double_, {depth_dim});
  w.text(depth, "units", "km");
  w.text(depth, "positive", "down");
  w.text(depth, "long_name", "depth below the surface");
  w.text(depth, "standard_name", "depth");
  const int lon = w.variable(kLongitudeName, Type::double_, {dist_dim});
  w.text(lon, "units", "degrees_east");
  w.text(lon, "standard_name", "longitude");
  w.text(lon, "long_name", "longitude");
  const int lat = w.variable(kLatitudeName, Type::double_, {dist_dim});
  w.text(lat, "units", "degrees_north");
  w.text(lat, "standard_name", "latitude");
  w.text(lat, "long_name", "latitude");
  // The last dimension varies fastest in netCDF, so depth before distance matches the layout
  // values[d * np + p].
  const int value = w.variable(value_name(s), Type::float_, {depth_dim, dist_dim});
  w.numbers(value, "_FillValue", Type::float_, {std::numeric_limits<double>::quiet_NaN()});
  // With every sample missing there is no range, and the attribute is left out.
  if (const auto range = value_range(s)) {
    w.numbers(value, "actual_range", Type::float_, {static_cast<double>((*range)[0]), static_cast<double>((*range)[1])});
  }
  // Values multiplied by a factor count in units 1/factor times the
  // model's (0.001 x kg/m^3 counts in 1000 kg/m^3, i.e. g/cm^3), and the
  // factor is recorded, so that the file says what its numbers are.
  if (!s.units.empty()) w.text(value, "units", s.scale == 1 ? s.units : shortest(1 / s.scale) + " " + s.units);
  if (!s.long_name.empty()) w.text(value, "long_name", s.long_name);
  if (s.scale != 1) {
    w.numbers(value, "csect_scale", Type::double_, {s.scale});
    if (!s.units.empty()) w.text(value, "csect_model_units", s.units);
  }
  // Longitude and latitude are not named after a dimension, so CF readers find them only through
  // this attribute.
  w.text(value, "coordinates", "longitude latitude");
  // Renamed beside the coordinates it would clash with: the model's own
  // name stays on record, for a reader that looks the variable up in the
  // model again.
  if (value_name(s) != s.name && !s.name.empty()) w.text(value, "csect_model_variable", s.name);

  w.text(netcdf::kGlobal, "Conventions", "CF-1.8");
  w.text(netcdf::kGlobal, "title", "vertical section of " + value_name(s) + " along the great circle from " +
                                       s.first_endpoint + " to " + s.second_endpoint);
  w.text(netcdf::kGlobal, "first_endpoint", s.first_endpoint);
  w.text(netcdf::kGlobal, "second_endpoint", s.second_endpoint);
  w.text(netcdf::kGlobal, "model", s.model);
  w.text(netcdf::kGlobal, "interpolation", s.interpolation);
  w.numbers(netcdf::kGlobal, "step_degrees", Type::double_, {s.step_deg});
  w.text(netcdf::kGlobal, "source", s.source);

  // Only pointers are passed from here on: latitude and longitude must hold np entries each, and
  // values np * nd.
  w.values(dist, s.distance_deg.data());
  w.values(depth, s.depth_km.data());
  w.values(lon, s.lon_deg.data());
  w.values(lat, s.lat_deg.data());
  w.values(value, s.values.data());
  std::string file;
  w.write(path, [&file](std::string_view bytes) { file += bytes; });
  return file;
}

}  // namespace csect::section
