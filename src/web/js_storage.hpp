#pragma once
// netCDF files as the explorer page hands them over from JavaScript: a
// classic file's bytes (Blob slices), or an HDF5 file's names, attributes and
// windows of values (read by h5wasm), behind the storage interface the
// conventions layer reads through.
//
// The page reads a File asynchronously and the module reads synchronously:
// a read the page cannot answer at once is recorded as wanted (its bytes
// left zero), and the call it served is provisional. The page then fetches
// what was wanted and makes the same call again, until a call goes through
// with every read answered (take_unanswered() false).

#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <string>

#include "netcdf/classic_header.hpp"
#include "netcdf/storage.hpp"

namespace csect::web {

// Whether a read went unanswered since the last call; clears the record.
bool take_unanswered();
bool unanswered();

// source.readAt(offset, n): a Uint8Array of the n bytes there, or null when
// they are not at hand yet.
netcdf::ReadAt js_read_at(emscripten::val source);

// source.meta: { dims: [{name, length}], vars: [{name, type, dims, chunks,
// attrs: [{name, type, length, text, numbers}]}] } with netCDF's type numbers,
// dimension indices slowest first; source.read(var, start, count): the
// window's values as raw bytes in this machine's order (Uint8Array), or null
// when not at hand yet.
std::unique_ptr<netcdf::Storage> js_hdf5_storage(const std::string& name, emscripten::val source);

}  // namespace csect::web
