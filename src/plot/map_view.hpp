#pragma once
// The map: an equidistant cylindrical view of a window of longitudes and
// latitudes, regional around the track by default. Longitudes inside the
// window run on continuously across the 180th meridian (a window centred on
// the Pacific holds 170 E as 170 and 170 W as 190), so that a track across it
// is one piece.

#include <vector>

#include "plot/geometry.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

using Polyline = std::vector<LonLat>;

struct MapView {
  double lon_min = -180, lon_max = 180;  ///< degrees, continuous: lon_max - lon_min <= 360
  double lat_min = -90, lat_max = 90;
  double step = 30;                      ///< graticule spacing, degrees
  bool world = true;
  double x_per_lon = 1;                  ///< the cosine of the standard parallel
  double x = 0, y = 0, scale = 1;        ///< top left corner in SVG, px per degree of latitude

  double centre() const { return (lon_min + lon_max) / 2; }
  double width_px() const { return (lon_max - lon_min) * x_per_lon * scale; }
  double height_px() const { return (lat_max - lat_min) * scale; }
  // The longitude brought within 180 degrees of the window's centre.
  double wrap(double lon) const;
  // SVG position of a longitude already wrapped, and a latitude.
  Vec2 at(double lon, double lat) const;
  Vec2 at(const LonLat& p) const { return at(p.lon, p.lat); }
};

// The track's view: its extent plus a margin of 10 degrees or a quarter of its
// size, whichever is larger, rounded out to the graticule; the whole world
// when asked (`world`) or when the track spans too much longitude for a
// regional map. Placed in the rectangle (x, y, width, height), centred.
MapView make_map_view(const std::vector<LonLat>& track, bool world, double x, double y, double width,
                      double height);

// A line in pieces that each draw unbroken on the map: longitudes wrapped
// around its centre, split where a step crosses the meridian opposite the
// centre (at the latitude where it crosses) and where a step passes over a
// pole (each side run up to the pole).
std::vector<Polyline> map_pieces(const MapView& view, const Polyline& line);

}  // namespace csect::plot
