/*
 * Tells what kind values are, by a case-blind substring search of their units or an exact option
 * word.
 */
#include "plot/value_kind.hpp"

#include <cctype>
#include <string>

namespace csect::plot {

ValueKind kind_of_units(std::string_view units) {
  std::string u;
  // tolower is undefined for negative char values, so bytes past ASCII go through unsigned char
  // first.
  for (char c : units) u.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (u.find('%') != std::string::npos || u.find("percent") != std::string::npos ||
      u.find("per cent") != std::string::npos) {
    return ValueKind::percent;
  }
  return ValueKind::absolute;
}

// Case counts here: "Percent" gives nullopt.
std::optional<ValueKind> parse_value_kind(std::string_view text) {
  if (text == "absolute") return ValueKind::absolute;
  if (text == "percent") return ValueKind::percent;
  if (text == "fraction") return ValueKind::fraction;
  return std::nullopt;
}

}  // namespace csect::plot
