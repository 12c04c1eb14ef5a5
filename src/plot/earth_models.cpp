#include "plot/earth_models.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "recio/float_charconv.hpp"
#if !CSECT_STD_FLOAT_CHARCONV
#include <fast_float/fast_float.h>
#endif

#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"

namespace csect::plot {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr std::size_t kMaxRowLine = 512;  // fourteen numbers and a comment
constexpr std::size_t kPremColumns = 14;
constexpr std::size_t kAk135Columns = 4;
// A section's values this far from the reference's, in the median of
// |value / reference|, are in other units (m/s against km/s is 1000):
// Earth's velocities and densities stray from PREM by tens of percent.
constexpr double kMinPlausibleRatio = 0.2;
constexpr double kMaxPlausibleRatio = 5;

struct Builtin {
  std::string_view name;
  bool prem;
  Property property;
  const char* description;
};
constexpr Builtin kBuiltins[] = {
    {"prem-vs", true, Property::vs, "PREM Vs (Dziewonski & Anderson 1981)"},
    {"prem-vp", true, Property::vp, "PREM Vp (Dziewonski & Anderson 1981)"},
    {"prem-density", true, Property::density, "PREM density (Dziewonski & Anderson 1981)"},
    {"ak135-vs", false, Property::vs, "ak135 Vs (Kennett, Engdahl & Buland 1995)"},
    {"ak135-vp", false, Property::vp, "ak135 Vp (Kennett, Engdahl & Buland 1995)"},
    {"ak135-density", false, Property::density, "ak135-f density (Montagner & Kennett 1996)"},
};

const Builtin* find_builtin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

std::size_t index(Property p) { return static_cast<std::size_t>(p); }

// A number in double precision: the coefficients carry more digits than a float.
bool parse_double(std::string_view text, double& out) {
#if CSECT_STD_FLOAT_CHARCONV
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
#else
  // fast_float where std::from_chars has no double (the browser build): the
  // same syntax and rounding (only a number below the smallest double, which
  // no data file holds, reads as 0 here where from_chars refuses it).
  const auto [ptr, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), out);
#endif
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(out);
}

// The rows of numbers of a data file, `columns` in each, '#' comments and
// blank lines skipped. `where` receives each row's place for messages.
template <typename RowFn>
void read_rows(const std::string& path, std::size_t columns, const char* what, RowFn&& row_fn) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxRowLine, what);
  std::string_view line;
  std::vector<double> row;
  while (lines.next(line)) {
    const std::string_view data = line.substr(0, line.find('#'));
    const auto f = split_fields(data, columns + 1);
    if (f.empty()) continue;
    row.assign(columns, 0.0);
    bool ok = f.size() == columns;
    for (std::size_t i = 0; ok && i < columns; ++i) ok = parse_double(f[i], row[i]);
    if (!ok) {
      fail(lines.where(), quoted(line) + " is not a row of " + std::to_string(columns) + " numbers; expected " + what);
    }
    row_fn(lines, row);
  }
}

