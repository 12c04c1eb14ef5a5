#pragma once
// The depths of a section cut from a gridded model, and for each the one or
// two levels of the model it is taken from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csect {

struct DepthMix {
  double depth_km;
  std::size_t upper, lower;  ///< file level indices above and below (the same for a depth on a level)
  double t;                  ///< value = (1 - t) * upper + t * lower
};

// The model's own depths in increasing order when `requested` is empty, else
// the requested ones (km, increasing), each between the shallowest and the
// deepest level, interpolated linearly between levels. A Failure names
// `where` and the depth when one lies outside, or when two levels share a depth.
std::vector<DepthMix> plan_depth_mix(const std::vector<double>& levels_km,
                                     const std::optional<std::vector<double>>& requested,
                                     const std::string& where);

// --depths LIST: comma-separated depths in km, increasing ("50,100,200").
// False with `why` set when the list is not of that form.
bool parse_depth_list(std::string_view text, std::vector<double>& depths, std::string& why);

// --depth-step KM, its bounds: a tenth of a km to the Earth's radius, and
// at most kMaxEvenDepths depths (the section holds a value per depth and point).
inline constexpr double kMinDepthStepKm = 0.1;
inline constexpr double kMaxDepthStepKm = 6371;
inline constexpr std::size_t kMaxEvenDepths = 10000;

// The evenly spaced depths of --depth-step: the multiples of `step_km` from
// the shallowest finite level to the deepest, each k * step_km, so that a
// reader of the section sees one constant spacing. A Failure names `where`
// when none lies between them, or more than kMaxEvenDepths would.
std::vector<double> even_depths(const std::vector<double>& levels_km, double step_km, const std::string& where);

}  // namespace csect
