#pragma once
// Locale-free conversion of the numbers found in control input and model files.

#include <cstdint>
#include <string_view>

#include "recio/real.hpp"

namespace csect {

enum class NumberStatus {
  ok,
  malformed,     // not a number of the expected form
  out_of_range,  // a number, but beyond what the target type holds
};

// A free-form real: optional sign, digits with an optional point, optional
// E or D exponent with optional sign ("-12.5", "3", "1.5D-3", "+.5e2").
NumberStatus parse_free_real(std::string_view token, real& value);

// A free-form 32-bit integer: optional sign, then digits only.
NumberStatus parse_free_int(std::string_view token, std::int32_t& value);

// A fixed-column grid field read with `implied_decimals` decimals (2 for the
// model's grid): blanks anywhere are ignored, a field of blanks is 0, a field
// without a point takes its last `implied_decimals` digits as the fraction,
// and the exponent is E or D with an optional sign, or a bare sign right after
// the digits ("1.5+2" is 150). The conversion is correctly rounded.
NumberStatus parse_fixed_real(std::string_view field, int implied_decimals, real& value);

// A grid field: exactly 8 columns at p[0..8), 2 implied decimals. Whole
// lines of the common form take parse_grid_line instead; this reads the
// fields of the other lines.
inline NumberStatus parse_grid_field(const char* p, real& value) {
  return parse_fixed_real(std::string_view(p, 8), 2, value);
}

}  // namespace csect
