#pragma once
// What a section's values are: absolute (km/s, g/cm^3, ...) or already a
// perturbation, in percent or as a fraction. Taken from the units the values
// come with, or from --values; never guessed from a variable's name.

#include <optional>
#include <string_view>

namespace csect::plot {

enum class ValueKind { absolute, percent, fraction };

// Units that say percent ("%", "percent", "percent_deviation", "per cent",
// in any case) give percent; anything else, a dimensionless "1" or no units
// at all included, is absolute. A fraction is only ever said with --values.
ValueKind kind_of_units(std::string_view units);

// --values: "absolute", "percent" or "fraction"; empty for anything else.
std::optional<ValueKind> parse_value_kind(std::string_view text);

inline bool is_perturbation(ValueKind k) { return k != ValueKind::absolute; }

// A fraction is drawn in percent: its values times this.
constexpr double kPercentPerFraction = 100;

}  // namespace csect::plot
