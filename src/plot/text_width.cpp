#include "plot/text_width.hpp"

#include <array>
#include <cstdint>

namespace csect::plot {

namespace {

constexpr double kUnitsPerEm = 2048;
constexpr double kDegreeSign = 1024;

// DejaVu Sans 2.37's advances of ' ' (32) to '~' (126), in its units;
// printed by data/make_font_advances.py.
constexpr std::array<std::uint16_t, 95> kAsciiAdvance = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,
};

}  // namespace

double text_width(std::string_view text, double size) {
  double units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c <= 126) {
      units += kAsciiAdvance[c - 32];
      ++i;
      continue;
    }
    // One character of a multi-byte sequence (or a stray byte): its lead
    // byte says how many bytes it takes.
    const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    const bool degree = n == 2 && i + 1 < text.size() && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) == 0xb0;
    units += degree ? kDegreeSign : kUnitsPerEm;
    i += n;
  }
  return units / kUnitsPerEm * size;
}

}  // namespace csect::plot
