// csect-make-model: writes a synthetic but realistic model file for csect.
//
// The 1-D part follows a simplified PREM shear-velocity profile (crust, Moho,
// the 410 and 660 km discontinuities, the lower mantle down to the core at
// 2891 km). Two lateral anomalies make a section worth looking at: a slab
// dipping west from a trench at 142 E (25-50 N) that flattens at 560-660 km
// under eastern China (+6 %), and a slow plume under 20 N 155 W (-4 %).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "csect_version.hpp"

namespace {

constexpr int kLonColumns = 72;
constexpr int kLatRows = 37;
constexpr int kFieldsPerLine = 12;
constexpr double kKmPerDegree = 111.195;  // mean Earth radius 6371 km
constexpr double kPi = 3.14159265358979;

struct Knot {
  double depth_km, vs_km_s;
};

// Piecewise linear; a repeated depth is a discontinuity, the deeper value below it.
constexpr std::array<Knot, 20> kProfile = {{{0, 3.20},     {15, 3.20},    {15, 3.90},
                                            {24.4, 3.90},  {24.4, 4.40},  {80, 4.40},
                                            {220, 4.44},   {220, 4.64},   {410, 4.93},
                                            {410, 5.07},   {600, 5.52},   {660, 5.57},
                                            {660, 5.95},   {771, 6.24},   {1000, 6.31},
                                            {1500, 6.59},  {2000, 6.84},  {2500, 7.06},
                                            {2741, 7.16},  {2891, 7.26}}};

double reference_vs(double depth) {
  if (depth <= kProfile.front().depth_km) return kProfile.front().vs_km_s;
  for (std::size_t i = 1; i < kProfile.size(); ++i) {
    const Knot& a = kProfile[i - 1];
    const Knot& b = kProfile[i];
    if (depth < b.depth_km) {
      return a.vs_km_s + (b.vs_km_s - a.vs_km_s) * (depth - a.depth_km) / (b.depth_km - a.depth_km);
    }
  }
  return kProfile.back().vs_km_s;
}

// Relative velocity anomaly at a node.
double anomaly(double lat, double lon, double depth) {
  double da = 0;
  // Slab: top at 30 degrees dip west of the trench, 100 km thick, stagnant at 560-660 km.
  if (lat >= 25 && lat <= 50 && lon <= 142 && lon >= 110) {
    const double x_km = (142 - lon) * kKmPerDegree * std::cos(lat * kPi / 180);
    const double top = std::min(x_km * std::tan(30 * kPi / 180), 560.0);
    if (depth >= top && depth <= top + 100 && x_km < 2600) da += 0.06;
  }
  // Plume: a column of 800 km radius from the core up to 100 km.
  const double dlat = (lat - 20) * kKmPerDegree;
  const double dlon = (lon - 205) * kKmPerDegree * std::cos(lat * kPi / 180);
  if (depth >= 100 && std::hypot(dlat, dlon) <= 800) da -= 0.04;
  return da;
}

int usage(FILE* to, int status) {
  std::fputs(
      "usage: csect-make-model [--layers N] [--max-depth KM] [-o FILE]\n"
      "Writes a synthetic model file for csect: N layers (1-50, default 20) evenly\n"
      "spaced from 0 to KM km (default 2891), to FILE or standard output.\n"
      "\n"
      "Options:\n"
      "  --layers N      the number of layers, 1 to 50 (default 20)\n"
      "  --max-depth KM  the depth of the deepest layer in km, below 6371 (default 2891)\n"
      "  -o FILE         the file to write (default standard output)\n"
      "  --help          show this text\n"
      "  --version       show the version\n",
      to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int layers = 20;
  double max_depth = 2891;
  const char* out_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return usage(stdout, 0);
    if (arg == "--version") {
      std::printf("csect-make-model %s\n", CSECT_VERSION);
      return 0;
    }
    if (i + 1 >= argc) return usage(stderr, 2);
    if (arg == "--layers") {
      layers = std::atoi(argv[++i]);
    } else if (arg == "--max-depth") {
      max_depth = std::atof(argv[++i]);
    } else if (arg == "-o") {
      out_path = argv[++i];
    } else {
      return usage(stderr, 2);
    }
  }
  if (layers < 1 || layers > 50 || !(max_depth > 0 && max_depth < 6371)) return usage(stderr, 2);

  FILE* out = out_path ? std::fopen(out_path, "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "csect-make-model: cannot create %s: %s\n", out_path, std::strerror(errno));
    return 1;
  }
  std::fprintf(out, "%d\n", layers);
  std::array<double, 50> depth{};
  for (int k = 0; k < layers; ++k) {
    depth[static_cast<std::size_t>(k)] = layers == 1 ? 0 : max_depth * k / (layers - 1);
    std::fprintf(out, "%s%.1f", k % 10 == 0 ? "" : " ", depth[static_cast<std::size_t>(k)]);
    if (k % 10 == 9 || k == layers - 1) std::fputc('\n', out);
  }
  for (int k = 0; k < layers; ++k) {
    const double z = depth[static_cast<std::size_t>(k)];
    for (int iy = 0; iy < kLatRows; ++iy) {
      for (int ix = 0; ix < kLonColumns; ++ix) {
        const double lat = 90.0 - 5.0 * iy;
        const double lon = 5.0 * ix;
        std::fprintf(out, "%8.4f", reference_vs(z) * (1 + anomaly(lat, lon, z)));
        if (ix % kFieldsPerLine == kFieldsPerLine - 1) std::fputc('\n', out);
      }
    }
  }
  if (std::fflush(out) != 0 || std::ferror(out) || (out_path && std::fclose(out) != 0)) {
    std::fprintf(stderr, "csect-make-model: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
