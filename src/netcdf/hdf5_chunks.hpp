#pragma once
// A netCDF-4 variable's values read from its HDF5 dataset directly, beside
// netCDF-C, for the windows a run has planned:
//
// - chunked data: every chunk the planned windows touch is read from the
//   file and decoded once (deflate inflated with libdeflate, the shuffle
//   filter undone as the values are picked out), chunks on several threads
//   (at most kMaxThreads, and as many as kDecodeBytes allow, each holding
//   one chunk's stored bytes and the chunk inflated); only the planned
//   windows' values are kept, in batches of about kBatchBytes, each batch
//   holding every window that shares a chunk with another of its windows.
//   A chunk never written is read by HDF5 itself (it gives the fill); a
//   variable with another filter (fletcher32, szip, anything unknown) is
//   not read here at all.
// - contiguous data: any window read from the file at the dataset's offset,
//   planned or not.
//
// Values come out as netCDF-C gives them: in the variable's type, this
// machine's byte order, the last dimension fastest. Anything unexpected
// (a short read, a chunk that does not inflate to its size, an HDF5 call
// that fails) leaves the window to the caller's ordinary read, which then
// reports what is wrong.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "netcdf/storage.hpp"

namespace csect::netcdf {

class ChunkReader {
public:
  static constexpr unsigned kMaxThreads = 8;
  static constexpr std::size_t kDecodeBytes = std::size_t{32} << 20;  ///< inflated chunks, all threads together
  static constexpr std::size_t kBatchBytes = std::size_t{16} << 20;   ///< planned windows' values kept at once

  // The dataset of netCDF-4 variable `variable` in `path`, which netCDF-C
  // describes as of dimensions `shape` and values `value_bytes` wide; null
  // when it cannot be read this way (the caller reads it with netCDF-C).
  // `batch_bytes` bounds a batch (tests split a plan into many).
  static std::unique_ptr<ChunkReader> open(const std::string& path, const std::string& variable,
                                           const std::vector<std::size_t>& shape, std::size_t value_bytes,
                                           std::size_t batch_bytes = kBatchBytes);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The windows the caller will read next, in the order it will read them
  // (it may read any part of each); replaces an earlier plan.
  void plan(std::vector<Hyperslab> windows);

  // The window (start, count) into `out`, when it is read here (within a
  // planned window, or any window of contiguous data); false otherwise, and
  // the caller reads it itself.
  bool read(const std::size_t* start, const std::size_t* count, void* out);

  struct Counts {
    std::size_t chunks_decoded = 0;     ///< read from the file and decoded here
    std::size_t chunks_by_library = 0;  ///< read by HDF5 (never written, other filters)
    std::size_t chunks_largest_batch = 0;
    unsigned threads = 0;               ///< the most decoding at once
  };
  const Counts& counts() const;  ///< for tests and benchmarks

private:
  struct Impl;
  explicit ChunkReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The chunk readers of one file's variables, each opened the first time its
// variable is planned (and tried again at the next plan when it could not be).
class ChunkReaders {
public:
  // Plans `windows` of variable `var` of the file at `path`, whose variables
  // and dimensions are `vars` and `dims`.
  void plan(const std::string& path, const std::vector<Variable>& vars, const std::vector<Dimension>& dims,
            std::size_t var, std::vector<Hyperslab> windows);
  // Variable `var`'s reader, or null when none has been opened.
  ChunkReader* find(std::size_t var) const;

private:
  std::vector<std::unique_ptr<ChunkReader>> readers_;  // by variable
};

}  // namespace csect::netcdf
