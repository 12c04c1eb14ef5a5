/*
 * Reads a list of sections line by line and stops at the first bad line with a failure that names
 * it. A line loses its comment, is split at blanks, and has its coordinates checked before its
 * name; only then does it join the result. The names seen so far are kept for the whole read, so a
 * repeat is caught however far apart the two lines are.
 */
#include "control/batch_file.hpp"

#include <cmath>
#include <set>
#include <string_view>

#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"
#include "recio/word_number.hpp"

namespace csect {

namespace {

constexpr double kMaxLatDeg = 90;
constexpr double kMaxLonDeg = 360;
constexpr std::size_t kFields = 5;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The returned views point into the text of `line`, so they must be used before the next line is
// read.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    // Reached after trailing blanks, which would otherwise add an empty last field.
    if (i == line.size()) break;
    std::size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// Why `name` is not a plain file name, or empty when it is one.
std::string name_fault(std::string_view name) {
  if (name == "." || name == "..") return "names a directory";
  if (name.find('/') != std::string_view::npos) return "holds a '/'; NAME is a file name in --netcdf-dir";
  for (const char c : name) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative and be taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  }
  return "";
}

}  // namespace

std::vector<BatchSection> read_batch_file(const std::string& path) {
  InputFile file(path, " the batch file");
  if (file.is_directory()) fail(escaped(path), "is a directory; expected the batch file");
  LineReader lines(file.fd(), escaped(path), LineReader::Source::mapped_file);
  std::vector<BatchSection> sections;
  std::set<std::string, std::less<>> names;
  std::string_view line;
  while (lines.next(line)) {
    if (lines.line_cut()) fail(lines.where(), "the line is longer than 65536 bytes");
    // The cut is made at the first '#', even within a name: "x#1" leaves "x".
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> f = fields_of(line);
    if (f.empty()) continue;
    if (f.size() != kFields) {
      fail(lines.where(), "expected LAT1 LON1 LAT2 LON2 NAME, found " + std::to_string(f.size()) + " field" +
                              (f.size() == 1 ? "" : "s"));
    }
    double v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      const bool lat = k % 2 == 0;
      const char* what = lat ? (k == 0 ? "LAT1" : "LAT2") : (k == 1 ? "LON1" : "LON2");
      if (!parse_word_number(f[k], v[k])) fail(lines.where(), std::string(what) + " " + quoted(f[k]) + " is not a number");
      // Written as a negated test so that NaN, which fails every comparison, is refused too.
      if (!(std::fabs(v[k]) <= (lat ? kMaxLatDeg : kMaxLonDeg))) {
        fail(lines.where(), std::string(what) + " " + quoted(f[k]) +
                                (lat ? " is not a latitude (-90 to 90)" : " is not a longitude (-360 to 360)"));
      }
    }
    const std::string_view name = f[4];
    if (const std::string why = name_fault(name); !why.empty()) {
      fail(lines.where(), "NAME " + quoted(name) + " " + why);
    }
    if (!names.insert(std::string(name)).second) {
      fail(lines.where(), "NAME " + quoted(name) + " is given twice; each section needs a file of its own");
    }
    BatchSection s;
    s.ends = {static_cast<real>(v[0]), static_cast<real>(v[1]), static_cast<real>(v[2]), static_cast<real>(v[3])};
    // Copied, because the view into the line does not outlive it.
    s.name = std::string(name);
    s.line = lines.line_number();
    sections.push_back(std::move(s));
  }
  if (sections.empty()) fail(escaped(path), "holds no section; expected lines of LAT1 LON1 LAT2 LON2 NAME");
  return sections;
}

}  // namespace csect
