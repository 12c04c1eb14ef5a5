#pragma once
// The 1-D reference Earth models csect ships (data/prem.txt, data/ak135.txt):
// PREM evaluated from its published cubics, ak135 linear between its rows,
// and the built-in references `--reference prem-vs` and the like.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/reference.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

enum class Property { vp, vs, density };
// Which value a depth on a discontinuity takes: the shallower region's or
// the deeper one's.
enum class Side { above, below };

// One PREM region: from radius r_bottom to r_top (km), each property a cubic
// a + b x + c x^2 + d x^3 in x = r / 6371.
struct PremRegion {
  double r_bottom = 0, r_top = 0;
  std::array<std::array<double, 4>, 3> coef{};  ///< [vp, vs, density][a, b, c, d]
};

// prem.txt: rows "r_bottom r_top" and four coefficients of vp, vs and
// density, from the centre up, each region starting where the last ended.
std::vector<PremRegion> read_prem(const std::string& path);

// The published PREM at a depth (0 to 6371 km); nullopt outside.
std::optional<double> prem_at(const std::vector<PremRegion>& prem, double depth_km, Property p, Side side);

// ak135.txt: rows "depth vp vs density", depths in increasing order (a depth
// given twice is a discontinuity), as a profile of one property.
std::vector<ProfilePoint> read_ak135(const std::string& path, Property p);

// Whether NAME is one of prem-vs, prem-vp, prem-density, ak135-vs, ak135-vp,
// ak135-density.
bool is_builtin_reference(std::string_view name);

// The reference NAME at each layer of the section, read from the data file
// `data_path` (prem.txt or ak135.txt as the name says). PREM is taken without
// its ocean (above 3 km the upper crust's values hold, since a shear
// velocity of 0 gives no percent deviation) and on the core-mantle boundary
// with the mantle's values. The description names the model
// and its paper: "PREM Vs (Dziewonski & Anderson 1981)".
Reference builtin_reference(std::string_view name, const std::string& data_path, const Section& s);

// The data file a built-in name is read from ("prem.txt", "ak135.txt").
std::string builtin_reference_file(std::string_view name);

// PREM without its ocean (as builtin_reference takes it), the deeper side at
// a discontinuity but for the core-mantle boundary, where a mantle model's
// deepest layer lies: there the mantle's side.
double prem_solid_at(const std::vector<PremRegion>& prem, double depth_km, Property p);

}  // namespace csect::plot
