/*
 * Turns colour-table text into z-slices and looks up the colour of a value in them. Text from an
 * embedded map or a file goes line by line through one CptReader, which gathers slices, end
 * colours and header settings and hands them over as a ColourTable in finish(). Colours stay
 * fractional doubles while they are parsed and blended, and become 8-bit only at the end, in
 * rounded(). A lookup relies on slices that rise and touch, so the reader enforces this and the
 * stretching and reversing steps keep it. Built-in maps are made on first use and kept; callers
 * get copies or reversed copies.
 */
#include "plot/colour_table.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "plot/colour_data.hpp"
#include "plot/section_files.hpp"
#include "plot/text_lines.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/number.hpp"

namespace csect::plot {

namespace {

// Colours are held as doubles: r g b in 0..255, or h in 0..360 and s, v in
// 0..1; a CPT's colours are often fractional (makecpt writes 25.5/25.5/255).
using Colour = std::array<double, 3>;

constexpr std::size_t kMaxCptLine = 1024;  // a slice, its flag and a label
constexpr std::size_t kMaxFields = 12;     // the widest form, z0 c m y k z1 c m y k and a flag

// The finiteness test comes after the conversion to double, so an infinity or NaN is refused along
// with text that does not parse. The range and order checks further on can therefore count on
// ordinary numbers. After a false return, out may or may not have been written.
bool number(std::string_view t, double& out) {
  real v = 0;
  if (parse_free_real(t, v) != NumberStatus::ok) return false;
  out = static_cast<double>(v);
  return std::isfinite(out);
}

// Six significant digits, for messages only: 0.123456789 reads 0.123457. The longest such text,
// with sign and exponent, fits well within the buffer.
std::string num_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The hue is wrapped into one turn and cut into six sectors of 60 degrees; within a sector one
// channel is v, one is p and the third ramps by the fraction f. For h 90, s 1, v 1 the sector is 1
// and f is 0.5, so q is 127.5 and the result is 127.5/255/0.
Colour hsv_to_rgb(const Colour& hsv) {
  const double h = std::fmod(std::fmod(hsv[0], 360.0) + 360.0, 360.0) / 60, s = hsv[1], v = hsv[2] * 255;
  // The cap at 5 keeps the sector valid should the division round up to 6.
  const int i = std::min(5, static_cast<int>(h));
  const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

// The inverse of hsv_to_rgb. A grey has no hue, so d = 0 leaves h at 0, and black gets saturation
// 0 instead of a division by zero.
Colour rgb_to_hsv(const Colour& rgb) {
  const double r = rgb[0] / 255, g = rgb[1] / 255, b = rgb[2] / 255;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    // Adding 6 before the fmod keeps hues just short of red positive: 255/0/51 gives -0.2 + 6 =
    // 5.8, which is 348 degrees.
    if (mx == r) h = 60 * std::fmod((g - b) / d + 6, 6.0);
    else if (mx == g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  return {h, mx > 0 ? d / mx : 0, mx};
}

// CMYK in percent, as GMT converts it: each of r, g, b is (1 - c)(1 - k).
Colour cmyk_to_rgb(const double cmyk[4]) {
  // From here k is the share of light the black ink lets through, not the ink itself: 20 percent
  // black gives 0.8, so 0/100/100/20 becomes 204/0/0.
  const double k = 1 - cmyk[3] / 100;
  return {255 * (1 - cmyk[0] / 100) * k, 255 * (1 - cmyk[1] / 100) * k, 255 * (1 - cmyk[2] / 100) * k};
}

// Clamping comes before the conversion, since a value outside 0-255 would wrap round in eight
// bits. Halves round up, so 127.5 becomes 128.
Rgb rounded(const Colour& rgb) {
  auto c = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return {c(rgb[0]), c(rgb[1]), c(rgb[2])};
}

// The colour names, "name r g b" lines of data/colour/names.txt, sorted by name.
struct Named {
  // A view into the embedded text, not a copy, so that text has to outlive the table.
  std::string_view name;
  Colour rgb;
};
// Built once, on the first call. Blank lines, # lines and lines that do not hold a name and three
// numbers are passed over silently. Names in the data must be lower case, because colour_token
// searches with a lower-cased key.
const std::vector<Named>& colour_names() {
  static const std::vector<Named> names = [] {
    std::vector<Named> out;
    std::string_view text = embedded_colour_data("names.txt");
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      if (line.empty() || line.front() == '#') continue;
      const auto f = split_fields(line, 4);
      Colour c{};
      if (f.size() == 4 && number(f[1], c[0]) && number(f[2], c[1]) && number(f[3], c[2])) out.push_back({f[0], c});
    }
    // The binary search in colour_token depends on this order and on the same plain comparison of
    // names.
    std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    return out;
  }();
  return names;
}

bool in_range(const double* v, std::size_t n, double top) {
  for (std::size_t i = 0; i < n; ++i) {
    // Written as a negated test so that a NaN would fail it too.
    if (!(v[i] >= 0 && v[i] <= top)) return false;
  }
  return true;
}

// Numbers separated by `sep`: exactly `n` of them, each a number.
bool numbers(std::string_view t, char sep, std::size_t n, double* out) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t end = std::min(t.find(sep), t.size());
    if (!number(t.substr(0, end), out[got])) return false;
    ++got;
    // The text has run out: with fewer than n parts read, the final comparison returns false.
    if (end == t.size()) break;
    t.remove_prefix(end + 1);
    if (got == n) return false;  // more parts than expected
  }
  return got == n;
}

// One colour token, in r g b (0..255).
bool colour_token(std::string_view t, Colour& out, std::string& why) {
  // The cut comes before every other test, so red@50 is read as red, while a token with nothing
  // before the @ is reported as no colour.
  if (const std::size_t at = t.find('@'); at != std::string_view::npos) t = t.substr(0, at);  // transparency: not a colour
  if (t.empty()) {
    why = "is no colour";
    return false;
  }
  if (t.front() == '#') {
    auto hex_digit = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (t.size() != 7) {
      why = "is not #rrggbb";
      return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(t[1 + 2 * i]), lo = hex_digit(t[2 + 2 * i]);
      if (hi < 0 || lo < 0) {
        why = "is not #rrggbb";
        return false;
      }
      // Two hex digits make one channel: in #ff8000 they give 16 * 15 + 15 = 255, then 128, then
      // 0.
      out[i] = 16 * hi + lo;
    }
    return true;
  }
  // The digit is required so that names such as pink still reach the name lookup below.
  if ((t.front() == 'p' || t.front() == 'P') && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
    why = "is a pattern fill, not a colour";
    return false;
  }
  double v[4] = {};
  if (t.find('/') != std::string_view::npos) {
    // The number of parts decides the model. Four parts make this first attempt fail, and the
    // second one then overwrites v from the start.
    if (numbers(t, '/', 3, v)) {
      if (!in_range(v, 3, 255)) {
        why = "has a part outside 0-255 (r/g/b)";
        return false;
      }
      out = {v[0], v[1], v[2]};
      return true;
    }
    if (numbers(t, '/', 4, v)) {
      if (!in_range(v, 4, 100)) {
        why = "has a part outside 0-100 (c/m/y/k)";
        return false;
      }
      out = cmyk_to_rgb(v);
      return true;
    }
    why = "is neither r/g/b nor c/m/y/k";
    return false;
  }
  // This has to come before the grey level and the names. Asking for a leading digit leaves a
  // hyphenated word to the name lookup. As an example, 120-1-1 passes the ranges and becomes
  // 0/255/0.
  if (t.find('-', 1) != std::string_view::npos && std::isdigit(static_cast<unsigned char>(t.front()))) {
    if (!numbers(t, '-', 3, v)) {
      why = "is not h-s-v";
      return false;
    }
    if (!(v[0] >= 0 && v[0] <= 360 && in_range(v + 1, 2, 1))) {
      why = "is outside h 0-360, s and v 0-1 (h-s-v)";
      return false;
    }
    out = hsv_to_rgb({v[0], v[1], v[2]});
    return true;
  }
  if (number(t, v[0])) {
    if (!in_range(v, 1, 255)) {
      why = "is a grey level outside 0-255";
      return false;
    }
    out = {v[0], v[0], v[0]};
    return true;
  }
  std::string lower(t);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<Named>& names = colour_names();
  // lower_bound gives the first name not less than the key, which may be a different name or the
  // end, hence the equality test after it.
  const auto it = std::lower_bound(names.begin(), names.end(), lower,
                                   [](const Named& n, const std::string& key) { return n.name < key; });
  if (it == names.end() || it->name != lower) {
    why = "is not a colour name this reader knows (write it as r/g/b)";
    return false;
  }
  out = it->rgb;
  return true;
}

// The rest of a line in the file's colour model: one token, or (GMT's
// older form) three numbers, r g b or h s v, or four, c m y k.
bool colour_fields(const std::vector<std::string_view>& f, std::size_t first, std::size_t count, bool hsv_model,
                   Colour& out, std::string& why) {
  // A single token shows its own notation, so the file's colour model plays no part here. Callers
  // pass a count of 1, 3 or 4 only.
  if (count == 1) return colour_token(f[first], out, why);
  double v[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    if (!number(f[first + i], v[i])) {
      why = "is not a number";
      return false;
    }
  }
  // Four numbers are CMYK whatever the model says; the model only settles how three bare numbers
  // are read.
  if (count == 4) {
    if (!in_range(v, 4, 100)) {
      why = "has a part outside 0-100 (c m y k)";
      return false;
    }
    out = cmyk_to_rgb(v);
    return true;
  }
  if (hsv_model) {
    if (!(v[0] >= 0 && v[0] <= 360 && in_range(v + 1, 2, 1))) {
      why = "is outside h 0-360, s and v 0-1 (h s v)";
      return false;
    }
    out = hsv_to_rgb({v[0], v[1], v[2]});
    return true;
  }
  if (!in_range(v, 3, 255)) {
    why = "has a part outside 0-255 (r g b)";
    return false;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

// Puts fields back together with single spaces for messages, so the spacing may differ from the
// file's.
std::string joined(const std::vector<std::string_view>& f, std::size_t first, std::size_t count) {
  std::string s;
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) s.push_back(' ');
    s.append(f[i]);
  }
  return s;
}

// A CPT file line by line.
class CptReader {
public:
  // Takes one line without its newline; `where` is the place that messages name. What is kept is
  // converted to numbers and colours, so the caller may reuse the line's buffer afterwards.
  void line(std::string_view line, const std::string& where) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;
    line.remove_prefix(start);
    if (line.front() == '#') {
      header(line.substr(1), where);
      return;
    }
    if (const std::size_t semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);  // a label
    // One field more than the limit is asked for, so that an overlong line can be told from one
    // that just fits.
    std::vector<std::string_view> f = split_fields(line, kMaxFields + 1);
    if (f.empty()) return;  // a label alone
    if (f.size() > kMaxFields) fail(where, quoted(line) + " has more fields than a z-slice; expected \"z0 colour z1 colour\"");
    // This test has to precede the removal of the annotation flag: a leading B is the below
    // colour, a trailing B is a flag.
    if (f.front() == "B" || f.front() == "F" || f.front() == "N") {
      end_colour(f, where);
      return;
    }
    // A trailing annotation flag (L, U, B or A) says where the colour bar labels go.
    if (f.size() > 2 && (f.back() == "L" || f.back() == "U" || f.back() == "B" || f.back() == "A")) f.pop_back();
    slice(f, line, where);
  }

