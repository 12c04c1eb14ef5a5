#pragma once
// The walk: which path entries a section visits, in which order, and the
// polar-angle index each carries. csect's writer walks it; csect-plot's reader
// checks the files it reads against it.
//
// The walk starts kOver entries before the first endpoint (entry 360 - kOver,
// ..., 359), visits the first endpoint (entry 360, distance 0), then entries
// 1 .. i_arc + kOver, where i_arc is the arc's whole degrees. Entry j lies j
// path-degrees along the circle from the first endpoint: entry 359 is 359
// path-degrees on, which with the path's pi is 0.0076 degree short of one
// degree before it, and the track file shows that.

#include <array>
#include <cstdint>
#include <optional>

#include "path/gcp.hpp"
#include "recio/real.hpp"

namespace csect {

// The shape of a walk without its positions: everything that follows from
// the arc's whole degrees alone.
class WalkShape {
public:
  static constexpr std::int32_t kOver = 1;  ///< entries walked beyond each end of the arc
  static constexpr std::int32_t kMaxArc = 179;  ///< whole degrees of the longest arc
  static constexpr int kMaxEntries = kMaxArc + 2 * kOver + 1;  ///< 182

  // For an arc of i_arc whole degrees, 0 .. kMaxArc.
  explicit constexpr WalkShape(std::int32_t i_arc) : i_arc_(i_arc) {}

  // The shape whose walk has `entries` entries, if there is one (a reader's
  // check that a file holds a whole walk).
  static constexpr std::optional<WalkShape> for_entries(long entries) {
    const long i_arc = entries - 2 * kOver - 1;
    if (!(i_arc >= 0 && i_arc <= kMaxArc)) return std::nullopt;
    return WalkShape(static_cast<std::int32_t>(i_arc));
  }

  constexpr std::int32_t i_arc() const { return i_arc_; }
  constexpr int size() const { return i_arc_ + 2 * kOver + 1; }

  // The path entry number (1..360) of walked entry n, counting from 0.
  constexpr int entry(int n) const {
    return n <= kOver ? kPathEntries - kOver + n : n - kOver;
  }
  // Path-degrees along the circle from the first endpoint to walked entry n,
  // as the path generator measured it (entry 360 is 0).
  constexpr int path_degrees(int n) const {
    const int j = entry(n);
    return j == kPathEntries ? 0 : j;
  }
  // The polar-angle index of walked entry n: i_arc/2 + 91 for the first,
  // one less for each entry after it, so that the walk is centred on 90 (on
  // 89.5 for an odd i_arc).
  constexpr std::int32_t itheta(int n) const { return i_arc_ / 2 + kOver + 90 - n; }

  // Walked entry of the first endpoint (entry 360) and of the last whole
  // degree of the arc (entry i_arc), the nearest the walk comes to the second
  // endpoint.
  constexpr int first_endpoint() const { return kOver; }
  constexpr int last_whole_degree() const { return size() - 1 - kOver; }

private:
  std::int32_t i_arc_;
};

struct WalkEntry {
  int j = 0;                 ///< path entry number, 1..360
  std::int32_t itheta = 0;   ///< polar-angle index
  real lat = 0, lon = 0;     ///< degrees, as the path holds them
};

// The walked entries of a path, in walk order.
struct Walk {
  WalkShape shape{0};
  std::array<WalkEntry, WalkShape::kMaxEntries> entries{};
  int size() const { return shape.size(); }
  const WalkEntry& operator[](int n) const { return entries[static_cast<std::size_t>(n)]; }
};

// The walk of the path gclat, gclon for the arc length rcal (degrees, 0 to
// under 180, as gcp returns it).
Walk make_walk(const PathArray& gclat, const PathArray& gclon, real rcal);

}  // namespace csect
