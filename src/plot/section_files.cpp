/*
 * Reads a section and its track from text, refusing input that is not one consistent walk, and
 * works out where a section's points, cell edges and layers lie. read_section cuts fixed columns
 * from each line, gathers lines of one index into a group and checks the groups against the walk
 * their count implies. read_track splits free-form lines, and check_same_walk then compares the
 * two results. The position functions serve two kinds of section, told apart by is_walk: one
 * answers from its shape and group indices, the other from distance_deg.
 */
#include "plot/section_files.hpp"

#include <charconv>
#include <cmath>

#include "control/section_file.hpp"
#include "model/model.hpp"
#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"

namespace csect::plot {

namespace {

namespace sf = csect::section_file;

// Room for a line a few columns too long to be reported by its width; past
// that a line is reported by its start alone.
constexpr std::size_t kMaxSectionLine = 64;
constexpr std::size_t kMaxTrackLine = 64;  // two shortest floats are at most 33 bytes

// The line's width must have been checked first: on a shorter line substr would cut the field
// short or throw.
std::string_view field_text(std::string_view line, sf::Field f) {
  return line.substr(static_cast<std::size_t>(f.first), static_cast<std::size_t>(f.width));
}

// Fields count from 0 and messages from 1, so a field whose first is 4 is reported as starting at
// column 5.
std::string columns(sf::Field f) {
  return "columns " + std::to_string(f.first + 1) + "-" + std::to_string(f.last_column());
}

// Strips leading blanks only, as the fields are right-aligned; a blank after the digits stays and
// makes index_field refuse the text.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// A right-aligned number in a fixed field of the section line.
double real_field(const TextLines& lines, std::string_view line, sf::Field f, const char* what) {
  const std::string_view text = field_text(line, f);
  real v = 0;
  if (parse_free_real(trim_blanks(text), v) != NumberStatus::ok) {
    fail(lines.where() + ", " + columns(f), quoted(text) + " is not a number; expected " + what);
  }
  return static_cast<double>(v);
}

// The index field: a whole number that fits an int, nothing else.
int index_field(const TextLines& lines, std::string_view line) {
  const std::string_view text = field_text(line, sf::kTheta);
  const std::string_view digits = trim_blanks(text);
  int v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars stops at the first character it can't use, so "35.7" would pass as 35 without the
  // test that ptr reached the end.
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
    fail(lines.where() + ", " + columns(sf::kTheta),
         quoted(text) + " is not a whole number; expected the polar-angle index");
  }
  return v;
}

std::string group_where(const std::string& path, long line) {
  return path + ", line " + std::to_string(line);
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A file directly under the root needs its own case, since substr(0, 0) would give an empty
  // name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The fields are views into `line` and must not outlive its text. Runs of separators count as one,
// so an empty field can't occur.
std::vector<std::string_view> split_fields(std::string_view line, std::size_t max_fields) {
  std::vector<std::string_view> out;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    if (i == line.size()) break;
    // The last allowed field takes the rest of the line, separators included: with a limit of 3,
    // "1 2 3 4" gives "1", "2" and "3 4".
    if (out.size() + 1 == max_fields) {
      out.push_back(line.substr(i));
      break;
    }
    const std::size_t first = i;
    while (i < line.size() && !separator(line[i])) ++i;
    out.push_back(line.substr(first, i - first));
  }
  return out;
}

int point_count(const Section& s) { return is_walk(s) ? s.shape.size() : static_cast<int>(s.distance_deg.size()); }
int a_point(const Section& s) { return is_walk(s) ? s.shape.first_endpoint() : 0; }
int b_point(const Section& s) {
  return is_walk(s) ? s.shape.last_whole_degree() : static_cast<int>(s.distance_deg.size()) - 1;
}
double section_arc_deg(const Section& s) { return is_walk(s) ? s.shape.i_arc() : s.distance_deg.back(); }
double point_along_deg(const Section& s, int n) {
  return is_walk(s) ? along_deg(s.shape, n) : s.distance_deg[static_cast<std::size_t>(n)];
}

double point_angle(const Section& s, int n) {
  if (is_walk(s)) return s.groups[static_cast<std::size_t>(n)].itheta;
  // Centres the arc on 90: for an arc of 40 degrees, A is at 110 and B at 70.
  return 90 + s.distance_deg.back() / 2 - s.distance_deg[static_cast<std::size_t>(n)];
}

namespace {
// A netCDF section's cell edge between points n - 1 and n (0 .. size), in
// degrees from A: halfway between them, as far beyond the two end points.
double edge_along(const Section& s, int n) {
  // Distances 0, 2, 5 give edges -1, 1, 3.5 and 6.5. A single point has no neighbour to measure
  // from, so its cell is one degree wide.
  const std::vector<double>& d = s.distance_deg;
  const auto i = static_cast<std::size_t>(n);
  if (d.size() == 1) return n == 0 ? d[0] - 0.5 : d[0] + 0.5;
  if (i == 0) return d[0] - (d[1] - d[0]) / 2;
  if (i == d.size()) return d[i - 1] + (d[i - 1] - d[i - 2]) / 2;
  return (d[i - 1] + d[i]) / 2;
}
}  // namespace

double cell_edge_a_side(const Section& s, int n) {
  if (is_walk(s)) return point_angle(s, n) + 0.5;
  return 90 + s.distance_deg.back() / 2 - edge_along(s, n);
}

double cell_edge_b_side(const Section& s, int n) {
  if (is_walk(s)) return point_angle(s, n) - 0.5;
  // Edge n + 1 is also the A-side edge of point n + 1, so neighbouring cells meet exactly, without
  // gap or overlap.
  return 90 + s.distance_deg.back() / 2 - edge_along(s, n + 1);
}

double layer_depth_km(const Section& s, int k) {
  if (!s.depth_km.empty()) return s.depth_km[static_cast<std::size_t>(k)];
  const double r = s.groups.front().radius[static_cast<std::size_t>(k)];
  // The layer's depth comes from the first point's radii alone, so the section needs at least one
  // group here.
  return std::round(static_cast<double>(sf::kEarthRadiusKm) - r * static_cast<double>(sf::kRadiusUnitKm));
}

Section read_section(const std::string& path) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxSectionLine,
                  "a section line of " + std::to_string(sf::kLineWidth) + " columns");
  Section s;
  std::vector<long> first_line;  // of each group, for messages
  std::string_view line;
  int in_group = 0;
  std::size_t samples = 0;
  while (lines.next(line)) {
    // Must come before any field is cut, as field_text relies on the full width.
    if (line.size() != static_cast<std::size_t>(sf::kLineWidth)) {
      fail(lines.where(), quoted(line) + " has " + std::to_string(line.size()) + " columns; expected a section line of " +
                              std::to_string(sf::kLineWidth) + " (index, radius, value)");
    }
    const int itheta = index_field(lines, line);
    const double radius = real_field(lines, line, sf::kRadius, "the radius (columns 5-11)");
    const double value = real_field(lines, line, sf::kValue, "the model value (columns 12-20)");
    // A change of index starts a new point. The point just finished is checked first, for the step
    // down by one and for its number of layers, and only then is the new group opened.
    if (s.groups.empty() || s.groups.back().itheta != itheta) {
      if (!s.groups.empty()) {
        // Compared in long: the index is any int the file holds.
        if (static_cast<long>(itheta) != static_cast<long>(s.groups.back().itheta) - 1) {
          fail(lines.where(), "polar-angle index " + std::to_string(itheta) + " after " +
                                  std::to_string(s.groups.back().itheta) +
                                  "; expected each point's index one below the one before");
        }
        if (in_group != s.layers) {
          fail(lines.where(), "the point with index " + std::to_string(s.groups.back().itheta) + " has " +
                                  std::to_string(in_group) + " layers; expected " + std::to_string(s.layers) +
                                  " like the first point");
        }
      }
      if (s.groups.size() == static_cast<std::size_t>(WalkShape::kMaxEntries)) {
        fail(lines.where(), "more than " + std::to_string(WalkShape::kMaxEntries) +
                                " points; expected a csect walk (at most " +
                                std::to_string(WalkShape::kMaxEntries) + ")");
      }
      s.groups.push_back(Group{itheta, {}, {}});
      // Kept because the index check after the loop has no current line left to name in its
      // message.
      first_line.push_back(lines.line_number());
      in_group = 0;
    }
    Group& g = s.groups.back();
    // As many layers as csect wrote (a netCDF model's own levels are
    // hundreds), within what the picture draws.
    if (++samples > kMaxSectionSamples) {
      fail(lines.where(), "more than " + std::to_string(kMaxSectionSamples) + " section lines; csect-plot draws at most " +
                              std::to_string(kMaxSectionSamples) + " samples (cut the section with fewer depths)");
    }
    // The first point is exempt because it is the one that sets the number of layers; later points
    // are stopped at the first line too many.
    if (s.groups.size() > 1 && in_group == s.layers) {
      fail(lines.where(), "the point with index " + std::to_string(itheta) + " has more than " +
                              std::to_string(s.layers) + " layers; expected " + std::to_string(s.layers) +
                              " like the first point");
    }
    g.radius.push_back(radius);
    g.value.push_back(value);
    ++in_group;
    // Grows with the first point's lines and stays fixed once a second point begins.
    if (s.groups.size() == 1) s.layers = in_group;
  }
  if (s.groups.empty()) fail(escaped(path), "holds no section line: nothing to draw");
  // Inside the loop a point's layer count is checked when the next one starts, which never happens
  // for the last point.
  if (in_group != s.layers) {
    fail(escaped(path), "the last point has " + std::to_string(in_group) + " layers; expected " +
                   std::to_string(s.layers) + " like the first point");
  }
  // Not every number of points makes a walk; the shape is empty when this one does not.
  const auto shape = WalkShape::for_entries(static_cast<long>(s.groups.size()));
  if (!shape) {
    fail(escaped(path), "holds " + std::to_string(s.groups.size()) + " point(s); expected a csect walk of " +
                   std::to_string(WalkShape(0).size()) + " to " + std::to_string(WalkShape::kMaxEntries));
  }
  s.shape = *shape;
  // The loop above proved only that indices fall by one. Which index each place must hold depends
  // on the total number of points, known only now.
  for (int n = 0; n < shape->size(); ++n) {
    const Group& g = s.groups[static_cast<std::size_t>(n)];
    if (g.itheta != shape->itheta(n)) {
      fail(group_where(escaped(path), first_line[static_cast<std::size_t>(n)]),
           "polar-angle index " + std::to_string(g.itheta) + " for point " + std::to_string(n + 1) + " of " +
               std::to_string(shape->size()) + "; expected " + std::to_string(shape->itheta(n)) +
               " in a walk of that many points");
    }
  }
  return s;
}

