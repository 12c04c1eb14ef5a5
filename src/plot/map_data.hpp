#pragma once
// What the map and the wedge draw besides the section: polylines (the
// coastlines, --overlay files) and events, read from plain text.

#include <string>
#include <vector>

#include "plot/map_view.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

// The multi-segment form GMT reads and writes: a line starting with '>'
// begins a new polyline, '#' lines are comments, blank lines are skipped, and
// every other line is "lon lat ..." (more fields are ignored).
std::vector<Polyline> read_polylines(const std::string& path);

// Where a data file (the coastlines, the 1-D reference models) is: beside an
// installed executable (<dir>/../share/csect/), else in the source tree's
// data folder. Empty when neither holds it.
std::string find_data_file(const std::string& executable_dir, const std::string& name);
// The places looked in, in order.
std::vector<std::string> data_candidates(const std::string& executable_dir, const std::string& name);
// The same for the coastline file.
std::string find_coastline_file(const std::string& executable_dir);
std::vector<std::string> coastline_candidates(const std::string& executable_dir);
// The path of a data file, or a Failure naming the places looked in.
std::string require_data_file(const std::string& name, const std::string& what);
// The directory of the running executable.
std::string executable_dir();

struct Event {
  double lon = 0, lat = 0, depth_km = 0;
  double magnitude = 0;
  bool has_magnitude = false;
};

// "lon lat depth_km [magnitude]" lines; '#' comments and blank lines allowed.
std::vector<Event> read_events(const std::string& path);

struct PlacedEvent {
  Event event;
  double along_deg = 0;   ///< along the section from the first endpoint A
  double offset_km = 0;   ///< from the great circle, either side
};

// The events within width_km of the section's great circle and between the
// walked ends, with their positions along it.
std::vector<PlacedEvent> events_near(const Section& s, const std::vector<LonLat>& track,
                                     const std::vector<Event>& events, double width_km);

}  // namespace csect::plot
