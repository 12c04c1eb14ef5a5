#pragma once
// The two surface points a section runs between.

#include "recio/real.hpp"

namespace csect {

struct Endpoints {
  real elat = 0, elon = 0;  ///< the first endpoint, degrees
  real slat = 0, slon = 0;  ///< the second endpoint, degrees
};

}  // namespace csect
