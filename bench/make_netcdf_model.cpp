// make_netcdf_model: a global model for the netCDF benchmarks, written with
// netCDF-C: vs(depth, lat, lon) as float on a regular grid of nodes, lon 0
// to 360 - SPACING, lat -90 to 90, LEVELS depths from 25 km down by 25 km,
// holding a smooth analytic field.
// usage: make_netcdf_model SPACING LEVELS classic|netcdf4 OUTPUT

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(int status, const char* what) {
  if (status != NC_NOERR) {
    std::fprintf(stderr, "make_netcdf_model: %s: %s\n", what, nc_strerror(status));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_netcdf_model SPACING LEVELS classic|netcdf4 OUTPUT\n");
    return 2;
  }
  const double spacing = std::atof(argv[1]);
  const int levels = std::atoi(argv[2]);
  const std::string format = argv[3];
  if (!(spacing > 0 && spacing <= 10) || levels < 1 || (format != "classic" && format != "netcdf4")) {
    std::fprintf(stderr, "make_netcdf_model: bad arguments\n");
    return 2;
  }
  const auto nlon = static_cast<std::size_t>(std::lround(360 / spacing));
  const auto nlat = static_cast<std::size_t>(std::lround(180 / spacing)) + 1;
  int nc = -1;
  // netCDF-4 with the library's default chunks and no compression; classic is
  // CDF-1 (415 MB is well within its limits: one variable, starting early).
  check(nc_create(argv[4], format == "netcdf4" ? NC_NETCDF4 | NC_CLOBBER : NC_CLOBBER, &nc), argv[4]);
  int dims[3];
  check(nc_def_dim(nc, "depth", static_cast<std::size_t>(levels), &dims[0]), "depth");
  check(nc_def_dim(nc, "lat", nlat, &dims[1]), "lat");
  check(nc_def_dim(nc, "lon", nlon, &dims[2]), "lon");
  int depth = -1, lat = -1, lon = -1, vs = -1;
  check(nc_def_var(nc, "depth", NC_DOUBLE, 1, &dims[0], &depth), "depth");
  check(nc_put_att_text(nc, depth, "units", 2, "km"), "units");
  check(nc_put_att_text(nc, depth, "positive", 4, "down"), "positive");
  check(nc_def_var(nc, "lat", NC_DOUBLE, 1, &dims[1], &lat), "lat");
  check(nc_put_att_text(nc, lat, "units", 13, "degrees_north"), "units");
  check(nc_def_var(nc, "lon", NC_DOUBLE, 1, &dims[2], &lon), "lon");
  check(nc_put_att_text(nc, lon, "units", 12, "degrees_east"), "units");
  check(nc_def_var(nc, "vs", NC_FLOAT, 3, dims, &vs), "vs");
  check(nc_put_att_text(nc, vs, "units", 4, "km/s"), "units");
  check(nc_put_att_text(nc, vs, "long_name", 14, "shear velocity"), "long_name");
  check(nc_enddef(nc), "enddef");

  std::vector<double> axis;
  for (int k = 0; k < levels; ++k) axis.push_back(25.0 * (k + 1));
  check(nc_put_var_double(nc, depth, axis.data()), "depth");
  axis.clear();
  for (std::size_t i = 0; i < nlat; ++i) axis.push_back(-90 + spacing * static_cast<double>(i));
  check(nc_put_var_double(nc, lat, axis.data()), "lat");
  axis.clear();
  for (std::size_t j = 0; j < nlon; ++j) axis.push_back(spacing * static_cast<double>(j));
  check(nc_put_var_double(nc, lon, axis.data()), "lon");

  constexpr double kRad = 3.14159265358979323846 / 180.0;
  std::vector<float> level(nlat * nlon);
  for (int k = 0; k < levels; ++k) {
    for (std::size_t i = 0; i < nlat; ++i) {
      const double la = (-90 + spacing * static_cast<double>(i)) * kRad;
      for (std::size_t j = 0; j < nlon; ++j) {
        const double lo = spacing * static_cast<double>(j) * kRad;
        level[i * nlon + j] = static_cast<float>(4.5 + 0.001 * 25.0 * (k + 1) +
                                                 0.1 * std::cos(la) * std::sin(3 * lo + 0.01 * k) * std::cos(2 * la));
      }
    }
    const std::size_t start[3] = {static_cast<std::size_t>(k), 0, 0};
    const std::size_t count[3] = {1, nlat, nlon};
    check(nc_put_vara_float(nc, vs, start, count, level.data()), "vs");
  }
  check(nc_close(nc), "close");
  return 0;
}