  // Call this once, after the last line, as it moves the slices out of the reader. Slice colours
  // were all stored as r g b, whatever their notation; for an HSV table they are converted here,
  // so that the table blends in HSV. B, F and N are never blended and stay as they are.
  ColourTable finish(const std::string& name) {
    if (slices_.empty()) fail(name, "holds no z-slice; expected lines \"z0 colour z1 colour\" as GMT's makecpt writes them");
    if (hsv_) {
      for (ColourTable::Slice& s : slices_) {
        s.c0 = rgb_to_hsv(s.c0);
        s.c1 = rgb_to_hsv(s.c1);
      }
    }
    ColourTable t(std::move(slices_), hsv_);
    t.below = below_;
    t.above = above_;
    t.no_data = no_data_;
    t.hinge = hinge_;
    t.soft_hinge = soft_;
    t.cyclic = cyclic_;
    return t;
  }

private:
  // Gets the text after the #. Settings it recognises change the reader's state, and other
  // comments are ignored. Three-number colours are read with the model in force at that moment, so
  // COLOR_MODEL has to stand above them.
  void header(std::string_view c, const std::string& where) {
    const std::size_t start = c.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;
    c.remove_prefix(start);
    // Finds the key only at the start and with nothing but blanks before the equals sign, so a
    // longer word that begins with the key does not match. A key with no value returns empty text
    // rather than nullopt, so an empty COLOR_MODEL is an error and not a plain comment.
    auto value_of = [&](std::string_view key) -> std::optional<std::string_view> {
      if (c.substr(0, key.size()) != key) return std::nullopt;
      std::string_view rest = c.substr(key.size());
      const std::size_t eq = rest.find('=');
      if (eq == std::string_view::npos || rest.substr(0, eq).find_first_not_of(" \t") != std::string_view::npos) {
        return std::nullopt;
      }
      rest.remove_prefix(eq + 1);
      const auto f = split_fields(rest, 2);
      return f.empty() ? std::string_view() : f.front();
    };
    if (const auto model = value_of("COLOR_MODEL")) {
      std::string m(*model);
      for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (m == "RGB" || m == "+RGB" || m == "CMYK" || m == "+CMYK") {
        hsv_ = false;
      } else if (m == "HSV" || m == "+HSV") {
        hsv_ = true;
      } else {
        fail(where, "colour model " + quoted(*model) + " is not one of RGB, HSV and CMYK");
      }
    } else if (const auto hinge = value_of("HINGE")) {
      double z = 0;
      if (!number(*hinge, z)) fail(where, "hinge " + quoted(*hinge) + " is not a number");
      hinge_ = z;
      soft_ = false;
    } else if (c.substr(0, 10) == "SOFT_HINGE") {
      // An earlier HINGE keeps its z and merely turns soft; only without one does the hinge fall
      // to 0. A HINGE line further down makes it hard again.
      if (!hinge_) hinge_ = 0.0;
      soft_ = true;
    } else if (c.substr(0, 6) == "CYCLIC") {
      cyclic_ = true;
    }
  }

