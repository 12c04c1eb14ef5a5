#include "plot/reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfCellRad = 0.5 * kNodeSpacing * kPi / 180;
constexpr std::size_t kMaxProfileLine = 256;  // two numbers and a comment
// A section's depth column has whole km; the model's depths are exact: a
// layer matches when they agree to the column's rounding.
constexpr double kDepthMatchKm = 0.5 + 1e-3;

// The share of the sphere that the nodes of row iy stand for: the band of
// latitudes within half a node spacing of the row (at a pole, the cap). A
// band's area is exactly proportional to the cosine of its middle latitude,
// and written as a band the pole caps come out of the same formula.
double row_weight(int iy) {
  const double lat_rad = std::fabs(90.0 - kNodeSpacing * (iy - 1)) * kPi / 180;
  const double top = std::min(lat_rad + kHalfCellRad, kPi / 2);
  return std::sin(top) - std::sin(lat_rad - kHalfCellRad);
}

// A depth for a message, as short as it reads: "410", "24.4".
std::string km(double depth) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", depth);
  return buf;
}

std::string layer_name(const Section& s, int k) {
  return "layer " + std::to_string(k + 1) + " (" + std::to_string(static_cast<long>(layer_depth_km(s, k))) + " km)";
}

}  // namespace

std::vector<double> global_layer_means(const Model& model) {
  std::vector<double> means;
  for (int k = 1; k <= model.ndep; ++k) {
    auto row_sum = [&](int iy) {
      double sum = 0;
      for (int ix = 1; ix <= kLonColumns; ++ix) sum += static_cast<double>(model.vs[vs_index(k, ix, iy)]);
      return sum;
    };
    // Rows in pairs mirrored about the equator, each pair under one weight,
    // so that the sum is symmetric north-south to the last bit.
    double weighted = 0, total = 0;
    for (int iy = 1, mirror = kLatRows; iy <= mirror; ++iy, --mirror) {
      const double w = row_weight(iy);
      if (iy == mirror) {
        weighted += w * row_sum(iy);
        total += w * kLonColumns;
      } else {
        weighted += w * (row_sum(iy) + row_sum(mirror));
        total += w * (2 * kLonColumns);
      }
    }
    means.push_back(weighted / total);
  }
  return means;
}

Reference model_reference(const Model& model, const Section& s, const std::string& model_path,
                          const std::string& section_path) {
  if (model.ndep != s.layers) {
    fail(escaped(model_path), "has " + std::to_string(model.ndep) + " layers but " + escaped(section_path) + " has " +
                         std::to_string(s.layers) + "; expected the model the section was cut from");
  }
  for (int k = 0; k < s.layers; ++k) {
    const double zmid = static_cast<double>(model.zmid[static_cast<std::size_t>(k)]);
    if (!(std::fabs(zmid - layer_depth_km(s, k)) <= kDepthMatchKm)) {
      fail(escaped(model_path), "layer " + std::to_string(k + 1) + " lies at " + km(zmid) + " km but " +
                           escaped(section_path) + " has it at " + std::to_string(static_cast<long>(layer_depth_km(s, k))) +
                           " km; expected the model the section was cut from");
    }
  }
  return {global_layer_means(model), "each layer's global mean in " + escaped(model_path) + " (area-weighted)"};
}

std::vector<ProfilePoint> read_profile(const std::string& path) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxProfileLine, "a profile line \"depth_km value\"");
  std::vector<ProfilePoint> profile;
  std::string_view line;
  while (lines.next(line)) {
    const std::string_view data = line.substr(0, line.find('#'));
    const auto f = split_fields(data, 3);
    if (f.empty()) continue;
    real depth = 0, value = 0;
    if (f.size() != 2 || parse_free_real(f[0], depth) != NumberStatus::ok ||
        parse_free_real(f[1], value) != NumberStatus::ok) {
      fail(lines.where(), quoted(line) + " is not a profile line; expected a depth in km and a value");
    }
    const ProfilePoint p{static_cast<double>(depth), static_cast<double>(value)};
    if (!profile.empty() && !(p.depth_km >= profile.back().depth_km)) {
      fail(lines.where(), "depth " + km(p.depth_km) + " km after " + km(profile.back().depth_km) +
                              " km; expected depths in increasing order");
    }
    if (profile.size() >= 2 && p.depth_km == profile.back().depth_km &&
        profile[profile.size() - 2].depth_km == p.depth_km) {
      fail(lines.where(), "depth " + km(p.depth_km) + " km a third time; expected at most two values (a discontinuity)");
    }
    profile.push_back(p);
  }
  if (profile.empty()) fail(escaped(path), "holds no profile line; expected \"depth_km value\" lines");
  return profile;
}

bool profile_at(const std::vector<ProfilePoint>& profile, double depth_km, double& value) {
  if (!(depth_km >= profile.front().depth_km && depth_km <= profile.back().depth_km)) return false;
  // The last point at or above the depth: at a discontinuity, the value below it.
  std::size_t i = 0;
  while (i + 1 < profile.size() && profile[i + 1].depth_km <= depth_km) ++i;
  if (i + 1 == profile.size()) {
    value = profile[i].value;
    return true;
  }
  const ProfilePoint& a = profile[i];
  const ProfilePoint& b = profile[i + 1];
  value = a.value + (b.value - a.value) * (depth_km - a.depth_km) / (b.depth_km - a.depth_km);
  return true;
}

Reference profile_reference(const std::vector<ProfilePoint>& profile, const Section& s,
                            const std::string& profile_path) {
  Reference ref{{}, "the 1-D profile " + escaped(profile_path)};
  for (int k = 0; k < s.layers; ++k) {
    double v = 0;
    if (!profile_at(profile, layer_depth_km(s, k), v)) {
      fail(escaped(profile_path), "covers " + km(profile.front().depth_km) + " to " +
                             km(profile.back().depth_km) + " km; expected it to reach " +
                             layer_name(s, k));
    }
    ref.value.push_back(v);
  }
  return ref;
}

Reference section_reference(const Section& s) {
  Reference ref{{}, "each layer's mean along the section"};
  for (int k = 0; k < s.layers; ++k) {
    // Over the samples that have a value (a netCDF section may lack some).
    double sum = 0;
    std::size_t count = 0;
    for (const Group& g : s.groups) {
      const double v = g.value[static_cast<std::size_t>(k)];
      if (std::isnan(v)) continue;
      sum += v;
      ++count;
    }
    ref.value.push_back(count == 0 ? std::nan("") : sum / static_cast<double>(count));
  }
  return ref;
}

std::vector<std::vector<double>> deviations(const Section& s, const Reference& ref) {
  for (int k = 0; k < s.layers; ++k) {
    // NaN: a layer without a single value, whose deviations are all missing.
    const double r = ref.value[static_cast<std::size_t>(k)];
    if (!(std::fabs(r) > 0) && !std::isnan(r)) {
      fail("", "the reference of " + layer_name(s, k) + " is 0 (" + ref.description +
                   "): its percent deviation is undefined; expected a non-zero reference");
    }
  }
  std::vector<std::vector<double>> out;
  for (const Group& g : s.groups) {
    std::vector<double> d(g.value.size());
    for (std::size_t k = 0; k < d.size(); ++k) {
      d[k] = 100.0 * (g.value[k] - ref.value[k]) / std::fabs(ref.value[k]);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace csect::plot
