#include "import/text_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "import/grid.hpp"
#include "import/parse.hpp"
#include "recio/failure.hpp"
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
};

// The most grid nodes a text model may have: its values are held whole, and
// csect-import's memory stays within 256 MiB whatever it reads (128 MiB of
// values, the axes, a band of rows).
constexpr std::size_t kMaxNodes = std::size_t{32} << 20;
// The most distinct values of one coordinate, as for a netCDF axis.
constexpr std::size_t kMaxAxisValues = std::size_t{1} << 20;
// A grid its rows cannot fill is reported by its first missing node when it
// has at most this many nodes, so that the search holds no more than the
// rows could.
constexpr std::size_t kMaxHoleSearch = std::size_t{8} << 20;
// A text model read from a pipe is held as rows while it is read, 16 bytes
// each and as much again for each line number that does not follow on; beyond
// this many of both (128 MiB) it is refused. A file is read twice instead.

// The distinct values of one coordinate. Rows repeat the value before them
// or one already seen, which are found at once; the new ones wait unsorted
// and are merged in when they are as many as the sorted ones, so that a
// column of 300,000 descending longitudes is sorted once, not shifted along
// 300,000 times.
class Distinct {
public:
  // True when the values known for certain (known()) have grown.
  bool add(float v) {
    if (v == last_ && seen_) return false;
    last_ = v;
    seen_ = true;
    if (std::binary_search(sorted_.begin(), sorted_.end(), v)) return false;
    pending_.push_back(v);
    if (pending_.size() < std::max<std::size_t>(kMinPending, sorted_.size())) return false;
    merge();
    return true;
  }
  // How many there are at least: those merged, and one once any was seen.
  std::size_t known() const { return std::max<std::size_t>(sorted_.size(), seen_ ? 1 : 0); }
  const std::vector<float>& values() {
    merge();
    return sorted_;
  }

private:
  static constexpr std::size_t kMinPending = 1024;
  void merge() {
    if (pending_.empty()) return;
    std::sort(pending_.begin(), pending_.end());
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
    const std::size_t mid = sorted_.size();
    sorted_.insert(sorted_.end(), pending_.begin(), pending_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(mid), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    pending_.clear();
  }
  std::vector<float> sorted_, pending_;
  float last_ = 0;
  bool seen_ = false;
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

// Each row of a text model in turn, with its line number. The first pass
// reads the input and holds its rows, compactly, for the passes after it;
// when they outgrow the rows it may hold, a file lets them go and is read again at
// each pass, while input that can be read only once (a pipe) is refused.
class Rows {
public:
  Rows(LineReader& lines, int fd, bool seekable, std::size_t max_held)
      : lines_(&lines), fd_(fd), seekable_(seekable), max_held_(max_held) {}

  const std::string& name() const { return lines_->name(); }

  // Calls f(row, line) for every row.
  template <typename F>
  void each(F f) {
    if (pass_++ == 0) return read(*lines_, f);
    if (hold_) return replay(f);
    if (::lseek(fd_, 0, SEEK_SET) != 0) fail(name(), std::string("cannot read it again: ") + std::strerror(errno));
    LineReader again(fd_, lines_->name(), LineReader::Source::mapped_file);
    read(again, f);
  }

private:
  template <typename F>
  void read(LineReader& lines, F f) {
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
      for (int c = 0; c < kColumns; ++c) {
        const std::string_view field = fields[static_cast<std::size_t>(c)];
        double v = 0;
        if (!parse_number(field, v)) {
          fail(lines.where(), quoted(field) + " is not a number; expected the " + kColumnNames[c]);
        }
        if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) {
          fail(lines.where(), quoted(field) + " is beyond single precision; expected the " + kColumnNames[c]);
        }
        (c < 3 ? row.coord[c] : row.value) = static_cast<float>(v);
      }
      if (hold_ && held_.size() + breaks_.size() >= max_held_) {
        if (!seekable_) {
          fail(lines.where(), "more rows read through a pipe than the " + std::to_string(max_held_) +
                                  " csect-import holds; give the text model as a file, which is read again "
                                  "instead of held");
        }
        hold_ = false;
        std::vector<Row>().swap(held_);
        std::vector<Break>().swap(breaks_);
      }
      if (hold_) {
        // Line numbers are kept only where they do not follow on.
        if (held_.empty() || lines.line_number() != line_of(held_.size() - 1) + 1) {
          breaks_.push_back({held_.size(), lines.line_number()});
        }
        held_.push_back(row);
      }
      f(row, lines.line_number());
    }
  }

