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
  WalkShape shape{0};         ///< the walk the groups make up (csect.rtv)

  // A section read from netCDF is not a whole-degree walk: its points lie at
  // these distances (degrees from the first endpoint A, increasing), its
  // first point is A and its last the second endpoint B, its layers at these
  // exact depths, and samples without a value are NaN. Empty for csect.rtv.
  std::vector<double> distance_deg;
  std::vector<double> depth_km;
  std::size_t missing = 0;  ///< NaN values
  // The factor csect's --scale multiplied the model's values by (its
  // netCDF section's csect_scale), which a reference taken from that model
  // is multiplied by too; 1 for csect.rtv, which does not record it.
  double scale = 1;
};

// Whether the section is csect.rtv's whole-degree walk (else a netCDF one).
inline bool is_walk(const Section& s) { return s.distance_deg.empty(); }

// The section's points and where they are, for either kind: how many; the
// points of A and of B (the walk's last whole degree, a netCDF section's
// last point); the arc from A to B in degrees; point n's distance from A
// (negative before it).
int point_count(const Section& s);
int a_point(const Section& s);
int b_point(const Section& s);
double section_arc_deg(const Section& s);
double point_along_deg(const Section& s, int n);

// The drawing's polar angle of point n (degrees; A's side is the larger
// angle), and the angles of its cells' two edges: on A's side and on B's.
// A walk's point n is at its polar-angle index, its cells a degree wide; a
// netCDF section's is centred on 90 degrees, each cell reaching halfway to
// its neighbours (as far beyond the end points).
double point_angle(const Section& s, int n);
double cell_edge_a_side(const Section& s, int n);
double cell_edge_b_side(const Section& s, int n);

struct LonLat {
  double lon = 0, lat = 0;  ///< degrees
};

// Walked entry n's place along the circle in path-degrees from the first
// endpoint A, negative before it (the walk's first entry, 359, is -1 here).
inline int along_deg(const WalkShape& shape, int n) {
  const int d = shape.path_degrees(n);
  return n < shape.first_endpoint() ? d - kPathEntries : d;
}

// The depth in km of layer k (0-based) of the section: a netCDF section's
// own, else from its radius column: whole km, the column's resolution.
double layer_depth_km(const Section& s, int k);

// The largest section drawn, in samples (points x layers): a million cells
// make an SVG of about 100 MB, drawn in about 220 MB of memory.
constexpr std::size_t kMaxSectionSamples = 1000000;

// csect.rtv: 20-column lines (index, radius, value), grouped by index, each
// group's index that of its place in a walk of as many entries, with any
// number of layers up to kMaxSectionSamples lines. Errors name the file, the
// line and the text; a file with no line is an error too.
Section read_section(const std::string& path);

// AA.xy: "longitude latitude" per line.
std::vector<LonLat> read_track(const std::string& path);

// The two files must describe the same walk: one track line per walked entry.
void check_same_walk(const Section& section, const std::vector<LonLat>& track,
                     const std::string& section_path, const std::string& track_path);

// The directory a path's file lies in ("." for a bare name): csect.rtv and
// AA.xy are read under a shared lock on it (recio/directory_lock.hpp).
std::string directory_of(const std::string& path);

// Splits a line into its blank-, tab- or comma-separated fields (at most
// `max_fields`; more are left in the last).
std::vector<std::string_view> split_fields(std::string_view line, std::size_t max_fields);

}  // namespace csect::plot
