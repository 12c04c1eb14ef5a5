#include "import/text_source.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "import/grid.hpp"
#include "import/parse.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"

namespace csect::import {

namespace {

constexpr int kColumns = 4;  // lon lat depth value
// Distinct coordinates may stray from an even spacing by this share of the
// step (coordinates printed with few digits), and no more.
constexpr double kSpacingTolerance = 0.01;

const char* const kColumnNames[kColumns] = {"longitude (column 1)", "latitude (column 2)", "depth (column 3)",
                                            "value (column 4)"};

struct Row {
  float coord[3];  // lon, lat, depth
  float value;
  long line;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The fields of a row: values between blanks or tabs, or a comma with blanks
// either side; an empty field between two commas is an error. Returns how
// many there are; only the first kColumns are kept.
std::size_t split(const LineReader& lines, std::string_view text, std::array<std::string_view, kColumns>& fields) {
  std::size_t n = 0;
  std::size_t i = 0;
  auto skip = [&] { while (i < text.size() && blank(text[i])) ++i; };
  skip();
  while (i < text.size()) {
    if (text[i] == ',') fail(lines.where(), "an empty value before a comma; expected lon lat depth value");
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i]) && text[i] != ',') ++i;
    if (n < kColumns) fields[n] = text.substr(start, i - start);
    ++n;
    skip();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skip();
      if (i == text.size()) fail(lines.where(), "the row ends with a comma; expected lon lat depth value");
    }
  }
  return n;
}

// The nearest double to the decimal that a float coordinate was read from,
// so that 0.1 spaced axes are as even as they were written.
double as_written(float v) {
  char text[32];
  const auto res = std::to_chars(text, text + sizeof text, v);
  double d = 0;
  std::from_chars(text, res.ptr, d);
  return d;
}

class TextSource final : public Source {
public:
  TextSource(const std::string& path, const std::string& wanted) {
    file_ = path;
    variable_ = kTextVariable;
    if (!wanted.empty() && wanted != kTextVariable) {
      fail(escaped(path), "a text model holds one variable, " + quoted(kTextVariable) + "; there is no " + quoted(wanted));
    }
    std::vector<std::vector<float>> distinct(3);
    const std::vector<Row> rows = read_rows(path, distinct);
    Axis* axes[3] = {&lon_, &lat_, &depth_};
    for (int c = 0; c < 3; ++c) {
      const std::vector<float>& d = distinct[static_cast<std::size_t>(c)];
      axes[c]->name = kColumnNames[c];
      for (const float v : d) axes[c]->values.push_back(as_written(v));
      check_even(*axes[c]);
    }
    const std::size_t nlon = lon_.values.size(), nlat = lat_.values.size(), ndep = depth_.values.size();
    lon_.stride = 1;
    lat_.stride = nlon;
    const std::size_t cells = nlon * nlat * ndep;
    if (rows.size() > cells) duplicate(rows, distinct);  // reports the first repeat
    values_.assign(cells, std::numeric_limits<float>::quiet_NaN());
    for (const Row& r : rows) {
      std::size_t index = 0;
      for (int c = 2; c >= 0; --c) {
        const std::vector<float>& d = distinct[static_cast<std::size_t>(c)];
        index = index * d.size() + static_cast<std::size_t>(std::lower_bound(d.begin(), d.end(), r.coord[c]) - d.begin());
      }
      if (!std::isnan(values_[index])) duplicate(rows, distinct);
      values_[index] = r.value;
    }
    const auto hole = std::find_if(values_.begin(), values_.end(), [](float v) { return std::isnan(v); });
    if (hole != values_.end()) {
      const auto at = static_cast<std::size_t>(hole - values_.begin());
      fail(escaped(path), "no row for longitude " + number_text(lon_.values[at % nlon]) + ", latitude " +
                     number_text(lat_.values[at / nlon % nlat]) + ", depth " +
                     number_text(depth_.values[at / (nlon * nlat)]) + "; the " + std::to_string(rows.size()) +
                     " rows must hold every combination of their " + std::to_string(nlon) + " longitudes, " +
                     std::to_string(nlat) + " latitudes and " + std::to_string(ndep) + " depths once");
    }
  }

  void read_level(std::size_t k, float* out) override {
    const std::size_t n = level_size();
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(k * n), n, out);
  }

