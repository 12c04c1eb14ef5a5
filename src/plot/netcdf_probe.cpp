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
#include "recio/failure.hpp"

#ifndef CSECT_PLOT_COMPANION_FROM_BIN
#define CSECT_PLOT_COMPANION_FROM_BIN "../libexec/csect"
#endif

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kCompanion = "csect-plot-netcdf";

// Beside this executable (the build tree), else in the installed tree's
// libexec directory: from the running executable, never from the input or
// the environment.
std::string find_companion() {
  std::array<char, PATH_MAX> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  std::string dir(self.data(), static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  for (const std::string& candidate : {dir + kCompanion, dir + CSECT_PLOT_COMPANION_FROM_BIN "/" + kCompanion}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool is_netcdf_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;  // the reader that follows says why
  struct stat st {};
  char head[8] = {};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (got < 4) return false;
  const std::string_view h(head, static_cast<std::size_t>(got));
  if (h.substr(0, 3) == "CDF" && (h[3] == 1 || h[3] == 2 || h[3] == 5)) return true;
  return h.size() == 8 && h == std::string_view("\x89HDF\r\n\x1a\n", 8);
}

int hand_over_to_netcdf(char** argv, const std::string& netcdf_path) {
  const std::string companion = find_companion();
  if (companion.empty()) {
    std::fprintf(stderr, "csect-plot: %s: is a netCDF file, but this csect-plot was built without netCDF support\n",
                 escaped(netcdf_path).c_str());
    return 1;
  }
  // The same command line; only the program differs.
  argv[0] = const_cast<char*>(companion.c_str());
  ::execv(companion.c_str(), argv);
  std::fprintf(stderr, "csect-plot: cannot run %s: %s\n", escaped(companion).c_str(), std::strerror(errno));
  return 1;
}

double area_weighted_mean(const std::vector<double>& lat, std::size_t nlon, const std::vector<float>& values) {
  const std::size_t nlat = lat.size();
  double weighted = 0, total = 0;
  for (std::size_t j = 0; j < nlat; ++j) {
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
    for (std::size_t i = 0; i < nlon; ++i) {
      const float v = values[j * nlon + i];
      if (std::isnan(v)) continue;
      sum += static_cast<double>(v);
      ++count;
    }
    weighted += w * sum;
    total += w * static_cast<double>(count);
  }
  return total > 0 ? weighted / total : std::nan("");
}

}  // namespace csect::plot
