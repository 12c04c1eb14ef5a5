#pragma once
// Number formatting for the output files: fixed-column fields and the
// shortest round-trip form, without locale and without printf.

#include <cstddef>
#include <cstdint>
#include <string>

#include "recio/real.hpp"

namespace csect {

// Writes `value` right-justified in `width` columns at out[0..width) with
// `decimals` digits after the point, rounded to nearest with ties to even on
// the exact binary value, exactly as printf's "%W.Df" would. False, with
// nothing promised about out, when the value is not finite or needs more than
// `width` columns. decimals must be 0..6.
bool format_fixed(real value, int width, int decimals, char* out);

// Writes `value` right-justified in `width` columns ("%Wd"); false when it
// needs more.
bool format_int(std::int32_t value, int width, char* out);

// Writes the shortest decimal form that reads back as the same float, with
// -0 written as 0; returns the number of characters (at most 16). `value`
// must be finite.
std::size_t format_shortest(real value, char* out);

// The same as a string, for messages; not-a-number and infinities as "nan", "inf", "-inf".
std::string shortest_text(real value);

}  // namespace csect