std::vector<LonLat> read_track(const std::string& path) {
  const InputFile file(path, "");
  TextLines lines(file.fd(), escaped(path), kMaxTrackLine, "a track line \"longitude latitude\"");
  std::vector<LonLat> track;
  std::string_view line;
  while (lines.next(line)) {
    // Asking for up to 3 fields lets a line with extra columns show up as 3 and be refused; a
    // limit of 2 would hide them in the latitude's text.
    const auto f = split_fields(line, 3);
    real vlon = 0, vlat = 0;
    // The size test comes first so that f[0] and f[1] exist when parsed. The latitude range is
    // written negated so that NaN, which fails every comparison, is refused too; the longitude has
    // no range limit.
    if (f.size() != 2 || parse_free_real(f[0], vlon) != NumberStatus::ok ||
        parse_free_real(f[1], vlat) != NumberStatus::ok || !(vlat >= -90.0f && vlat <= 90.0f)) {
      fail(lines.where(), quoted(line) + " is not a track line; expected a longitude and a latitude in degrees");
    }
    // Tested before the push, so the track never holds more than kMaxEntries points.
    if (track.size() == static_cast<std::size_t>(WalkShape::kMaxEntries)) {
      fail(lines.where(), "more than " + std::to_string(WalkShape::kMaxEntries) + " track lines; expected a csect walk");
    }
    track.push_back({static_cast<double>(vlon), static_cast<double>(vlat)});
  }
  if (track.empty()) fail(escaped(path), "holds no track line: nothing to draw");
  return track;
}

void check_same_walk(const Section& section, const std::vector<LonLat>& track, const std::string& section_path,
                     const std::string& track_path) {
  // Compares counts only: one track line for each point of the walk. The count comes from the
  // shape, which read_section sets last.
  if (track.size() != static_cast<std::size_t>(section.shape.size())) {
    fail(escaped(track_path), "has " + std::to_string(track.size()) + " lines but " + escaped(section_path) + " has " +
                         std::to_string(section.shape.size()) + " points; expected the files of one csect run");
  }
}

}  // namespace csect::plot
