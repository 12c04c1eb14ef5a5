#include "plot/section_files.hpp"

#include <cmath>

#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"
#include "recio/number.hpp"

namespace csect::plot {

namespace {

// A right-aligned number in a fixed field of the section line.
double field(const LineReader& lines, std::string_view line, std::size_t first, std::size_t width,
             const char* what) {
  std::string_view text = line.substr(first, width);
  const std::string_view original = text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  real v = 0;
  if (parse_free_real(text, v) != NumberStatus::ok) {
    fail(lines.where() + ", columns " + std::to_string(first + 1) + "-" +
             std::to_string(first + width),
         quoted(original) + " is not a number; expected " + what);
  }
  return static_cast<double>(v);
}

}  // namespace

Section read_section(const std::string& path) {
  const InputFile file(path, "");
  LineReader lines(file.fd(), path);
  Section s;
  std::string_view line;
  int in_group = 0;
  while (lines.next(line)) {
    if (line.size() != 20) {
      fail(lines.where(), quoted(line) + " has " + std::to_string(line.size()) +
                              " columns; expected a section line of 20 (index, radius, value)");
    }
    const double theta = field(lines, line, 0, 4, "the polar-angle index (columns 1-4)");
    const double radius = field(lines, line, 4, 7, "the radius (columns 5-11)");
    const double value = field(lines, line, 11, 9, "the model value (columns 12-20)");
    if (theta != std::floor(theta)) {
      fail(lines.where(), quoted(line.substr(0, 4)) + " is not a whole polar-angle index");
    }
    const int itheta = static_cast<int>(theta);
    if (s.groups.empty() || s.groups.back().itheta != itheta) {
      if (!s.groups.empty()) {
        if (itheta != s.groups.back().itheta - 1) {
          fail(lines.where(), "polar-angle index " + std::to_string(itheta) + " after " +
                                  std::to_string(s.groups.back().itheta) +
                                  "; expected each point's index one below the one before");
        }
        if (in_group != s.layers) {
          fail(lines.where(), "the point with index " + std::to_string(s.groups.back().itheta) +
                                  " has " + std::to_string(in_group) + " layers; expected " +
                                  std::to_string(s.layers) + " like the first point");
        }
      }
      s.groups.push_back(Group{itheta, {}, {}});
      in_group = 0;
    }
    Group& g = s.groups.back();
    g.radius.push_back(radius);
    g.value.push_back(value);
    ++in_group;
    if (s.groups.size() == 1) s.layers = in_group;
  }
  if (s.groups.empty()) fail(path, "holds no section line: nothing to draw");
  if (in_group != s.layers) {
    fail(path, "the last point has " + std::to_string(in_group) + " layers; expected " +
                   std::to_string(s.layers) + " like the first point");
  }
  return s;
}

std::vector<LonLat> read_track(const std::string& path) {
  const InputFile file(path, "");
  LineReader lines(file.fd(), path);
  std::vector<LonLat> track;
  std::string_view line;
  while (lines.next(line)) {
    std::size_t i = 0;
    auto token = [&]() {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t first = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      return line.substr(first, i - first);
    };
    const std::string_view lon = token();
    const std::string_view lat = token();
    const std::string_view rest = token();
    real vlon = 0, vlat = 0;
    if (parse_free_real(lon, vlon) != NumberStatus::ok ||
        parse_free_real(lat, vlat) != NumberStatus::ok || !rest.empty() ||
        !(vlat >= -90.0f && vlat <= 90.0f)) {
      fail(lines.where(), quoted(line) + " is not a track line; expected a longitude and a latitude in degrees");
    }
    track.push_back({static_cast<double>(vlon), static_cast<double>(vlat)});
  }
  if (track.empty()) fail(path, "holds no track line: nothing to draw");
  return track;
}

void check_same_walk(const Section& section, const std::vector<LonLat>& track,
                     const std::string& section_path, const std::string& track_path) {
  if (section.groups.size() != track.size()) {
    fail("", section_path + " has " + std::to_string(section.groups.size()) + " points but " +
                 track_path + " has " + std::to_string(track.size()) +
                 "; expected the files of one csect run");
  }
  if (track.size() < 3) fail(track_path, "holds fewer than 3 points; expected a csect walk");
}

}  // namespace csect::plot
