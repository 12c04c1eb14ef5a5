// Colour tables: CPT files in the forms GMT writes them, the built-in maps
// and their reversals, hinges, and what a section's units say its values are.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "plot/colour_scale.hpp"
#include "plot/colour_table.hpp"
#include "plot/render.hpp"
#include "plot/streamed_percentile.hpp"
#include "plot/value_kind.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace {

using namespace csect::plot;
using csect::Failure;

std::string rgb_text(Rgb c) { return std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b); }

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Probe {
  double z;
  Rgb want;
};

TEST(ColourTable, CptFormsAsGmtWritesThem) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Probe> probes;  // colours at z, exact
    std::optional<Rgb> below = std::nullopt, above = std::nullopt, no_data = std::nullopt;
  };
  const Case cases[] = {
      // makecpt -Cpolar -T-5/5: continuous, named colours, an annotation flag, B F N.
      {"continuous, named",
       "# COLOR_MODEL = RGB\n-5\tblue\t0\twhite\tL\n0\twhite\t5\tred\tB\nB\tblack\nF\twhite\nN\t128\n",
       {{-5, {0, 0, 255}}, {-2.5, {128, 128, 255}}, {0, {255, 255, 255}}, {2.5, {255, 128, 128}}, {5, {255, 0, 0}},
        {-6, {0, 0, 0}}, {6, {255, 255, 255}}},
       Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{128, 128, 128}},
      // makecpt -T-5/5/1: discrete slices, fractional r/g/b, names; a value
      // on an edge is the upper slice's, the top edge the last slice's.
      {"discrete, fractional, named",
       "-2\t25.5/25.5/255\t-1\t25.5/25.5/255\tL\n-1\tgray10\t0\tgray10\tL\n0\tlightred\t1\tlightred\tL\n"
       "1\t#FF8000\t2\t#ff8000\tB\n",
       {{-2, {26, 26, 255}}, {-1.5, {26, 26, 255}}, {-1, {26, 26, 26}}, {-0.001, {26, 26, 26}}, {0, {255, 128, 128}},
        {1.5, {255, 128, 0}}, {2, {255, 128, 0}}, {-3, {26, 26, 255}}, {3, {255, 128, 0}}},
       std::nullopt, std::nullopt, std::nullopt},
      // makecpt -Fh: h-s-v tokens, interpolated in RGB (the file's model).
      {"h-s-v tokens", "0\t0-1-1\t1\t120-1-1\n", {{0, {255, 0, 0}}, {0.5, {128, 128, 0}}, {1, {0, 255, 0}}}},
      // COLOR_MODEL = HSV: GMT's older columns, h s v, interpolated in HSV.
      {"HSV model", "# COLOR_MODEL = HSV\n0 0 1 1 1 120 1 1\n",
       {{0, {255, 0, 0}}, {0.5, {255, 255, 0}}, {1, {0, 255, 0}}}},
      // makecpt -Fc: c/m/y/k in percent, each of r, g, b (1 - c)(1 - k).
      {"c/m/y/k", "0\t0/100/91.011/65.098\t1\t0/0/0/0\tB\nB\t100/81.443/0/61.961\n",
       {{0, {89, 0, 8}}, {1, {255, 255, 255}}}, Rgb{0, 18, 97}},
      {"older r g b columns", "0 255 0 0 10 0 0 255\n", {{0, {255, 0, 0}}, {5, {128, 0, 128}}, {10, {0, 0, 255}}}},
      // A grey level; a discrete slice written with its colour once.
      {"grey, one colour", "0 100 1\n1 200 2 200\n", {{0.5, {100, 100, 100}}, {1.5, {200, 200, 200}}}},
      // makecpt -Ww: a cyclic table wraps round, a turn either way.
      {"cyclic", "# CYCLIC\n0\tred\t180\tblue\n180\tblue\t360\tred\n",
       {{90, {128, 0, 128}}, {450, {128, 0, 128}}, {-270, {128, 0, 128}}, {720, {255, 0, 0}}, {540, {0, 0, 255}}}},
      // Comments, blank lines, labels, carriage returns, transparency, "-" for no B colour.
      {"comments and labels", "\n# a comment\n  \n; a label alone\n0\tred@50\t1\tblue\t; low\r\nB -\r\n",
       {{0, {255, 0, 0}}, {1, {0, 0, 255}}, {-1, {255, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourTable t = parse_cpt(c.text, "x.cpt");
    for (const Probe& p : c.probes) EXPECT_EQ(rgb_text(t.at(p.z)), rgb_text(p.want)) << "at z " << p.z;
    EXPECT_EQ(t.below.has_value(), c.below.has_value());
    if (t.below && c.below) {
      EXPECT_EQ(rgb_text(*t.below), rgb_text(*c.below));
    }
    if (t.above && c.above) {
      EXPECT_EQ(rgb_text(*t.above), rgb_text(*c.above));
    }
    if (t.no_data && c.no_data) {
      EXPECT_EQ(rgb_text(*t.no_data), rgb_text(*c.no_data));
    }
  }
}

TEST(ColourTable, BadCptLinesNameTheFileTheLineAndTheText) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"z not a number", "a red 1 blue\n", "x.cpt, line 1: z \"a\" is not a number"},
      {"unknown name", "0 red 1 blue\n1 nosuchcolour 2 red\n",
       "x.cpt, line 2: colour \"nosuchcolour\" is not a colour name this reader knows"},
      {"r/g/b beyond 255", "0 300/0/0 1 red\n", "x.cpt, line 1: colour \"300/0/0\" has a part outside 0-255 (r/g/b)"},
      {"h-s-v beyond", "0 400-1-1 1 red\n", "x.cpt, line 1: colour \"400-1-1\" is outside h 0-360"},
      {"not rising", "1 red 0 blue\n", "x.cpt, line 1: the slice from 1 to 0 does not rise"},
      {"a gap", "0 red 1 red\n2 blue 3 blue\n", "x.cpt, line 2: the slice from 2 leaves a gap after the one before"},
      {"overlapping", "0 red 2 red\n1 blue 3 blue\n", "x.cpt, line 2: the slice from 1 starts below the end"},
      {"categorical", "1 red\n", "x.cpt, line 1: \"1 red\" is a categorical entry"},
      {"pattern", "0 p200/16 1 red\n", "x.cpt, line 1: colour \"p200/16\" is a pattern fill"},
      {"bad colour model", "# COLOR_MODEL = LAB\n", "x.cpt, line 1: colour model \"LAB\" is not one of"},
      {"bad B line", "0 red 1 blue\nB red blue\n", "x.cpt, line 2: \"B red blue\" is not a B line"},
      {"no slice", "# nothing\nB black\n", "x.cpt: holds no z-slice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_cpt(c.text, "x.cpt");
      ADD_FAILURE() << "parsed";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(c.message, 0), 0u) << f.what();
    }
  }
}