private:
  // The rows, and the distinct values of each coordinate in ascending order:
  // kept sorted as rows come, since a grid has few distinct values per axis
  // and rows mostly repeat the one before.
  std::vector<Row> read_rows(const std::string& path, std::vector<std::vector<float>>& distinct) {
    const InputFile file(path, "");
    if (file.is_directory()) fail(escaped(path), "cannot read the model: it is a directory");
    LineReader lines(file.fd(), escaped(path));
    std::vector<Row> rows;
    std::string_view line;
    while (lines.next(line)) {
      // A row is four numbers: a longer line than the reader keeps would
      // have its last value cut at the boundary.
      if (lines.line_cut()) {
        fail(lines.where(), quoted(line, true) + " is too long a line; expected lon lat depth value");
      }
      const std::size_t hash = line.find('#');
      std::array<std::string_view, kColumns> fields;
      const std::size_t count = split(lines, line.substr(0, hash), fields);
      if (count == 0) continue;
      if (count != kColumns) {
        fail(lines.where(), "found " + std::to_string(count) + " values; expected 4: lon lat depth value");
      }
      Row row{};
      row.line = lines.line_number();
      for (int c = 0; c < kColumns; ++c) {
        const std::string_view f = fields[static_cast<std::size_t>(c)];
        double v = 0;
        if (!parse_number(f, v)) fail(lines.where(), quoted(f) + " is not a number; expected the " + kColumnNames[c]);
        if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) {
          fail(lines.where(), quoted(f) + " is beyond single precision; expected the " + kColumnNames[c]);
        }
        (c < 3 ? row.coord[c] : row.value) = static_cast<float>(v);
      }
      for (int c = 0; c < 3; ++c) {
        std::vector<float>& d = distinct[static_cast<std::size_t>(c)];
        const float v = row.coord[c];
        const auto at = std::lower_bound(d.begin(), d.end(), v);
        if (at == d.end() || *at != v) d.insert(at, v);
      }
      rows.push_back(row);
    }
    if (rows.empty()) fail(escaped(path), "no rows; expected lon lat depth value");
    return rows;
  }

  void check_even(const Axis& axis) const {
    const std::vector<double>& v = axis.values;
    const std::size_t n = v.size();
    if (n < 3) return;
    const double step = (v.back() - v.front()) / static_cast<double>(n - 1);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (std::fabs(v[i] - (v.front() + static_cast<double>(i) * step)) > kSpacingTolerance * step) {
        fail(escaped(file_) + ", " + axis.name,
             "the distinct values are not evenly spaced: " + std::to_string(n) + " values from " +
                 number_text(v.front()) + " to " + number_text(v.back()) + " would be " + number_text(step) +
                 " apart, but " + number_text(v[i]) + " follows " + number_text(v[i - 1]) +
                 "; expected a regular grid");
      }
    }
  }

  // The first row whose coordinates an earlier row already had.
  [[noreturn]] void duplicate(const std::vector<Row>& rows, const std::vector<std::vector<float>>& distinct) const {
    std::vector<long> first(lon_.values.size() * lat_.values.size() * depth_.values.size(), 0);
    for (const Row& r : rows) {
      std::size_t index = 0;
      for (int c = 2; c >= 0; --c) {
        const std::vector<float>& d = distinct[static_cast<std::size_t>(c)];
        index = index * d.size() + static_cast<std::size_t>(std::lower_bound(d.begin(), d.end(), r.coord[c]) - d.begin());
      }
      if (first[index] != 0) {
        fail(escaped(file_) + ", line " + std::to_string(r.line),
             "longitude " + number_text(as_written(r.coord[0])) + ", latitude " + number_text(as_written(r.coord[1])) +
                 ", depth " + number_text(as_written(r.coord[2])) + " appears again (first on line " +
                 std::to_string(first[index]) + "); expected each node once");
      }
      first[index] = r.line;
    }
    fail(escaped(file_), "more rows than grid nodes");  // not reached: more rows than cells repeat one
  }

  std::vector<float> values_;  // [depth][lat][lon] in ascending order of each
};

}  // namespace

std::unique_ptr<Source> open_text(const std::string& path, const std::string& variable) {
  return std::make_unique<TextSource>(path, variable);
}

std::string list_text(const std::string& path) {
  const TextSource source(path, "");
  return std::string(kTextVariable) + "(depth=" + std::to_string(source.depth().values.size()) +
         ", latitude=" + std::to_string(source.lat().values.size()) +
         ", longitude=" + std::to_string(source.lon().values.size()) + ")  units -  long_name -\n";
}

}  // namespace csect::import
