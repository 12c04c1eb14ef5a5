/*
 * Turns stored netCDF values of different widths into doubles and holds the per-type facts that
 * this needs. The size of a type drives both the numeric test and the scratch buffer into which a
 * storage's raw read puts its bytes before they are widened one by one. Variables are named by
 * their index in the storage's list, which the lookup by name supplies.
 */
#include "netcdf/storage.hpp"

#include <cstring>

namespace csect::netcdf {

namespace {

template <typename T>
void widen(const unsigned char* raw, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    // Copied out bytewise because raw has no alignment guarantee for T.
    std::memcpy(&v, raw + i * sizeof(T), sizeof(T));
    // A 64-bit integer beyond 2^53 is rounded here: 9007199254740993 becomes 9007199254740992.
    out[i] = static_cast<double>(v);
  }
}

}  // namespace

std::size_t type_size(Type type) {
  switch (type) {
    case Type::byte: case Type::text: case Type::ubyte: return 1;
    case Type::short_: case Type::ushort: return 2;
    case Type::int_: case Type::uint: case Type::float_: return 4;
    case Type::double_: case Type::int64: case Type::uint64: return 8;
    // Zero marks a type without a fixed width, strings included; is_numeric relies on it.
    default: return 0;
  }
}

bool is_numeric(Type type) { return type_size(type) != 0 && type != Type::text; }

const char* type_name(Type type) {
  switch (type) {
    case Type::byte: return "byte";
    case Type::text: return "char";
    case Type::short_: return "short";
    case Type::int_: return "int";
    case Type::float_: return "float";
    case Type::double_: return "double";
    case Type::ubyte: return "ubyte";
    case Type::ushort: return "ushort";
    case Type::uint: return "uint";
    case Type::int64: return "int64";
    case Type::uint64: return "uint64";
    case Type::string: return "string";
    default: return "no type";
  }
}

double default_fill(Type type) {
  // netCDF's default fill values, type by type.
  switch (type) {
    case Type::byte: return -127;
    case Type::ubyte: return 255;
    case Type::short_: return -32767;
    case Type::ushort: return 65535;
    case Type::int_: return -2147483647;
    case Type::uint: return 4294967295.0;
    // Rounds to -2^63, just as widen rounds a stored fill, so the two still compare equal;
    // neighbouring integers round to it too.
    case Type::int64: return static_cast<double>(-9223372036854775806LL);
    case Type::uint64: return static_cast<double>(18446744073709551614ULL);
    case Type::float_: return static_cast<double>(9.9692099683868690e+36f);
    default: return 9.9692099683868690e+36;
  }
}

void Storage::read_doubles(int var, const std::size_t* start, const std::size_t* count, double* out) {
  const Variable& v = variables().at(static_cast<std::size_t>(var));
  // A scalar has no dimensions, so n stays 1 and count is not looked at.
  std::size_t n = 1;
  for (std::size_t d = 0; d < v.dims.size(); ++d) n *= count[d];
  // Doubles need no widening and go straight into out, which must have room for n values.
  if (v.type == Type::double_) {
    read_raw(var, start, count, out);
    return;
  }
  // The buffer belongs to the object, so calls on one Storage must not overlap.
  raw_.resize(n * type_size(v.type));
  read_raw(var, start, count, raw_.data());
  const unsigned char* raw = raw_.data();
  switch (v.type) {
    case Type::byte: widen<std::int8_t>(raw, n, out); break;
    case Type::ubyte: widen<std::uint8_t>(raw, n, out); break;
    case Type::short_: widen<std::int16_t>(raw, n, out); break;
    case Type::ushort: widen<std::uint16_t>(raw, n, out); break;
    case Type::int_: widen<std::int32_t>(raw, n, out); break;
    case Type::uint: widen<std::uint32_t>(raw, n, out); break;
    case Type::int64: widen<std::int64_t>(raw, n, out); break;
    case Type::uint64: widen<std::uint64_t>(raw, n, out); break;
    case Type::float_: widen<float>(raw, n, out); break;
    default: break;  // char data is no number: never asked for as one
  }
}

// Names match exactly and the first match wins; check for -1 before passing the result to
// read_doubles, whose at() throws on it.
int Storage::find_variable(const std::string& name) const {
  const std::vector<Variable>& vars = variables();
  for (std::size_t v = 0; v < vars.size(); ++v) {
    if (vars[v].name == name) return static_cast<int>(v);
  }
  return -1;
}

}  // namespace csect::netcdf
