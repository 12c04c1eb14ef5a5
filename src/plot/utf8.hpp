#pragma once
// Whether text is well-formed UTF-8: the SVG is UTF-8 XML, and a caption of
// other bytes would make it a file no parser reads.

#include <string>
#include <string_view>

namespace csect::plot {

// Shortest forms only, no surrogates (U+D800..DFFF), nothing past U+10FFFF.
constexpr bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The sequence length, and the range its second byte must lie in: that
    // range is what rules out overlong forms, surrogates and code points
    // past U+10FFFF (the well-formed byte sequences of Unicode's table 3-7).
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return false;  // a continuation byte first, C0, C1, or F5..FF
    }
    if (i + n > s.size()) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Whether well-formed UTF-8 text holds only characters a one-line caption
// may: no C0 or C1 control (tab and line ends included), no DEL, and neither
// U+FFFE nor U+FFFF, which XML 1.0 leaves out of its characters.
constexpr bool xml_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) return false;  // U+0080..9F
    if (c == 0xef && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xbf &&
        static_cast<unsigned char>(s[i + 2]) >= 0xbe) {
      return false;  // U+FFFE, U+FFFF
    }
  }
  return true;
}

// Well-formed UTF-8 text made a one-line caption: each control character
// (C0, DEL, C1; a tab or a line end in a file's long_name or units) a space,
// U+FFFE and U+FFFF left out.
inline std::string caption_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      out += ' ';
      ++i;
    } else if (c == 0xef && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xbf &&
               static_cast<unsigned char>(s[i + 2]) >= 0xbe) {
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// What is wrong with a caption (--label) as csect-plot words it, or null
// when it may be drawn.
constexpr const char* label_problem(std::string_view s) {
  if (!valid_utf8(s)) return "--label must be UTF-8 text";
  if (!xml_text(s)) return "--label must not hold control characters, U+FFFE or U+FFFF";
  return nullptr;
}

}  // namespace csect::plot
