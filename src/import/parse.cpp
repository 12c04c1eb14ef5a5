#include "import/parse.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace csect::import {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_number(std::string_view text, double& value) {
  // from_chars takes neither a leading '+' nor a D exponent, and would read
  // "inf" and "nan": the form is checked here, the conversion left to it.
  // Numbers of a grid are short: a buffer on the stack, a string for the rare long one.
  constexpr std::size_t kShort = 64;
  char buffer[kShort];
  std::string long_text;
  char* norm_begin = buffer;
  if (text.size() >= kShort) {
    long_text.resize(text.size());
    norm_begin = long_text.data();
  }
  struct {
    char* p;
    void operator+=(char c) { *p++ = c; }
  } norm{norm_begin};
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') norm += '-';
    ++i;
  }
  bool mantissa = false;
  for (; i < text.size() && digit(text[i]); ++i, mantissa = true) norm += text[i];
  if (i < text.size() && text[i] == '.') {
    norm += text[i++];
    for (; i < text.size() && digit(text[i]); ++i, mantissa = true) norm += text[i];
  }
  if (!mantissa) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    norm += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) norm += text[i++];
    if (i == text.size() || !digit(text[i])) return false;
    for (; i < text.size() && digit(text[i]); ++i) norm += text[i];
  }
  if (i != text.size()) return false;
  double v = 0;
  const auto res = std::from_chars(norm_begin, norm.p, v);
  if (res.ec != std::errc() || res.ptr != norm.p || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace csect::import