  void end_colour(const std::vector<std::string_view>& f, const std::string& where) {
    // The letter is not counted, which leaves one token, three numbers or four.
    const std::size_t count = f.size() - 1;
    if (count != 1 && count != 3 && count != 4) {
      fail(where, quoted(joined(f, 0, f.size())) + " is not a " + std::string(f[0]) + " line; expected " +
                      std::string(f[0]) + " and one colour");
    }
    // The chosen slot is overwritten, so the last line for a letter wins, and a "-" also cancels a
    // colour given earlier.
    std::optional<Rgb>& slot = f[0] == "B" ? below_ : f[0] == "F" ? above_ : no_data_;
    if (count == 1 && f[1] == "-") {  // no colour: the table's end colours hold
      slot.reset();
      return;
    }
    Colour c{};
    std::string why;
    if (!colour_fields(f, 1, count, hsv_, c, why)) fail(where, "colour " + quoted(joined(f, 1, count)) + " " + why);
    slot = rounded(c);
  }

  void slice(const std::vector<std::string_view>& f, std::string_view line, const std::string& where) {
    // z0 colour z1 colour, each colour one token (or three numbers, or four
    // for CMYK); z0 colour z1 is a discrete slice.
    std::size_t width = 1;
    // The field count, with any flag already removed, fixes the form: 3 is z0 colour z1, 4 adds a
    // second colour, 8 has three numbers per colour and 10 has four.
    if (f.size() == 8 || f.size() == 10) width = f.size() == 8 ? 3 : 4;
    else if (f.size() == 2) {
      fail(where, quoted(line) + " is a categorical entry (a key and a colour); expected z-slices \"z0 colour z1 colour\"");
    } else if (f.size() != 3 && f.size() != 4) {
      fail(where, quoted(line) + " has " + std::to_string(f.size()) + " fields; expected a z-slice \"z0 colour z1 colour\"");
    }
    ColourTable::Slice s;
    if (!number(f[0], s.z0)) fail(where, "z " + quoted(f[0]) + " is not a number; expected \"z0 colour z1 colour\"");
    std::string why;
    if (!colour_fields(f, 1, width, hsv_, s.c0, why)) fail(where, "colour " + quoted(joined(f, 1, width)) + " " + why);
    if (!number(f[1 + width], s.z1)) {
      fail(where, "z " + quoted(f[1 + width]) + " is not a number; expected \"z0 colour z1 colour\"");
    }
    // With three fields there is no second colour, and the slice keeps one colour throughout.
    s.c1 = s.c0;
    if (f.size() > 2 + width && !colour_fields(f, 2 + width, width, hsv_, s.c1, why)) {
      fail(where, "colour " + quoted(joined(f, 2 + width, width)) + " " + why);
    }
    if (!(s.z1 > s.z0)) {
      fail(where, "the slice from " + num_text(s.z0) + " to " + num_text(s.z1) + " does not rise; expected z1 above z0");
    }
    if (!slices_.empty()) {
      const double before = slices_.back().z1;
      // Printed z values may differ in their last digits, so the tolerance grows with their size:
      // after an end at 660 it is about 0.00066, and a start at 660.0005 is accepted and then set
      // to 660.
      const double slack = 1e-6 * std::max({1.0, std::fabs(before), std::fabs(s.z0)});
      if (s.z0 < before - slack) {
        fail(where, "the slice from " + num_text(s.z0) + " starts below the end of the one before (" + num_text(before) +
                        "); expected slices in increasing z");
      }
      if (s.z0 > before + slack) {
        fail(where, "the slice from " + num_text(s.z0) + " leaves a gap after the one before (ending at " +
                        num_text(before) + "): values there would have no colour");
      }
      // ColourTable::at searches by slice ends alone, so neighbours must share the same double or
      // a z between them would be extrapolated.
      s.z0 = before;  // exactly contiguous
    }
    slices_.push_back(s);
  }