  long line_of(std::size_t r) const {
    const auto after = std::upper_bound(breaks_.begin(), breaks_.end(), r,
                                        [](std::size_t x, const Break& b) { return x < b.row; });
    const Break& b = *(after - 1);
    return b.line + static_cast<long>(r - b.row);
  }

  template <typename F>
  void replay(F f) {
    for (std::size_t r = 0; r < held_.size(); ++r) f(held_[r], line_of(r));
  }

  struct Break {
    std::size_t row;
    long line;
  };
  LineReader* lines_;
  int fd_;
  bool seekable_;
  std::size_t max_held_;
  bool hold_ = true;
  int pass_ = 0;
  std::vector<Row> held_;
  std::vector<Break> breaks_;
};

// Whether a grid of these counts is one a text model may have.
bool fits(std::size_t a, std::size_t b, std::size_t c) {
  std::size_t n = 0;
  return a <= kMaxAxisValues && b <= kMaxAxisValues && c <= kMaxAxisValues && !__builtin_mul_overflow(a, b, &n) &&
         !__builtin_mul_overflow(n, c, &n) && n <= kMaxNodes;
}

const std::string& limits_text() {
  static const std::string text = "at most " + std::to_string(kMaxAxisValues) + " of each and " +
                                  std::to_string(kMaxNodes) + " nodes";
  return text;
}

class TextSource final : public Source {
public:
  TextSource(Rows& rows, const std::string& path, const std::string& wanted) {
    file_ = path;
    variable_ = kTextVariable;
    if (!wanted.empty() && wanted != kTextVariable) {
      fail(escaped(path), "a text model holds one variable, " + quoted(kTextVariable) + "; there is no " + quoted(wanted));
    }
    // First the axes: the distinct value of each coordinate.
    std::array<Distinct, 3> seen;
    std::size_t count = 0;
    rows.each([&](const Row& r, long line) {
      bool grown = false;
      for (std::size_t c = 0; c < 3; ++c) grown |= seen[c].add(r.coord[c]);
      ++count;
      // Coordinates that already span more nodes than a text model may have
      // are refused at once, before their axes take the memory.
      if (grown && !fits(seen[0].known(), seen[1].known(), seen[2].known())) {
        fail(escaped(path) + ", line " + std::to_string(line),
             "the rows so far have " + std::to_string(seen[0].values().size()) + " longitudes, " +
                 std::to_string(seen[1].values().size()) + " latitudes and " +
                 std::to_string(seen[2].values().size()) +
                 " depths, more than a text model may have (" + limits_text() +
                 "); expected a regular grid (convert a larger one to netCDF)");
      }
    });
    if (count == 0) fail(escaped(path), "no rows; expected lon lat depth value");
    Axis* axes[3] = {&lon_, &lat_, &depth_};
    for (std::size_t c = 0; c < 3; ++c) {
      distinct_[c] = seen[c].values();
      axes[c]->name = kColumnNames[c];
      for (const float v : distinct_[c]) axes[c]->values.push_back(as_written(v));
      // A latitude beyond the pole is named before the spacing it spoils.
      if (c == 1) {
        for (const double lat : axes[c]->values) {
          if (!(std::fabs(lat) <= 90 + kCoordinateTolerance)) {
            fail(escaped(path) + ", " + axes[c]->name, "latitude " + number_text(lat) + " is outside -90..90");
          }
        }
      }
      // Published models put their depth levels where the resolution
      // changes (100, 200, 400 km); the horizontal grid stays regular.
      if (c != 2) check_even(*axes[c]);
    }
    const std::size_t nlon = lon_.values.size(), nlat = lat_.values.size(), ndep = depth_.values.size();
    lon_.stride = 1;
    lat_.stride = nlon;

    // Then the grid they span, against the rows, before anything is held:
    // 1,000 rows each with a new longitude, latitude and depth span 10^9
    // nodes, and rows enough would overflow the count.
    std::size_t cells = 0;
    const bool overflow = __builtin_mul_overflow(nlon, nlat, &cells) || __builtin_mul_overflow(cells, ndep, &cells);
    const std::string spanned = std::to_string(nlon) + " longitudes, " + std::to_string(nlat) + " latitudes and " +
                                std::to_string(ndep) + " depths";
    if (overflow || (count < cells ? cells > kMaxHoleSearch : !fits(nlon, nlat, ndep))) {
      if (overflow || count < cells) {
        fail(escaped(path), "the " + std::to_string(count) + " rows cannot hold every combination of their " +
                                spanned + " (" + (overflow ? std::string("more than 2^64") : std::to_string(cells)) +
                                " nodes); expected a regular grid");
      }
      fail(escaped(path), "the grid of " + spanned + " is more than a text model may have (" + limits_text() +
                              "); convert it to netCDF");
    }

    // Then the values, each in its node.
    values_.assign(cells, std::numeric_limits<float>::quiet_NaN());
    std::optional<std::size_t> repeated;
    long repeat_line = 0;
    rows.each([&](const Row& r, long line) {
      const std::size_t index = node_index(r);
      if (!std::isnan(values_[index])) {
        if (!repeated) {
          repeated = index;
          repeat_line = line;
        }
        return;
      }
      values_[index] = r.value;
    });
    if (repeated) {
      long first = 0;
      rows.each([&](const Row& r, long line) {
        if (first == 0 && node_index(r) == *repeated) first = line;
      });
      const Row& r = rows_at(*repeated);
      fail(escaped(file_) + ", line " + std::to_string(repeat_line),
           "longitude " + number_text(as_written(r.coord[0])) + ", latitude " + number_text(as_written(r.coord[1])) +
               ", depth " + number_text(as_written(r.coord[2])) + " appears again (first on line " +
               std::to_string(first) + "); expected each node once");
    }
    const auto hole = std::find_if(values_.begin(), values_.end(), [](float v) { return std::isnan(v); });
    if (hole != values_.end()) {
      const auto at = static_cast<std::size_t>(hole - values_.begin());
      fail(escaped(path), "no row for longitude " + number_text(lon_.values[at % nlon]) + ", latitude " +
                     number_text(lat_.values[at / nlon % nlat]) + ", depth " +
                     number_text(depth_.values[at / (nlon * nlat)]) + "; the " + std::to_string(count) +
                     " rows must hold every combination of their " + spanned + " once");
    }
  }

