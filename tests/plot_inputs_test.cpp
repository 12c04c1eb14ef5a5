// What csect-plot reads besides its own output files' shape: the built-in
// 1-D references (PREM from its coefficients, ak135 from its table), checked
// against the published check values shipped beside them.

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "plot/reference.hpp"
#include "plot/section_files.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect::plot {
namespace {

// Runs the plotting library's model and earthquake readers on shipped tables and on small
// temporary files, and compares what comes back with values parsed or written out independently
// here. The first tests follow a model file from its reader, through lookups by depth, to a
// reference value for each layer of a section. The later ones follow event lists, plain or CSV,
// through to the choice of events near a walked track. Malformed input has to end in a Failure
// whose message starts with the path or the reference's name, so most error cases compare text
// from its first character. The data directory is the one thing shared between tests, and it is
// only read.
const std::string kData = CSECT_TEST_DATA_DIR;

// A one-point section whose layers lie at these whole-km depths.
Section section_at(const std::vector<double>& depths) {
  Section s;
  Group g;
  for (double d : depths) {
    // Radii are kept in hundreds of km from the Earth's centre: a depth of 670 km becomes (6371 -
    // 670) / 100 = 57.01.
    g.radius.push_back((6371 - d) / 100);
    // One value per radius keeps the two vectors the same length; a test that compares real
    // velocities overwrites these ones.
    g.value.push_back(1);
  }
  s.groups.push_back(g);
  s.layers = static_cast<int>(depths.size());
  return s;
}

// Uses the enumerator's number as an index, so vp, vs and density must stay 0, 1 and 2, the order
// in which a check row lists them.
double property_of(const std::vector<double>& row, Property p) { return row[static_cast<std::size_t>(p)]; }

// "#     0.0 below   1.4500  0.0000   1.0200": the check values of prem.txt.
struct PremCheck {
  double depth;
  Side side;
  std::vector<double> values;  // vp, vs, density
};
// Parses the check table without help from read_prem, so that the reader is not tested against
// itself. Lines that do not fit the pattern are dropped silently, which is why the caller asserts
// how many were found.
std::vector<PremCheck> prem_checks() {
  std::ifstream in(kData + "/prem.txt");
  std::vector<PremCheck> out;
  bool in_checks = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Check values") != std::string::npos) in_checks = true;
    // The length test also guards the substr(1) below, which throws on an empty line.
    if (!in_checks || line.size() < 2) continue;
    // Dropping the leading '#' leaves the depth as the first field: the sample line above gives
    // 0.0, "below", 1.45, 0 and 1.02.
    std::istringstream fields(line.substr(1));
    PremCheck c{};
    std::string side;
    // The elements must exist before the stream extracts into them.
    c.values.resize(3);
    if (fields >> c.depth >> side >> c.values[0] >> c.values[1] >> c.values[2]) {
      c.side = side == "above" ? Side::above : Side::below;
      out.push_back(c);
    }
  }
  return out;
}

TEST(EarthModels, PremMeetsEveryPublishedCheckValue) {
  const std::vector<PremRegion> prem = read_prem(kData + "/prem.txt");
  // Both counts are fatal assertions because a short or empty list would let the loops below pass
  // without checking much.
  ASSERT_EQ(prem.size(), 13u);
  const std::vector<PremCheck> checks = prem_checks();
  ASSERT_EQ(checks.size(), 25u);
  for (const PremCheck& c : checks) {
    for (Property p : {Property::vp, Property::vs, Property::density}) {
      SCOPED_TRACE(std::to_string(c.depth) + (c.side == Side::above ? " above" : " below") + " property " +
                   std::to_string(static_cast<int>(p)));
      // At a depth where two regions meet, the side picks which region's polynomial is evaluated;
      // elsewhere both sides give the same region.
      const auto v = prem_at(prem, c.depth, p, c.side);
      ASSERT_TRUE(v.has_value());
      // The published values have four decimals, so a correct result may differ by half a unit of
      // the last one; the extra 1e-9 absorbs floating-point rounding right at that half.
      EXPECT_NEAR(*v, property_of(c.values, p), 0.5e-4 + 1e-9);
    }
  }
  // Outside 0 to 6371 km the lookup returns an empty optional instead of extending the nearest
  // region.
  EXPECT_FALSE(prem_at(prem, -0.1, Property::vs, Side::below).has_value());
  EXPECT_FALSE(prem_at(prem, 6371.1, Property::vs, Side::below).has_value());
  // The centre and the inner core, from the first region's constant term.
  EXPECT_NEAR(*prem_at(prem, 6371, Property::vp, Side::below), 11.2622, 1e-12);
  // The outer core has no shear velocity.
  EXPECT_EQ(*prem_at(prem, 4000, Property::vs, Side::below), 0.0);
}

