#pragma once
// The model file exactly as csect reads it: the layer count, the depths, then
// per layer 222 lines of 12 fields of 8 columns (rows 90 N to 90 S, each row
// 0 E to 355 E over 6 lines).

#include <string>
#include <vector>

namespace csect::import {

constexpr int kValueWidth = 8;     ///< columns of a grid field
constexpr int kValueDecimals = 4;  ///< written with a point, so csect reads them as written

// Writes `value` as "%8.4f" would (rounded to nearest on its exact binary
// value) at out[0..8), except that a value rounding to zero is written without
// a sign. False when it is not finite or needs more than 8 columns
// (at or beyond 999.99995, at or below -99.99995).
bool format_value(double value, char* out);

// The layer count and the depths, ten to a line, each in the shortest form
// that csect reads back as the same single-precision depth.
std::string model_header(const std::vector<double>& depths_km);

// Appends the grid lines of one layer; `fields` holds the 37 x 72 nodes row
// by row from 90 N, each row from 0 E, already formatted as 8-column fields.
void append_layer(std::string& out, const std::string& fields);

}  // namespace csect::import
