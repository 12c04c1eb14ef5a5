/*
 * Turns plain text into the polylines and events that are drawn on the map, locates the data files
 * on disk and picks the events near a section. Both readers take their lines from TextLines and
 * give the first malformed one to fail with its position. for_each_event is the single event
 * parser: read_events and read_events_near only pass it different callbacks, and the second
 * filters through an EventPlacer built before reading starts. The lookups that return a path walk
 * the same candidate lists that callers can ask for, so an error message can name the places
 * tried.
 */
#include "plot/map_data.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unistd.h>

#include "control/section_file.hpp"
#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"

#ifndef CSECT_DATA_DIR
// With this fallback the last candidate is a relative path, which the leading '/' test in
// find_data_file rejects, so only the installed place can then match.
#define CSECT_DATA_DIR "data"
#endif

namespace csect::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxDataLine = 1024;  // a GMT segment header may carry a few attributes
constexpr const char* kWorldCoastlineName = "ne_110m_coastline.txt";
constexpr const char* kRegionalCoastlineName = "ne_50m_coastline.txt";

// Leaves `out` untouched on failure. It does not test for infinity or NaN itself; callers do that
// where it matters.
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
  // A NaN latitude already fails the range comparisons. The longitude has no range here, so it
  // needs the explicit finite test, and it is passed on unwrapped. `p` may be half written when
  // this returns false.
  return f.size() >= 2 && number(f[0], p.lon) && number(f[1], p.lat) && p.lat >= -90 && p.lat <= 90 &&
         std::isfinite(p.lon);
}

using Vec3 = std::array<double, 3>;

// The x axis passes through lon 0, lat 0, the y axis through lon 90 on the equator and the z axis
// through the north pole. Longitudes a full turn apart give the same direction, up to rounding, so
// callers need not wrap them.
Vec3 unit_vector(const LonLat& p) {
  const double lat = p.lat * kPi / 180, lon = p.lon * kPi / 180;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The vector must not be zero, or the division yields NaN.
Vec3 normalised(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

}  // namespace

std::vector<Polyline> read_polylines(const std::string& path) {
  std::size_t dropped = 0;
  return read_polylines(path, SIZE_MAX, dropped);
}

// `dropped` is only ever incremented here, so the caller sets its starting value.
std::vector<Polyline> read_polylines(const std::string& path, std::size_t max_points, std::size_t& dropped) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxDataLine, "\"lon lat\" or a '>' segment header");
  std::vector<Polyline> out;
  std::string_view line;
  // Starts true so that points before the first '>' line, or in a file without one, still open a
  // polyline; out.back() below depends on it.
  bool new_segment = true;
  while (lines.next(line)) {
    if (!line.empty() && line.front() == '>') {
      new_segment = true;
      continue;
    }
    const std::string_view data = strip_comment(line);
    if (is_blank(data)) continue;
    LonLat p;
    // Three fields are enough: the two numbers, and a third that takes the rest of the line.
    if (!lon_lat(split_fields(data, 3), p)) {
      fail(lines.where(), quoted(line) +
                              " is not a point; expected \"lon lat\" in degrees (latitude -90..90) or a '>' line");
    }
    // Tested after parsing, so a malformed line is still reported once the limit is reached, and
    // reading goes on to the end to complete the count.
    if (max_points == 0) {
      ++dropped;
      continue;
    }
    // The polyline is created by its first point, not by the '>' line, so repeated or trailing
    // headers leave no empty polylines.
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
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is treated as a failure too.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buf.rfind('/');
  // For example, "/usr/bin/csect-plot" gives "/usr/bin".
  return slash == std::string::npos ? "" : buf.substr(0, slash);
}

