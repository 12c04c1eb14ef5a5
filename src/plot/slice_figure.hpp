#pragma once
// A depth slice as a map figure of its own: the model at one depth (linear
// between its levels) as an embedded image, each pixel the colour of the
// node nearest its place, on a global Robinson, Mollweide or plate carrée
// map or a regional one, with coastlines, tracks and events, and its colour
// bar.

#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/map_data.hpp"
#include "plot/map_slice.hpp"
#include "plot/map_view.hpp"
#include "plot/projection.hpp"
#include "plot/slice_level.hpp"

namespace csect::plot {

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

// The scale of a count 0..n (a vote map's): a class per whole number, from
// k - 0.5 to k + 0.5 (-0.5 to n + 0.5 in all), batlow's colours at even
// steps, ticks at whole numbers.
ColourScale count_scale(int n);

// The image's pixels for the map `opt` sets, each planned to take the value
// of the node nearest its place (from the axes alone), their values NaN
// until read_slice fills them.
SlicePixels plan_slice_pixels(const SliceAxes& axes, const SliceOptions& opt);

std::string render_slice_svg(const SlicePixels& pixels, const ColourScale& scale, const SliceOptions& opt);

// The page's size in SVG pixels.
struct SlicePage {
  double width = 1000, height = 0;
};
SlicePage slice_page(const SliceOptions& opt);

}  // namespace csect::plot
