#pragma once
// Numbers and places as a figure writes them: fixed decimals, trimmed
// decimals, tick values, latitudes and longitudes with their hemisphere.

#include <string>

#include "plot/section_files.hpp"

namespace csect::plot {

// A longitude in [-180, 180).
double wrap180(double lon);

// `decimals` decimals, locale-free, never "-0".
std::string fixed(double v, int decimals);
// At most `decimals` decimals, without trailing zeros: 20, 130.83, 38.5.
std::string trimmed(double v, int decimals);
// A tick value as short as it reads: 0.5, 1, 2.5, -3 (six significant digits at most).
std::string tick_text(double v);

// "20°N", "130.83°W": the hemisphere letter goes with the number as
// written, so that a value that rounds to 0 carries none; 180 is "180°E".
std::string lat_text(double lat, int decimals, bool trim = false);
std::string lon_text(double lon, int decimals, bool trim = false);
// A place as a reader writes it: "20°N 130.83°W".
std::string place(const LonLat& p);

}  // namespace csect::plot