  // In file order, which slice() makes sure is increasing z; colours are r g b until finish().
  std::vector<ColourTable::Slice> slices_;
  // Used twice: for reading three bare numbers, and in finish() for the space in which the table
  // blends.
  bool hsv_ = false;
  std::optional<Rgb> below_, above_, no_data_;
  std::optional<double> hinge_;
  bool soft_ = false;
  bool cyclic_ = false;
};

// The red-white-blue of ColorBrewer's RdBu, with pure white in the middle,
// and viridis: equally spaced anchors over 0..1, linear in sRGB.
constexpr Colour kRedWhiteBlue[] = {{103, 0, 31},    {178, 24, 43},   {214, 96, 77},   {244, 165, 130},
                                    {253, 219, 199}, {255, 255, 255}, {209, 229, 240}, {146, 197, 222},
                                    {67, 147, 195},  {33, 102, 172},  {5, 48, 97}};
constexpr Colour kViridis[] = {{68, 1, 84},    {71, 44, 122},  {59, 81, 139},  {44, 113, 142}, {33, 144, 141},
                               {39, 173, 129}, {92, 200, 99},  {170, 220, 50}, {253, 231, 37}};

// N anchors make N - 1 slices of equal width, so N must be at least 2. The 11 of kRedWhiteBlue
// give slices 0.1 wide, with white, at index 5, on 0.5. Both ends of a slice come from the same
// formula, so neighbours meet exactly. The end anchors also serve as B and F.
template <std::size_t N>
ColourTable anchored(const Colour (&anchors)[N], bool hinged) {
  std::vector<ColourTable::Slice> slices;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    slices.push_back({static_cast<double>(i) / (N - 1), static_cast<double>(i + 1) / (N - 1), anchors[i], anchors[i + 1]});
  }
  ColourTable t(std::move(slices), false);
  t.below = rounded(anchors[0]);
  t.above = rounded(anchors[N - 1]);
  if (hinged) t.hinge = 0.5;  // white
  return t;
}

