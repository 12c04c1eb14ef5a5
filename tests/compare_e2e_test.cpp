// csect-compare end to end: the built program in a fresh temporary directory,
// on netCDF models made from CDL text by ncgen when the test runs, whose
// votes and correlations are known by construction; the files it writes are
// read back with netCDF-C.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "run_util.hpp"
#include "test_util.hpp"

namespace {

using csect::testing_util::read_file;
using csect::testing_util::Result;
using csect::testing_util::write_file;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kStepDeg = 10;
constexpr int kRows = 180 / kStepDeg + 1, kCols = 360 / kStepDeg;  // lat -90..90, lon -180..170

// The pattern every model is built from, in percent: -1, -0.5, 0, 0.5, 1
// by node, so that a threshold of 0.5 falls exactly on some nodes.
double pattern(int i, int j) { return ((i + j) % 5 - 2) * 0.5; }
// +1 on even columns, -1 on odd ones: each row's mean is exactly 0.
double alternating(int j) { return j % 2 == 0 ? 1 : -1; }

struct NcModel {
  std::string name, units = "%";
  std::function<double(int i, int j)> value;  // NaN: missing (the fill value)
};

std::string cdl(const NcModel& m) {
  std::ostringstream out;
  out << "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = " << kRows << " ;\n  lon = " << kCols << " ;\nvariables:\n"
      << "  double depth(depth) ;\n    depth:units = \"km\" ;\n"
      << "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
      << "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
      << "  float dvs(depth, lat, lon) ;\n    dvs:units = \"" << m.units << "\" ;\n    dvs:_FillValue = -999.f ;\n"
      << "data:\n  depth = 100, 200 ;\n  lat = ";
  for (int i = 0; i < kRows; ++i) out << (i ? ", " : "") << -90 + kStepDeg * i;
  out << " ;\n  lon = ";
  for (int j = 0; j < kCols; ++j) out << (j ? ", " : "") << -180 + kStepDeg * j;
  out << " ;\n  dvs = ";
  char text[40];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kCols; ++j) {
        const double v = m.value(i, j);
        std::snprintf(text, sizeof text, "%.9g", v);
        out << (k + i + j ? ", " : "") << (std::isnan(v) ? "-999" : text);
      }
    }
  }
  out << " ;\n}\n";
  return out.str();
}

const NcModel kA{"a.nc", "%", pattern};
const NcModel kNegA{"neg.nc", "%", [](int i, int j) { return -pattern(i, j); }};
const NcModel kAbs{"abs.nc", "km/s", [](int, int j) { return 4 * (1 + alternating(j) / 100); }};
const NcModel kFrac{"frac.nc", "1", [](int i, int j) { return pattern(i, j) / 100; }};
// a without the nodes of every third column.
const NcModel kHoled{"holed.nc", "%", [](int i, int j) { return j % 3 == 0 ? kNaN : pattern(i, j); }};

class Workdir : public csect::testing_util::Workdir {
public:
  Workdir() {
    for (const NcModel& m : {kA, kNegA, kAbs, kFrac, kHoled}) {
      write_file(at(m.name + ".cdl"), cdl(m));
      const Result r = exec(CSECT_NCGEN, "", {"-k", "nc3", "-o", m.name, m.name + ".cdl"});
      EXPECT_EQ(r.status, 0) << r.err;
      std::filesystem::remove(at(m.name + ".cdl"));
    }
  }
  Result compare(std::vector<std::string> args) const { return exec(CSECT_COMPARE_BIN, "", std::move(args)); }
};

// A float variable of the file, whole, and its shape.
std::vector<float> read_floats(const std::string& path, const char* var, std::vector<std::size_t>& shape) {
  int nc = -1, id = -1, ndims = 0, dims[NC_MAX_VAR_DIMS];
  EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR) << path;
  EXPECT_EQ(nc_inq_varid(nc, var, &id), NC_NOERR) << var;
  nc_inq_varndims(nc, id, &ndims);
  nc_inq_vardimid(nc, id, dims);
  shape.clear();
  std::size_t n = 1;
  for (int d = 0; d < ndims; ++d) {
    std::size_t len = 0;
    nc_inq_dimlen(nc, dims[d], &len);
    shape.push_back(len);
    n *= len;
  }
  std::vector<float> v(n);
  EXPECT_EQ(nc_get_var_float(nc, id, v.data()), NC_NOERR);
  nc_close(nc);
  return v;
}

