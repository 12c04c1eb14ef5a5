#pragma once
// A small SVG writer: elements appended to one document, numbers written
// with two decimals (a hundredth of a pixel), text escaped for XML.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plot/geometry.hpp"

namespace csect::plot {

// "12.35": two decimals (the hundredths rounded half away from zero), no
// locale, never "-0.00"; a value past 1e13 in its shortest form.
std::string svg_num(double v);
// The same, appended to `out`: the writer's hot path, no string per number.
void append_num(std::string& out, double v);
// Text for XML: & < > " escaped, control characters left out.
std::string xml_escape(std::string_view text);

// Path data built step by step: M, L, A and Z.
class PathData {
public:
  PathData& move(Vec2 p);
  PathData& line(Vec2 p);
  // An arc of radius r to p; `large` and `sweep` as in SVG (sweep 1 is clockwise on screen).
  PathData& arc(double r, bool large, bool sweep, Vec2 p);
  PathData& close();
  void clear() { d_.clear(); }  // for the next path, keeping the buffer
  const std::string& str() const { return d_; }

private:
  std::string d_;
};

// An image of palette indices (rows top down, one byte a pixel) as a PNG,
// its colours `palette` and index 0 transparent, deflated as stored blocks
// (no compression: no zlib in a build that writes SVG alone), for an
// embedded <image>.
std::string indexed_png(const std::vector<std::uint8_t>& index, int width, int height,
                        const std::vector<std::array<std::uint8_t, 3>>& palette);
// Base64, as a data: URI holds it.
std::string base64(std::string_view bytes);

class SvgWriter {
public:
  SvgWriter(double width, double height, std::string_view font_family);

  // Attributes are written as given: `attrs` is a run of name="value" pairs.
  void begin_group(std::string_view attrs);
  void end_group();
  void raw(std::string_view xml);
  void path(const PathData& d, std::string_view attrs);
  void line(Vec2 a, Vec2 b, std::string_view attrs);
  void polyline(const std::vector<Vec2>& points, std::string_view attrs);
  void polygon(const std::vector<Vec2>& points, std::string_view attrs);
  void rect(double x, double y, double w, double h, std::string_view attrs);
  void circle(Vec2 c, double r, std::string_view attrs);
  // A PNG stretched over the rectangle, its pixels drawn as squares.
  void image_png(double x, double y, double w, double h, std::string_view png, std::string_view attrs);
  // anchor: "start", "middle" or "end".
  void text(Vec2 at, std::string_view s, std::string_view anchor, double size, std::string_view attrs = "");

  // The finished document.
  std::string finish();

private:
  std::string out_;
};

}  // namespace csect::plot