// A name other than rdbu and viridis needs embedded data called NAME.cpt, which unreversed()
// parses. No name here may end in -r, because builtin_colour_map takes that ending off before it
// searches.
const std::vector<ColourMapInfo> kBuiltins = {
    {"rdbu", "red, white at the middle, blue (ColorBrewer RdBu): red slow, blue fast", true},
    {"roma", "Crameri's roma: red-brown, pale yellow, blue; perceptually uniform", false},
    {"vik", "Crameri's vik: dark blue, white, dark red; perceptually uniform, diverging", true},
    {"broc", "Crameri's broc: dark blue, white, olive; perceptually uniform, diverging", true},
    {"batlow", "Crameri's batlow: dark blue, green, orange, pink; perceptually uniform", false},
    {"viridis", "viridis: dark purple, green, yellow; perceptually uniform", false},
};

// Each built-in map made once, when first asked for.
const ColourTable* unreversed(std::string_view name) {
  // Sized once and never grown, so the pointers handed out below remain valid.
  static std::vector<std::optional<ColourTable>> made(kBuiltins.size());
  for (std::size_t i = 0; i < kBuiltins.size(); ++i) {
    if (kBuiltins[i].name != name) continue;
    if (!made[i]) {
      made[i] = name == "rdbu"      ? anchored(kRedWhiteBlue, true)
                : name == "viridis" ? anchored(kViridis, false)
                                    : parse_cpt(embedded_colour_data(std::string(name) + ".cpt"), std::string(name));
    }
    return &*made[i];
  }
  return nullptr;
}

}  // namespace

