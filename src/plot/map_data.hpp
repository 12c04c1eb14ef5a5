#pragma once
// What the map and the wedge draw besides the section: polylines (the
// coastlines, --overlay files) and events, read from plain text.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plot/map_view.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

// The multi-segment form GMT reads and writes: a line starting with '>'
// begins a new polyline, '#' lines are comments, blank lines are skipped, and
// every other line is "lon lat ..." (more fields are ignored).
std::vector<Polyline> read_polylines(const std::string& path);

// The same, keeping at most `max_points` points (the first ones) and counting
// the rest in `dropped`, so that an endless stream is read in bounded memory.
constexpr std::size_t kMaxOverlayPoints = 2000000;  // 32 MB; a 1:10 million coastline has about 410,000
std::vector<Polyline> read_polylines(const std::string& path, std::size_t max_points, std::size_t& dropped);

// Where a data file (the coastlines, the 1-D reference models) is: beside an
// installed executable (<dir>/../share/csect/), else in the source tree's
// data folder. Empty when neither holds it.
std::string find_data_file(const std::string& executable_dir, const std::string& name);
// The places looked in, in order.
std::vector<std::string> data_candidates(const std::string& executable_dir, const std::string& name);
// The same for the coastlines at the map's scale: Natural Earth's 1:110m for
// a world map, 1:50m for a regional one (in each place looked in, the other
// scale when that one is missing).
std::string find_coastline_file(const std::string& executable_dir, bool world);
std::vector<std::string> coastline_candidates(const std::string& executable_dir, bool world);
// The path of a data file, or a Failure naming the places looked in.
std::string require_data_file(const std::string& name, const std::string& what);
// The directory of the running executable.
std::string executable_dir();

struct Event {
  double lon = 0, lat = 0, depth_km = 0;
  double magnitude = 0;
  bool has_magnitude = false;
};

// "lon lat depth_km [magnitude [more...]]" lines: fields after the
// magnitude (a time, an id) are ignored; '#' comments and blank lines
// allowed. Or a CSV catalogue, as USGS and ISC write them: a header naming
// its columns (latitude or lat, longitude, lon or long, depth, mag or
// magnitude, in any order and case; others ignored), then one row per event,
// quoted fields allowed; an empty magnitude is none. Each event goes to `take` as it is read, so that nothing but the
// caller's choice is held.
void for_each_event(const std::string& path, const std::function<void(const Event&)>& take);

// Every event of the file (for small files; csect-plot itself keeps only
// those near the section, below).
std::vector<Event> read_events(const std::string& path);

struct PlacedEvent {
  Event event;
  double along_deg = 0;   ///< along the section from the first endpoint A
  double offset_km = 0;   ///< from the great circle, either side
};

// Whether an event lies within width_km of the section's great circle and
// between the walked ends, and where along it.
class EventPlacer {
public:
  EventPlacer(const Section& s, const std::vector<LonLat>& track, double width_km);
  std::optional<PlacedEvent> place(const Event& e) const;

private:
  std::array<double, 3> a_{}, pole_{}, towards_b_{};
  double first_ = 0, last_ = 0, width_km_ = 0;
};

// The events within width_km of the section's great circle and between the
// walked ends, with their positions along it.
std::vector<PlacedEvent> events_near(const Section& s, const std::vector<LonLat>& track,
                                     const std::vector<Event>& events, double width_km);

// The events of a file that lie near the section, read as a stream: the
// others are never held, and of those near at most `max_kept` (the first
// ones) are kept; `dropped` counts the rest near it.
constexpr std::size_t kMaxEventsKept = 100000;
std::vector<Event> read_events_near(const std::string& path, const Section& s, const std::vector<LonLat>& track,
                                    double width_km, std::size_t max_kept, std::size_t& dropped);

}  // namespace csect::plot
