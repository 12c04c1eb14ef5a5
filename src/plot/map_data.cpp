#include "plot/map_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unistd.h>

#include "control/section_file.hpp"
#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"

#ifndef CSECT_DATA_DIR
#define CSECT_DATA_DIR "data"
#endif

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxDataLine = 1024;  // a GMT segment header may carry a few attributes
constexpr const char* kCoastlineName = "ne_110m_coastline.txt";

bool number(std::string_view text, double& out) {
  real v = 0;
  if (parse_free_real(text, v) != NumberStatus::ok) return false;
  out = static_cast<double>(v);
  return true;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view strip_comment(std::string_view line) { return line.substr(0, line.find('#')); }

// "lon lat" at the start of the fields, the latitude in -90..90.
bool lon_lat(const std::vector<std::string_view>& f, LonLat& p) {
  return f.size() >= 2 && number(f[0], p.lon) && number(f[1], p.lat) && p.lat >= -90 && p.lat <= 90 &&
         std::isfinite(p.lon);
}

using Vec3 = std::array<double, 3>;

Vec3 unit_vector(const LonLat& p) {
  const double lat = p.lat * kPi / 180, lon = p.lon * kPi / 180;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 normalised(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

}  // namespace

std::vector<Polyline> read_polylines(const std::string& path) {
  std::size_t dropped = 0;
  return read_polylines(path, SIZE_MAX, dropped);
}

std::vector<Polyline> read_polylines(const std::string& path, std::size_t max_points, std::size_t& dropped) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxDataLine, "\"lon lat\" or a '>' segment header");
  std::vector<Polyline> out;
  std::string_view line;
  bool new_segment = true;
  while (lines.next(line)) {
    if (!line.empty() && line.front() == '>') {
      new_segment = true;
      continue;
    }
    const std::string_view data = strip_comment(line);
    if (is_blank(data)) continue;
    LonLat p;
    if (!lon_lat(split_fields(data, 3), p)) {
      fail(lines.where(), quoted(line) +
                              " is not a point; expected \"lon lat\" in degrees (latitude -90..90) or a '>' line");
    }
    if (max_points == 0) {
      ++dropped;
      continue;
    }
    if (new_segment) out.emplace_back();
    new_segment = false;
    out.back().push_back(p);
    --max_points;
  }
  return out;
}

std::string executable_dir() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buf.rfind('/');
  return slash == std::string::npos ? "" : buf.substr(0, slash);
}

std::vector<std::string> data_candidates(const std::string& exe_dir, const std::string& name) {
  std::vector<std::string> out;
  if (!exe_dir.empty()) out.push_back(exe_dir + "/../share/csect/" + name);
  out.push_back(std::string(CSECT_DATA_DIR) + "/" + name);
  return out;
}

std::string find_data_file(const std::string& exe_dir, const std::string& name) {
  for (const std::string& c : data_candidates(exe_dir, name)) {
    // Never a path relative to the working directory: the picture would
    // depend on where csect-plot is run.
    if (!c.empty() && c.front() == '/' && ::access(c.c_str(), R_OK) == 0) return c;
  }
  return "";
}

std::vector<std::string> coastline_candidates(const std::string& exe_dir) {
  return data_candidates(exe_dir, kCoastlineName);
}

std::string find_coastline_file(const std::string& exe_dir) { return find_data_file(exe_dir, kCoastlineName); }

std::string require_data_file(const std::string& name, const std::string& what) {
  const std::string exe_dir = executable_dir();
  const std::string found = find_data_file(exe_dir, name);
  if (found.empty()) {
    std::string places;
    for (const std::string& c : data_candidates(exe_dir, name)) places += (places.empty() ? "" : ", ") + escaped(c);
    fail("", "cannot find " + what + " (looked for " + places + ")");
  }
  return found;
}

void for_each_event(const std::string& path, const std::function<void(const Event&)>& take) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxDataLine,
                  "an event line \"lon lat depth_km [magnitude [more...]]\"");
  std::string_view line;
  while (lines.next(line)) {
    const std::string_view data = strip_comment(line);
    if (is_blank(data)) continue;
    const auto f = split_fields(data, 5);  // the fifth holds whatever follows the magnitude
    LonLat p;
    Event e;
    if (f.size() < 3 || !lon_lat(f, p) || !number(f[2], e.depth_km) || !std::isfinite(e.depth_km) ||
        (f.size() >= 4 && (!number(f[3], e.magnitude) || !std::isfinite(e.magnitude)))) {
      fail(lines.where(), quoted(line) +
                              " is not an event; expected \"lon lat depth_km [magnitude]\" (latitude -90..90)");
    }
    e.lon = p.lon;
    e.lat = p.lat;
    e.has_magnitude = f.size() >= 4;
    take(e);
  }
}

std::vector<Event> read_events(const std::string& path) {
  std::vector<Event> out;
  for_each_event(path, [&](const Event& e) { out.push_back(e); });
  return out;
}

EventPlacer::EventPlacer(const Section& s, const std::vector<LonLat>& track, double width_km) : width_km_(width_km) {
  // The circle's pole from A and a point well away from it (at most 90
  // degrees on): short arcs and the longest alike stay well-conditioned.
  const int a_n = a_point(s);
  int far_n = a_n + 1;
  while (far_n + 1 < point_count(s) && point_along_deg(s, far_n + 1) <= 90) ++far_n;
  a_ = unit_vector(track[static_cast<std::size_t>(a_n)]);
  pole_ = normalised(cross(a_, unit_vector(track[static_cast<std::size_t>(far_n)])));
  towards_b_ = cross(pole_, a_);
  // The walked ends, in path-degrees from A.
  first_ = point_along_deg(s, 0);
  last_ = point_along_deg(s, point_count(s) - 1);
}

std::optional<PlacedEvent> EventPlacer::place(const Event& e) const {
  const double earth_km = static_cast<double>(csect::section_file::kEarthRadiusKm);
  const Vec3 p = unit_vector({e.lon, e.lat});
  const double offset_km = std::asin(std::clamp(dot(p, pole_), -1.0, 1.0)) * earth_km;
  const double along = std::atan2(dot(p, towards_b_), dot(p, a_)) * 180 / kPi;
  if (std::fabs(offset_km) <= width_km_ && along >= first_ && along <= last_) return PlacedEvent{e, along, offset_km};
  return std::nullopt;
}

std::vector<PlacedEvent> events_near(const Section& s, const std::vector<LonLat>& track,
                                     const std::vector<Event>& events, double width_km) {
  const EventPlacer placer(s, track, width_km);
  std::vector<PlacedEvent> out;
  for (const Event& e : events) {
    if (auto placed = placer.place(e)) out.push_back(*placed);
  }
  return out;
}

std::vector<Event> read_events_near(const std::string& path, const Section& s, const std::vector<LonLat>& track,
                                    double width_km, std::size_t max_kept, std::size_t& dropped) {
  const EventPlacer placer(s, track, width_km);
  std::vector<Event> kept;
  dropped = 0;
  for_each_event(path, [&](const Event& e) {
    if (!placer.place(e)) return;
    if (kept.size() < max_kept) {
      kept.push_back(e);
    } else {
      ++dropped;
    }
  });
  return kept;
}

}  // namespace csect::plot