TEST(CompareVote, CountsKnownByConstruction) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<int(int i, int j)> votes;
    int models;
  };
  const auto slow = [](double v, double t) { return v <= -t ? 1 : 0; };
  const Case cases[] = {
      // Two equal models and one opposite: the equal pair votes together, and
      // a value exactly at minus the threshold counts.
      {"two equal, one opposite, slow, the edge counted",
       {"--threshold", "0.5", "a.nc", "a.nc", "neg.nc"},
       [&](int i, int j) { return 2 * slow(pattern(i, j), 0.5) + slow(-pattern(i, j), 0.5); }, 3},
      {"the same, fast",
       {"--fast", "--threshold", "0.5", "a.nc", "a.nc", "neg.nc"},
       [&](int i, int j) { return 2 * slow(-pattern(i, j), 0.5) + slow(pattern(i, j), 0.5); }, 3},
      // The pattern's RMS lies between 0.5 and 1: only the +-1 nodes count.
      {"each model's own RMS",
       {"--threshold", "rms", "a.nc", "neg.nc"},
       [&](int i, int j) { return slow(pattern(i, j), 0.9) + slow(-pattern(i, j), 0.9); }, 2},
      // km/s against the layer mean (4): the odd columns are 1 % slow;
      // fractions times 100.
      {"absolute and fraction models",
       {"--threshold", "0.75", "--values", "fraction", "abs.nc", "frac.nc"},
       [&](int i, int j) { return slow(alternating(j), 0.75) + slow(pattern(i, j), 0.75); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    std::vector<std::string> args = {"vote", "--depth", "100", "--grid", "10", "--netcdf", "votes.nc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = w.compare(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("# vote: " + std::to_string(c.models) + " models"), std::string::npos) << r.out;
    std::vector<std::size_t> shape;
    const std::vector<float> votes = read_floats(w.at("votes.nc"), "votes", shape);
    const std::vector<float> present = read_floats(w.at("votes.nc"), "models", shape);
    EXPECT_EQ(shape, (std::vector<std::size_t>{1, std::size_t{kRows}, std::size_t{kCols}}));
    ASSERT_EQ(votes.size(), static_cast<std::size_t>(kRows * kCols));
    // The pole rows are one node each to the sampler: left out here.
    int wrong = 0;
    for (int i = 1; i + 1 < kRows; ++i) {
      for (int j = 0; j < kCols; ++j) {
        const std::size_t n = static_cast<std::size_t>(i * kCols + j);
        if (votes[n] != c.votes(i, j) || present[n] != c.models) {
          if (++wrong < 5) ADD_FAILURE() << "node " << i << "," << j << ": " << votes[n] << " votes of " << present[n];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CompareVote, MissingNodesCountNoModelAndAreFilled) {
  Workdir w;
  const Result r = w.compare({"vote", "--depth", "150", "--grid", "10", "--threshold", "0.5", "--netcdf", "v.nc",
                              "holed.nc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::size_t> shape;
  const std::vector<float> votes = read_floats(w.at("v.nc"), "votes", shape);
  const std::vector<float> present = read_floats(w.at("v.nc"), "models", shape);
  const int i = 9;  // the equator
  for (int j = 0; j < kCols; ++j) {
    SCOPED_TRACE(j);
    const std::size_t n = static_cast<std::size_t>(i * kCols + j);
    // A node beside a missing one blends it in and is missing too.
    const bool near_hole = j % 3 == 0;
    EXPECT_EQ(present[n], near_hole ? 0 : 1);
    if (near_hole) {
      EXPECT_TRUE(std::isnan(votes[n]));
    } else {
      EXPECT_EQ(votes[n], pattern(i, j) <= -0.5 ? 1 : 0);
    }
  }
}

// The map is a model of one level: csect cuts it along the equator, and
// its nodes hold the counts.
TEST(CompareVote, MapReadsAsAModelOfOneLevel) {
  Workdir w;
  ASSERT_EQ(w.compare({"vote", "--depth", "100", "--grid", "10", "--threshold", "0.5", "--netcdf", "v.nc", "a.nc",
                       "a.nc", "neg.nc"}).status, 0);
  const Result r = w.exec(CSECT_BIN, "", {"--netcdf", "s.nc", "--var", "votes", "--interp", "nearest", "--step", "10",
                                          "v.nc", "0", "0", "0", "60"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::size_t> shape;
  const std::vector<float> votes = read_floats(w.at("s.nc"), "votes", shape);
  ASSERT_EQ(shape, (std::vector<std::size_t>{1, 7}));
  for (int p = 0; p < 7; ++p) {
    const double v = pattern(9, 18 + p);
    EXPECT_EQ(votes[static_cast<std::size_t>(p)], 2 * (v <= -0.5) + (v >= 0.5)) << p;
  }
}

// csect-plot draws a vote map on 0..N, N the models counted, even where
// no node reaches N: two opposite models are never slow together.
TEST(CompareVote, MapIsDrawnOnZeroToTheNumberOfModels) {
  Workdir w;
  ASSERT_EQ(w.compare({"vote", "--depth", "100", "--grid", "10", "--threshold", "0.5", "--netcdf", "v.nc", "a.nc",
                       "neg.nc"}).status, 0);
  std::vector<std::size_t> shape;
  const std::vector<float> votes = read_floats(w.at("v.nc"), "votes", shape);
  ASSERT_EQ(*std::max_element(votes.begin(), votes.end()), 1.0f);
  // Without --var the map's counts are drawn, not the models beside them.
  for (const std::vector<std::string>& var : {std::vector<std::string>{"--var", "votes"}, std::vector<std::string>{}}) {
    std::vector<std::string> args{"--slice", "100", "--model", "v.nc", "-o", "m.svg"};
    args.insert(args.end(), var.begin(), var.end());
    const Result plot = w.exec(CSECT_PLOT_BIN, "", args);
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string svg = read_file(w.at("m.svg"));
    EXPECT_NE(svg.find("v.nc: votes at 100 km depth"), std::string::npos);
    const std::string bar = svg.substr(svg.find("id=\"colour-bar\""));
    for (const char* tick : {">0</text>", ">1</text>", ">2</text>"}) EXPECT_NE(bar.find(tick), std::string::npos) << tick;
    EXPECT_EQ(bar.find(">3</text>"), std::string::npos);
  }
}

// The numbers after each `key` (e.g. "x=\"") in text, in order.
std::vector<double> numbers_after(const std::string& text, const std::string& key) {
  std::vector<double> out;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    out.push_back(std::atof(text.c_str() + at + key.size()));
  }
  return out;
}

// The count bar: each of 0..N one box as wide as the others, the boxes
// filling the bar, each count's label at its box's centre; its caption says
// what was counted (the map's long name), not only "votes (count)".
TEST(CompareVote, CountBarGivesEachCountAnEqualBox) {
  Workdir w;
  ASSERT_EQ(w.compare({"vote", "--depth", "100", "--grid", "10", "--threshold", "0.5", "--netcdf", "v.nc", "a.nc",
                       "neg.nc", "holed.nc"}).status, 0);
  const Result plot = w.exec(CSECT_PLOT_BIN, "", {"--slice", "100", "--model", "v.nc", "-o", "m.svg"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string svg = read_file(w.at("m.svg"));
  EXPECT_NE(svg.find(">number of models (of 3) slow by 0.5 % or more (count)<"), std::string::npos);
  const std::string bar = svg.substr(svg.find("<g id=\"colour-bar\""));
  const std::size_t classes_at = bar.find("<g id=\"colour-classes\"");
  ASSERT_NE(classes_at, std::string::npos) << bar;
  const std::string classes = bar.substr(classes_at, bar.find("</g>", classes_at) - classes_at);
  const std::string outline = bar.substr(bar.find("<rect", classes_at + classes.size()));
  const double bar_x = numbers_after(outline, " x=\"").front(), bar_w = numbers_after(outline, " width=\"").front();
  const std::vector<double> xs = numbers_after(classes, " x=\""), widths = numbers_after(classes, " width=\"");
  ASSERT_EQ(xs.size(), 4u);  // 0, 1, 2 and 3 models slow
  double right = bar_x;
  for (std::size_t k = 0; k < xs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(widths[k], bar_w / 4, 0.02);
    EXPECT_NEAR(xs[k], right, 0.02);
    right = xs[k] + widths[k];
    const std::string label = ">" + std::to_string(k) + "</text>";
    const std::size_t at = bar.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    EXPECT_NEAR(numbers_after(bar.substr(bar.rfind("<text", at)), " x=\"").front(), xs[k] + widths[k] / 2, 0.02);
  }
  EXPECT_NEAR(right, bar_x + bar_w, 0.02);
}

TEST(CompareVote, SectionForCsectPlot) {
  Workdir w;
  // Along the equator from 0 E to 60 E every 10 degrees, at three depths
  // (150 km between the levels); a threshold away from the pattern's
  // values, since the great circle's points lie a rounding off the nodes.
  const Result r = w.compare({"vote", "--section", "0", "0", "0", "60", "--step", "10", "--depths", "100,150,200",
                              "--threshold", "0.25", "--netcdf", "sec.nc", "a.nc", "a.nc", "neg.nc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::size_t> shape;
  const std::vector<float> votes = read_floats(w.at("sec.nc"), "votes", shape);
  ASSERT_EQ(shape, (std::vector<std::size_t>{3, 7}));
  for (int d = 0; d < 3; ++d) {
    for (int p = 0; p < 7; ++p) {
      const double v = pattern(9, 18 + p);
      EXPECT_EQ(votes[static_cast<std::size_t>(d * 7 + p)], 2 * (v <= -0.25) + (v >= 0.25)) << d << " " << p;
    }
  }
  const Result plot = w.exec(CSECT_PLOT_BIN, "", {"--section", "sec.nc", "-o", "sec.svg"});
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(read_file(w.at("sec.svg")).find("<svg"), std::string::npos);
}

// The table on standard output: depth, r, nodes, missing per line.
struct Row {
  double depth, r;
  long nodes, missing;
};
std::vector<Row> table(const std::string& out) {
  std::vector<Row> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("depth_km", 0) == 0) continue;
    std::istringstream f(line);
    Row row{};
    std::string r;
    f >> row.depth >> r >> row.nodes >> row.missing;
    row.r = r == "nan" ? kNaN : std::stod(r);
    rows.push_back(row);
  }
  return rows;
}

TEST(CompareCorrelate, KnownAnswersTableCsvAndFigure) {
  struct Case {
    const char* b;
    double r;
    long missing;
  };
  const long nodes = kRows * kCols;
  // Every third column missing in b, and the nodes between it and its
  // neighbours' columns blended with it: the nodes on those columns alone.
  const Case cases[] = {{"a.nc", 1, 0}, {"neg.nc", -1, 0}, {"holed.nc", 1, 12 * kRows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    Workdir w;
    const Result r = w.compare({"correlate", "a.nc", c.b, "--grid", "10", "--csv", "r.csv", "-o", "r.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Row> rows = table(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].depth, k == 0 ? 100 : 200);
      EXPECT_NEAR(rows[k].r, c.r, 1e-4);
      EXPECT_EQ(rows[k].missing, c.missing);
      EXPECT_EQ(rows[k].nodes, nodes - c.missing);
    }
    const std::string csv = read_file(w.at("r.csv"));
    EXPECT_EQ(csv.rfind("depth_km,r,nodes,missing\n100,", 0), 0u) << csv;
    EXPECT_EQ(read_file(w.at("r.png")).substr(1, 3), "PNG");
  }
}

TEST(CompareErrors, OneLineNamingTheModelAndNothingWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"no threshold", {"vote", "--depth", "100", "--netcdf", "v.nc", "a.nc"}, 2,
       "csect-compare: vote needs --threshold PCT|rms"},
      {"units that do not say", {"vote", "--depth", "100", "--threshold", "1", "--netcdf", "v.nc", "a.nc", "frac.nc"}, 1,
       "csect-compare: frac.nc, variable \"dvs\": has units \"1\", which do not say whether its values are fractions, "
       "percent or absolute; give --values fraction|percent|absolute\n"},
      {"a depth outside", {"vote", "--depth", "300", "--threshold", "1", "--netcdf", "v.nc", "a.nc"}, 1,
       "csect-compare: a.nc, variable \"dvs\": the depth 300 km (--depth) lies outside the model's depths, 100 to 200 km\n"},
      {"a grid that does not divide 180", {"vote", "--depth", "100", "--threshold", "1", "--grid", "7", "--netcdf", "v.nc", "a.nc"}, 1,
       "csect-compare: --grid \"7\": the spacing must divide 180 degrees into whole steps\n"},
      {"no such model", {"vote", "--depth", "100", "--threshold", "1", "--netcdf", "v.nc", "a.nc", "none.nc"}, 1,
       "csect-compare: none.nc"},
      {"an output naming a model", {"vote", "--depth", "100", "--threshold", "1", "--netcdf", "a.nc", "neg.nc", "a.nc"}, 1,
       "csect-compare: a.nc: --netcdf names a model file; the output would replace it\n"},
      {"correlate at a depth one model lacks", {"correlate", "a.nc", "neg.nc", "--depths", "100,250", "--csv", "r.csv", "-o", "r.svg"}, 1,
       "csect-compare: a.nc, variable \"dvs\": the depth 250 km (--depths) lies outside the model's depths, 100 to 200 km\n"},
      {"correlate with one model", {"correlate", "a.nc"}, 2, "csect-compare: correlate takes two models"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    const std::vector<std::string> before = w.listing();
    const Result r = w.compare(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(w.listing(), before);
  }
}

}  // namespace
