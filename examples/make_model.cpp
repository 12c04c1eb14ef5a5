// csect-make-model: writes a synthetic model file for csect that looks like a
// tomography model.
//
// The 1-D part is PREM's shear velocity (isotropic, without its ocean: the
// upper crust reaches the surface), evaluated from the coefficients in
// data/prem.txt at each layer's depth, so that `csect-plot --reference
// prem-vs` shows exactly the anomalies built here. The layers lie at whole
// km, the resolution of csect.rtv's radius column, for the same reason. On
// PREM lie, as relative velocity anomalies:
// - smooth long-wavelength heterogeneity at every depth: a sum of spherical
//   harmonics of degrees 1 to 12 with fixed-seed random coefficients (power
//   falling with degree), about +-1.5 % in the upper mantle, +-0.5 % in the mid
//   mantle and +-1 % near the core, one field above 660 km and another below;
// - two broad slow regions above the core-mantle boundary, under Africa and
//   the central Pacific (-3 % at the core, fading out 1000 km above it);
// - a slab 200 km thick dipping west from a trench at 142 E (25-50 N) that lies flat
//   at 460-660 km under eastern China (+6 %), and a slow plume under 20 N 155 W
//   (-4 %).
// The same command line writes the same file on every machine: the random
// coefficients come from std::mt19937's raw output, which is fixed by the
// standard.

#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csect_version.hpp"
#include "make_model.hpp"
#include "netcdf_model.hpp"
#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"
#include "recio/output_file.hpp"
#include "recio/process.hpp"

namespace {

constexpr int kLonColumns = 72;
constexpr int kLatRows = 37;
constexpr int kFieldsPerLine = 12;
constexpr double kKmPerDegree = 111.195;  // mean Earth radius 6371 km
constexpr double kPi = 3.14159265358979;

// --- long-wavelength heterogeneity -----------------------------------------

constexpr int kMaxDegree = 12;
constexpr std::uint32_t kSeedUpper = 20261218, kSeedLower = 4241;

// The associated Legendre function P_l^m(x), by the standard recurrence in l.
double legendre(int l, int m, double x) {
  double pmm = 1;
  const double s = std::sqrt((1 - x) * (1 + x));
  for (int i = 1; i <= m; ++i) pmm *= -(2 * i - 1) * s;
  if (l == m) return pmm;
  double pm1 = x * (2 * m + 1) * pmm;
  for (int ll = m + 2; ll <= l; ++ll) {
    const double p = (x * (2 * ll - 1) * pm1 - (ll + m - 1) * pmm) / (ll - m);
    pmm = pm1;
    pm1 = p;
  }
  return pm1;
}

// 4 pi-normalised, so that every harmonic has the same mean square.
double norm(int l, int m) {
  double ratio = 1;  // (l - m)! / (l + m)!
  for (int i = l - m + 1; i <= l + m; ++i) ratio /= i;
  return std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * l + 1) * ratio);
}

// The colatitude of the 5-degree grid's row iy, in radians, as the text
// model's nodes lie.
double grid_colat_rad(int iy) { return 5.0 * iy * kPi / 180; }

