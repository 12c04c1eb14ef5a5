/*
 * Checks the text of a section cut through a model along a great circle. Each test builds a
 * labelled model, and cut() takes it through gcp, make_walk and format_section to lines that can
 * be compared. The section has one fixed-width line per layer for each point of the walk, and the
 * track has one line per point. Further tests cover the walk's length and numbering, a model
 * without layers, and numbers that overflow their columns.
 */
#include "control/write_section.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

#include "model/vs_kirn.hpp"
#include "recio/failure.hpp"

namespace csect {
namespace {

// lat and lon are indexed by walk entry minus one, and rcal is the arc length in degrees that
// decides how many entries are used.
struct Section {
  std::vector<std::string> lines;
  std::vector<std::string> track;
  PathArray lat{}, lon{};
  real rcal = 0;
};

// A final newline adds no empty element, and empty text gives an empty vector, so the sizes count
// lines directly.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A model whose value at a node names the node: layer k, column ix, row iy
// holds k + ix/100 + iy*100 (exact enough for 4 decimals in single precision).
std::unique_ptr<Model> labelled_model(int ndep) {
  auto m = std::make_unique<Model>();
  m->ndep = ndep;
  for (int k = 1; k <= ndep && k <= kMaxDepths; ++k) {
    m->zmid[static_cast<std::size_t>(k - 1)] = static_cast<real>(k) * 35.0f;
    for (int iy = 1; iy <= kLatRows; ++iy) {
      for (int ix = 1; ix <= kLonColumns; ++ix) {
        // Layer 1 at column 21, row 13 holds 1321.01. Columns stop at 72, so they never spill into
        // the row's hundreds.
        m->vs[vs_index(k, ix, iy)] = static_cast<real>(iy * 100 + ix) + static_cast<real>(k) / 100.0f;
      }
    }
  }
  return m;
}

Section cut(const Model& m, real elat, real elon, real slat, real slon,
            Interp interp = Interp::nearest) {
  Section s;
  // gcp has to come first: it fills the coordinates and rcal that make_walk needs.
  gcp(elat, elon, slat, slon, s.lat, s.lon, s.rcal);
  const SectionText text = format_section(m, make_walk(s.lat, s.lon, s.rcal), Sampler(m, interp));
  s.lines = split(text.section);
  s.track = split(text.track);
  return s;
}

// The entries of the walk, in order: 359, 360, 1, 2, ..., trunc(rcal) + 1.
std::vector<int> walk(real rcal) {
  // Entry 360 is the first endpoint and 359 lies about one degree before it, so the walk has
  // trunc(rcal) + 3 entries.
  std::vector<int> j = {359, 360};
  for (int i = 1; i <= static_cast<int>(rcal) + 1; ++i) j.push_back(i);
  return j;
}

TEST(WriteSection, WorkedExampleGroupsHoldTheNearestNodesProfile) {
  const auto m = labelled_model(4);
  const Section s = cut(*m, 30, 100, 40, 120);
  const std::vector<int> entries = walk(s.rcal);
  // These sizes are asserted, not just expected, because the loop below indexes by them.
  ASSERT_EQ(entries.size(), 22u);
  ASSERT_EQ(s.track.size(), 22u);
  ASSERT_EQ(s.lines.size(), 22u * 4);
  for (std::size_t g = 0; g < entries.size(); ++g) {
    const auto at = static_cast<std::size_t>(entries[g] - 1);
    const Node node = nearest_node(s.lat[at], s.lon[at]);
    for (int k = 1; k <= 4; ++k) {
      // Lines are grouped by point, with the layers in order inside each group.
      const std::string& line = s.lines[g * 4 + static_cast<std::size_t>(k - 1)];
      char want[32];
      // The widths 4 + 7 + 9 make 20 columns with no separators, so neighbouring numbers can
      // touch. The first number starts at 100 and drops by one per point; layer 1 has radius (6371
      // - 35)/100 = 63.36.
      std::snprintf(want, sizeof want, "%4d%7.2f%9.4f", 100 - static_cast<int>(g),
                    static_cast<double>((6371.0f - static_cast<real>(k) * 35.0f) / 100.0f),
                    static_cast<double>(m->vs[vs_index(k, node.iloc, node.jloc)]));
      ASSERT_EQ(line, want) << "group " << g << " layer " << k;
    }
  }
  EXPECT_EQ(s.lines.front(), " 100  63.361321.0100");  // entry 359: 29.4 N 99.09 E, node 30 N 100 E (row 13, column 21)
  EXPECT_EQ(s.lines.back().substr(0, 4), "  79");
  // Track lines give longitude before latitude, the reverse of the arguments to cut().
  EXPECT_EQ(s.track[1], "100 30");  // entry 360: the first endpoint
  EXPECT_EQ(s.track[0], "99.089165 29.40097");
}

TEST(WriteSection, WalkLengthAndIndices) {
  struct Case {
    const char* name;
    real elat, elon, slat, slon;
    std::size_t groups;
    int first_itheta, last_itheta;
  };
  // The index falls by one per group, so first - last + 1 equals groups: 111 - 69 + 1 = 43. The
  // nominal 1 and 180 degree arcs give 3 and 182 groups because their computed rcal truncates to 0
  // and 179.
  const Case cases[] = {
      {"arc below one degree", 0, 0, 0, 1, 3, 91, 89},
      {"arc of exactly 40", 0, 10, 0, 50, 43, 111, 69},
      {"odd arc: centred on 89.5", 30, 100, 40, 120, 22, 100, 79},
      {"longest arc", 0, 0, 0, 180, 182, 180, -1},
  };
  // With a single layer, the number of section lines equals the number of groups.
  const auto m = labelled_model(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section s = cut(*m, c.elat, c.elon, c.slat, c.slon);
    ASSERT_EQ(s.lines.size(), c.groups);
    EXPECT_EQ(s.track.size(), c.groups);
    EXPECT_EQ(std::stoi(s.lines.front().substr(0, 4)), c.first_itheta);
    EXPECT_EQ(std::stoi(s.lines.back().substr(0, 4)), c.last_itheta);
    for (const std::string& line : s.lines) EXPECT_EQ(line.size(), 20u) << line;
  }
  const Section longest = cut(*m, 0, 0, 0, 180);
  EXPECT_EQ(longest.lines.back().substr(0, 4), "  -1");
}

TEST(WriteSection, NoLayersGiveTrackLinesAndAnEmptySection) {
  const auto m = labelled_model(0);
  const Section s = cut(*m, 30, 100, 40, 120);
  EXPECT_EQ(s.track.size(), 22u);
  EXPECT_TRUE(s.lines.empty());
}

TEST(WriteSection, RadiusColumn) {
  struct Case {
    real depth;
    const char* radius;
  };
  // The column is (6371 - depth)/100, so depths beyond 6371 go negative. 100.5 and 2891.5 give
  // 62.705 and 34.795, decimal ties that the nearest float decides, one up and one down.
  const Case cases[] = {{0, "  63.71"}, {6371, "   0.00"}, {6400, "  -0.29"}, {-100, "  64.71"},
                        {100.5f, "  62.71"}, {2891.5f, "  34.79"}, {35, "  63.36"}};
  auto m = labelled_model(1);
  for (const Case& c : cases) {
    m->zmid[0] = c.depth;
    const Section s = cut(*m, 0, 0, 0, 1);
    EXPECT_EQ(s.lines[0].substr(4, 7), c.radius) << c.depth;
  }
}

TEST(WriteSection, ValuesTooWideForTheirFieldsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Model&)> spoil;
    const char* message;
  };
  // Both cases spoil layer 2, so layer 1 has already proved printable when the refusal comes.
  // -9936.29 needs 8 characters in a field of 7, and 12345.6000 needs 10 in a field of 9. The
  // second message names the first point of the walk, just west of the endpoint, whose nearest
  // node is the spoiled one.
  const Case cases[] = {
      {"radius -9936.29", [](Model& m) { m.zmid[1] = 1e6f; },
       "csect.rtv: the radius (hundreds of km) of layer 2, depth 1e+06 km, -9936.29, does "
       "not fit columns 5-11 (-999.99 to 9999.99); nothing was written"},
      {"value at 0 N 0 E", [](Model& m) { m.vs[vs_index(2, 1, 19)] = 12345.6f; },
       "csect.rtv: the model value of layer 2 at the point 0 N 0.9923681 W (nearest node 0 N 0 E), "
       "12345.6, does not fit columns 12-20 (-999.9999 to 9999.9999); nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh model because spoil changes it in place.
    auto m = labelled_model(2);
    c.spoil(*m);
    try {
      cut(*m, 0, 0, 0, 1);
      ADD_FAILURE() << "written";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace csect
