#pragma once
// The picture: the section as a wedge of the Earth, its colour bar, and the
// track on a map, as one self-contained SVG document.

#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/geometry.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/map_view.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

struct Options {
  bool perturbation = false;            ///< percent deviation from `reference`
  const Reference* reference = nullptr; ///< null: each layer's mean along the section
  // The values are already a perturbation, in percent (a fraction read in
  // is scaled to percent before drawing): drawn as they are, about 0.
  bool given_perturbation = false;
  bool from_fraction = false;           ///< they were fractions (the caption says so)
  bool demean = false;                  ///< minus `reference`, in percentage points
  const ColourChoice* colours = nullptr;  ///< --cmap; null: the default for the values
  bool fixed_range = false;
  double range_min = 0, range_max = 0;  ///< colour limits, in the plotted unit
  std::string label;                    ///< colour bar caption, e.g. "Vs (km/s)"
  bool world = false;                   ///< the whole world rather than a regional map
  std::vector<Polyline> coast;          ///< coastlines; empty draws none
  std::vector<Polyline> overlay;        ///< every --overlay file's polylines
  bool show_events = false;             ///< --events was given (the legend says how many)
  std::vector<Event> events;
  double events_width_km = 100;

  bool depth_range = false;             ///< draw only depth_min_km..depth_max_km
  double depth_min_km = 0, depth_max_km = 0;
  bool map_depth = false;               ///< --map-depth was given: draw map_model at map_depth_km
  const LayeredGrid* map_model = nullptr;  ///< the map's background, when set
  double map_depth_km = 0;
  std::string map_model_name;           ///< for messages
  bool distance_km = false;             ///< along-arc distances in km rather than degrees
  double depth_tick_km = 0;             ///< --depth-ticks; 0: chosen from the depths shown
  double distance_tick = 0;             ///< --distance-ticks, in the unit shown; 0: chosen
  bool flat = false;                    ///< a rectangular distance-depth panel instead of the wedge
  double exaggeration = 1;              ///< the flat panel's vertical exaggeration
  enum class Layout { stacked, side } layout = Layout::stacked;
  // The endpoints as the user typed them (--endpoints), for the title.
  bool typed_endpoints = false;
  LonLat typed_a, typed_b;
};

// Whether the scale is centred on 0: a percent deviation or a perturbation.
inline bool diverging_values(const Options& opt) { return opt.perturbation || opt.given_perturbation; }

// Where the parts of the picture go, in SVG pixels.
struct Page {
  double width = 0, height = 0;
  Vec2 title;      ///< the title's centre line
  Rect wedge, bar;
  double legend_y = 0;
  Rect map;
};
// stacked: 1000 x 1090, the wedge above its colour bar above the map; side:
// 1600 x 900 (16:9), the map to the right of the wedge.
Page page_for(const Options& opt);
// The page for this section: stacked, closed up under a wedge shallower than
// its rectangle.
Page fitted_page(const Section& s, const Options& opt);

// Where the wedge goes for this section (and its depth range).
Frame wedge_frame(const Section& s, const Options& opt = {});
// The radii of the wedge's surface and bottom: the shallowest layer (never
// above the surface) and the deepest, within the depth range if one is given.
Span wedge_extent(const Section& s, const Options& opt = {});
// Whether some layer lies within the depth range (always without one).
bool depth_range_holds_a_layer(const Section& s, const Options& opt);
// The drawing's angle of walked entry n (its polar-angle index).
double entry_angle(const Section& s, int n);

// The value each cell is coloured by (the model value, its percent
// deviation from the reference, or a perturbation less the reference),
// group by group.
std::vector<std::vector<double>> plotted_values(const Section& s, const Options& opt);

// The colour scale of the picture: the plotted values of the layers within
// the depth range; without --range, symmetric about 0 at a round value near
// the 98th percentile of |deviation| for perturbations, the data's limits
// otherwise.
ColourScale picture_scale(const Section& s, const std::vector<std::vector<double>>& values, const Options& opt);
// The plotted values whose cells show: the layers within the depth range,
// missing values left out; what a colour scale is made from.
std::vector<std::vector<double>> shown_values(const Section& s, const std::vector<std::vector<double>>& values,
                                              const Options& opt);

// The reference at a depth: linear between the section's layers around it.
double reference_at_depth(const Section& s, const Reference& ref, double depth_km);

// The caption of the colour bar. With a reference, "LABEL: % deviation from
// WHAT", the label without a parenthesised unit ("Vs (km/s)" gives "Vs");
// with --demean "LABEL: percentage points from WHAT"; fractions drawn in
// percent say so.
std::string colour_caption(const Options& opt);

// The title: the endpoints (as typed with --endpoints, else as walked), B's
// walked end where it differs, and the arc's length in degrees or km.
std::string title_text(const Section& s, const std::vector<LonLat>& track, const Options& opt);

// Whether --endpoints fit the track: A within 0.01 degree of its first
// endpoint, B within a degree of its last whole degree (B lies beyond it by
// the arc's fraction of a degree). `why` says which does not.
bool typed_endpoints_fit(const Section& s, const std::vector<LonLat>& track, const Options& opt, std::string& why);

// The map's view for this track and these options.
MapView map_view(const Section& s, const std::vector<LonLat>& track, const Options& opt);

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt);

}  // namespace csect::plot
