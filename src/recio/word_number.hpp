#pragma once
// A number given as a word of a command line: the whole word, locale-free,
// finite, an optional leading '+'.

#include <charconv>
#include <cmath>
#include <string_view>

namespace csect {

inline bool parse_word_number(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace csect
