#include "path/walk.hpp"

#include <string>

#include "recio/failure.hpp"
#include "recio/format.hpp"

namespace csect {

Walk make_walk(const PathArray& gclat, const PathArray& gclon, real rcal) {
  // gcp returns 0 .. 179.99619; anything else is a fault of the path, and an
  // i_arc past kMaxArc would walk beyond the arrays.
  if (!(rcal >= 0.0f && rcal < 180.0f)) {
    fail("", "internal error: the arc length " + shortest_text(rcal) +
                 " is outside 0..180 degrees; please report this");
  }
  Walk walk;
  walk.shape = WalkShape(static_cast<std::int32_t>(rcal));
  for (int n = 0; n < walk.size(); ++n) {
    WalkEntry& e = walk.entries[static_cast<std::size_t>(n)];
    e.j = walk.shape.entry(n);
    e.itheta = walk.shape.itheta(n);
    e.lat = gclat[static_cast<std::size_t>(e.j - 1)];
    e.lon = gclon[static_cast<std::size_t>(e.j - 1)];
  }
  return walk;
}

}  // namespace csect
