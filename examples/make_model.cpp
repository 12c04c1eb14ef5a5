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
#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "recio/failure.hpp"
#include "recio/number.hpp"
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

// A random smooth field on the grid, scaled to a root mean square of 1 over
// the sphere (area-weighted).
class SmoothField {
public:
  explicit SmoothField(std::uint32_t seed) : values_(kLatRows * kLonColumns) {
    std::mt19937 gen(seed);
    auto uniform = [&gen]() { return static_cast<double>(gen()) / 4294967296.0 * 2 - 1; };
    struct Term {
      int l, m;
      double a, b;
    };
    std::vector<Term> terms;
    for (int l = 1; l <= kMaxDegree; ++l) {
      const double amp = 1.0 / std::sqrt(l);  // amplitude falling with degree: long wavelengths dominate
      for (int m = 0; m <= l; ++m) terms.push_back({l, m, amp * uniform(), m == 0 ? 0 : amp * uniform()});
    }
    double sum2 = 0, weights = 0;
    for (int iy = 0; iy < kLatRows; ++iy) {
      const double colat = 5.0 * iy * kPi / 180;
      const double w = iy == 0 || iy == kLatRows - 1 ? 1 - std::cos(2.5 * kPi / 180) : std::sin(colat) * 2 * std::sin(2.5 * kPi / 180);
      for (int ix = 0; ix < kLonColumns; ++ix) {
        const double lon = 5.0 * ix * kPi / 180;
        double v = 0;
        for (const Term& t : terms) {
          const double p = norm(t.l, t.m) * legendre(t.l, t.m, std::cos(colat));
          v += p * (t.a * std::cos(t.m * lon) + t.b * std::sin(t.m * lon));
        }
        at(iy, ix) = v;
        sum2 += w * v * v;
        weights += w;
      }
    }
    const double rms = std::sqrt(sum2 / weights);
    for (double& v : values_) v /= rms;
  }
  double operator()(int iy, int ix) const { return values_[static_cast<std::size_t>(iy * kLonColumns + ix)]; }

private:
  double& at(int iy, int ix) { return values_[static_cast<std::size_t>(iy * kLonColumns + ix)]; }
  std::vector<double> values_;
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
    "  --help          show this text\n"
    "  --version       show the version\n";

int usage_error(const std::string& what) { return csect::usage_error("csect-make-model", what); }

}  // namespace

void write_model(FILE* out, int layers, double max_depth, bool perturbation,
                 const std::vector<csect::plot::PremRegion>& prem) {
  auto reference_vs = [&prem](double z) { return csect::plot::prem_solid_at(prem, z, csect::plot::Property::vs); };
  std::fprintf(out, "%d\n", layers);
  std::array<double, 50> depth{};
  for (int k = 0; k < layers; ++k) {
    depth[static_cast<std::size_t>(k)] = layers == 1 ? 0 : std::round(max_depth * k / (layers - 1));
    std::fprintf(out, "%s%.1f", k % 10 == 0 ? "" : " ", depth[static_cast<std::size_t>(k)]);
    if (k % 10 == 9 || k == layers - 1) std::fputc('\n', out);
  }
  const SmoothField upper(kSeedUpper), lower(kSeedLower);
  for (int k = 0; k < layers; ++k) {
    const double z = depth[static_cast<std::size_t>(k)];
    for (int iy = 0; iy < kLatRows; ++iy) {
      for (int ix = 0; ix < kLonColumns; ++ix) {
        const double lat = 90.0 - 5.0 * iy;
        const double lon = 5.0 * ix;
        const double share = lower_share(z);
        const double smooth = strength(z) * ((1 - share) * upper(iy, ix) + share * lower(iy, ix));
        const double da = smooth + slow_regions(lat, lon, z) + slab_and_plume(lat, lon, z);
        std::fprintf(out, "%8.4f", perturbation ? 100 * da : reference_vs(z) * (1 + da));
        if (ix % kFieldsPerLine == kFieldsPerLine - 1) std::fputc('\n', out);
      }
    }
  }
}

#ifndef CSECT_MAKE_MODEL_NO_MAIN
int main(int argc, char** argv) {
  int layers = 20;
  double max_depth = 2891;
  const char* out_path = nullptr;
  bool perturbation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return csect::print_text(kUsage);
    if (arg == "--version") return csect::print_text("csect-make-model " CSECT_VERSION "\n");
    if (arg == "--perturbation") {
      perturbation = true;
      continue;
    }
    if (arg != "--layers" && arg != "--max-depth" && arg != "-o") {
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
  if (!csect::prepare_process("csect-make-model")) return csect::kExitFailure;

  std::vector<csect::plot::PremRegion> prem;
  try {
    prem = csect::plot::read_prem(csect::plot::require_data_file("prem.txt", "PREM's coefficients prem.txt"));
  } catch (const csect::Failure& f) {
    std::fprintf(stderr, "csect-make-model: %s\n", f.what());
    return csect::kExitFailure;
  }

  FILE* out = out_path ? std::fopen(out_path, "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "csect-make-model: cannot create %s: %s\n", csect::escaped(out_path).c_str(), std::strerror(errno));
    return 1;
  }
  write_model(out, layers, max_depth, perturbation, prem);
  if (std::fflush(out) != 0 || std::ferror(out) || (out_path && std::fclose(out) != 0)) {
    std::fprintf(stderr, "csect-make-model: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
#endif  // CSECT_MAKE_MODEL_NO_MAIN
