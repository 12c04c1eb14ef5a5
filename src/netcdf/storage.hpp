#pragma once
// What a netCDF file holds, as the conventions layer (grid_file.hpp) asks
// for it: dimensions, variables with their type, dimensions and attributes,
// and a hyperslab (start, count) of a variable's values. The conventions
// (axes, units, fills, packing, poles) are decided above this interface once,
// whatever reads the bytes beneath it: netCDF-C (netcdf_library_storage.hpp),
// the classic-format reader of this project (classic_storage.hpp), or the
// explorer page's HDF5 reader, fed from JavaScript.
//
// Nothing here names a library's types; every failure is a Failure (recio/
// failure.hpp) with one line naming the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace csect::netcdf {

// The external types, numbered as netCDF numbers them.
enum class Type : int {
  none = 0,
  byte = 1,    ///< signed 8-bit
  text = 2,    ///< char
  short_ = 3,  ///< signed 16-bit
  int_ = 4,    ///< signed 32-bit
  float_ = 5,
  double_ = 6,
  ubyte = 7,
  ushort = 8,
  uint = 9,
  int64 = 10,
  uint64 = 11,
  string = 12,  ///< netCDF-4's variable-length string (attributes only, here)
};

// Bytes per value of a numeric or char type; 0 for string and none.
std::size_t type_size(Type type);
// A type whose values are numbers (not char, not string).
bool is_numeric(Type type);
// "float", "ushort", ...: for messages.
const char* type_name(Type type);
// The value netCDF gives data never written, for a variable without _FillValue.
double default_fill(Type type);

struct Dimension {
  std::string name;
  std::size_t length = 0;  ///< a record dimension: the records written
};

struct Variable {
  std::string name;
  Type type = Type::none;
  std::vector<int> dims;            ///< indices into Storage::dimensions(), slowest first
  std::vector<std::size_t> chunks;  ///< a chunked variable's chunk shape; empty when contiguous
};

// A window of a variable: start and count in each of its dimensions.
struct Hyperslab {
  std::vector<std::size_t> start, count;
};

struct AttributeInfo {
  Type type = Type::none;
  std::size_t length = 0;  ///< values (characters, for text)
};

// The variable number of a global attribute.
inline constexpr int kGlobal = -1;

class Storage {
public:
  virtual ~Storage() = default;

  virtual const std::string& path() const = 0;
  virtual const std::vector<Dimension>& dimensions() const = 0;
  virtual const std::vector<Variable>& variables() const = 0;

  // Attribute `name` of variable `var` (kGlobal for the file's), or none.
  virtual std::optional<AttributeInfo> attribute(int var, const std::string& name) const = 0;
  // Its text: a char attribute's characters, or a string attribute's first
  // string. Only for those types; the caller bounds the length.
  virtual std::string attribute_text(int var, const std::string& name) const = 0;
  // Its values as doubles. Only for numeric types; the caller bounds the length.
  virtual std::vector<double> attribute_numbers(int var, const std::string& name) const = 0;

  // The values of variable `var` over [start[d], start[d] + count[d]) in
  // each of its dimensions, in the variable's own type and this machine's
  // byte order, the last dimension fastest: product(count) * type_size
  // bytes into `out`. The window lies within the dimensions (the caller
  // checks). Reads only what the window covers.
  virtual void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) = 0;

  // The windows of variable `var` the caller will read next, in the order
  // it will read them (any part of each): a reader that can read ahead
  // prepares them. Only a hint; by default nothing.
  virtual void plan_reads(int /*var*/, std::vector<Hyperslab> /*windows*/) {}
  // Whether plan_reads prepares anything for `var`: a plan of a few
  // hundred thousand windows is not worth building for nothing.
  virtual bool reads_ahead(int /*var*/) const { return false; }

  // A second reader of the same open file, independent of this one, for
  // reading on another thread while this one reads too; none (the default)
  // where two readers cannot read at once.
  virtual std::unique_ptr<Storage> another_reader() const { return nullptr; }

  // The same window converted to double (a numeric variable).
  void read_doubles(int var, const std::size_t* start, const std::size_t* count, double* out);

  // The index of the variable called `name`, or -1.
  int find_variable(const std::string& name) const;

private:
  std::vector<unsigned char> raw_;  // read_doubles' scratch
};

// Opens a netCDF file with the reader its first bytes call for: classic,
// 64-bit offset and CDF-5 files by this project's own reader, netCDF-4 by
// netCDF-C where the program is linked with it. A Failure names the file.
std::unique_ptr<Storage> open_storage(const std::string& path);

}  // namespace csect::netcdf
