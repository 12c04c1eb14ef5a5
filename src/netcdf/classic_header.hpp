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
#include <string>
#include <string_view>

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

}  // namespace csect::netcdf