TEST(EarthModels, PremWithoutItsOceanForTheReference) {
  const std::vector<PremRegion> prem = read_prem(kData + "/prem.txt");
  struct Case {
    double depth, vs, vp, density;
  };
  // No side is passed here, so the table fixes the choice at each boundary. The deeper side wins
  // at 15 and 670 km, but 2891 km takes the mantle: the core's side would give a Vs of 0, by which
  // no deviation can be taken.
  const Case cases[] = {
      {0, 3.2, 5.8, 2.6},   // the ocean's place: the upper crust
      {2, 3.2, 5.8, 2.6},
      {3, 3.2, 5.8, 2.6},   // its bottom: the crust below, as published
      {15, 3.9, 6.8, 2.9},  // the deeper side of a discontinuity
      {670, 5.9451, 10.7513, 4.3807},
      {2891, 7.2647, 13.7166, 5.5665},  // the core-mantle boundary: the mantle's side
      {2892, 0, 8.0665, 9.9050},        // the outer core
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_NEAR(prem_solid_at(prem, c.depth, Property::vs), c.vs, 0.5e-4);
    EXPECT_NEAR(prem_solid_at(prem, c.depth, Property::vp), c.vp, 0.5e-4);
    EXPECT_NEAR(prem_solid_at(prem, c.depth, Property::density), c.density, 0.5e-4);
  }
}

TEST(EarthModels, Ak135IsItsTableLinearBetweenRowsAndTheDeeperSideAtDiscontinuities) {
  // Every row of the table is a check value: a depth given once is that
  // row's value, a depth given twice the second row's (below); halfway to
  // the next row, the mean of the two.
  std::ifstream in(kData + "/ak135.txt");
  // The rows are read a second time here, independently of read_ak135, and only lines with four
  // readable numbers count.
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::vector<double> r(4);
    if (f >> r[0] >> r[1] >> r[2] >> r[3]) rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 67u);
  for (Property p : {Property::vp, Property::vs, Property::density}) {
    const std::vector<ProfilePoint> prof = read_ak135(kData + "/ak135.txt", p);
    ASSERT_EQ(prof.size(), rows.size());
    // Column 0 of a row is the depth, so a property's column is its enumerator plus one: vs,
    // number 1, is column 2.
    const std::size_t col = 1 + static_cast<std::size_t>(p);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 1) + " property " + std::to_string(col));
      // True for the first row of a repeated depth. Both rows of such a pair therefore expect the
      // second row's value, since a lookup by depth cannot tell them apart.
      const bool below_repeat = i + 1 < rows.size() && rows[i + 1][0] == rows[i][0];
      double v = 0;
      ASSERT_TRUE(profile_at(prof, rows[i][0], v));
      EXPECT_DOUBLE_EQ(v, rows[below_repeat ? i + 1 : i][col]);
      // A repeated depth has no interval to halve, so the pair is skipped. The row before a pair
      // is averaged with the pair's first row, the value just above the discontinuity.
      if (i + 1 < rows.size() && rows[i + 1][0] > rows[i][0]) {
        ASSERT_TRUE(profile_at(prof, (rows[i][0] + rows[i + 1][0]) / 2, v));
        EXPECT_NEAR(v, (rows[i][col] + rows[i + 1][col]) / 2, 1e-12);
      }
    }
  }
}

