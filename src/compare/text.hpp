#pragma once
// Numbers in csect-compare's messages and tables.

#include <cstdio>
#include <string>

namespace csect::compare {

// "%.6g": a depth in km, a spacing, a percentage, as a person reads it.
inline std::string general(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace csect::compare