// Needs a table with at least one slice, since lo() and hi() read the first and the last.
Rgb ColourTable::at(double z) const {
  auto first = [&] { return rounded(hsv_ ? hsv_to_rgb(slices_.front().c0) : slices_.front().c0); };
  if (std::isnan(z)) return first();
  if (cyclic && !(z >= lo() && z <= hi())) {
    if (!std::isfinite(z)) return first();
    // The inner fmod keeps the sign of its argument, so one period is added and the remainder
    // taken again. Over 0..360, z = -90 gives -90, then 270, then 270.
    z = lo() + std::fmod(std::fmod(z - lo(), hi() - lo()) + (hi() - lo()), hi() - lo());
  }
  if (z < lo()) return below.value_or(first());
  if (z > hi()) return above.value_or(rounded(hsv_ ? hsv_to_rgb(slices_.back().c1) : slices_.back().c1));
  // The first slice that ends beyond z (z0 <= z < z1); hi itself is the last slice's.
  auto it = std::upper_bound(slices_.begin(), slices_.end(), z, [](double v, const Slice& s) { return v < s.z1; });
  // At z == hi no slice ends beyond z, so the search returns the end and the last slice is used
  // with f = 1.
  if (it == slices_.end()) --it;
  const double f = (z - it->z0) / (it->z1 - it->z0);
  Colour c{};
  // A hue is blended as a plain number: halfway from 0 to 240 is 120.
  for (std::size_t i = 0; i < 3; ++i) c[i] = it->c0[i] + f * (it->c1[i] - it->c0[i]);
  return rounded(hsv_ ? hsv_to_rgb(c) : c);
}

ColourTable ColourTable::stretched(double lo_z, double hi_z, bool at_hinge) const {
  ColourTable t = *this;
  const double a = lo(), b = hi();
  // The strict comparisons keep both divisors in map, h - a and b - h, above zero. If one of them
  // fails, the whole table is scaled linearly and the hinge moves with it. soft_hinge is not
  // looked at here: the caller decides through at_hinge.
  const bool two_pieces = at_hinge && hinge && *hinge > a && *hinge < b && lo_z < 0 && hi_z > 0;
  // With a table over 0..1, its hinge at 0.5 and limits -2..4, z = 0.25 goes to -1, 0.5 to 0 and
  // 0.75 to 2, so each side uses its full colours however uneven the limits are.
  auto map = [&](double z) {
    if (!two_pieces) return lo_z + (z - a) / (b - a) * (hi_z - lo_z);
    const double h = *hinge;
    return z <= h ? lo_z * (h - z) / (h - a) : hi_z * (z - h) / (b - h);
  };
  for (Slice& s : t.slices_) {
    s.z0 = map(s.z0);
    s.z1 = map(s.z1);
  }
  // The ends exactly.
  t.slices_.front().z0 = lo_z;
  // The scaling can miss the limits by a rounding error, which would make a value equal to a limit
  // count as beyond it and take the B or F colour.
  t.slices_.back().z1 = hi_z;
  if (hinge) t.hinge = map(*hinge);
  // Slices squeezed to nothing (a hinge piece of zero width) are dropped.
  t.slices_.erase(std::remove_if(t.slices_.begin(), t.slices_.end(), [](const Slice& s) { return !(s.z1 > s.z0); }),
                  t.slices_.end());
  // If every slice collapsed, a single one from the first colour to the last keeps the table
  // usable, as lo(), hi() and at() need a slice.
  if (t.slices_.empty()) t.slices_ = {Slice{lo_z, hi_z, slices_.front().c0, slices_.back().c1}};
  return t;
}

