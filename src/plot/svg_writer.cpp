/*
 * Builds an SVG document in one growing string, and encodes palette images as PNG for embedding in
 * it. The SvgWriter constructor writes the opening tag, the drawing calls append elements in paint
 * order, and finish closes the root and moves the string out, so it comes last. Coordinates go
 * through append_num, whether the writer puts them straight into an element or PathData gathers
 * them first. Pixels can pass through indexed_png to image_png, which wraps the bytes in base64.
 */
#include "plot/svg_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "recio/float_charconv.hpp"

namespace csect::plot {

namespace {
// Below this many hundredths a coordinate is written from its integer
// count of hundredths (every such count is exact in a double); beyond it, and
// for NaN or infinities, in std::to_chars's shortest form. printf's "%.2f" took two thirds of
// the instructions of a 50-layer picture.
constexpr double kMaxHundredths = 1e15;
}  // namespace

// Rounds to whole hundredths, then writes the digits backwards from the end of buf, so their
// number need not be known first. 12.346 gives h = 1235: the pair 35, the point, then the pair 12,
// read as "12.35".
void append_num(std::string& out, double v) {
  const double h = std::round(v * 100);
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  // Negated so that NaN, for which the comparison is false, also comes here and never reaches the
  // integer cast below, which is undefined for it.
  if (!(std::fabs(h) < kMaxHundredths)) {
    // Far off the page: the shortest form that reads back ("1e+20").
#if CSECT_STD_FLOAT_CHARCONV
    const auto r = std::to_chars(buf, end, v);
    out.append(buf, r.ptr);
#else
    // Without std::to_chars for double (the browser build): 17 digits, which
    // read back as well; no picture the explorer draws has such a coordinate.
    const int len = std::snprintf(buf, sizeof buf, "%.17g", v);
    out.append(buf, static_cast<std::size_t>(len));
#endif
    return;
  }
  const bool negative = h < 0;  // never -0: a rounded zero is written "0.00"
  auto n = static_cast<std::uint64_t>(std::fabs(h));
  // Two digits at a time, from a table of the hundred pairs.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const auto pair = [&](std::uint64_t two) {
    p -= 2;
    p[0] = kPairs[2 * two];
    p[1] = kPairs[2 * two + 1];
  };
  pair(n % 100);
  n /= 100;
  *--p = '.';
  if (n < 10) {
    *--p = static_cast<char>('0' + n);
  } else {
    // Pairs are taken until one or two digits remain; a lone leading digit is written singly, or
    // it would gain a zero. 123.45 leaves n = 123: the pair 23, then 1.
    while (n >= 100) {
      pair(n % 100);
      n /= 100;
    }
    if (n >= 10) {
      pair(n);
    } else {
      *--p = static_cast<char>('0' + n);
    }
  }
  if (negative) *--p = '-';
  out.append(p, end);
}

std::string svg_num(double v) {
  std::string s;
  append_num(s, v);
  return s;
}

// Bytes from 0x80 up pass through, so UTF-8 sequences stay whole. Line ends are dropped with the
// other control characters.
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
  append_num(out, p.x);
  out += sep;
  append_num(out, p.y);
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
// The radius is written for x and for y, with rotation 0. Radius 5, both flags false, to (10, 0)
// gives "A5.00 5.00 0 0 0 10.00 0.00".
PathData& PathData::arc(double r, bool large, bool sweep, Vec2 p) {
  d_ += 'A';
  append_num(d_, r);
  d_ += ' ';
  append_num(d_, r);
  append(d_, " 0 ", large ? "1 " : "0 ", sweep ? "1 " : "0 ");
  append_point(d_, p, ' ');
  return *this;
}
PathData& PathData::close() {
  d_ += 'Z';
  return *this;
}

// The viewBox repeats the width and height, so a unit of the later coordinates is one pixel at the
// picture's natural size.
SvgWriter::SvgWriter(double width, double height, std::string_view font_family) {
  out_.reserve(1 << 20);
  const std::string w = svg_num(width), h = svg_num(height);
  append(out_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", w, "\" height=\"", h, "\" viewBox=\"0 0 ", w, " ", h,
         "\" font-family=\"", xml_escape(font_family), "\">\n");
}

// The caller pairs this with one end_group, since finish closes the root element alone.
void SvgWriter::begin_group(std::string_view attrs) { append(out_, "<g ", attrs, ">\n"); }
void SvgWriter::end_group() { out_ += "</g>\n"; }
void SvgWriter::raw(std::string_view xml) { out_ += xml; }

