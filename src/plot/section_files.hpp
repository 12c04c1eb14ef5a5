#pragma once
// Reading csect's two output files back for drawing.

#include <string>
#include <vector>

namespace csect::plot {

struct Group {             // the lines of one walked entry
  int itheta = 0;          ///< polar-angle index, degrees
  std::vector<double> radius;  ///< per layer, hundreds of km
  std::vector<double> value;   ///< per layer
};

struct Section {
  std::vector<Group> groups;  ///< in file order: itheta falls by one per group
  int layers = 0;             ///< lines per group
};

struct LonLat {
  double lon = 0, lat = 0;  ///< degrees
};

// csect.rtv: 20-column lines "%4d%7.2f%9.4f", grouped by index. Errors name
// the file, the line and the text; a file with no line is an error too.
Section read_section(const std::string& path);

// AA.xy: "longitude latitude" per line.
std::vector<LonLat> read_track(const std::string& path);

// The two files must describe the same walk: one track line per group.
void check_same_walk(const Section& section, const std::vector<LonLat>& track,
                     const std::string& section_path, const std::string& track_path);

}  // namespace csect::plot
