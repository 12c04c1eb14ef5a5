#pragma once
// The header of a classic netCDF file (CDF-1 "classic", CDF-2 "64-bit
// offset", CDF-5 "64-bit data"), checked against the file before netCDF-C is
// asked to open it: netCDF-C trusts the header's counts (a count of 2^31 in a
// 9 kB file makes it allocate gigabytes), crashes on some damaged ones, and
// reads a file cut short as if the missing data were zeros.
//
// The check reads the header a field at a time through `read_at` and holds
// none of it, so that its memory is bounded whatever the header claims; it
// needs no netCDF library (it can be fuzzed alone).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csect::netcdf {

// Copies up to n bytes of the file from `offset` to `out` and returns how
// many it copied: fewer than n only at the end of the file.
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* out, std::size_t n)>;

// What is wrong with the header of a file of `file_size` bytes that starts
// "CDF\1", "CDF\2" or "CDF\5", as one line ("damaged netCDF header: ..." or
// "the file is cut short: ..."); empty when the header is sound: every count,
// name, dimension id, type and size fits, and the file holds all the data the
// header declares. Sizes are computed from the dimensions and the type, with
// overflow checks, not taken from the header's vsize.
std::string classic_header_problem(const ReadAt& read_at, std::uint64_t file_size);

// The same for a whole file in memory.
std::string classic_header_problem(std::string_view file);

// What a sound header says, for the classic reader (classic_storage.hpp):
// names, types (netCDF's numbers, 1 to 11), lengths, and where each value
// lies in the file. Attribute values are not held, only where they are.
struct ClassicAttribute {
  std::string name;
  std::uint32_t type = 0;
  std::uint64_t length = 0;  ///< values
  std::uint64_t offset = 0;  ///< of the first value
};

struct ClassicDimension {
  std::string name;
  std::uint64_t length = 0;  ///< the record dimension: the record count
};

struct ClassicVariable {
  std::string name;
  std::vector<std::uint64_t> dims;  ///< dimension ids, slowest first
  std::vector<ClassicAttribute> attributes;
  std::uint32_t type = 0;
  std::uint64_t begin = 0;  ///< of its data, or of its first record
  bool record = false;      ///< its first dimension is the record one
};

struct ClassicLayout {
  int version = 0;  ///< 1, 2 or 5
  std::vector<ClassicDimension> dims;
  std::vector<ClassicAttribute> attributes;  ///< the global ones
  std::vector<ClassicVariable> vars;
  std::uint64_t recsize = 0;  ///< bytes from one record to the next
};

// Reads and checks the header as classic_header_problem does, and on
// success (an empty result) fills `layout`. A header of more entries than a
// model could hold (kMaxClassicEntries dimensions, variables or attributes
// in all) is refused, so that memory stays bounded.
inline constexpr std::uint64_t kMaxClassicEntries = std::uint64_t{1} << 16;
std::string read_classic_layout(const ReadAt& read_at, std::uint64_t file_size, ClassicLayout& layout);

}  // namespace csect::netcdf