// A random smooth field, scaled to a root mean square of 1 over the sphere
// (area-weighted on the 5-degree grid, whatever grid it is then evaluated
// on, so that a finer grid's nodes on the 5-degree ones hold the same values).
class SmoothField {
public:
  explicit SmoothField(std::uint32_t seed) {
    std::mt19937 gen(seed);
    auto uniform = [&gen]() { return static_cast<double>(gen()) / 4294967296.0 * 2 - 1; };
    for (int l = 1; l <= kMaxDegree; ++l) {
      const double amp = 1.0 / std::sqrt(l);  // amplitude falling with degree: long wavelengths dominate
      for (int m = 0; m <= l; ++m) terms_.push_back({l, m, amp * uniform(), m == 0 ? 0 : amp * uniform()});
    }
    std::vector<double> colat(kLatRows), lon(kLonColumns);
    for (int iy = 0; iy < kLatRows; ++iy) colat[static_cast<std::size_t>(iy)] = grid_colat_rad(iy);
    for (int ix = 0; ix < kLonColumns; ++ix) lon[static_cast<std::size_t>(ix)] = 5.0 * ix * kPi / 180;
    const std::vector<double> v = raw(colat, lon);
    double sum2 = 0, weights = 0;
    for (int iy = 0; iy < kLatRows; ++iy) {
      const double sin_colat = std::sin(colat[static_cast<std::size_t>(iy)]);
      const double w = iy == 0 || iy == kLatRows - 1 ? 1 - std::cos(2.5 * kPi / 180)
                                                     : sin_colat * 2 * std::sin(2.5 * kPi / 180);
      for (int ix = 0; ix < kLonColumns; ++ix) {
        const double x = v[static_cast<std::size_t>(iy * kLonColumns + ix)];
        sum2 += w * x * x;
        weights += w;
      }
    }
    rms_ = std::sqrt(sum2 / weights);
  }

  // The field at every node of a grid: [iy * lon_rad.size() + ix].
  std::vector<double> on_grid(const std::vector<double>& colat_rad, const std::vector<double>& lon_rad) const {
    std::vector<double> v = raw(colat_rad, lon_rad);
    for (double& x : v) x /= rms_;
    return v;
  }

private:
  struct Term {
    int l, m;
    double a, b;
  };
  // The sum of the terms, unscaled. Each row's Legendre functions and each
  // column's sines and cosines are computed once.
  std::vector<double> raw(const std::vector<double>& colat_rad, const std::vector<double>& lon_rad) const {
    const std::size_t nt = terms_.size(), nlon = lon_rad.size();
    std::vector<double> cos_m(nlon * (kMaxDegree + 1)), sin_m(nlon * (kMaxDegree + 1));
    for (std::size_t ix = 0; ix < nlon; ++ix) {
      for (int m = 0; m <= kMaxDegree; ++m) {
        cos_m[ix * (kMaxDegree + 1) + static_cast<std::size_t>(m)] = std::cos(m * lon_rad[ix]);
        sin_m[ix * (kMaxDegree + 1) + static_cast<std::size_t>(m)] = std::sin(m * lon_rad[ix]);
      }
    }
    std::vector<double> v(colat_rad.size() * nlon), p(nt);
    for (std::size_t iy = 0; iy < colat_rad.size(); ++iy) {
      const double x_cos = std::cos(colat_rad[iy]);
      for (std::size_t t = 0; t < nt; ++t) {
        p[t] = norm(terms_[t].l, terms_[t].m) * legendre(terms_[t].l, terms_[t].m, x_cos);
      }
      for (std::size_t ix = 0; ix < nlon; ++ix) {
        double x = 0;
        for (std::size_t t = 0; t < nt; ++t) {
          const std::size_t m = ix * (kMaxDegree + 1) + static_cast<std::size_t>(terms_[t].m);
          x += p[t] * (terms_[t].a * cos_m[m] + terms_[t].b * sin_m[m]);
        }
        v[iy * nlon + ix] = x;
      }
    }
    return v;
  }

  std::vector<Term> terms_;
  double rms_ = 1;
};

// The root-mean-square strength of the heterogeneity at a depth, relative.
double strength(double depth) {
  if (depth <= 660) return 0.015;
  if (depth <= 1000) return 0.015 + (0.005 - 0.015) * (depth - 660) / 340;
  if (depth <= 2000) return 0.005;
  return 0.005 + 0.005 * (depth - 2000) / 891;
}

// The weight of the lower field (1) against the upper one (0): the two are
// unrelated, as tomography shows the pattern change across the transition zone.
double lower_share(double depth) {
  if (depth <= 600) return 0;
  if (depth >= 900) return 1;
  return (depth - 600) / 300;
}