  void read_level(std::size_t k, float* out) override {
    const std::size_t n = level_size();
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(k * n), n, out);
  }

  void read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) override {
    const std::size_t nlon = lon_.values.size();
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>((k * lat_.values.size() + lat0) * nlon), nlat * nlon,
                out);
  }

private:
  // [depth][lat][lon], ascending each.
  std::size_t node_index(const Row& r) const {
    std::size_t index = 0;
    for (int c = 2; c >= 0; --c) {
      const std::vector<float>& d = distinct_[static_cast<std::size_t>(c)];
      index = index * d.size() + static_cast<std::size_t>(std::lower_bound(d.begin(), d.end(), r.coord[c]) - d.begin());
    }
    return index;
  }

  // The coordinates of a node, as the rows hold them.
  Row rows_at(std::size_t index) const {
    Row r{};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t n = distinct_[c].size();
      r.coord[c] = distinct_[c][index % n];
      index /= n;
    }
    return r;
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

  std::array<std::vector<float>, 3> distinct_;  // lon, lat, depth: ascending
  std::vector<float> values_;                   // [depth][lat][lon] in ascending order of each
};

}  // namespace

std::unique_ptr<Source> open_text(LineReader& lines, int fd, bool seekable, const std::string& path,
                                  const std::string& variable, std::size_t max_held_rows) {
  Rows rows(lines, fd, seekable, max_held_rows);
  return std::make_unique<TextSource>(rows, path, variable);
}

std::string list_text(LineReader& lines, int fd, bool seekable, const std::string& path) {
  Rows rows(lines, fd, seekable, kMaxHeldRows);
  const TextSource source(rows, path, "");
  return std::string(kTextVariable) + "(depth=" + std::to_string(source.depth().values.size()) +
         ", latitude=" + std::to_string(source.lat().values.size()) +
         ", longitude=" + std::to_string(source.lon().values.size()) + ")  units -  long_name -\n";
}

}  // namespace csect::import