namespace {

// The x, y, width and height attributes of a box, as rect and image take them.
void append_box(std::string& out, double x, double y, double w, double h) {
  // Leaves the height's quote open: whatever the caller appends next must begin with the closing
  // quote.
  out += " x=\"";
  append_num(out, x);
  out += "\" y=\"";
  append_num(out, y);
  out += "\" width=\"";
  append_num(out, w);
  out += "\" height=\"";
  append_num(out, h);
}

}  // namespace

// `png` is the raw bytes of the encoded file. Turning off the aspect ratio lets the image fill the
// box even when its sides are in another proportion.
void SvgWriter::image_png(double x, double y, double w, double h, std::string_view png, std::string_view attrs) {
  out_ += "<image";
  append_box(out_, x, y, w, h);
  append(out_, "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" ",
         attrs, " href=\"data:image/png;base64,", base64(png), "\"/>\n");
}

void SvgWriter::path(const PathData& d, std::string_view attrs) {
  append(out_, "<path d=\"", d.str(), "\" ", attrs, "/>\n");
}
void SvgWriter::line(Vec2 a, Vec2 b, std::string_view attrs) {
  out_ += "<line x1=\"";
  append_num(out_, a.x);
  out_ += "\" y1=\"";
  append_num(out_, a.y);
  out_ += "\" x2=\"";
  append_num(out_, b.x);
  out_ += "\" y2=\"";
  append_num(out_, b.y);
  append(out_, "\" ", attrs, "/>\n");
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
  out_ += "<rect";
  append_box(out_, x, y, w, h);
  append(out_, "\" ", attrs, "/>\n");
}
void SvgWriter::circle(Vec2 c, double r, std::string_view attrs) {
  out_ += "<circle cx=\"";
  append_num(out_, c.x);
  out_ += "\" cy=\"";
  append_num(out_, c.y);
  out_ += "\" r=\"";
  append_num(out_, r);
  append(out_, "\" ", attrs, "/>\n");
}
// Only `s` is escaped; `anchor` and `attrs` go in as they are.
void SvgWriter::text(Vec2 at, std::string_view s, std::string_view anchor, double size, std::string_view attrs) {
  out_ += "<text x=\"";
  append_num(out_, at.x);
  out_ += "\" y=\"";
  append_num(out_, at.y);
  append(out_, "\" text-anchor=\"", anchor, "\" font-size=\"");
  append_num(out_, size);
  out_ += '"';
  if (!attrs.empty()) append(out_, " ", attrs);
  append(out_, ">", xml_escape(s), "</text>\n");
}

// The string is moved out, not copied, so nothing may be drawn afterwards.
std::string SvgWriter::finish() {
  out_ += "</svg>\n";
  return std::move(out_);
}

namespace {

// Takes a byte at a time through a table, built on the first call, that holds the result of eight
// single-bit steps for each byte value.
std::uint32_t crc32_of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (const char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The length counts the data alone, while the checksum covers the type and the data, hence the
// joined body. `type` must have four characters.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, crc32_of(body));
}

}  // namespace

// `index` must hold at least width * height bytes, neither side negative, and `palette` a colour
// for each index used. Each row gains a filter byte, so a 3 by 2 image makes 8 raw bytes.
std::string indexed_png(const std::vector<std::uint8_t>& index, int width, int height,
                        const std::vector<std::array<std::uint8_t, 3>>& palette) {
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::string raw;
  raw.reserve((w + 1) * h);
  for (std::size_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(index.data() + y * w), w);
  }
  // zlib: a header, stored blocks of at most 65535 bytes, the Adler-32 of the data.
  std::string z("\x78\x01", 2);
  constexpr std::size_t kBlock = 65535;
  std::size_t at = 0;
  // Runs at least once, so that empty data still gets its final block. A block's first byte is 1
  // on the last one: 70000 bytes make a block of 65535 with 0 and one of 4465 with 1. The length
  // and its complement follow, low byte first.
  do {
    const std::size_t n = std::min(kBlock, raw.size() - at);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xff);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xff);
    z += static_cast<char>((~n >> 8) & 0xff);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    // Reducing at each byte keeps both sums below 65536, so each fits its half of the 32-bit
    // checksum.
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, (b << 16) | a);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(width));
  put_be32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(8);  // bits per index
  ihdr += static_cast<char>(3);  // indexed colour
  ihdr += std::string(3, '\0');
  put_chunk(png, "IHDR", ihdr);
  std::string plte, trns(1, '\0');  // index 0 fully transparent, the rest opaque
  for (const auto& c : palette) plte.append({static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])});
  // PNG wants the palette and its transparency, in this order, before the pixels.
  put_chunk(png, "PLTE", plte);
  put_chunk(png, "tRNS", trns);
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", "");
  return png;
}

// Three bytes make a 24-bit number, cut into four digits of 6 bits. A short last group is filled
// with zero bits: "M" gives "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    // n bytes reach into n + 1 digits; the places after those are padding.
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace csect::plot
