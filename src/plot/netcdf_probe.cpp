// What csect-plot knows of netCDF without netCDF-C: a file's signature, the
// area weighting of a level's mean, and the hand-over to csect-plot-netcdf.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plot/netcdf_section.hpp"
#include "recio/companion.hpp"
#include "recio/failure.hpp"

#ifndef CSECT_PLOT_COMPANION_FROM_BIN
#define CSECT_PLOT_COMPANION_FROM_BIN "../libexec/csect"
#endif

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kCompanion = "csect-plot-netcdf";

}  // namespace

bool is_netcdf_file(const std::string& path) { return regular_netcdf_file(path); }

int hand_over_to_netcdf(char** argv, const std::string& netcdf_path) {
  std::string unusable;
  const std::string companion = find_companion(kCompanion, CSECT_PLOT_COMPANION_FROM_BIN, &unusable);
  if (companion.empty() && !unusable.empty()) {
    std::fprintf(stderr, "csect-plot: %s: is a netCDF file, and csect-plot-netcdf, which csect-plot runs for netCDF, is at %s but cannot be run: %s\n",
                 escaped(netcdf_path).c_str(), escaped(unusable).c_str(), std::strerror(EACCES));
    return 1;
  }
  if (companion.empty()) {
    // A build without netCDF has no companion; an installation may have lost
    // it. Either way the message says what is missing, and where it was sought.
    std::fprintf(stderr,
                 "csect-plot: %s: is a netCDF file, and csect-plot-netcdf, which csect-plot runs for netCDF, is not "
                 "beside csect-plot nor in %s from it (a csect-plot built without netCDF has none)\n",
                 escaped(netcdf_path).c_str(), CSECT_PLOT_COMPANION_FROM_BIN);
    return 1;
  }
  // The same command line; only the program differs.
  argv[0] = const_cast<char*>(companion.c_str());
  ::execv(companion.c_str(), argv);
  std::fprintf(stderr, "csect-plot: cannot run %s: %s\n", escaped(companion).c_str(), std::strerror(errno));
  return 1;
}

void AreaMean::add_rows(std::size_t j0, std::size_t n, std::size_t nlon, const float* values, std::size_t stride) {
  const std::vector<double>& lat = lat_;
  const std::size_t nlat = lat.size();
  for (std::size_t j = j0; j < j0 + n && j < nlat; ++j) {
    // The band of latitudes halfway to the neighbouring rows (as far beyond
    // an outermost row), within the poles: its area goes as the difference
    // of the sines of its edges.
    const double below = j > 0 ? (lat[j - 1] + lat[j]) / 2 : nlat > 1 ? lat[0] - (lat[1] - lat[0]) / 2 : lat[0] - 0.5;
    const double above = j + 1 < nlat ? (lat[j] + lat[j + 1]) / 2
                         : nlat > 1   ? lat[j] + (lat[j] - lat[j - 1]) / 2
                                      : lat[0] + 0.5;
    const double lo = std::clamp(std::min(below, above), -90.0, 90.0);
    const double hi = std::clamp(std::max(below, above), -90.0, 90.0);
    const double w = std::sin(hi * kPi / 180) - std::sin(lo * kPi / 180);
    double sum = 0;
    std::size_t count = 0;
    const float* row = values + (j - j0) * stride;
    for (std::size_t i = 0; i < nlon; ++i) {
      const float v = row[i];
      if (std::isnan(v)) continue;
      sum += static_cast<double>(v);
      ++count;
    }
    weighted_ += w * sum;
    total_ += w * static_cast<double>(count);
  }
}

double AreaMean::mean() const { return total_ > 0 ? weighted_ / total_ : std::nan(""); }

double area_weighted_mean(const std::vector<double>& lat, std::size_t nlon, const std::vector<float>& values) {
  AreaMean m(lat);
  m.add_rows(0, lat.size(), nlon, values.data(), nlon);
  return m.mean();
}

}  // namespace csect::plot