TEST(EarthModels, BuiltinReferencesAtTheSectionsLayersWithTheirCaptions) {
  struct Case {
    const char* name;
    std::vector<double> depths;
    std::vector<double> values;
    const char* description;
  };
  // The 2891 km entry lies half a km above the table's end at 2891.5, so it is interpolated:
  // 7.2811 less 0.5/52.2 of the 0.0107 step, about 7.2810. In the same way 435 km expects the mean
  // of 9.36 and 9.528, which is 9.444.
  const Case cases[] = {
      {"prem-vs", {0, 80, 670, 2891}, {3.2, 4.4705, 5.9451, 7.2647}, "PREM Vs (Dziewonski & Anderson 1981)"},
      {"prem-vp", {500, 1000}, {9.6459, 11.4636}, "PREM Vp (Dziewonski & Anderson 1981)"},
      {"prem-density", {24, 300}, {2.9, 3.4835}, "PREM density (Dziewonski & Anderson 1981)"},
      {"ak135-vs", {0, 35, 660, 2891}, {3.46, 4.48, 5.96, 7.2811 - (7.2811 - 7.2704) * 0.5 / 52.2},
       "ak135 Vs (Kennett, Engdahl & Buland 1995)"},
      {"ak135-vp", {410, 435}, {9.36, (9.36 + 9.528) / 2}, "ak135 Vp (Kennett, Engdahl & Buland 1995)"},
      {"ak135-density", {20}, {2.7142}, "ak135-f density (Montagner & Kennett 1996)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(is_builtin_reference(c.name));
    const std::string file = kData + "/" + builtin_reference_file(c.name);
    // Values in the reference's units, as a section must hold them.
    Section s = section_at(c.depths);
    s.groups[0].value = c.values;
    const Reference ref = builtin_reference(c.name, file, s);
    ASSERT_EQ(ref.value.size(), c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k) EXPECT_NEAR(ref.value[k], c.values[k], 0.5e-4) << k;
    EXPECT_EQ(ref.description, c.description);
  }
  // Names must match exactly: one without its property, one in capitals and one with a file
  // extension are all refused.
  EXPECT_FALSE(is_builtin_reference("prem"));
  EXPECT_FALSE(is_builtin_reference("PREM-VS"));
  EXPECT_FALSE(is_builtin_reference("prem-vs.txt"));
}

TEST(EarthModels, BuiltinReferencesRefuseLayersTheyDoNotReach) {
  struct Case {
    const char* name;
    std::vector<double> depths;
    const char* message;
  };
  // Layers are numbered from 1 in the messages, so 3000 km, second in its list, is layer 2. A
  // depth of -10 km becomes a radius of 63.81, above the surface.
  const Case cases[] = {
      {"ak135-vs", {0, 3000}, "ak135-vs: covers 0 to 2891.5 km; expected it to reach layer 2 (3000 km)"},
      {"prem-vs", {-10, 100}, "prem-vs: covers 0 to 6371 km; expected it to reach layer 1 (-10 km)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      builtin_reference(c.name, kData + "/" + builtin_reference_file(c.name), section_at(c.depths));
      // Without this line a call that returned normally would let the case pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
  }
  // The outer core's Vs of 0 gives no percent deviation: named, not divided by.
  const Section core = section_at({100, 3000});
  // Stands outside the try block because PREM does reach 3000 km: building the reference must
  // succeed, and the refusal must come from deviations.
  const Reference ref = builtin_reference("prem-vs", kData + "/prem.txt", core);
  try {
    deviations(core, ref);
    ADD_FAILURE() << "a reference of 0 accepted";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("layer 2 (3000 km) is 0 (PREM Vs"), std::string::npos) << f.what();
  }
}

TEST(EarthModels, MalformedDataFilesNameFileAndLine) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Case {
    const char* name;
    bool prem;
    std::string text;
    std::string message;  // after the path
  };
  // Twelve coefficients with a leading space and a line end: put after two radii, they complete a
  // row of 14 numbers.
  const std::string region = " 1.0 2.0 3.0 4.0  1.0 2.0 3.0 4.0  1.0 2.0 3.0 4.0\n";
  // A region's first two numbers are radii from the centre outwards, so 0 to 100 alone stops short
  // of the surface at 6371. In "a word", substr(4) cuts off " 1.0" and x takes its place, so the
  // row still has 14 fields and only the word is at fault. For ak135 a depth given twice is a
  // discontinuity; a third time is an error.
  const Case cases[] = {
      {"prem: a short row", true, "0 6371 1 2 3\n", ", line 1: \"0 6371 1 2 3\" is not a row of 14 numbers"},
      {"prem: a gap", true, "0 100" + region + "200 6371" + region, ", line 2: region 200 to 6371 km; expected it to start at 100"},
      {"prem: short of the surface", true, "0 100" + region, ": holds no PREM regions up to the surface"},
      {"prem: a word", true, "0 6371 x" + region.substr(4), ", line 1: \"0 6371 x"},
      {"ak135: unsorted", false, "0 1 2 3\n10 1 2 3\n5 1 2 3\n", ", line 3: depth 5 km after 10"},
      {"ak135: three times", false, "0 1 2 3\n5 1 2 3\n5 1 2 3\n5 1 2 3\n", ", line 4: depth 5 km a third time"},
      {"ak135: empty", false, "# none\n", ": holds no ak135 row"},
      {"ak135: infinite", false, "0 1 inf 3\n", ", line 1: \"0 1 inf 3\" is not a row of 4 numbers"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("model.txt");
    write_file(path, c.text);
    try {
      if (c.prem) {
        read_prem(path);
      } else {
        read_ak135(path, Property::vs);
      }
      ADD_FAILURE() << "read";
    } catch (const Failure& f) {
      // rfind with position 0 can match only at the start, so this is a prefix test and the
      // message may go on after the expected text.
      EXPECT_EQ(std::string(f.what()).rfind(path + c.message, 0), 0u) << f.what();
    }
  }
}

// A walk along the equator from 99 E: A at 100 E, the last whole degree at 130 E.
struct EquatorWalk {
  Section s;
  std::vector<LonLat> track;
  EquatorWalk() {
    s.layers = 1;
    // The result is dereferenced unchecked, so 33 must be a length that some walk has.
    s.shape = *WalkShape::for_entries(33);
    for (int n = 0; n < 33; ++n) {
      // Groups and track run in parallel: entry 0 is 99 E, entry 1 is A at 100 E, entry 31 is 130
      // E and entry 32 lies beyond the last whole degree. The radius 63.71 is the surface.
      s.groups.push_back(Group{s.shape.itheta(n), {63.71}, {1}});
      track.push_back({99.0 + n, 0});
    }
  }
};

TEST(PlotEvents, FieldsAfterTheMagnitudeAreIgnored) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Case {
    const char* name;
    const char* line;
    bool ok;
    double depth, magnitude;
    bool has_magnitude;
  };
  // Tabs and commas separate fields as spaces do. The fourth field is optional but must be a
  // number when present; what follows it is not examined.
  const Case cases[] = {
      {"three fields", "110 0 35", true, 35, 0, false},
      {"with a magnitude", "110 0 35 6.1", true, 35, 6.1, true},
      {"a time after it", "110 0 35 6.1 2011-03-11T05:46:24", true, 35, 6.1, true},
      {"a time and an id, tabs, commas", "110\t0,35 6.1 2011-03-11 usp000hvnu  # Tohoku", true, 35, 6.1, true},
      {"a word for a magnitude", "110 0 35 big 2011", false, 0, 0, false},
      {"two fields", "110 0", false, 0, 0, false},
      {"an infinite depth", "110 0 inf", false, 0, 0, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("events.txt");
    write_file(path, std::string("# lon lat depth mag\n") + c.line + "\n");
    try {
      const std::vector<Event> got = read_events(path);
      // A line meant to be refused fails here if it was read; the catch below checks the opposite
      // mistake.
      ASSERT_TRUE(c.ok);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].lon, 110);
      EXPECT_EQ(got[0].depth_km, c.depth);
      EXPECT_EQ(got[0].has_magnitude, c.has_magnitude);
      EXPECT_NEAR(got[0].magnitude, c.magnitude, 1e-6);
    } catch (const Failure& f) {
      EXPECT_FALSE(c.ok) << f.what();
      EXPECT_EQ(std::string(f.what()).rfind(path + ", line 2: ", 0), 0u) << f.what();
    }
  }
}

