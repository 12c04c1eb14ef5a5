#include "plot/svg_writer.hpp"

#include <cmath>
#include <cstdio>

namespace csect::plot {

std::string svg_num(double v) {
  char buf[32];
  // -0.00 would read as a stray minus in the file.
  const double r = std::round(v * 100) / 100;
  std::snprintf(buf, sizeof buf, "%.2f", r == 0 ? 0.0 : r);
  return buf;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
    }
  }
  return out;
}

namespace {

// Appends each piece in turn (a chain of operator+ starting from a literal
// trips g++ 12's false -Wrestrict, GCC bug 105329).
template <typename... Pieces>
void append(std::string& out, const Pieces&... pieces) {
  (out.append(std::string_view(pieces)), ...);
}

void append_point(std::string& out, Vec2 p, char sep) {
  append(out, svg_num(p.x));
  out += sep;
  append(out, svg_num(p.y));
}

void append_points(std::string& out, const std::vector<Vec2>& ps) {
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i > 0) out += ' ';
    append_point(out, ps[i], ',');
  }
}

}  // namespace

PathData& PathData::move(Vec2 p) {
  d_ += 'M';
  append_point(d_, p, ' ');
  return *this;
}
PathData& PathData::line(Vec2 p) {
  d_ += 'L';
  append_point(d_, p, ' ');
  return *this;
}
PathData& PathData::arc(double r, bool large, bool sweep, Vec2 p) {
  const std::string rs = svg_num(r);
  append(d_, "A", rs, " ", rs, " 0 ", large ? "1 " : "0 ", sweep ? "1 " : "0 ");
  append_point(d_, p, ' ');
  return *this;
}
PathData& PathData::close() {
  d_ += 'Z';
  return *this;
}

SvgWriter::SvgWriter(double width, double height, std::string_view font_family) {
  out_.reserve(1 << 20);
  const std::string w = svg_num(width), h = svg_num(height);
  append(out_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", w, "\" height=\"", h, "\" viewBox=\"0 0 ", w, " ", h,
         "\" font-family=\"", xml_escape(font_family), "\">\n");
}

void SvgWriter::begin_group(std::string_view attrs) { append(out_, "<g ", attrs, ">\n"); }
void SvgWriter::end_group() { out_ += "</g>\n"; }
void SvgWriter::raw(std::string_view xml) { out_ += xml; }

void SvgWriter::path(const PathData& d, std::string_view attrs) {
  append(out_, "<path d=\"", d.str(), "\" ", attrs, "/>\n");
}
void SvgWriter::line(Vec2 a, Vec2 b, std::string_view attrs) {
  append(out_, "<line x1=\"", svg_num(a.x), "\" y1=\"", svg_num(a.y), "\" x2=\"", svg_num(b.x), "\" y2=\"",
         svg_num(b.y), "\" ", attrs, "/>\n");
}
void SvgWriter::polyline(const std::vector<Vec2>& ps, std::string_view attrs) {
  out_ += "<polyline points=\"";
  append_points(out_, ps);
  append(out_, "\" ", attrs, "/>\n");
}
void SvgWriter::polygon(const std::vector<Vec2>& ps, std::string_view attrs) {
  out_ += "<polygon points=\"";
  append_points(out_, ps);
  append(out_, "\" ", attrs, "/>\n");
}
void SvgWriter::rect(double x, double y, double w, double h, std::string_view attrs) {
  append(out_, "<rect x=\"", svg_num(x), "\" y=\"", svg_num(y), "\" width=\"", svg_num(w), "\" height=\"",
         svg_num(h), "\" ", attrs, "/>\n");
}
void SvgWriter::circle(Vec2 c, double r, std::string_view attrs) {
  append(out_, "<circle cx=\"", svg_num(c.x), "\" cy=\"", svg_num(c.y), "\" r=\"", svg_num(r), "\" ", attrs,
         "/>\n");
}
void SvgWriter::text(Vec2 at, std::string_view s, std::string_view anchor, double size, std::string_view attrs) {
  append(out_, "<text x=\"", svg_num(at.x), "\" y=\"", svg_num(at.y), "\" text-anchor=\"", anchor,
         "\" font-size=\"", svg_num(size), "\"");
  if (!attrs.empty()) append(out_, " ", attrs);
  append(out_, ">", xml_escape(s), "</text>\n");
}

std::string SvgWriter::finish() {
  out_ += "</svg>\n";
  return std::move(out_);
}

}  // namespace csect::plot