double cubic(const std::array<double, 4>& c, double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

bool all_zero(const std::array<double, 4>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0; }

std::string km(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::vector<PremRegion> read_prem(const std::string& path) {
  std::vector<PremRegion> prem;
  read_rows(path, kPremColumns, "a PREM region \"r_bottom r_top\" and 3 x 4 coefficients",
            [&](const TextLines& lines, const std::vector<double>& row) {
              PremRegion r;
              r.r_bottom = row[0];
              r.r_top = row[1];
              const double last_top = prem.empty() ? 0.0 : prem.back().r_top;
              if (!(r.r_bottom == last_top && r.r_top > r.r_bottom && r.r_top <= kEarthRadiusKm)) {
                fail(lines.where(), "region " + km(r.r_bottom) + " to " + km(r.r_top) + " km; expected it to start at " +
                                        km(last_top) + " km and end above that, at most at 6371");
              }
              for (std::size_t p = 0; p < 3; ++p) {
                for (std::size_t i = 0; i < 4; ++i) r.coef[p][i] = row[2 + 4 * p + i];
              }
              prem.push_back(r);
            });
  if (prem.empty() || prem.back().r_top != kEarthRadiusKm) {
    fail(escaped(path), "holds no PREM regions up to the surface (6371 km); expected the regions from the centre up");
  }
  return prem;
}

std::optional<double> prem_at(const std::vector<PremRegion>& prem, double depth_km, Property p, Side side) {
  if (!(depth_km >= 0 && depth_km <= kEarthRadiusKm) || prem.empty()) return std::nullopt;
  const double r = kEarthRadiusKm - depth_km;
  // Below a boundary is the region whose top it is; above it, the one whose bottom it is.
  std::size_t i = 0;
  if (side == Side::below) {
    while (i + 1 < prem.size() && r > prem[i].r_top) ++i;
  } else {
    while (i + 1 < prem.size() && r >= prem[i].r_top) ++i;
  }
  return cubic(prem[i].coef[index(p)], r / kEarthRadiusKm);
}

double prem_solid_at(const std::vector<PremRegion>& prem, double depth_km, Property p) {
  const PremRegion& top = prem.back();
  const double r = kEarthRadiusKm - depth_km;
  // The ocean is the top region with no shear velocity: the crust below it
  // continues to the surface.
  if (prem.size() >= 2 && all_zero(top.coef[index(Property::vs)]) && r > top.r_bottom) {
    return cubic(prem[prem.size() - 2].coef[index(p)], r / kEarthRadiusKm);
  }
  // On the core-mantle boundary, the mantle's side: a model's layer there is
  // the base of its mantle, and the fluid core below has no shear velocity.
  bool on_core = false;
  for (std::size_t i = 0; i + 1 < prem.size(); ++i) {
    const bool fluid_below = all_zero(prem[i].coef[index(Property::vs)]);
    const bool solid_above = !all_zero(prem[i + 1].coef[index(Property::vs)]);
    if (prem[i].r_top == r && fluid_below && solid_above) on_core = true;
  }
  return prem_at(prem, depth_km, p, on_core ? Side::above : Side::below).value_or(0.0);
}

std::vector<ProfilePoint> read_ak135(const std::string& path, Property p) {
  std::vector<ProfilePoint> profile;
  read_rows(path, kAk135Columns, "an ak135 row \"depth_km vp vs density\"",
            [&](const TextLines& lines, const std::vector<double>& row) {
              const ProfilePoint point{row[0], row[1 + index(p)]};
              if (!profile.empty() && !(point.depth_km >= profile.back().depth_km)) {
                fail(lines.where(), "depth " + km(point.depth_km) + " km after " + km(profile.back().depth_km) +
                                        " km; expected depths in increasing order");
              }
              if (profile.size() >= 2 && point.depth_km == profile.back().depth_km &&
                  profile[profile.size() - 2].depth_km == point.depth_km) {
                fail(lines.where(), "depth " + km(point.depth_km) +
                                        " km a third time; expected at most two rows (a discontinuity)");
              }
              profile.push_back(point);
            });
  if (profile.empty()) fail(escaped(path), "holds no ak135 row; expected \"depth_km vp vs density\" rows");
  return profile;
}

bool is_builtin_reference(std::string_view name) { return find_builtin(name) != nullptr; }

std::string builtin_reference_file(std::string_view name) {
  const Builtin* b = find_builtin(name);
  return b == nullptr ? "" : b->prem ? "prem.txt" : "ak135.txt";
}

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// A reference in km/s or g/cm^3 against a section in m/s or kg/m^3 gives
// deviations of 100,000 %: refused, with the factor that would fix it.
void check_units_match(const Builtin& b, const Reference& ref, const Section& s) {
  std::vector<double> ratios;
  for (const Group& g : s.groups) {
    for (std::size_t k = 0; k < g.value.size() && k < ref.value.size(); ++k) {
      const double r = std::fabs(g.value[k] / ref.value[k]);
      if (std::isfinite(r) && r > 0) ratios.push_back(r);
    }
  }
  if (ratios.empty()) return;
  const auto mid = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), mid, ratios.end());
  const double median = *mid;
  if (median >= kMinPlausibleRatio && median <= kMaxPlausibleRatio) return;
  const char* units = b.property == Property::density ? "g/cm^3" : "km/s";
  const double factor = std::pow(10.0, -std::round(std::log10(median)));
  fail(std::string(b.name), std::string("is in ") + units + ", and the section's values are " + number(median) +
                                " times the reference's (the median ratio); the units seem not to match: cut the "
                                "section in " + units + " with csect's --scale (--scale " + number(factor) + ")");
}

}  // namespace

Reference builtin_reference(std::string_view name, const std::string& data_path, const Section& s) {
  const Builtin* b = find_builtin(name);
  if (b == nullptr) fail("", "no built-in reference " + quoted(name));
  if (!b->prem) {
    Reference ref = profile_reference(read_ak135(data_path, b->property), s, std::string(b->name));
    ref.description = b->description;
    check_units_match(*b, ref, s);
    return ref;
  }
  const std::vector<PremRegion> prem = read_prem(data_path);
  Reference ref{{}, b->description};
  for (int k = 0; k < s.layers; ++k) {
    const double depth = layer_depth_km(s, k);
    if (!(depth >= 0 && depth <= kEarthRadiusKm)) {
      fail(std::string(b->name), "covers 0 to 6371 km; expected it to reach layer " + std::to_string(k + 1) + " (" +
                                     km(depth) + " km)");
    }
    ref.value.push_back(prem_solid_at(prem, depth, b->property));
  }
  check_units_match(*b, ref, s);
  return ref;
}

}  // namespace csect::plot