// Each z is mirrored to lo + hi - z and the slices are walked backwards, so they still rise: over
// 0..10 the slice 2..3 becomes 7..8 with its two colours exchanged. The outer ends are then set
// exactly, as the subtraction may round. The no-data colour and the soft and cyclic flags come
// along with the copy.
ColourTable ColourTable::reversed() const {
  ColourTable t = *this;
  const double sum = lo() + hi();
  t.slices_.clear();
  for (auto it = slices_.rbegin(); it != slices_.rend(); ++it) t.slices_.push_back({sum - it->z1, sum - it->z0, it->c1, it->c0});
  t.slices_.front().z0 = lo();
  t.slices_.back().z1 = hi();
  std::swap(t.below, t.above);
  if (hinge) t.hinge = sum - *hinge;
  return t;
}

ColourTable parse_cpt(std::string_view text, const std::string& name) {
  CptReader reader;
  long n = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    // Counted for each line, blank ones and comments too, so that the number in a message matches
    // the text.
    ++n;
    reader.line(text.substr(0, end), name + ", line " + std::to_string(n));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return reader.finish(name);
}

// The file object has to stay alive through the loop, because the line reader works on its
// descriptor.
ColourTable read_cpt_file(const std::string& path) {
  const InputFile file(path, " the colour table");
  if (file.is_directory()) fail(escaped(path), "is a directory; expected a CPT file");
  TextLines lines(file.fd(), escaped(path), kMaxCptLine, "a CPT line \"z0 colour z1 colour\"");
  CptReader reader;
  std::string_view line;
  while (lines.next(line)) reader.line(line, lines.where());
  return reader.finish(escaped(path));
}

const std::vector<ColourMapInfo>& builtin_colour_maps() { return kBuiltins; }

std::optional<ColourTable> builtin_colour_map(std::string_view name) {
  // The length test keeps a bare "-r" from being taken as the reverse of an empty name.
  if (name.size() > 2 && name.substr(name.size() - 2) == "-r") {
    if (const ColourTable* t = unreversed(name.substr(0, name.size() - 2))) return t->reversed();
    return std::nullopt;
  }
  if (const ColourTable* t = unreversed(name)) return *t;
  return std::nullopt;
}

// A built-in name wins over a file of the same name; a path such as ./vik still reaches the file.
// The flag is set before the file is read.
ColourTable colour_map(const std::string& name_or_path, bool& is_file) {
  if (auto t = builtin_colour_map(name_or_path)) {
    is_file = false;
    return *t;
  }
  is_file = true;
  return read_cpt_file(name_or_path);
}

// The pointer needs no check, since the name is in kBuiltins. A t outside 0..1 takes the nearer
// end colour, which anchored() stored as B and F.
Rgb sequential(double t) { return unreversed("viridis")->at(std::isnan(t) ? 0 : t); }
Rgb diverging(double t) { return unreversed("rdbu")->at(std::isnan(t) ? 0 : t); }

// On failure out is left untouched and why holds the end of a sentence, to be put after the quoted
// text.
bool parse_cpt_colour(std::string_view text, Rgb& out, std::string& why) {
  Colour c{};
  if (!colour_token(text, c, why)) return false;
  out = rounded(c);
  return true;
}

}  // namespace csect::plot
