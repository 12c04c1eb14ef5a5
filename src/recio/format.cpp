#include "recio/format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace csect {

namespace {

// Right-justifies text[0..len) in out[0..width); false when it does not fit.
bool justify(const char* text, std::size_t len, int width, char* out) {
  const auto w = static_cast<std::size_t>(width);
  if (len > w) return false;
  std::memset(out, ' ', w - len);
  std::memcpy(out + (w - len), text, len);
  return true;
}

}  // namespace

bool format_int(std::int32_t value, int width, char* out) {
  std::array<char, 16> text{};
  const auto res = std::to_chars(text.data(), text.data() + text.size(), value);
  return justify(text.data(), static_cast<std::size_t>(res.ptr - text.data()), width, out);
}

std::size_t format_shortest(real value, char* out) {
  if (value == 0.0f) value = 0.0f;  // drops the sign of -0
  const auto res = std::to_chars(out, out + 16, value);
  return static_cast<std::size_t>(res.ptr - out);
}

std::string shortest_text(real value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 16> text{};
  return std::string(text.data(), format_shortest(value, text.data()));
}

}  // namespace csect
