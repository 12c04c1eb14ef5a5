#pragma once
// A depth slice as a map figure of its own: the model at one depth (linear
// between its levels) as an embedded image at the model's own resolution,
// on a global Robinson, Mollweide or plate carrée map or a regional one,
// with coastlines, tracks and events, and its colour bar.

#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/map_view.hpp"
#include "plot/projection.hpp"

namespace csect::plot {

// The model at one depth on its own nodes.
struct SliceGrid {
  std::vector<double> lon;    ///< the columns' longitudes, increasing
  std::vector<double> lat;    ///< the rows' latitudes, monotonic
  std::vector<double> value;  ///< row j, column i at j * lon.size() + i; NaN missing
  bool global = false;        ///< the longitudes go all the way round
};

// Linear between the two levels around `depth_km`; outside the model's
// depths a Failure naming `model_name` and the depths it holds.
SliceGrid slice_grid(const LayeredGrid& model, double depth_km, const std::string& model_name);

// Each value's percent deviation from the slice's area-weighted mean
// (weights cos latitude, missing nodes left out); a Failure when the mean is 0.
void to_percent_of_mean(SliceGrid& g, const std::string& model_name, double depth_km);

// The value of the node nearest a place (NaN off a regional model).
double slice_value_at(const SliceGrid& g, double lon, double lat);

struct SliceOptions {
  Projection projection;             ///< of a global map
  bool regional = false;             ///< --region: west..east, south..north, equidistant cylindrical
  double west = 0, east = 0, south = 0, north = 0;
  std::string title;
  std::string caption;               ///< the colour bar's
  bool slow_fast_words = false;      ///< a perturbation's "slower / faster" over the bar's ends
  std::vector<Polyline> coast;
  std::vector<Polyline> overlay;     ///< --overlay files' polylines
  std::vector<Polyline> tracks;
  std::vector<Event> events;
  bool show_events = false;
};

// The scale of a count 0..n (a vote map's): a colour per whole number,
// batlow's at even steps, ticks at whole numbers.
ColourScale count_scale(int n);

std::string render_slice_svg(const SliceGrid& g, const ColourScale& scale, const SliceOptions& opt);

// The page's size in SVG pixels.
struct SlicePage {
  double width = 1000, height = 0;
};
SlicePage slice_page(const SliceOptions& opt);

}  // namespace csect::plot