// Great-circle distance in degrees.
double distance_deg(double lat1, double lon1, double lat2, double lon2) {
  const double r = kPi / 180;
  const double c = std::sin(lat1 * r) * std::sin(lat2 * r) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::cos((lon1 - lon2) * r);
  return std::acos(std::clamp(c, -1.0, 1.0)) / r;
}

// The two broad slow regions above the core: centres and angular radius.
struct SlowRegion {
  double lat, lon, radius_deg;
};
constexpr SlowRegion kSlowRegions[] = {{-5, 20, 35}, {-10, 200, 40}};
constexpr double kSlowRegionPeak = -0.03;     // at the core-mantle boundary
constexpr double kSlowRegionHeightKm = 1000;   // fades out this far above it
constexpr double kCoreDepthKm = 2891;

double slow_regions(double lat, double lon, double depth) {
  const double height = kCoreDepthKm - depth;
  if (height >= kSlowRegionHeightKm || height < 0) return 0;
  const double fade = 1 - height / kSlowRegionHeightKm;
  double da = 0;
  for (const SlowRegion& s : kSlowRegions) {
    const double d = distance_deg(lat, lon, s.lat, s.lon) / s.radius_deg;
    // Full strength over the inner half, then smoothly to 0 at the rim.
    const double taper = d < 0.5 ? 1 : d < 1 ? 0.5 * (1 + std::cos(kPi * (d - 0.5) / 0.5)) : 0;
    da += kSlowRegionPeak * fade * taper;
  }
  return da;
}

// --- slab and plume ------------------------------------------------------------

constexpr double kSlabThicknessKm = 200;

// Relative velocity anomaly of the slab and the plume at a node.
double slab_and_plume(double lat, double lon, double depth) {
  double da = 0;
  // Slab: top at 30 degrees dip west of the trench, lying flat at 460-660 km.
  if (lat >= 25 && lat <= 50 && lon <= 142 && lon >= 110) {
    const double x_km = (142 - lon) * kKmPerDegree * std::cos(lat * kPi / 180);
    const double top = std::min(x_km * std::tan(30 * kPi / 180), 660.0 - kSlabThicknessKm);
    // 200 km thick: a 5-degree grid of 150-km layers still sees it as one piece.
    if (depth >= top && depth <= top + kSlabThicknessKm && x_km < 2600) da += 0.06;
  }
  // Plume: a column of 800 km radius from the core up to 100 km.
  const double dlat = (lat - 20) * kKmPerDegree;
  const double dlon = (lon - 205) * kKmPerDegree * std::cos(lat * kPi / 180);
  if (depth >= 100 && std::hypot(dlat, dlon) <= 800) da -= 0.04;
  return da;
}

constexpr const char* kUsage =
    "usage: csect-make-model [--layers N] [--max-depth KM] [--perturbation] [-o FILE]\n"
    "                        [--netcdf FILE]\n"
    "Writes a synthetic model file for csect: N layers (1-50, default 20) evenly\n"
    "spaced from 0 to KM km (default 2891), each at a whole km, to FILE or\n"
    "standard output: PREM's shear velocity (isotropic, without its ocean) with\n"
    "smooth long-wavelength heterogeneity, two slow regions above the core, a\n"
    "slab under Japan and a plume under Hawaii.\n"
    "\n"
    "Options:\n"
    "  --layers N      the number of layers, 1 to 50 (default 20)\n"
    "  --max-depth KM  the depth of the deepest layer in km, from N - 1 (a km\n"
    "                  between layers) to 6370 (default 2891)\n"
    "  -o FILE         the file to write (default standard output)\n"
    "  --perturbation  write each node's percent deviation from PREM's Vs, the\n"
    "                  anomalies alone, instead of the velocity\n"
    "  --netcdf FILE   write the model as a 1-degree netCDF-4 file too (instead\n"
    "                  of standard output without -o): vs (km/s) and dvs (%,\n"
    "                  the deviation from each depth's area-weighted mean) over\n"
    "                  depth, latitude and longitude, compressed\n"
    "  --help          show this text\n"
    "  --version       show the version\n";

