#pragma once
// Locale-free numbers of text models and of the command line, in double.

#include <string_view>

namespace csect::import {

// An optional sign, digits with an optional point, an optional E or D
// exponent ("-12.5", "+3", "1.5e3", "2D-1"); the whole text, finite.
bool parse_number(std::string_view text, double& value);

}  // namespace csect::import
