// csect-import's modules: axis ordering, resampling weights, depth planning,
// the value format and number parsing.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "import/depths.hpp"
#include "import/grid.hpp"
#include "import/model_writer.hpp"
#include "import/parse.hpp"
#include "import/resampler.hpp"
#include "import/source.hpp"
#include "import/text_source.hpp"
#include "recio/line_reader.hpp"
#include "recio/failure.hpp"

namespace {

using namespace csect::import;

std::vector<double> range(double first, double last, double step) {
  std::vector<double> v;
  const int n = static_cast<int>(std::lround((last - first) / step));
  for (int i = 0; i <= n; ++i) v.push_back(first + i * step);
  return v;
}

// A source in memory: level [lat][lon] in the axes' file order, values from a function.
class FakeSource : public Source {
public:
  using Field = std::function<double(double lat, double lon, double depth)>;
  FakeSource(std::vector<double> lon, std::vector<double> lat, std::vector<double> depth, Field field = nullptr)
      : field_(std::move(field)) {
    file_ = "fake.nc";
    variable_ = "vs";
    lon_ = {"longitude", std::move(lon), 1};
    lat_ = {"latitude", std::move(lat), 0};
    depth_ = {"depth", std::move(depth), 0};
    lat_.stride = lon_.values.size();
  }
  void read_level(std::size_t k, float* out) override {
    for (std::size_t i = 0; i < lat_.values.size(); ++i) {
      for (std::size_t j = 0; j < lon_.values.size(); ++j) {
        out[i * lat_.stride + j] = static_cast<float>(field_(lat_.values[i], lon_.values[j], depth_.values[k]));
      }
    }
  }

private:
  Field field_;
};

std::string failure_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const csect::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(SortLongitudes, BothConventionsWithAndWithoutTheRepeatedColumn) {
  struct Case {
    const char* name;
    std::vector<double> raw;
    bool periodic;
    double first, last;
    std::size_t count, raw_index_of_first, raw_index_of_180;
  };
  const Case kCases[] = {
      {"0..350", range(0, 350, 10), true, 0, 350, 36, 0, 18},
      {"0..360 repeated", range(0, 360, 10), true, 0, 350, 36, 0, 18},
      {"-180..170", range(-180, 170, 10), true, 0, 350, 36, 18, 0},
      {"-180..180 repeated", range(-180, 180, 10), true, 0, 350, 36, 18, 0},
      {"350..0 descending", range(0, 350, 10), true, 0, 350, 36, 35, 17},
      {"regional across 0 E", range(-20, 20, 5), false, 340, 380, 9, 0, 0},
      {"regional 100..150 E", range(100, 150, 5), false, 100, 150, 11, 0, 0},
      {"one column missing", range(0, 340, 10), false, 0, 340, 35, 0, 18},
      // A last column 5e-7 short of 360 repeats the first.
      {"0..355 and 359.9999995", [] {
         std::vector<double> v = range(0, 355, 5);
         v.push_back(359.9999995);
         return v;
       }(), true, 0, 355, 72, 0, 36},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> raw = c.raw;
    if (std::string(c.name) == "350..0 descending") raw.assign(c.raw.rbegin(), c.raw.rend());
    const FakeSource src(raw, {0}, {0});
    const LonAxis lon = sort_longitudes(src);
    EXPECT_EQ(lon.periodic, c.periodic);
    ASSERT_EQ(lon.position.size(), c.count);
    EXPECT_DOUBLE_EQ(lon.position.front(), c.first);
    EXPECT_DOUBLE_EQ(lon.position.back(), c.last);
    EXPECT_EQ(lon.index.front(), c.raw_index_of_first);
    for (std::size_t i = 1; i < lon.position.size(); ++i) EXPECT_LT(lon.position[i - 1], lon.position[i]);
    if (c.periodic) {
      EXPECT_EQ(lon.index[c.count / 2], c.raw_index_of_180);
    }
  }
}

TEST(SortLongitudes, HugeLongitudesLandInOneTurn) {
  // x - 360 floor(x / 360) is not in [0, 360) for these; fmod is exact.
  for (const double raw : {4.4e30, 4.400000026e30, -4.4e30, 1e300, -1e-300, 720.0, -360.0}) {
    SCOPED_TRACE(raw);
    const FakeSource src({raw}, {0}, {0});
    const LonAxis lon = sort_longitudes(src);
    ASSERT_EQ(lon.position.size(), 1u);
    EXPECT_GE(lon.position[0], 0);
    EXPECT_LT(lon.position[0], 360);
    EXPECT_EQ(lon.position[0], std::fmod(std::fmod(raw, 360) + 360, 360) == 360 ? 0 : std::fmod(std::fmod(raw, 360) + 360, 360));
  }
}

TEST(SortAxes, RefuseWhatIsNotAnAxis) {
  struct Case {
    const char* name;
    std::vector<double> lon, lat;
    const char* message;
  };
  const Case kCases[] = {
      {"longitudes past a full turn", range(0, 370, 10), {0}, "span 370 degrees, more than a full turn"},
      {"unsorted longitudes", {0, 20, 10}, {0}, "variable \"longitude\": the values are not sorted: 10 (value 3) follows 20"},
      {"repeated latitude", {0}, {0, 10, 10}, "variable \"latitude\": the values are not sorted"},
      {"latitude past the pole", {0}, {80, 90, 100}, "latitude 100 is outside -90..90"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FakeSource src(c.lon, c.lat, {0});
    const std::string text = failure_text([&] {
      sort_longitudes(src);
      sort_latitudes(src);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.rfind("fake.nc, variable ", 0), 0u) << text;
  }
}

// Node (iy, ix) of a level resampled from `src`.
double node_value(FakeSource& src, Resample method, int iy, int ix) {
  const Resampler resampler(src, method);
  EXPECT_EQ(resampler.outside(iy, ix), "");
  NodeLevel level;
  resampler.resample(src, 0, level);
  return level[static_cast<std::size_t>(iy * 72 + ix)];
}

TEST(Bilinear, InterpolatesAcrossTheSeamOfAGlobalModel) {
  // The value names the source column: 355 E lies halfway between 350 E
  // (column 35) and 0 E (column 0) only when the seam is bridged.
  FakeSource src(range(-180, 170, 10), range(-90, 90, 10), {0},
                 [](double lat, double lon, double) { return lat + std::fmod(lon + 360, 360) / 10; });
  EXPECT_DOUBLE_EQ(node_value(src, Resample::bilinear, 18, 71), 0 + (35 + 0) / 2.0);
  EXPECT_DOUBLE_EQ(node_value(src, Resample::bilinear, 18, 1), 0 + 0.5);
  EXPECT_DOUBLE_EQ(node_value(src, Resample::bilinear, 1, 36), 85 + 18);
}

TEST(Bilinear, NodeOnASourcePositionIgnoresItsMissingNeighbours) {
  FakeSource src(range(0, 350, 10), range(-90, 90, 10), {0}, [](double lat, double lon, double) {
    return lon == 10 || lat == 10 ? NAN : 2.5;
  });
  EXPECT_DOUBLE_EQ(node_value(src, Resample::bilinear, 18, 0), 2.5);  // 0 N 0 E: neighbours 10 E, 10 N missing
  EXPECT_TRUE(std::isnan(node_value(src, Resample::bilinear, 18, 1)));  // 0 N 5 E draws on 10 E
}

TEST(Bilinear, PoleBeyondTheSourcesLatitudesIsOutsideCoverage) {
  // Not all the way round in longitude: no pole to blend towards.
  FakeSource src(range(0, 180, 5), range(-87.5, 87.5, 5), {0}, [](double, double, double) { return 1; });
  const Resampler bilinear(src, Resample::bilinear);
  EXPECT_NE(bilinear.outside(0, 3).find("beyond the source's latitudes (-87.5 to 87.5)"), std::string::npos);
  EXPECT_TRUE(bilinear.mean_would_cover(0));
  EXPECT_EQ(bilinear.outside(1, 3), "");
  const Resampler mean(src, Resample::mean);
  EXPECT_EQ(mean.outside(0, 3), "");
  EXPECT_EQ(mean.outside(36, 3), "");
}

TEST(Bilinear, OnePointAxesReadNoNeighbour) {
  // One huge longitude (a corrupt file): x - 360 floor(x / 360) put
  // 4.400000026e30 at 5.6e14 E, and the bracket search then read a second
  // position past the end of the axis.
  struct Case {
    double raw;
    Resample method;
  };
  const Case kCases[] = {{4.4e30, Resample::bilinear}, {4.400000026e30, Resample::bilinear},
                         {4.400000026e30, Resample::mean}};
  for (const auto& [raw, method] : kCases) {
    SCOPED_TRACE(raw);
    SCOPED_TRACE(static_cast<int>(method));
    FakeSource src({raw}, range(-90, 90, 10), {0}, [](double, double, double) { return 2; });
    const LonAxis lon = sort_longitudes(src);
    const Resampler r(src, method);
    NodeLevel level;
    r.resample(src, 0, level);
    int covered = 0;
    for (int ix = 0; ix < 72; ++ix) {
      if (r.outside(18, ix).empty()) {
        ++covered;
        EXPECT_DOUBLE_EQ(level[static_cast<std::size_t>(18 * 72 + ix)], 2);
      }
    }
    // The one column lands on a node only when it lies on one (mean: within its cell).
    EXPECT_EQ(covered, method == Resample::mean || std::fmod(lon.position[0], 5) == 0 ? 1 : 0) << lon.position[0];
  }
  FakeSource one_lat(range(0, 350, 10), {33}, {0}, [](double, double, double) { return 1; });
  const Resampler r(one_lat, Resample::bilinear);
  EXPECT_NE(r.outside(11, 0), "");  // 35 N
}

TEST(Bilinear, PolesWithinTenDegreesOfTheOutermostRingBlendTowardsItsMean) {
  // SGLOBE-rani's rings at +-88, TX2000's southernmost at -87 (both 2-degree
  // grids all the way round): each pole takes its ring's mean, and a node
  // between ring and pole the blend of the ring at its longitude and the
  // mean. Rings 12 degrees short leave the poles outside.
  auto f = [](double lat, double lon, double) { return lat / 10 + std::cos(lon * std::numbers::pi / 180); };
  struct Case {
    const char* name;
    std::vector<double> lat;
    bool north, south;  // reached
  };
  const Case kCases[] = {
      {"SGLOBE +-88", range(-88, 88, 2), true, true},
      {"TX2000 -87..89 descending", range(-87, 89, 2), true, true},
      {"rings at 78", range(-78, 78, 2), false, false},
      {"ring at 80 N", range(-90, 80, 2), true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> lat = c.lat;
    if (std::string(c.name).find("descending") != std::string::npos) lat.assign(c.lat.rbegin(), c.lat.rend());
    FakeSource src(range(0, 358, 2), lat, {0}, f);
    const Resampler r(src, Resample::bilinear);
    NodeLevel level;
    r.resample(src, 0, level);
    for (const int iy : {0, 1, 35, 36}) {
      const double q = 90 - 5 * iy;
      const double edge = q > 0 ? c.lat.back() : c.lat.front();
      if (std::fabs(q) <= std::fabs(edge)) continue;
      const bool reached = q > 0 ? c.north : c.south;
      for (const int ix : {0, 8, 40}) {  // on source columns: the field is not linear in longitude
        SCOPED_TRACE(iy * 100 + ix);
        const double value = level[static_cast<std::size_t>(iy * 72 + ix)];
        if (!reached) {
          EXPECT_NE(r.outside(iy, ix), "");
          EXPECT_TRUE(std::isnan(value));
          continue;
        }
        EXPECT_EQ(r.outside(iy, ix), "");
        double mean = 0;
        for (const double l : range(0, 358, 2)) mean += static_cast<float>(f(edge, l, 0)) / 180.0;
        const double t = (q - edge) / ((q > 0 ? 90 : -90) - edge);
        EXPECT_NEAR(value, (1 - t) * static_cast<float>(f(edge, 5 * ix, 0)) + t * mean, 1e-6);
      }
    }
    // A pole row is one value.
    if (c.north) {
      EXPECT_EQ(level[0], level[71]);
    }
  }
}

TEST(Bilinear, RegionalModelCoversOnlyItsOwnNodes) {
  FakeSource src(range(-20, 20, 5), range(20, 50, 5), {0}, [](double, double, double) { return 1; });
  const Resampler s(src, Resample::bilinear);
  EXPECT_EQ(s.outside(8, 68), "");   // 50 N 340 E
  EXPECT_EQ(s.outside(14, 4), "");   // 20 N 20 E
  EXPECT_NE(s.outside(14, 5), "");   // 25 E
  EXPECT_NE(s.outside(7, 0), "");    // 55 N
  EXPECT_NE(s.outside(14, 67).find("longitudes (340 to 380 E)"), std::string::npos) << s.outside(14, 67);
}

TEST(Mean, SourceNodesOnACellBorderCountHalf) {
  // 0.5-degree source: the cell of 0 E holds -2.5..2.5, its borders shared
  // with the neighbouring cells.
  FakeSource src(range(0, 359.5, 0.5), range(-90, 90, 0.5), {0},
                 [](double, double lon, double) { return lon == 2.5 ? 10 : 0; });
  EXPECT_NEAR(node_value(src, Resample::mean, 18, 0), 10 * 0.5 / 10, 1e-12);
  EXPECT_NEAR(node_value(src, Resample::mean, 18, 1), 10 * 0.5 / 10, 1e-12);
  EXPECT_NEAR(node_value(src, Resample::mean, 18, 2), 0, 1e-12);
}

TEST(Mean, APoleIsTheMeanOverItsWholeCap) {
  // Each pole node once took a 5-degree sliver of the cap; now all 72 take
  // the cos-weighted mean of every source node beyond 87.5 degrees (those
  // on 87.5 count half).
  FakeSource src(range(0, 359.5, 0.5), range(-90, 90, 0.5), {0}, [](double lat, double lon, double) {
    return lat / 10 + std::sin(lon * std::numbers::pi / 180) + (lon == 0 ? 5 : 0);
  });
  const Resampler r(src, Resample::mean);
  NodeLevel level;
  r.resample(src, 0, level);
  for (const int iy : {0, 36}) {
    const double pole = iy == 0 ? 90 : -90;
    double sum = 0, weight = 0;
    for (const double lat : range(-90, 90, 0.5)) {
      const double d = std::fabs(lat - pole);
      if (d > 2.5) continue;
      const double w = (d == 2.5 ? 0.5 : 1) * std::max(0.0, std::cos(lat * std::numbers::pi / 180));
      double ring = 0;
      for (const double lon : range(0, 359.5, 0.5)) {
        ring += static_cast<float>(lat / 10 + std::sin(lon * std::numbers::pi / 180) + (lon == 0 ? 5 : 0));
      }
      sum += w * ring / 720;
      weight += w;
    }
    for (int ix = 0; ix < 72; ++ix) {
      SCOPED_TRACE(iy * 100 + ix);
      EXPECT_NEAR(level[static_cast<std::size_t>(iy * 72 + ix)], sum / weight, 1e-9);
    }
  }
}

// A source whose only row within a pole's cap is the pole itself, of cos
// weight 0: the weights sum to 0, and the pole takes that row's mean instead
// of 0 / 0.
TEST(Mean, APoleRowOfWeightZeroTakesItsOwnValue) {
  FakeSource src(range(0, 350, 10), range(-90, 90, 10), {0},
                 [](double lat, double lon, double) { return lat / 10 + lon / 100; });
  const Resampler r(src, Resample::mean);
  NodeLevel level;
  r.resample(src, 0, level);
  const double ring = 1.75;  // the mean of lon / 100 over 0, 10, ... 350
  for (const int ix : {0, 35, 71}) {
    EXPECT_NEAR(level[static_cast<std::size_t>(ix)], 9 + ring, 1e-6);
    EXPECT_NEAR(level[static_cast<std::size_t>(36 * 72 + ix)], -9 + ring, 1e-6);
  }
}

// 50 levels, the most a csect model holds, are taken as they are.
TEST(PlanDepths, FiftyLevelsAreAccepted) {
  FakeSource fifty({0}, {0}, range(0, 49, 1));
  EXPECT_EQ(plan_depths(fifty, std::nullopt).size(), 50u);
}

// A source that makes its values only for the rows asked for, and records
// every read_rows: how many rows at a time, and which.
class BandSource : public FakeSource {
public:
  using FakeSource::FakeSource;
  void read_level(std::size_t, float*) override { ADD_FAILURE() << "the whole level was read"; }
  void read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) override {
    calls.push_back({lat0, nlat});
    const std::size_t nlon = lon_.values.size();
    for (std::size_t i = 0; i < nlat; ++i) {
      for (std::size_t j = 0; j < nlon; ++j) out[i * nlon + j] = static_cast<float>(lat_.values[lat0 + i] + depth_.values[k]);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> calls;
};

TEST(Resampler, ReadsOnlyTheRowsItNeedsInBoundedBands) {
  struct Case {
    const char* name;
    std::vector<double> lon, lat;
    Resample method;
    std::size_t rows_read;  // distinct source rows
  };
  const Case kCases[] = {
      // 36,000 longitudes (0.01 degree): 116 rows fill a 16 MiB band.
      {"mean, 0.01 x 1 degree", range(0, 359.99, 0.01), range(-90, 90, 1), Resample::mean, 181},
      // Bilinear on a 0.1-degree grid draws on the 37 rows on the nodes.
      {"bilinear, 0.1 degree", range(0, 359.9, 0.1), range(-90, 90, 0.1), Resample::bilinear, 37},
            // -90 + 0.3 k lies on a node every 15 degrees: 13 rows, and 2 for each of the 24 others.
      {"bilinear, 0.3 degree", range(0, 359.7, 0.3), range(-90, 90, 0.3), Resample::bilinear, 13 + 2 * 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BandSource src(c.lon, c.lat, {0, 10});
    const Resampler r(src, c.method);
    NodeLevel level;
    r.resample(src, 1, level);
    std::vector<bool> read(c.lat.size(), false);
    std::size_t distinct = 0;
    for (const auto& [lat0, nlat] : src.calls) {
      EXPECT_LE(nlat * c.lon.size() * sizeof(float), Resampler::kBandBytes);
      for (std::size_t i = lat0; i < lat0 + nlat; ++i) {
        EXPECT_FALSE(read[i]) << "row " << i << " read twice";
        distinct += !read[i];
        read[i] = true;
      }
    }
    EXPECT_EQ(distinct, c.rows_read);
    // The field is the latitude plus the depth: bilinear gets it back.
    if (c.method == Resample::bilinear) {
      for (const int iy : {1, 10, 18, 30}) EXPECT_NEAR(level[static_cast<std::size_t>(iy * 72 + 7)], 90 - 5 * iy + 10, 1e-4);
    }
  }
}

TEST(Mean, WeightsLatitudesByTheirCosine) {
  FakeSource src(range(0, 359, 1), range(-90, 90, 1), {0}, [](double lat, double, double) { return lat; });
  for (const int iy : {0, 1, 10, 18, 36}) {
    SCOPED_TRACE(iy);
    const double centre = 90 - 5 * iy;
    double sum = 0, weight = 0;
    for (int d = -2; d <= 2; ++d) {
      const double lat = centre + d;
      if (std::fabs(lat) > 90) continue;
      const double w = std::cos(lat * std::numbers::pi / 180);
      sum += w * lat;
      weight += w;
    }
    EXPECT_NEAR(node_value(src, Resample::mean, iy, 7), sum / weight, 1e-9);
  }
}

TEST(PlanDepths, SourceDepthsOrRequestedOnesBetweenLevels) {
  FakeSource src({0}, {0}, {400, 100, 0});  // depth descending in the file
  const std::vector<OutputLayer> own = plan_depths(src, std::nullopt);
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[0].depth_km, 0);
  EXPECT_EQ(own[0].upper, 2u);
  EXPECT_EQ(own[2].upper, 0u);

  const std::vector<OutputLayer> asked = plan_depths(src, std::vector<double>{0, 25, 100, 400});
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[1].upper, 2u);
  EXPECT_EQ(asked[1].lower, 1u);
  EXPECT_DOUBLE_EQ(asked[1].t, 0.25);
  EXPECT_EQ(asked[2].t, 0);
  EXPECT_EQ(asked[2].upper, 1u);
  EXPECT_EQ(asked[3].upper, 0u);

  EXPECT_EQ(failure_text([&] { plan_depths(src, std::vector<double>{50, 401}); }),
            "fake.nc, variable \"vs\": depth 401 km lies outside the model's depths (0 to 400 km)");
  // Depths csect cannot read back: not finite in single precision, a
  // radius too wide for csect.rtv, or the same depth once written.
  struct Refusal {
    std::vector<double> depths;
    std::optional<std::vector<double>> requested;
    const char* message;
  };
  const Refusal kRefusals[] = {
      {{0, 1e39}, std::nullopt, "depth 1e+39 km is beyond single precision, as csect reads depths"},
      {{0, 1e6}, std::nullopt,
       "depth 1e+06 km gives a radius of -9936.29 hundred km, which does not fit csect.rtv's radius field "
       "(-999.99 to 9999.99)"},
      {{100, 100.000001, 100.000002}, std::nullopt,
       "depths 100 and 100.000001 km are the same depth once written (100); csect needs distinct depths"},
      {{0, 400}, std::vector<double>{100, 100.000001},
       "depths 100 and 100.000001 km are the same depth once written (100); csect needs distinct depths"},
  };
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.message);
    FakeSource bad({0}, {0}, c.depths);
    EXPECT_EQ(failure_text([&] { plan_depths(bad, c.requested); }), std::string("fake.nc, variable \"vs\": ") + c.message);
  }
  FakeSource deep({0}, {0}, range(0, 50, 1));
  EXPECT_NE(failure_text([&] { plan_depths(deep, std::nullopt); })
                .find("the model has 51 depth levels, more than the 50 a csect model holds; choose at most 50 "
                      "with --depths"),
            std::string::npos);
}

// A text model of `rows` from a file (seekable) or a pipe, holding at most
// `max_held` rows: its first level, or the failure's message.
std::string text_level(const std::string& rows, bool seekable, std::size_t max_held) {
  int fd = -1;
  if (seekable) {
    fd = memfd_create("text", 0);
    EXPECT_EQ(write(fd, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
  } else {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    close(p[1]);
    fd = p[0];
  }
  std::string out;
  try {
    csect::LineReader lines(fd, "t.txt", seekable ? csect::LineReader::Source::mapped_file
                                                   : csect::LineReader::Source::stream);
    const auto source = open_text(lines, fd, seekable, "t.txt", "", max_held);
    std::vector<float> level(source->level_size());
    source->read_level(0, level.data());
    for (const float v : level) out += std::to_string(v) + " ";
  } catch (const csect::Failure& f) {
    out = f.what();
  }
  close(fd);
  return out;
}

TEST(TextSource, RowsBeyondWhatIsHeldAreReadAgainFromAFile) {
  // Rows shuffled, a comment between some (their line numbers no longer
  // follow on, and take room of their own), a repeat at the end.
  std::string rows;
  for (int i = 0; i < 12; ++i) {
    const int lon = (i * 5) % 12 % 4, lat = (i * 5) % 12 / 4;
    rows += std::to_string(lon * 10) + " " + std::to_string(lat * 10) + " 0 " + std::to_string(i) + ".5\n";
    if (i % 5 == 0) rows += "# comment\n";
  }
  const std::string whole = text_level(rows, true, kMaxHeldRows);
  EXPECT_EQ(whole.find("fake"), std::string::npos) << whole;
  EXPECT_EQ(whole.substr(0, 9), "0.500000 ") << whole;
  EXPECT_EQ(text_level(rows, true, 4), whole);
  EXPECT_EQ(text_level(rows, false, kMaxHeldRows), whole);
  EXPECT_EQ(text_level(rows, false, 4),
            "t.txt, line 4: more rows read through a pipe than the 4 csect-import holds; give the text model as a "
            "file, which is read again instead of held");
  // The repeat is named by its line and its first line either way.
  const std::string repeated = rows + "10 0 0 7\n";
  EXPECT_EQ(text_level(repeated, true, 4), text_level(repeated, true, kMaxHeldRows));
  EXPECT_EQ(text_level(repeated, true, 4),
            "t.txt, line 16: longitude 10, latitude 0, depth 0 appears again (first on line 7); expected each node "
            "once");
}

TEST(FormatValue, EightColumnsFourDecimals) {
  struct Case {
    double value;
    const char* text;  // nullptr: refused
  };
  const Case kCases[] = {
      {3.85, "  3.8500"},     {0, "  0.0000"},          {-0.0, "  0.0000"},
      {-0.00004, "  0.0000"}, {-0.00006, " -0.0001"},    {999.9999, "999.9999"},
      {999.99996, nullptr},   {-99.9999, "-99.9999"},    {-99.99996, nullptr},
      {-100, nullptr},        {1e300, nullptr},          {NAN, nullptr},
      {INFINITY, nullptr},    {0.00015, "  0.0001"},  // 0.00015 is 1.4999...e-4 in binary
      {12.5, " 12.5000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    char out[9] = {};
    const bool ok = format_value(c.value, out);
    EXPECT_EQ(ok, c.text != nullptr);
    if (ok && c.text) {
      EXPECT_EQ(std::string(out, 8), c.text);
      char expect[32];
      std::snprintf(expect, sizeof expect, "%8.4f", c.value);
      if (std::string(expect).find("-0.0000") == std::string::npos) {
        EXPECT_EQ(std::string(out, 8), expect) << "as printf";
      }
    }
  }
}

TEST(ModelHeader, CountThenDepthsTenToALineInShortestForm) {
  std::vector<double> depths = range(0, 1100, 100);
  depths[1] = 6371 - 6346.6;  // a radius turned into depth: 24.4 as csect reads it
  EXPECT_EQ(model_header(depths), "12\n0 24.4 200 300 400 500 600 700 800 900\n1000 1100\n");
}

TEST(ParseNumber, FormsOfAFiniteNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case kCases[] = {
      {"12.5", true, 12.5}, {"-3", true, -3},     {"+4", true, 4},      {".5", true, 0.5},
      {"5.", true, 5},      {"1.5e3", true, 1500}, {"2D-1", true, 0.2},  {"1E+2", true, 100},
      {"", false, 0},       {".", false, 0},       {"1e", false, 0},     {"nan", false, 0},
      {"inf", false, 0},    {"1e999", false, 0},   {"1,5", false, 0},    {"0x10", false, 0},
      {"--1", false, 0},    {" 1", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    double v = -1;
    EXPECT_EQ(parse_number(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

}  // namespace