int usage_error(const std::string& what) { return csect::usage_error("csect-make-model", what); }

}  // namespace

std::vector<double> layer_depths(int layers, double max_depth) {
  std::vector<double> depth;
  for (int k = 0; k < layers; ++k) depth.push_back(layers == 1 ? 0 : std::round(max_depth * k / (layers - 1)));
  return depth;
}

SyntheticGrid::SyntheticGrid(std::vector<double> lat_deg, std::vector<double> lon_deg) : lat_(std::move(lat_deg)) {
  std::vector<double> colat, lon;
  for (const double la : lat_) colat.push_back((90 - la) * kPi / 180);
  for (const double lo : lon_deg) {
    lon_east_.push_back(lo < 0 ? lo + 360 : lo);
    lon.push_back(lon_east_.back() * kPi / 180);
  }
  upper_ = SmoothField(kSeedUpper).on_grid(colat, lon);
  lower_ = SmoothField(kSeedLower).on_grid(colat, lon);
}

void SyntheticGrid::anomalies(double depth_km, std::vector<double>& out) const {
  const double z = depth_km;
  const double share = lower_share(z);
  out.resize(size());
  const std::size_t nlon = lon_east_.size();
  for (std::size_t iy = 0; iy < lat_.size(); ++iy) {
    for (std::size_t ix = 0; ix < nlon; ++ix) {
      const std::size_t n = iy * nlon + ix;
      const double lat = lat_[iy], lon = lon_east_[ix];
      const double smooth = strength(z) * ((1 - share) * upper_[n] + share * lower_[n]);
      out[n] = smooth + slow_regions(lat, lon, z) + slab_and_plume(lat, lon, z);
    }
  }
}

void write_model(FILE* out, int layers, double max_depth, bool perturbation,
                 const std::vector<csect::plot::PremRegion>& prem) {
  auto reference_vs = [&prem](double z) { return csect::plot::prem_solid_at(prem, z, csect::plot::Property::vs); };
  std::fprintf(out, "%d\n", layers);
  const std::vector<double> depth = layer_depths(layers, max_depth);
  for (int k = 0; k < layers; ++k) {
    std::fprintf(out, "%s%.1f", k % 10 == 0 ? "" : " ", depth[static_cast<std::size_t>(k)]);
    if (k % 10 == 9 || k == layers - 1) std::fputc('\n', out);
  }
  // The text model's grid: rows from 90 N southwards, columns from 0 E.
  std::vector<double> lat, lon;
  for (int iy = 0; iy < kLatRows; ++iy) lat.push_back(90.0 - 5.0 * iy);
  for (int ix = 0; ix < kLonColumns; ++ix) lon.push_back(5.0 * ix);
  const SyntheticGrid grid(lat, lon);
  std::vector<double> da;
  for (const double z : depth) {
    grid.anomalies(z, da);
    for (std::size_t n = 0; n < da.size(); ++n) {
      std::fprintf(out, "%8.4f", perturbation ? 100 * da[n] : reference_vs(z) * (1 + da[n]));
      if (n % kFieldsPerLine == kFieldsPerLine - 1) std::fputc('\n', out);
    }
  }
}

#ifndef CSECT_MAKE_MODEL_NO_MAIN
namespace {

// The text model, whole or not at all: made in memory, then written under a
// temporary name beside `path` and renamed into place.
void write_text_model(const std::string& path, int layers, double max_depth, bool perturbation,
                      const std::vector<csect::plot::PremRegion>& prem) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* memory = open_memstream(&text, &size);
  if (memory == nullptr) {
    csect::fail(csect::escaped(path), std::string("cannot make the model: ") + std::strerror(errno));
  }
  write_model(memory, layers, max_depth, perturbation, prem);
  const bool made = std::fclose(memory) == 0;
  const std::string model(text == nullptr ? "" : text, size);
  std::free(text);
  if (!made) csect::fail(csect::escaped(path), "cannot make the model: out of memory");
  csect::OutputFile out(path);
  out.check_replaceable();
  out.write(model);
  out.close();
  out.check_replaceable();
  out.commit();
}

}  // namespace

