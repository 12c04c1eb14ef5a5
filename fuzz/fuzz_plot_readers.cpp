// Any bytes as one of the files csect-plot reads: the first byte picks the
// reader (section, track, profile reference, events, overlay, PREM's and
// ak135's tables, with netCDF-C a classic netCDF section, and a CPT colour
// table), the rest is the file. Properties: each reads or fails with
// a one-line message, never out of bounds; what it reads keeps the reader's
// promises (a whole walk of equal groups, latitudes within the poles, depths
// in order with at most two at one depth, events placed between the ends,
// a colour table's slices rising edge to edge, stretched and reversed over
// the same ends).

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.hpp"
#include "plot/colour_table.hpp"
#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"
#if CSECT_FUZZ_PLOT_NETCDF
#include "plot/netcdf_section.hpp"
#endif

using namespace csect;
using namespace csect::plot;

namespace {

enum Reader : std::uint8_t {
  kSection, kTrack, kProfile, kEvents, kOverlay, kPrem, kAk135, kNetcdfSection, kCpt, kReaders
};

// A walk along the equator from 99 E, A at 100 E, the last whole degree at 130 E.
struct EquatorWalk {
  Section s;
  std::vector<LonLat> track;
  EquatorWalk() {
    s.layers = 1;
    s.shape = *WalkShape::for_entries(33);
    for (int n = 0; n < 33; ++n) {
      s.groups.push_back(Group{s.shape.itheta(n), {63.71}, {1}});
      track.push_back({99.0 + n, 0});
    }
  }
};

void check_section(const Section& s) {
  FUZZ_CHECK(s.layers >= 1);
  FUZZ_CHECK(static_cast<std::size_t>(s.layers) * s.groups.size() <= kMaxSectionSamples);
  FUZZ_CHECK(point_count(s) == static_cast<int>(s.groups.size()));
  FUZZ_CHECK(s.groups.size() <= static_cast<std::size_t>(WalkShape::kMaxEntries));
  for (int n = 0; n < point_count(s); ++n) {
    const Group& g = s.groups[static_cast<std::size_t>(n)];
    FUZZ_CHECK(g.itheta == s.shape.itheta(n));
    FUZZ_CHECK(g.radius.size() == static_cast<std::size_t>(s.layers));
    FUZZ_CHECK(g.value.size() == static_cast<std::size_t>(s.layers));
  }
  FUZZ_CHECK(a_point(s) < b_point(s) || s.shape.i_arc() == 0);
  FUZZ_CHECK(cell_edge_a_side(s, 0) > cell_edge_b_side(s, point_count(s) - 1));
  // The mean along the section and the deviations from it never crash.
  try {
    deviations(s, section_reference(s));
  } catch (const Failure& f) {
    check_message(f);
  }
}

void check_profile(const std::vector<ProfilePoint>& p) {
  FUZZ_CHECK(!p.empty());
  for (std::size_t i = 1; i < p.size(); ++i) {
    FUZZ_CHECK(p[i].depth_km >= p[i - 1].depth_km);
    if (i >= 2) FUZZ_CHECK(!(p[i].depth_km == p[i - 1].depth_km && p[i - 1].depth_km == p[i - 2].depth_km));
  }
  for (double d : {p.front().depth_km, p.back().depth_km, (p.front().depth_km + p.back().depth_km) / 2}) {
    double v = 0;
    FUZZ_CHECK(!std::isfinite(d) || profile_at(p, d, v));
  }
}

void check_colour_table(const ColourTable& t) {
  const std::vector<ColourTable::Slice>& slices = t.slices();
  FUZZ_CHECK(!slices.empty());
  for (std::size_t i = 0; i < slices.size(); ++i) {
    FUZZ_CHECK(std::isfinite(slices[i].z0) && slices[i].z1 > slices[i].z0);
    if (i > 0) FUZZ_CHECK(slices[i].z0 == slices[i - 1].z1);
  }
  for (const double z : {t.lo(), t.hi(), (t.lo() + t.hi()) / 2, -HUGE_VAL, HUGE_VAL, std::nan("")}) (void)t.at(z);
  const ColourTable r = t.reversed();
  FUZZ_CHECK(r.lo() == t.lo() && r.hi() == t.hi() && r.slices().size() == slices.size());
  const ColourTable s = t.stretched(-3, 5, true);
  FUZZ_CHECK(s.lo() == -3 && s.hi() == 5 && !s.slices().empty());
  for (std::size_t i = 1; i < s.slices().size(); ++i) FUZZ_CHECK(s.slices()[i].z0 >= s.slices()[i - 1].z0);
  (void)s.at(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto reader = static_cast<Reader>(data[0] % kReaders);
  const int fd = memfd_create("fuzz-plot", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  static const EquatorWalk walk;
  try {
    switch (reader) {
      case kSection:
        check_section(read_section(path));
        break;
      case kTrack: {
        const std::vector<LonLat> track = read_track(path);
        FUZZ_CHECK(!track.empty() && track.size() <= static_cast<std::size_t>(WalkShape::kMaxEntries));
        for (const LonLat& p : track) FUZZ_CHECK(p.lat >= -90 && p.lat <= 90);
        break;
      }
      case kProfile:
        check_profile(read_profile(path));
        break;
      case kEvents: {
        std::size_t dropped = 0;
        const std::vector<Event> kept = read_events_near(path, walk.s, walk.track, 100, 8, dropped);
        FUZZ_CHECK(kept.size() <= 8);
        for (const PlacedEvent& e : events_near(walk.s, walk.track, kept, 100)) {
          FUZZ_CHECK(e.event.lat >= -90 && e.event.lat <= 90 && std::isfinite(e.event.depth_km));
          FUZZ_CHECK(e.along_deg >= -1 && e.along_deg <= 31 && std::fabs(e.offset_km) <= 100);
        }
        FUZZ_CHECK(events_near(walk.s, walk.track, kept, 100).size() == kept.size());
        break;
      }
      case kOverlay:
        for (const Polyline& line : read_polylines(path)) {
          FUZZ_CHECK(!line.empty());
          for (const LonLat& p : line) FUZZ_CHECK(p.lat >= -90 && p.lat <= 90 && std::isfinite(p.lon));
        }
        break;
      case kPrem: {
        const std::vector<PremRegion> prem = read_prem(path);
        FUZZ_CHECK(!prem.empty() && prem.front().r_bottom == 0 && prem.back().r_top == 6371);
        for (double depth : {0.0, 24.4, 670.0, 2891.0, 6371.0}) {
          FUZZ_CHECK(prem_at(prem, depth, Property::vs, Side::below).has_value());
          (void)prem_solid_at(prem, depth, Property::density);
        }
        break;
      }
      case kAk135:
        check_profile(read_ak135(path, Property::vp));
        break;
      case kNetcdfSection:
#if CSECT_FUZZ_PLOT_NETCDF
        // Classic files only: their header is checked before netCDF-C reads
        // it; HDF5's own parser is not this target's to fuzz.
        if (size >= 4 && std::memcmp(data + 1, "CDF", 3) == 0) {
          const NetcdfSection nc = read_netcdf_section(path);
          const Section& s = nc.section;
          FUZZ_CHECK(point_count(s) >= 2 && s.layers >= 1);
          FUZZ_CHECK(static_cast<std::size_t>(point_count(s)) * static_cast<std::size_t>(s.layers) <= kMaxNetcdfSamples);
          FUZZ_CHECK(nc.track.size() == static_cast<std::size_t>(point_count(s)));
          std::size_t missing = 0;
          for (const Group& g : s.groups) {
            FUZZ_CHECK(g.value.size() == static_cast<std::size_t>(s.layers));
            for (double v : g.value) missing += std::isnan(v) ? 1 : 0;
          }
          FUZZ_CHECK(missing == s.missing);
          for (int n = 0; n < point_count(s); ++n) FUZZ_CHECK(cell_edge_a_side(s, n) > cell_edge_b_side(s, n));
        }
#endif
        break;
      case kCpt:
        check_colour_table(read_cpt_file(path));
        break;
      case kReaders:
        break;
    }
  } catch (const Failure& f) {
    check_message(f);
  }
  close(fd);
  return 0;
}
