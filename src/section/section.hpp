#pragma once
// A section as csect writes it to netCDF: samples along the great circle at
// a uniform step, each with its profile at the section's depths.

#include <cstddef>
#include <string>
#include <vector>

namespace csect::section {

struct Section {
  std::vector<double> distance_deg;  ///< along the arc from the first endpoint
  std::vector<double> lat_deg, lon_deg;
  std::vector<double> depth_km;
  std::vector<float> values;  ///< values[d * distance_deg.size() + p], NaN for a missing sample

  std::string name = "value";  ///< the model variable's name
  std::string units, long_name;
  double scale = 1;  ///< the factor (--scale) the model's values were multiplied by; recorded when not 1
  std::string first_endpoint, second_endpoint;  ///< "lat lon", as given
  std::string model;          ///< the model's path as given
  std::string interpolation;  ///< nearest or bilinear
  double step_deg = 0;        ///< the spacing used
  std::string source;         ///< "csect VERSION"
};

}  // namespace csect::section