int main(int argc, char** argv) {
  int layers = 20;
  double max_depth = 2891;
  const char* out_path = nullptr;
  const char* netcdf_path = nullptr;
  bool perturbation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return csect::print_text(kUsage);
    if (arg == "--version") return csect::print_text("csect-make-model " CSECT_VERSION "\n");
    if (arg == "--perturbation") {
      perturbation = true;
      continue;
    }
    if (arg != "--layers" && arg != "--max-depth" && arg != "-o" && arg != "--netcdf") {
      return usage_error("unexpected argument " + csect::quoted(arg));
    }
    if (i + 1 >= argc) return usage_error(arg + " needs a value");
    const char* v = argv[++i];
    if (arg == "--layers") {
      std::int32_t n = 0;
      if (csect::parse_free_int(v, n) != csect::NumberStatus::ok || n < 1 || n > 50) {
        return usage_error("--layers needs a whole number from 1 to 50, not " + csect::quoted(v));
      }
      layers = static_cast<int>(n);
    } else if (arg == "--max-depth") {
      csect::real d = 0;
      if (csect::parse_free_real(v, d) != csect::NumberStatus::ok || !(d > 0 && d <= 6370)) {
        return usage_error("--max-depth needs a depth in km above 0 and at most 6370, not " + csect::quoted(v));
      }
      max_depth = static_cast<double>(d);
    } else if (arg == "--netcdf") {
      // netCDF-C writes a file by its name: standard output cannot take one.
      if (*v == '\0' || std::string(v) == "-") {
        return usage_error("--netcdf needs a file name, not " + csect::quoted(v));
      }
      netcdf_path = v;
    } else {
      if (*v == '\0') return usage_error("-o needs a non-empty value");
      out_path = v;
    }
  }
  // Whole-km layers must stay apart: at least 1 km between neighbours.
  if (layers > 1 && std::round(max_depth) < layers - 1) {
    return usage_error("--max-depth " + std::to_string(static_cast<long>(std::round(max_depth))) +
                       " km has no room for " + std::to_string(layers) +
                       " layers a whole km apart; expected at least " + std::to_string(layers - 1));
  }
  if (netcdf_path && perturbation) {
    return usage_error("--perturbation shapes the text model; the netCDF model holds both vs and dvs, the percent "
                       "deviation");
  }
  if (netcdf_path && out_path &&
      (std::string(netcdf_path) == out_path || csect::names_same_file(netcdf_path, out_path))) {
    return usage_error("-o and --netcdf name the same file, " + csect::quoted(out_path));
  }
  if (!csect::prepare_process("csect-make-model")) return csect::kExitFailure;
  if (netcdf_path && !netcdf_model_available()) {
    std::fprintf(stderr, "csect-make-model: --netcdf needs netCDF-C, and this csect-make-model was built without it "
                         "(Debian libnetcdf-dev); nothing was written\n");
    return csect::kExitFailure;
  }

  try {
    const std::vector<csect::plot::PremRegion> prem =
        csect::plot::read_prem(csect::plot::require_data_file("prem.txt", "PREM's coefficients prem.txt"));
    // Standard output when no file is named.
    if (out_path) {
      write_text_model(out_path, layers, max_depth, perturbation, prem);
    } else if (!netcdf_path) {
      write_model(stdout, layers, max_depth, perturbation, prem);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "csect-make-model: write failed: %s\n", std::strerror(errno));
        return csect::kExitFailure;
      }
    }
    if (netcdf_path) write_netcdf_model(netcdf_path, layer_depths(layers, max_depth), prem);
  } catch (const csect::Failure& f) {
    std::fprintf(stderr, "csect-make-model: %s\n", f.what());
    return csect::kExitFailure;
  }
  return 0;
}
#endif  // CSECT_MAKE_MODEL_NO_MAIN