TEST(PlotEvents, CsvCataloguesByTheirHeaderInAnyOrderAndCase) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Want {
    double lon, lat, depth, magnitude;
    bool has_magnitude;
  };
  struct Case {
    const char* name;
    const char* text;
    std::vector<Want> events;
  };
  // The expected events list longitude first, although the catalogues may put latitude first. An
  // empty magnitude must come back as absent, not as magnitude 0, and the first ISC row runs three
  // fields past its header.
  const Case cases[] = {
      {"USGS: quoted places with commas and quotes, an empty magnitude",
       "time,latitude,longitude,depth,mag,magType,nst,gap,dmin,rms,net,id,updated,place,type,horizontalError,"
       "depthError,magError,magNst,status,locationSource,magSource\n"
       "2011-03-11T05:46:24.120Z,38.297,142.373,29,9.1,mww,541,9.5,,1.16,official,usp000hvnu,"
       "2022-05-05T19:57:15.541Z,\"near the east coast of Honshu, Japan\",earthquake,,,,,reviewed,official,official\n"
       "2011-03-11T06:15:40.280Z,36.281,141.111,42.6,,mww,,,,,us,usp000hvpg,2022-05-05T19:57:15.541Z,"
       "\"21 km \"\"E\"\" of Hitachi, Japan\",earthquake,,,,,reviewed,us,us\n",
       {{142.373, 38.297, 29, 9.1, true}, {141.111, 36.281, 42.6, 0, false}}},
      {"ISC: upper case, padded, repeated magnitude columns (the first counts), rows of any length",
       "EVENTID,TYPE,AUTHOR   ,DATE      ,TIME       ,LAT     ,LON      ,DEPTH,DEPFIX,AUTHOR   ,TYPE  ,MAG \n"
       " 16461282,ke  ,ISC      ,2011-03-11,05:46:23.00, 38.2963, 142.4980, 19.7,TRUE  ,ISC      ,MW    , 9.1,"
       "GCMT     ,MW    , 9.1\n"
       " 16461300,ke  ,ISC      ,2011-03-11,06:15:34.00, 36.2470, 141.1950, 35.2,      ,ISC      ,mb    , 6.2\n",
       {{142.498, 38.2963, 19.7, 9.1, true}, {141.195, 36.247, 35.2, 6.2, true}}},
      {"any order, a BOM, comments and blank lines, no magnitude column",
       "\xEF\xBB\xBF# exported by hand\nLong,Depth,Lat\n\n100,10,30\n# another\n-170.5,600,-20\n",
       {{100, 30, 10, 0, false}, {-170.5, -20, 600, 0, false}}},
      {"long names", "Latitude,Longitude,Depth_km,Magnitude\n1,2,3,4\n", {{2, 1, 3, 4, true}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("events.csv");
    write_file(path, c.text);
    const std::vector<Event> got = read_events(path);
    ASSERT_EQ(got.size(), c.events.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The tolerance leaves room for single precision: near 142 degrees its rounding error can
      // reach about 7.6e-6.
      EXPECT_NEAR(got[i].lon, c.events[i].lon, 1e-5);
      EXPECT_NEAR(got[i].lat, c.events[i].lat, 1e-5);
      EXPECT_NEAR(got[i].depth_km, c.events[i].depth, 1e-5);
      EXPECT_EQ(got[i].has_magnitude, c.events[i].has_magnitude);
      if (c.events[i].has_magnitude) {
        EXPECT_NEAR(got[i].magnitude, c.events[i].magnitude, 1e-6);
      }
    }
  }
}

TEST(PlotEvents, CsvFaultsNameTheLineTheColumnAndTheValue) {
  using testing_util::TempDir;
  using testing_util::write_file;
  struct Case {
    const char* text;
    const char* message;  // after "PATH, "
  };
  const Case cases[] = {
      {"latitude,longitude,mag\n30,100,5\n",
       "line 1: the header names no depth column; expected latitude, longitude, depth and (optional) mag"},
      {"lat,depth\n30,10\n", "line 1: the header names no longitude column"},
      {"latitude,longitude,depth\n30,100,10\n30,100,deep\n", "line 3: depth \"deep\" (column 3) is not a number"},
      {"latitude,longitude,depth\n95,100,10\n", "line 2: latitude \"95\" (column 1) is not within -90..90"},
      {"latitude,longitude,depth\n30,,10\n", "line 2: no longitude (column 2): the row has 3 fields"},
      {"depth,longitude,latitude\n10,100\n", "line 2: no latitude (column 3): the row has 2 fields"},
      {"latitude,longitude,depth,place\n30,100,10,\"Honshu, Japan\n",
       "line 2: \"30,100,10,\\x22Honshu, Japan\": a quoted field is not closed"},
      {"latitude,longitude,depth\n30,100,10 km\n", "line 2: depth \"10 km\" (column 3) is not a number"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.file("events.csv");
    write_file(path, c.text);
    try {
      read_events(path);
      ADD_FAILURE() << "read";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(path + ", " + c.message, 0), 0u) << f.what();
    }
  }
}

TEST(PlotEvents, OnlyThoseNearTheSectionAreKeptAndAtMostSoMany) {
  using testing_util::TempDir;
  using testing_util::write_file;
  const EquatorWalk walk;
  TempDir dir;
  const std::string path = dir.file("events.txt");
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "-70 0 10\n";              // antipodal: never held
    text += "115 5 10 6\n";            // 550 km off
    // The depth doubles as a label: the near events carry 0, 100, ... 900 in file order, which
    // shows afterwards which of them were kept.
    if (i % 100 == 0) text += "110 0.1 " + std::to_string(i) + "\n";  // near: 10 of them
  }
  write_file(path, text);
  struct Case {
    std::size_t max_kept, kept, dropped;
  };
  // Only near events count as dropped, so kept and dropped add up to 10 in each case. A limit of
  // exactly 10 drops none, and a limit of 0 keeps none but still counts them.
  const Case cases[] = {{100, 10, 0}, {10, 10, 0}, {4, 4, 6}, {0, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_kept);
    // Starts at a number that no case expects, so a count left unset would show.
    std::size_t dropped = 99;
    const std::vector<Event> got = read_events_near(path, walk.s, walk.track, 100, c.max_kept, dropped);
    ASSERT_EQ(got.size(), c.kept);
    EXPECT_EQ(dropped, c.dropped);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].depth_km, 100.0 * static_cast<double>(i));  // the first ones
  }
}

}  // namespace
}  // namespace csect::plot