std::vector<std::string> data_candidates(const std::string& exe_dir, const std::string& name) {
  std::vector<std::string> out;
  // An unknown directory must be skipped: with an empty prefix the path would become
  // "/../share/csect/...", which starts with '/' and would be looked up from the root.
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

std::vector<std::string> coastline_candidates(const std::string& exe_dir, bool world) {
  // In each place the map's own scale first, then the other: an installed
  // program keeps to its installed data, whichever of the two it has.
  const std::vector<std::string> own = data_candidates(exe_dir, world ? kWorldCoastlineName : kRegionalCoastlineName);
  const std::vector<std::string> other = data_candidates(exe_dir, world ? kRegionalCoastlineName : kWorldCoastlineName);
  std::vector<std::string> out;
  // Both lists come from the same exe_dir, so they have equal length and entry i is the same place
  // in each. A regional map with a known exe_dir tries installed 50m, installed 110m, then 50m and
  // 110m in CSECT_DATA_DIR.
  for (std::size_t i = 0; i < own.size(); ++i) {
    out.push_back(own[i]);
    out.push_back(other[i]);
  }
  return out;
}

std::string find_coastline_file(const std::string& exe_dir, bool world) {
  for (const std::string& c : coastline_candidates(exe_dir, world)) {
    if (!c.empty() && c.front() == '/' && ::access(c.c_str(), R_OK) == 0) return c;
  }
  return "";
}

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

namespace {

// The fields of a CSV record: split at commas, a field in double quotes
// holding commas and "" for a quote (as USGS writes its place names),
// blanks around an unquoted field dropped (ISC pads its columns). False for
// a quote left open.
bool split_csv(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  // Each pass reads one field and ends at a comma or at the end of the line. A trailing comma
  // leads to one more pass, so "1,2," gives "1", "2" and an empty field.
  for (;;) {
    std::string field;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          // Of a doubled quote, one character is skipped here and the other by the loop's own ++i.
          // A lone quote ends the field, so "a, ""b""" is read as a, "b" with its comma kept.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += line[i];
        }
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') return false;  // text after the closing quote
    } else {
      // For the last field find returns npos, which is larger than any length, so min picks the
      // end of the line.
      const std::size_t end = std::min(line.find(',', i), line.size());
      field.assign(line.substr(i, end - i));
      while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
      i = end;
    }
    out.push_back(std::move(field));
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127; hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A catalogue's columns as USGS and ISC name them, in any case.
struct CsvColumn {
  const char* role;                      // as messages name it
  std::array<const char*, 3> names;      // empty strings unused
  bool required;
};
constexpr CsvColumn kCsvColumns[] = {{"latitude", {"latitude", "lat", ""}, true},
                                     {"longitude", {"longitude", "lon", "long"}, true},
                                     {"depth", {"depth", "depth_km", ""}, true},
                                     {"mag", {"mag", "magnitude", ""}, false}};
// These number the rows of kCsvColumns, the entries of `where` and the pointers in csv_event, so
// all three must keep the same order and length.
constexpr std::size_t kLat = 0, kLon = 1, kDepth = 2, kMag = 3;
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

std::size_t csv_role(std::string_view name) {
  for (std::size_t r = 0; r < std::size(kCsvColumns); ++r) {
    for (const char* n : kCsvColumns[r].names) {
      // Unused name slots are skipped so that an empty header field does not match them.
      if (*n != '\0' && same_name(name, n)) return r;
    }
  }
  return kNoColumn;
}

// Whether the fields are a catalogue's header: one of them names the
// latitude. Then `where[role]` is each column's index (kNoColumn when
// absent); the first of a repeated name counts (ISC repeats its magnitude
// columns, one set per agency).
bool csv_header(const std::vector<std::string>& fields, std::array<std::size_t, 4>& where) {
  where.fill(kNoColumn);
  // The header "time,latitude,longitude,depth,mag" gives where = {1, 2, 3, 4}; "time" has no role
  // and is passed over.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t r = csv_role(fields[i]);
    if (r != kNoColumn && where[r] == kNoColumn) where[r] = i;
  }
  return where[kLat] != kNoColumn;
}

// One row of a CSV catalogue.
Event csv_event(const std::vector<std::string>& f, const std::array<std::size_t, 4>& where, const std::string& at) {
  Event e;
  double* const into[] = {&e.lat, &e.lon, &e.depth_km, &e.magnitude};
  for (std::size_t r = 0; r < std::size(kCsvColumns); ++r) {
    const std::size_t i = where[r];
    if (i == kNoColumn) continue;
    const std::string column = " (column " + std::to_string(i + 1) + ")";
    // A row too short to reach the column is treated like one with an empty field there.
    if (i >= f.size() || f[i].empty()) {
      if (!kCsvColumns[r].required) continue;  // an event without a magnitude
      fail(at, std::string("no ") + kCsvColumns[r].role + column + ": the row has " + std::to_string(f.size()) +
                   (f.size() == 1 ? " field" : " fields"));
    }
    // A magnitude that is present but unreadable is an error; only an empty or absent one counts
    // as none.
    if (!number(f[i], *into[r]) || !std::isfinite(*into[r])) {
      fail(at, std::string(kCsvColumns[r].role) + " " + quoted(f[i]) + column + " is not a number");
    }
    if (r == kLat && !(e.lat >= -90 && e.lat <= 90)) {
      fail(at, "latitude " + quoted(f[i]) + column + " is not within -90..90");
    }
    if (r == kMag) e.has_magnitude = true;
  }
  return e;
}

}  // namespace

