#pragma once
// Reading csect's two output files back for drawing, checked against the
// walk they must describe.

#include <string>
#include <vector>

#include "path/walk.hpp"

namespace csect::plot {

struct Group {                 // the lines of one walked entry
  int itheta = 0;              ///< polar-angle index, degrees
  std::vector<double> radius;  ///< per layer, hundreds of km
  std::vector<double> value;   ///< per layer
};

struct Section {
  std::vector<Group> groups;  ///< in walk order: itheta falls by one per group
  int layers = 0;             ///< lines per group
  WalkShape shape{0};         ///< the walk the groups make up
};

struct LonLat {
  double lon = 0, lat = 0;  ///< degrees
};

// Walked entry n's place along the circle in path-degrees from the first
// endpoint A, negative before it (the walk's first entry, 359, is -1 here).
inline int along_deg(const WalkShape& shape, int n) {
  const int d = shape.path_degrees(n);
  return n < shape.first_endpoint() ? d - kPathEntries : d;
}

// The depth in km of layer k (0-based) of the section, from its radius
// column: whole km, the column's resolution.
double layer_depth_km(const Section& s, int k);

// csect.rtv: 20-column lines (index, radius, value), grouped by index, each
// group's index that of its place in a walk of as many entries. Errors name
// the file, the line and the text; a file with no line is an error too.
Section read_section(const std::string& path);

// AA.xy: "longitude latitude" per line.
std::vector<LonLat> read_track(const std::string& path);

// The two files must describe the same walk: one track line per walked entry.
void check_same_walk(const Section& section, const std::vector<LonLat>& track,
                     const std::string& section_path, const std::string& track_path);

// A shared lock (flock LOCK_SH) on the directories of the section and the
// track while they are read: csect holds an exclusive one on its output
// directory across its two renames, so the pair read is always the pair of
// one run. Advisory and best-effort: a directory that cannot be opened or
// locked (no read permission, a file system without flock) is read unlocked.
class SharedDirLocks {
public:
  SharedDirLocks(const std::string& section_path, const std::string& track_path);
  ~SharedDirLocks();
  SharedDirLocks(const SharedDirLocks&) = delete;
  SharedDirLocks& operator=(const SharedDirLocks&) = delete;

private:
  int fds_[2] = {-1, -1};
};

// Splits a line into its blank-, tab- or comma-separated fields (at most
// `max_fields`; more are left in the last).
std::vector<std::string_view> split_fields(std::string_view line, std::size_t max_fields);

}  // namespace csect::plot
