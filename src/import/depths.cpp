#include "import/depths.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/section_file.hpp"
#include "import/grid.hpp"
#include "model/model.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"

namespace csect::import {

namespace {

// csect reads a depth as a single-precision number and writes its radius,
// (6371 - depth) / 100, in csect.rtv's radius field: a depth that is not
// finite in single precision, whose radius does not fit that field, or that
// reads back as the same number as the depth before it would make a model
// csect cannot use (1e39 reads as inf; 100 and 100.000001 both as 100).
void check_writable(const Source& source, const std::vector<OutputLayer>& plan) {
  using section_file::kRadius;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const double d = plan[k].depth_km;
    const auto z = static_cast<real>(d);
    if (!std::isfinite(z)) {
      fail(source.where(), "depth " + number_text(d) + " km is beyond single precision, as csect reads depths");
    }
    const real r = (section_file::kEarthRadiusKm - z) / section_file::kRadiusUnitKm;
    char field[kRadius.width];
    if (!format_fixed(r, kRadius.width, kRadius.decimals, field)) {
      fail(source.where(), "depth " + number_text(d) + " km gives a radius of " + shortest_text(r) +
                               " hundred km, which does not fit csect.rtv's radius field (-999.99 to 9999.99)");
    }
    // A layer above the surface or below the centre is no layer of the Earth
    // (csect cuts such a netCDF model no more than csect-import writes it).
    if (!(d >= 0 && d <= static_cast<double>(section_file::kEarthRadiusKm))) {
      fail(source.where(), "depth " + number_text(d) + " km lies " + (d < 0 ? "above the surface" : "below the centre") +
                               "; expected 0 to 6371 km");
    }
    if (k > 0 && !(z > static_cast<real>(plan[k - 1].depth_km))) {
      fail(source.where(), "depths " + number_text(plan[k - 1].depth_km) + " and " + number_text(d) +
                               " km are the same depth once written (" + shortest_text(z) +
                               "); csect needs distinct depths");
    }
  }
}

}  // namespace

std::vector<OutputLayer> plan_depths(const Source& source, const std::optional<std::vector<double>>& requested) {
  const SortedAxis levels = sort_depths(source);
  const std::vector<double>& z = levels.position;
  std::vector<OutputLayer> plan;
  if (!requested) {
    if (z.size() > static_cast<std::size_t>(kMaxDepths)) {
      fail(source.where(), "the model has " + std::to_string(z.size()) +
                               " depth levels, more than the " + std::to_string(kMaxDepths) +
                               " a csect model holds; choose at most " + std::to_string(kMaxDepths) +
                               " with --depths, e.g. --depths 50,100,200");
    }
    for (std::size_t i = 0; i < z.size(); ++i) plan.push_back({z[i], levels.index[i], levels.index[i], 0});
    check_writable(source, plan);
    return plan;
  }
  for (const double d : *requested) {
    if (!(d >= z.front() - kCoordinateTolerance && d <= z.back() + kCoordinateTolerance)) {
      fail(source.where(), "depth " + number_text(d) + " km lies outside the model's depths (" +
                               number_text(z.front()) + " to " + number_text(z.back()) + " km)");
    }
    std::size_t i = static_cast<std::size_t>(std::upper_bound(z.begin(), z.end(), d) - z.begin());
    i = i == 0 ? 0 : i - 1;
    if (std::fabs(d - z[i]) <= kCoordinateTolerance) {
      plan.push_back({d, levels.index[i], levels.index[i], 0});
    } else if (i + 1 < z.size() && std::fabs(d - z[i + 1]) <= kCoordinateTolerance) {
      plan.push_back({d, levels.index[i + 1], levels.index[i + 1], 0});
    } else if (i + 1 < z.size()) {
      plan.push_back({d, levels.index[i], levels.index[i + 1], (d - z[i]) / (z[i + 1] - z[i])});
    } else {
      // Within the tolerance past a one-level axis's only depth.
      plan.push_back({d, levels.index[i], levels.index[i], 0});
    }
  }
  check_writable(source, plan);
  return plan;
}

}  // namespace csect::import