// Events are handed over in file order while reading, so `take` may already have received some
// when a later line fails.
void for_each_event(const std::string& path, const std::function<void(const Event&)>& take) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxDataLine,
                  "an event line \"lon lat depth_km [magnitude [more...]]\" or a CSV row");
  std::string_view line;
  // `first` stays true over leading blank and comment lines, until the first line with data has
  // been tested as a header.
  bool first = true, csv = false;
  std::array<std::size_t, 4> where{};
  std::vector<std::string> fields;
  while (lines.next(line)) {
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // a byte-order mark
    if (csv) {
      // In a CSV row '#' marks a comment only at the start of the line, since a field may contain
      // one. The blank test comes first because front() needs a non-empty line.
      if (is_blank(line) || line.front() == '#') continue;
      if (!split_csv(line, fields)) fail(lines.where(), quoted(line) + ": a quoted field is not closed");
      take(csv_event(fields, where, lines.where()));
      continue;
    }
    const std::string_view data = strip_comment(line);
    if (is_blank(data)) continue;
    if (first) {
      // A header naming the latitude makes the file a CSV catalogue.
      first = false;
      // A plain "lon lat depth" line also splits without error, but no field names the latitude,
      // so it falls through and is read as an event below.
      if (split_csv(line, fields) && csv_header(fields, where)) {
        // Latitude is not checked again because csv_header has just required it.
        for (const std::size_t r : {kLon, kDepth}) {
          if (where[r] == kNoColumn) {
            fail(lines.where(), std::string("the header names no ") + kCsvColumns[r].role +
                                    " column; expected latitude, longitude, depth and (optional) mag");
          }
        }
        csv = true;
        continue;
      }
    }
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
    // The flag tells a missing magnitude from a real magnitude of 0, as both leave the value at 0.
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
  // The track needs at least one point after A. The search stops at the last point within 90
  // degrees, since the cross product is longest, and the pole best determined, near a right angle.
  int far_n = a_n + 1;
  while (far_n + 1 < point_count(s) && point_along_deg(s, far_n + 1) <= 90) ++far_n;
  a_ = unit_vector(track[static_cast<std::size_t>(a_n)]);
  pole_ = normalised(cross(a_, unit_vector(track[static_cast<std::size_t>(far_n)])));
  // This completes a right-angled frame: a_ is at 0 degrees along the circle and towards_b_ at 90.
  // With A at lon 0, lat 0 and the far point at lon 60 on the equator, the pole is (0, 0, 1) and
  // towards_b_ is (0, 1, 0).
  towards_b_ = cross(pole_, a_);
  // The walked ends, in path-degrees from A.
  first_ = point_along_deg(s, 0);
  last_ = point_along_deg(s, point_count(s) - 1);
}

std::optional<PlacedEvent> EventPlacer::place(const Event& e) const {
  const double earth_km = static_cast<double>(csect::section_file::kEarthRadiusKm);
  const Vec3 p = unit_vector({e.lon, e.lat});
  // The dot product with the pole is the sine of the angle off the circle, positive on the pole's
  // side. Rounding can push it just past 1, where asin would return NaN, hence the clamp.
  const double offset_km = std::asin(std::clamp(dot(p, pole_), -1.0, 1.0)) * earth_km;
  // atan2 gives -180..180, negative behind A, which is how first_ and last_ are compared with it.
  // In the frame of the equator example, an event at lon 30, lat 1 lies 30 degrees along and 1
  // degree off.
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
    // Nearness is tested before the limit, so distant events neither use up room nor count as
    // dropped. The position is discarded; events_near computes it again for the kept events.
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
