#pragma once
// Classic netCDF files (CDF-1 "classic", CDF-2 "64-bit offset", CDF-5
// "64-bit data") read by this project's own code, behind the storage
// interface: no netCDF library. The header is checked against the file first
// (classic_header.hpp), then kept; values are read where they lie (pread),
// only the runs of bytes a window covers, never the whole file, and turned
// from big-endian to this machine's order. Record variables are interleaved
// record by record (a single record variable's records unpadded).

#include <cstdint>
#include <memory>
#include <string>

#include "netcdf/classic_header.hpp"
#include "netcdf/storage.hpp"

namespace csect::netcdf {

// The classic file at `path`. A Failure names the file: it cannot be opened,
// or its header is damaged, or the file is cut short.
std::unique_ptr<Storage> open_classic(const std::string& path);

// The same over bytes reached through `read_at` (a file in memory, a
// browser's Blob), `size` bytes long; `name` names it in messages. The
// storage's another_reader() shares `read_at`, which must then allow calls
// from several threads at once.
std::unique_ptr<Storage> open_classic(const std::string& name, ReadAt read_at, std::uint64_t size);

}  // namespace csect::netcdf
