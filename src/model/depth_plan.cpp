/*
 * Turns a depth request, typed as a list or as a step, into the model levels and weights each
 * depth is interpolated from. Both parse_depth_list and even_depths produce increasing depths, the
 * form plan_depth_mix takes as its request; without a request it plans the model's own levels. A
 * malformed list comes back as false with a message, whereas levels or depths that cannot be used
 * end in fail. No state is kept between calls.
 */
#include "model/depth_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>

#include "recio/failure.hpp"
#include "recio/float_charconv.hpp"
#if !CSECT_STD_FLOAT_CHARCONV
#include <fast_float/fast_float.h>
#endif

namespace csect {

namespace {

constexpr double kEarthRadiusKm = 6371;

// At 17 digits, the most asked for here, sign, point and exponent bring the text to 24 characters,
// within the buffer.
std::string km_text(double v, int digits = 6) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// The fewest significant digits (6 or more) at which `v` reads apart from
// each of `others` that differs from it: "400.0000001 km lies outside 0 to
// 400 km", not "400 km lies outside 0 to 400 km".
int digits_apart(double v, std::initializer_list<double> others) {
  // For 400.0000001 against 400 the count stops at 10, where the two texts first differ. 17 digits
  // tell any two doubles apart, so the search need not go further.
  int digits = 6;
  for (const double o : others) {
    while (o != v && digits < 17 && km_text(o, digits) == km_text(v, digits)) ++digits;
  }
  return digits;
}

// A number as csect-import reads one: the whole text, locale-free, finite.
bool parse_number(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes no leading plus sign, so "+50" would be refused without this.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
#if CSECT_STD_FLOAT_CHARCONV
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
#else
  const auto [ptr, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), value);
#endif
  // The end check refuses trailing text, as in "50km"; isfinite refuses "inf" and "nan", which
  // from_chars itself accepts.
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

// After a failure `depths` still holds the items before the bad one, so it is usable only when the
// result is true.
bool parse_depth_list(std::string_view text, std::vector<double>& depths, std::string& why) {
  depths.clear();
  std::size_t start = 0;
  std::string previous;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    double d = 0;
    if (!parse_number(item, d)) {
      why = "--depths: " + quoted(item) + " is not a depth in km";
      return false;
    }
    // A repeated depth is refused too, not just a decreasing one.
    if (!depths.empty() && !(d > depths.back())) {
      why = "--depths must increase: " + quoted(item) + " follows " + quoted(previous);
      return false;
    }
    depths.push_back(d);
    previous = std::string(item);
    if (comma == std::string_view::npos) break;
    // After a trailing comma `start` equals the text's size, which substr still accepts: the item
    // is empty, and "50," is refused.
    start = comma + 1;
  }
  return true;
}

std::vector<double> even_depths(const std::vector<double>& levels_km, double step_km, const std::string& where) {
  // With no finite level these stay crossed, and the result is empty.
  double top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const double d : levels_km) {
    if (!std::isfinite(d)) continue;  // refused with its level number by plan_depth_mix
    top = std::min(top, d);
    bottom = std::max(bottom, d);
  }
  if (!(top <= bottom)) return {};
  // A level a hair off a multiple (0.3 km is 2.9999999999999996 steps of
  // 0.1) still counts as one.
  constexpr double kSlackSteps = 1e-9;
  // (+ 0.0: a surface level gives ceil(-1e-9), which is -0, and a depth of
  // -0 km.)
  const double first = std::ceil(top / step_km - kSlackSteps) + 0.0;
  // Levels from 5 to 38 km with a step of 10 give first = 1 and last = 3: depths 10, 20 and 30.
  const double last = std::floor(bottom / step_km + kSlackSteps);
  if (first > last) {
    fail(where, "--depth-step " + km_text(step_km) + " km: no multiple of it lies between the model's depths, " +
                    km_text(top) + " to " + km_text(bottom) + " km");
  }
  // Counted in double before anything is allocated, so a tiny step cannot ask for a huge vector.
  if (last - first + 1 > static_cast<double>(kMaxEvenDepths)) {
    fail(where, "--depth-step " + km_text(step_km) + " km gives " + km_text(last - first + 1) + " depths from " +
                    km_text(top) + " to " + km_text(bottom) + " km, more than " + std::to_string(kMaxEvenDepths) +
                    "; choose a larger step");
  }
  std::vector<double> depths;
  // The clamp brings back a multiple that the slack let fall just outside the levels, which
  // plan_depth_mix would refuse.
  for (double k = first; k <= last; ++k) depths.push_back(std::clamp(k * step_km, top, bottom));
  return depths;
}

std::vector<DepthMix> plan_depth_mix(const std::vector<double>& levels_km,
                                     const std::optional<std::vector<double>>& requested,
                                     const std::string& where) {
  // Every level a depth csect can place: finite, between the surface and
  // the centre (a section's depths run down from 0 to 6371 km).
  for (std::size_t k = 0; k < levels_km.size(); ++k) {
    const double d = levels_km[k];
    // Must precede the sort: a NaN would break the ordering it relies on.
    if (!std::isfinite(d)) fail(where, "depth level " + std::to_string(k + 1) + " is not a finite number (" + km_text(d) + ")");
    if (!(d >= 0 && d <= kEarthRadiusKm)) {
      fail(where, "depth level " + std::to_string(k + 1) + " lies at " + km_text(d) + " km, " +
                      (d < 0 ? "above the surface" : "below the centre") + "; expected 0 to 6371 km");
    }
  }
  std::vector<std::size_t> order(levels_km.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return levels_km[a] < levels_km[b]; });
  if (order.empty()) fail(where, "the model has no depth levels");
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Distinct depths also keep the division for `t` below from being by zero.
    if (!(levels_km[order[i]] > levels_km[order[i - 1]])) {
      fail(where, "two levels lie at the same depth, " + km_text(levels_km[order[i]]) + " km");
    }
  }
  std::vector<DepthMix> mix;
  // A list that is present but empty yields an empty plan, not the model's own levels.
  if (!requested) {
    for (const std::size_t k : order) mix.push_back({levels_km[k], k, k, 0.0});
    return mix;
  }
  const double top = levels_km[order.front()];
  const double bottom = levels_km[order.back()];
  for (const double d : *requested) {
    if (!(d >= top && d <= bottom)) {
      const int digits = digits_apart(d, {top, bottom});
      fail(where, "the depth " + km_text(d, digits) + " km (--depths) lies outside the model's depths, " +
                      km_text(top, digits) + " to " + km_text(bottom, digits) + " km");
    }
    // The range check above puts the first sorted level at or above `d`, so `i` ends on the
    // deepest level not below it.
    std::size_t i = 0;
    while (i + 1 < order.size() && levels_km[order[i + 1]] <= d) ++i;
    const std::size_t upper = order[i];
    if (levels_km[upper] == d || i + 1 == order.size()) {
      mix.push_back({d, upper, upper, 0.0});
      continue;
    }
    const std::size_t lower = order[i + 1];
    // Between levels at 100 and 200 km, a depth of 125 gets t = 0.25: three quarters of the upper
    // level, one quarter of the lower.
    mix.push_back({d, upper, lower, (d - levels_km[upper]) / (levels_km[lower] - levels_km[upper])});
  }
  return mix;
}

}  // namespace csect