// Each colour as GMT itself resolves it: a CPT file as makecpt writes it
// (names, h-s-v, c/m/y/k, grey levels) read alike to the same file that
// makecpt -Fr rewrote in plain r/g/b.
TEST(ColourTable, MakecptFilesReadAsGmtConvertsThem) {
  if (std::system("command -v gmt >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmt (Debian gmt) not found";
  csect::testing_util::TempDir dir;
  const char* makecpt[] = {"-Cpolar -T-5/5/1", "-Cpolar -T-5/5", "-Croma -T-3/3/0.5 -Fh", "-Cvik -T-3/3 -Fc",
                           "-Cgray -T0/10/2", "-Cbatlow -T4/5 -I", "-Cjet -T-2/8/1 -D"};
  for (const char* args : makecpt) {
    SCOPED_TRACE(args);
    const std::string as_written = dir.file("a.cpt"), as_rgb = dir.file("b.cpt");
    ASSERT_EQ(std::system(("gmt makecpt " + std::string(args) + " > " + as_written + " 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("gmt makecpt -C" + as_written + " -Fr > " + as_rgb + " 2>/dev/null").c_str()), 0);
    const ColourTable a = read_cpt_file(as_written), b = read_cpt_file(as_rgb);
    ASSERT_EQ(a.slices().size(), b.slices().size());
    for (const ColourTable::Slice& s : b.slices()) {
      for (const double z : {s.z0, (s.z0 + s.z1) / 2, std::nextafter(s.z1, s.z0)}) {
        EXPECT_TRUE(near(a.at(z), b.at(z), 1)) << "at z " << z << ": " << rgb_text(a.at(z)) << " and " << rgb_text(b.at(z));
      }
    }
    for (const auto& [x, y] : {std::pair{a.below, b.below}, std::pair{a.above, b.above}, std::pair{a.no_data, b.no_data}}) {
      ASSERT_EQ(x.has_value(), y.has_value());
      if (x) {
        EXPECT_TRUE(near(*x, *y, 1)) << rgb_text(*x) << " and " << rgb_text(*y);
      }
    }
  }
}

TEST(ColourTable, BuiltinMapsTheirEndsAndTheirReversals) {
  struct Case {
    const char* name;
    bool red_at_low;  // the slow end
  };
  const Case cases[] = {{"rdbu", true}, {"roma", true}, {"vik", false}, {"vik-r", true}, {"broc", false},
                        {"batlow", false}, {"viridis", false}, {"rdbu-r", false}, {"roma-r", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ColourTable> t = builtin_colour_map(c.name);
    ASSERT_TRUE(t);
    const Rgb low = t->at(t->lo()), high = t->at(t->hi());
    EXPECT_EQ(low.r > low.b, c.red_at_low) << rgb_text(low);
    EXPECT_EQ(high.b > high.r, c.red_at_low) << rgb_text(high);
  }
  for (const ColourMapInfo& m : builtin_colour_maps()) {
    SCOPED_TRACE(std::string(m.name));
    const ColourTable t = *builtin_colour_map(m.name);
    const ColourTable r = *builtin_colour_map(std::string(m.name) + "-r");
    ASSERT_EQ(r.lo(), t.lo());
    ASSERT_EQ(r.hi(), t.hi());
    for (int i = 0; i <= 40; ++i) {
      const double z = t.lo() + (t.hi() - t.lo()) * i / 40;
      // Within 2: the Scientific Colour Maps step by 1 or 2 at their hinge.
      EXPECT_TRUE(near(r.at(t.lo() + t.hi() - z), t.at(z), 2)) << "at z " << z;
    }
    EXPECT_EQ(rgb_text(*r.below), rgb_text(*t.above));  // B and F trade places
    EXPECT_EQ(rgb_text(*r.above), rgb_text(*t.below));
    // A diverging map is white (or nearly) at its middle.
    if (m.diverging) {
      const Rgb mid = t.at((t.lo() + t.hi()) / 2);
      EXPECT_GE(std::min({mid.r, mid.g, mid.b}), 220) << rgb_text(mid);
    }
  }
  EXPECT_FALSE(builtin_colour_map("rdbu-r-r"));
  EXPECT_FALSE(builtin_colour_map("Roma"));
  EXPECT_FALSE(builtin_colour_map("-r"));
}

TEST(ColourTable, AHingeStaysAtZeroOverAnUnevenRange) {
  // --range -1 5 on a perturbation: white at 0, not at the middle (2).
  const std::vector<std::vector<double>> values = {{-1, 0, 5}};
  const ColourScale sc = make_scale(values, true, true, -1, 5);
  EXPECT_EQ(hex(sc.colour(0)), "#ffffff");
  EXPECT_NE(hex(sc.colour(2)), "#ffffff");
  EXPECT_EQ(hex(sc.colour(-1)), hex(diverging(0)));
  EXPECT_EQ(hex(sc.colour(5)), hex(diverging(1)));
  // A CPT file's hard hinge holds when --range stretches it; a soft one only for a perturbation.
  const ColourTable hard = parse_cpt("# HINGE = 0\n-1 blue 0 white\n0 white 1 red\n", "h.cpt");
  EXPECT_EQ(hex(hard.stretched(-2, 6, true).at(0)), "#ffffff");
  const ColourTable soft = parse_cpt("# SOFT_HINGE\n-1 blue 0 white\n0 white 1 red\n", "s.cpt");
  const ColourScale absolute = make_scale(values, false, true, -2, 6, {soft, true});
  EXPECT_EQ(hex(absolute.colour(2)), "#ffffff");  // stretched evenly: the middle
  const ColourScale perturbation = make_scale(values, true, true, -2, 6, {soft, true});
  EXPECT_EQ(hex(perturbation.colour(0)), "#ffffff");
  // Without --range a CPT file's own z are the limits, its slices the ticks.
  const ColourTable steps = parse_cpt("-2 blue -1 blue\n-1 white 1 white\n1 red 2 red\nB black\n", "d.cpt");
  const ColourScale own = make_scale({{-3, 0, 1.5}}, true, false, 0, 0, {steps, true});
  EXPECT_EQ(own.lo, -2);
  EXPECT_EQ(own.hi, 2);
  EXPECT_EQ(own.ticks, (std::vector<double>{-2, -1, 1, 2}));
  EXPECT_TRUE(own.clipped_low);
  EXPECT_EQ(hex(own.colour(-3)), "#000000");  // its B colour
  // A continuous CPT file of few slices, as makecpt -T-3/3 writes polar:
  // round ticks, not its three edges alone; of many slices, each edge.
  struct Case {
    const char* cpt;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {"-3 red 0 white L\n0 white 3 blue B\n", {-3, -2, -1, 0, 1, 2, 3}},
      {"-3 red 3 blue\n", {-3, -2, -1, 0, 1, 2, 3}},
      {"-2 blue -1 blue\n-1 white 1 white\n", {-2, -1, 1}},  // discrete: its edges
      {"-2 red -1 pink\n-1 pink 0 white\n0 white 1 cyan\n1 cyan 2 blue\n", {-2, -1, 0, 1, 2}},
      // More edges than fit: every other one, through 0; all where that would miss 0.
      {"-3 red -2.5 red\n-2.5 pink -2 pink\n-2 red -1.5 red\n-1.5 pink -1 pink\n-1 red -0.5 red\n"
       "-0.5 pink 0 pink\n0 cyan 0.5 cyan\n0.5 blue 1 blue\n1 cyan 1.5 cyan\n1.5 blue 2 blue\n"
       "2 cyan 2.5 cyan\n2.5 blue 3 blue\n",
       {-3, -2, -1, 0, 1, 2, 3}},
      {"-5 red -4 red\n-4 pink -3 pink\n-3 red -2 red\n-2 pink -1 pink\n-1 red 0 red\n"
       "0 cyan 1 cyan\n1 blue 2 blue\n2 cyan 3 cyan\n3 blue 4 blue\n4 cyan 5 cyan\n",
       {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpt);
    const ColourScale sc = make_scale({{-1, 1}}, true, false, 0, 0, {parse_cpt(c.cpt, "c.cpt"), true});
    EXPECT_EQ(sc.ticks, c.ticks);
  }
}

TEST(ValueKind, UnitsSayWhatTheValuesAre) {
  struct Case {
    const char* units;
    ValueKind kind;
  };
  const Case cases[] = {{"%", ValueKind::percent},          {"percent", ValueKind::percent},
                        {"Percent_Deviation", ValueKind::percent}, {"per cent", ValueKind::percent},
                        {"dVs (%)", ValueKind::percent},    {"km/s", ValueKind::absolute},
                        {"g/cm^3", ValueKind::absolute},    {"1", ValueKind::absolute},
                        {"", ValueKind::absolute},          {"fraction", ValueKind::absolute},
                        {"dimensionless", ValueKind::absolute}};
  for (const Case& c : cases) EXPECT_EQ(kind_of_units(c.units), c.kind) << '"' << c.units << '"';
  EXPECT_EQ(parse_value_kind("absolute"), ValueKind::absolute);
  EXPECT_EQ(parse_value_kind("percent"), ValueKind::percent);
  EXPECT_EQ(parse_value_kind("fraction"), ValueKind::fraction);
  EXPECT_FALSE(parse_value_kind("Percent"));
  EXPECT_FALSE(parse_value_kind(""));
}

// --demean: each layer less its reference, in percentage points (never a
// percent of a percent); without it a perturbation is drawn as it is.
TEST(PlotValues, DemeanTakesEachLayersMeanOffInPoints) {
  Section s;
  s.layers = 2;
  s.groups = {{0, {63.71, 62.71}, {1.5, -2}}, {0, {63.71, 62.71}, {0.5, NAN}}};
  const Reference means{{1, -0.5}, "each level's global mean in tomo.nc (area-weighted)"};
  Options opt;
  opt.given_perturbation = true;
  EXPECT_EQ(plotted_values(s, opt)[0], (std::vector<double>{1.5, -2}));
  opt.reference = &means;
  opt.demean = true;
  const std::vector<std::vector<double>> v = plotted_values(s, opt);
  EXPECT_EQ(v[0], (std::vector<double>{0.5, -1.5}));
  EXPECT_EQ(v[1][0], -0.5);
  EXPECT_TRUE(std::isnan(v[1][1]));
  opt.label = "dvs (%)";
  EXPECT_EQ(colour_caption(opt), "dvs: percentage points from each level's global mean in tomo.nc (area-weighted)");
  opt.demean = false;
  opt.from_fraction = true;
  EXPECT_EQ(colour_caption(opt), "dvs (%, fractions \u00d7 100)");
  opt.label.clear();
  EXPECT_EQ(colour_caption(opt), "perturbation (%, fractions \u00d7 100)");
}

// The scale's limit from values met in passes is magnitude_percentile's to
// the bit, however few of them a pass may keep: ties, signed zeros,
// subnormals, values apart only in their last bits, NaN and infinities left out.
TEST(ColourScale, StreamedPercentileIsTheHeldOnesExactly) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal(0, 2);
  auto generated = [&](std::size_t n, auto&& f) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = f(i);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"none finite", {nan, inf, -inf}},
      {"one", {-3.5, nan}},
      {"fewer than 50: the largest", {1, -7, 2, inf, 3}},
      {"steps, most of them tied", generated(100000, [&](std::size_t i) { return static_cast<double>(static_cast<int>(i % 9) - 4) / 8; })},
      {"signed zeros and subnormals", generated(5000, [&](std::size_t i) {
         return i % 3 == 0 ? -0.0 : i % 3 == 1 ? std::numeric_limits<double>::denorm_min() * static_cast<double>(i) : 0.0;
       })},
      {"a smooth spread with holes", generated(200000, [&](std::size_t i) { return i % 97 == 0 ? nan : normal(rng); })},
      {"apart in the last bits", generated(30000, [&](std::size_t i) {
         return std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) + (i * 7919) % 30011);
       })},
      {"magnitudes far apart", generated(20000, [&](std::size_t i) { return std::ldexp(i % 2 ? -1.0 : 1.0, static_cast<int>(i % 2000) - 1000); })},
  };
  for (const Case& c : cases) {
    const double want = magnitude_percentile({c.values}, kLimitPercentile / 100);
    for (const std::size_t kept : {std::size_t{0}, std::size_t{10}, std::size_t{5000}, StreamedPercentile::kKeptValues}) {
      SCOPED_TRACE(std::string(c.name) + ", kept " + std::to_string(kept));
      StreamedPercentile p(kLimitPercentile / 100, kept);
      while (!p.done() && p.passes() < 5) {
        for (const double v : c.values) p.add(v);
        p.end_pass();
      }
      ASSERT_TRUE(p.done());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(p.value()), std::bit_cast<std::uint64_t>(want));
      EXPECT_LE(p.passes(), 4);
      if (c.values.size() <= kept) {
        EXPECT_EQ(p.passes(), 1);
      }
    }
  }
}

}  // namespace
