#include "netcdf/hdf5_chunks.hpp"

#include <fcntl.h>
#include <hdf5.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include "netcdf/library_guard.hpp"

// Notation: a chunk is named by its linear number among the dataset's
// chunks (the last dimension fastest), its origin is the element index of
// its first value; "vb" is the bytes of one value.

namespace csect::netcdf {

namespace {

// A call into HDF5 that takes longer has met a damaged file it loops on.
constexpr unsigned kLibrarySeconds = 20;
// A chunk's stored bytes beyond its inflated size by more than this are a
// damaged index rather than data that did not compress.
constexpr std::size_t kStoredSlackBytes = std::size_t{1} << 20;
// Contiguous data: the bytes from a window's first value to its last are
// read at once when they are at most this many times the window (plus a
// little) and within kSpanMaxBytes, else each run of the last dimension on
// its own: a read costs about as much as copying 16 KiB from the page cache.
constexpr std::size_t kSpanFactor = 16;
constexpr std::size_t kSpanSlackBytes = std::size_t{256} << 10;
constexpr std::size_t kSpanMaxBytes = std::size_t{4} << 20;

constexpr std::size_t kNone = SIZE_MAX;
// netCDF-4 stores a variable that shares its name with a dimension without
// being its coordinate variable under this prefix.
constexpr const char* kNonCoordPrefix = "_nc4_non_coord_";

bool little_endian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

bool pread_all(int fd, unsigned char* out, std::size_t n, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void reverse_values(unsigned char* p, std::size_t n, std::size_t vb) {
  for (std::size_t i = 0; i < n; ++i, p += vb) std::reverse(p, p + vb);
}

// Scratch bytes that are never cleared (every byte is written before it is
// read). A large buffer is asked for in huge pages where the system lends
// them: an inflated chunk of 13 MB then costs a few page faults, not 3,000.
// Smaller ones are not, so that rounding up to whole huge pages (2 MiB)
// adds at most a quarter to what a thread holds.
class Bytes {
public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }
  unsigned char* get(std::size_t n) {
    if (n > size_) {
      std::free(data_);
      data_ = nullptr;
      size_ = 0;
      void* p = nullptr;
      if (n >= kHugeFrom) {
        const std::size_t rounded = (n + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p != nullptr) {
          ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
          n = rounded;
        }
      }
      if (p == nullptr) p = std::malloc(n);
      if (p == nullptr) throw std::bad_alloc();
      data_ = static_cast<unsigned char*>(p);
      size_ = n;
    }
    return data_;
  }

private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = 4 * kHugePage;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A chunk's values as decoded: value e's byte b at bytes[b * n + e] when
// shuffled (n values in the chunk), else at bytes[e * vb + b]; in the file's
// byte order.
struct Decoded {
  const unsigned char* bytes;
  bool shuffled;
  bool swap;  // the file's byte order is not this machine's
};

// A file with a user block before HDF5's data: whether the addresses HDF5
// reports count it differs between versions, so such a file (netCDF never
// writes one) is left to the library.
bool has_user_block(hid_t file) {
  const hid_t fcpl = H5Fget_create_plist(file);
  if (fcpl < 0) return true;
  hsize_t size = 0;
  const bool known = H5Pget_userblock(fcpl, &size) >= 0;
  H5Pclose(fcpl);
  return !known || size != 0;
}

}  // namespace

struct ChunkReader::Impl {
  std::string path;
  hid_t file = H5I_INVALID_HID, dset = H5I_INVALID_HID, native = H5I_INVALID_HID;
  int fd = -1;
  std::size_t rank = 0, vb = 0;
  std::vector<std::size_t> shape;
  std::vector<std::size_t> chunk;  // empty: contiguous
  std::uint64_t contiguous_offset = 0;
  bool swap = false;
  // The filters undone here, each by its bit in a chunk's filter mask (set
  // when the filter was skipped for that chunk); 0 when absent. Shuffle
  // comes first in the pipeline when it is there, deflate after it.
  unsigned deflate_bit = 0, shuffle_bit = 0;
  bool shuffle_bytes = false;  // shuffle moves bytes: values wider than one byte
  std::size_t chunk_values = 0, chunk_bytes = 0;
  std::vector<std::size_t> chunks_along;  // chunks in each dimension
  std::size_t batch_bytes = kBatchBytes;

  std::vector<Hyperslab> planned;
  std::vector<std::size_t> batch_of;                // by planned window
  std::vector<std::vector<std::size_t>> batches;    // planned windows, each batch's
  std::size_t decoded_batch = kNone;
  std::vector<std::vector<unsigned char>> values;   // by planned window, while its batch is decoded
  std::vector<char> usable;                         // by planned window
  std::size_t hint = 0;
  std::vector<unsigned char> scratch;
  Counts counts;

  ~Impl() {
    if (native >= 0) H5Tclose(native);
    if (dset >= 0) H5Dclose(dset);
    if (file >= 0) H5Fclose(file);
    if (fd >= 0) ::close(fd);
  }

  bool describe(const std::vector<std::size_t>& want_shape, std::size_t want_vb) {
    const hid_t space = H5Dget_space(dset);
    if (space < 0) return false;
    const int n = H5Sget_simple_extent_ndims(space);
    std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(n, 0)));
    const bool shape_ok = n > 0 && H5Sget_simple_extent_dims(space, dims.data(), nullptr) == n;
    H5Sclose(space);
    if (!shape_ok || dims.size() != want_shape.size()) return false;
    for (std::size_t d = 0; d < dims.size(); ++d) {
      if (dims[d] != want_shape[d] || dims[d] == 0) return false;
    }
    shape = want_shape;
    rank = shape.size();

    const hid_t type = H5Dget_type(dset);
    if (type < 0) return false;
    const H5T_class_t cls = H5Tget_class(type);
    const H5T_order_t order = H5Tget_order(type);
    vb = H5Tget_size(type);
    bool type_ok = (cls == H5T_INTEGER || cls == H5T_FLOAT) && vb == want_vb &&
                   (vb == 1 || order == H5T_ORDER_LE || order == H5T_ORDER_BE);
    if (type_ok && cls == H5T_FLOAT) {
      type_ok = H5Tequal(type, H5T_IEEE_F32LE) > 0 || H5Tequal(type, H5T_IEEE_F32BE) > 0 ||
                H5Tequal(type, H5T_IEEE_F64LE) > 0 || H5Tequal(type, H5T_IEEE_F64BE) > 0;
    }
    if (type_ok) native = H5Tget_native_type(type, H5T_DIR_ASCEND);
    H5Tclose(type);
    if (!type_ok || native < 0 || H5Tget_size(native) != vb) return false;
    swap = vb > 1 && (order == H5T_ORDER_LE) != little_endian();

    const hid_t dcpl = H5Dget_create_plist(dset);
    if (dcpl < 0) return false;
    const bool ok = describe_layout(dcpl);
    H5Pclose(dcpl);
    return ok;
  }

  bool describe_layout(hid_t dcpl) {
    const H5D_layout_t layout = H5Pget_layout(dcpl);
    if (layout == H5D_CONTIGUOUS) {
      if (H5Pget_nfilters(dcpl) != 0) return false;
      const haddr_t offset = H5Dget_offset(dset);
      if (offset == HADDR_UNDEF) return false;  // never written: HDF5 gives the fill
      contiguous_offset = offset;
      return true;
    }
    if (layout != H5D_CHUNKED) return false;
    std::vector<hsize_t> dims(rank);
    if (H5Pget_chunk(dcpl, static_cast<int>(rank), dims.data()) != static_cast<int>(rank)) return false;
    chunk.assign(dims.begin(), dims.end());
    chunk_values = 1;
    for (std::size_t d = 0; d < rank; ++d) {
      if (chunk[d] == 0) return false;
      chunk_values *= chunk[d];
      chunks_along.push_back((shape[d] + chunk[d] - 1) / chunk[d]);
    }
    chunk_bytes = chunk_values * vb;
    const int nfilters = H5Pget_nfilters(dcpl);
    for (int i = 0; i < nfilters; ++i) {
      unsigned flags = 0;
      std::size_t nelmts = 4;
      unsigned cd[4] = {};
      unsigned config = 0;
      const H5Z_filter_t id = H5Pget_filter2(dcpl, static_cast<unsigned>(i), &flags, &nelmts, cd, 0, nullptr, &config);
      if (id == H5Z_FILTER_DEFLATE && deflate_bit == 0) {
        deflate_bit = 1u << i;
      } else if (id == H5Z_FILTER_SHUFFLE && i == 0 && (nelmts == 0 || cd[0] == vb)) {
        shuffle_bit = 1u;
        shuffle_bytes = vb > 1;
      } else {
        return false;  // fletcher32, szip, a filter unknown here, or an order not undone here
      }
    }
    return true;
  }

  // --- planning ---

  std::size_t chunk_number(const std::vector<std::size_t>& index) const {
    std::size_t c = 0;
    for (std::size_t d = 0; d < rank; ++d) c = c * chunks_along[d] + index[d];
    return c;
  }

  // Calls f(chunk number) for each chunk the window touches.
  template <typename F>
  void for_each_chunk(const Hyperslab& w, F&& f) const {
    std::vector<std::size_t> lo(rank), hi(rank), at(rank);
    for (std::size_t d = 0; d < rank; ++d) {
      lo[d] = w.start[d] / chunk[d];
      hi[d] = (w.start[d] + w.count[d] - 1) / chunk[d];
    }
    at = lo;
    for (;;) {
      f(chunk_number(at));
      std::size_t d = rank;
      while (d > 0 && at[d - 1] == hi[d - 1]) {
        at[d - 1] = lo[d - 1];
        --d;
      }
      if (d == 0) return;
      ++at[d - 1];
    }
  }

  std::size_t window_values(const Hyperslab& w) const {
    std::size_t n = 1;
    for (const std::size_t c : w.count) n *= c;
    return n;
  }

  bool inside(const Hyperslab& w) const {
    if (w.start.size() != rank || w.count.size() != rank) return false;
    for (std::size_t d = 0; d < rank; ++d) {
      if (w.count[d] == 0 || w.start[d] > shape[d] || w.count[d] > shape[d] - w.start[d]) return false;
    }
    return true;
  }

  void plan(std::vector<Hyperslab> windows) {
    planned.clear();
    batches.clear();
    batch_of.clear();
    values.clear();
    usable.clear();
    decoded_batch = kNone;
    hint = 0;
    if (chunk.empty()) return;  // contiguous data needs no plan
    for (Hyperslab& w : windows) {
      if (inside(w)) planned.push_back(std::move(w));
    }
    // Windows that share a chunk go in one batch: joined through their
    // chunks (union-find), each group in the order of its first window.
    const std::size_t n = planned.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    std::vector<std::pair<std::size_t, std::size_t>> touches;  // chunk, window
    for (std::size_t i = 0; i < n; ++i) {
      for_each_chunk(planned[i], [&](std::size_t c) { touches.emplace_back(c, i); });
    }
    std::sort(touches.begin(), touches.end());
    for (std::size_t t = 1; t < touches.size(); ++t) {
      if (touches[t].first == touches[t - 1].first) {
        const std::size_t a = root(touches[t].second), b = root(touches[t - 1].second);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
    // Batches are runs of windows in the order they will be read, each
    // closed only where every group begun in it has ended, so that reading
    // in that order decodes each batch, and so each chunk, once.
    std::vector<std::size_t> last(n, 0);  // by group: its last window
    for (std::size_t i = 0; i < n; ++i) last[root(i)] = i;
    std::size_t bytes = 0, open_until = 0;
    batch_of.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t window_bytes = window_values(planned[i]) * vb;
      if (batches.empty() || (i > open_until && bytes > 0 && bytes + window_bytes > batch_bytes)) {
        batches.emplace_back();
        bytes = 0;
      }
      batch_of[i] = batches.size() - 1;
      batches.back().push_back(i);
      bytes += window_bytes;
      open_until = std::max(open_until, last[root(i)]);
    }
    values.resize(n);
    usable.assign(n, 0);
  }

  // --- decoding a batch ---

  // Copies the part of planned window w that lies in the chunk at `origin`.
  void copy_part(const Decoded& c, const std::vector<std::size_t>& origin, std::size_t w) {
    const Hyperslab& win = planned[w];
    std::vector<std::size_t> lo(rank), hi(rank);
    for (std::size_t d = 0; d < rank; ++d) {
      lo[d] = std::max(origin[d], win.start[d]);
      hi[d] = std::min(origin[d] + chunk[d], win.start[d] + win.count[d]);
      if (lo[d] >= hi[d]) return;
    }
    unsigned char* out = values[w].data();
    const std::size_t last = rank - 1;
    const std::size_t run = hi[last] - lo[last];
    std::vector<std::size_t> at = lo;
    for (;;) {
      std::size_t ce = 0, oe = 0;  // value numbers in the chunk and in the window
      for (std::size_t d = 0; d < rank; ++d) {
        ce = ce * chunk[d] + (at[d] - origin[d]);
        oe = oe * win.count[d] + (at[d] - win.start[d]);
      }
      unsigned char* o = out + oe * vb;
      if (c.shuffled) {
        unshuffle_run(c, ce, run, o);
      } else {
        std::memcpy(o, c.bytes + ce * vb, run * vb);
        if (c.swap) reverse_values(o, run, vb);
      }
      std::size_t d = last;
      while (d > 0 && at[d - 1] + 1 == hi[d - 1]) {
        at[d - 1] = lo[d - 1];
        --d;
      }
      if (d == 0) return;
      ++at[d - 1];
    }
  }

  // Values ce .. ce + run of a shuffled chunk into o, each value's bytes
  // gathered from their planes (and put in this machine's order).
  void unshuffle_run(const Decoded& c, std::size_t ce, std::size_t run, unsigned char* o) const {
    const unsigned char* plane = c.bytes + ce;
    if (vb == 4 && !c.swap) {
      const unsigned char *p0 = plane, *p1 = plane + chunk_values, *p2 = p1 + chunk_values, *p3 = p2 + chunk_values;
      for (std::size_t e = 0; e < run; ++e, o += 4) {
        o[0] = p0[e];
        o[1] = p1[e];
        o[2] = p2[e];
        o[3] = p3[e];
      }
      return;
    }
    for (std::size_t b = 0; b < vb; ++b) {
      const unsigned char* p = plane + b * chunk_values;
      unsigned char* q = o + (c.swap ? vb - 1 - b : b);
      for (std::size_t e = 0; e < run; ++e) q[e * vb] = p[e];
    }
  }

  std::vector<std::size_t> origin_of(std::size_t number) const {
    std::vector<std::size_t> origin(rank);
    for (std::size_t d = rank; d-- > 0;) {
      origin[d] = (number % chunks_along[d]) * chunk[d];
      number /= chunks_along[d];
    }
    return origin;
  }

  struct Task {
    std::size_t number;                // the chunk
    std::vector<std::size_t> windows;  // the planned windows it touches
    std::uint64_t offset = 0;          // its stored bytes in the file
    std::size_t stored = 0;
    unsigned mask = 0;                 // filters skipped for it
    bool direct = false;               // read and decoded here
    bool done = false;
  };

  // One chunk read from the file and decoded into the thread's buffers.
  bool decode(Task& t, Bytes& stored_bytes, Bytes& inflated_bytes, libdeflate_decompressor* inflater) {
    unsigned char* stored = stored_bytes.get(t.stored);
    if (!pread_all(fd, stored, t.stored, t.offset)) return false;
    const bool inflate = deflate_bit != 0 && (t.mask & deflate_bit) == 0;
    const bool unshuffle = shuffle_bytes && (t.mask & shuffle_bit) == 0;
    const unsigned char* bytes = stored;
    if (inflate) {
      unsigned char* inflated = inflated_bytes.get(chunk_bytes);
      std::size_t got = 0;
      if (libdeflate_zlib_decompress(inflater, stored, t.stored, inflated, chunk_bytes, &got) != LIBDEFLATE_SUCCESS ||
          got != chunk_bytes) {
        return false;
      }
      bytes = inflated;
    } else if (t.stored != chunk_bytes) {
      return false;
    }
    const Decoded c{bytes, unshuffle, swap};
    const std::vector<std::size_t> origin = origin_of(t.number);
    for (const std::size_t w : t.windows) copy_part(c, origin, w);
    return true;
  }

  // A chunk read by HDF5 itself (as netCDF-C would), into a chunk-shaped buffer.
  bool read_by_library(const Task& t) {
    const std::vector<std::size_t> origin = origin_of(t.number);
    std::vector<hsize_t> file_start(rank), mem_start(rank, 0), n(rank), mem_dims(chunk.begin(), chunk.end());
    for (std::size_t d = 0; d < rank; ++d) {
      file_start[d] = origin[d];
      n[d] = std::min(chunk[d], shape[d] - origin[d]);
    }
    scratch.resize(chunk_bytes);
    const hid_t fspace = H5Dget_space(dset);
    const hid_t mspace = H5Screate_simple(static_cast<int>(rank), mem_dims.data(), nullptr);
    bool ok = fspace >= 0 && mspace >= 0 &&
              H5Sselect_hyperslab(fspace, H5S_SELECT_SET, file_start.data(), nullptr, n.data(), nullptr) >= 0 &&
              H5Sselect_hyperslab(mspace, H5S_SELECT_SET, mem_start.data(), nullptr, n.data(), nullptr) >= 0;
    if (ok) {
      const Watchdog watchdog(path, kLibrarySeconds);
      ok = H5Dread(dset, native, mspace, fspace, H5P_DEFAULT, scratch.data()) >= 0;
    }
    if (mspace >= 0) H5Sclose(mspace);
    if (fspace >= 0) H5Sclose(fspace);
    if (!ok) return false;
    const Decoded c{scratch.data(), false, false};
    for (const std::size_t w : t.windows) copy_part(c, origin, w);
    return true;
  }

  void decode_batch(std::size_t b) {
    if (decoded_batch != kNone) {
      for (const std::size_t w : batches[decoded_batch]) {
        std::vector<unsigned char>().swap(values[w]);
        usable[w] = 0;
      }
    }
    decoded_batch = b;
    std::vector<std::pair<std::size_t, std::size_t>> touches;  // chunk, window
    for (const std::size_t w : batches[b]) {
      values[w].resize(window_values(planned[w]) * vb);
      usable[w] = 1;
      for_each_chunk(planned[w], [&](std::size_t c) { touches.emplace_back(c, w); });
    }
    std::sort(touches.begin(), touches.end());
    std::vector<Task> tasks;
    for (const auto& [c, w] : touches) {
      if (tasks.empty() || tasks.back().number != c) tasks.push_back({c, {}});
      tasks.back().windows.push_back(w);
    }
    counts.chunks_largest_batch = std::max(counts.chunks_largest_batch, tasks.size());

    // Where each chunk lies: HDF5's index, asked on this thread only (the
    // library is not thread-safe); the threads below only read and inflate.
    {
      const Watchdog watchdog(path, kLibrarySeconds);
      for (Task& t : tasks) {
        const std::vector<std::size_t> origin = origin_of(t.number);
        const std::vector<hsize_t> at(origin.begin(), origin.end());
        haddr_t addr = HADDR_UNDEF;
        hsize_t size = 0;
        herr_t status = -1;
        H5E_BEGIN_TRY { status = H5Dget_chunk_info_by_coord(dset, at.data(), &t.mask, &addr, &size); }
        H5E_END_TRY;
        t.direct = status >= 0 && addr != HADDR_UNDEF && size > 0 && size <= chunk_bytes + kStoredSlackBytes;
        t.offset = addr;
        t.stored = static_cast<std::size_t>(size);
      }
    }

    std::vector<std::size_t> direct;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i].direct) direct.push_back(i);
    }
    // What a thread holds: a chunk's stored bytes and, inflated, the chunk.
    std::size_t per_thread = deflate_bit != 0 ? chunk_bytes : 0;
    std::size_t most_stored = 0;
    for (const std::size_t i : direct) most_stored = std::max(most_stored, tasks[i].stored);
    per_thread += most_stored;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t by_memory = std::max<std::size_t>(1, kDecodeBytes / std::max<std::size_t>(per_thread, 1));
    const auto threads = static_cast<unsigned>(
        std::min<std::size_t>({hardware, kMaxThreads, by_memory, std::max<std::size_t>(direct.size(), 1)}));
    counts.threads = std::max(counts.threads, threads);
    std::atomic<std::size_t> next{0};
    // A chunk a thread cannot decode (no memory for it) is left to HDF5 below.
    const auto work = [&]() noexcept {
      libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
      Bytes stored, inflated;
      for (std::size_t i = next++; i < direct.size(); i = next++) {
        Task& t = tasks[direct[i]];
        try {
          t.done = inflater != nullptr && decode(t, stored, inflated, inflater);
        } catch (const std::bad_alloc&) {
          t.done = false;
        }
      }
      if (inflater != nullptr) libdeflate_free_decompressor(inflater);
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads, then
      }
    }
    work();
    for (std::thread& t : pool) t.join();
    for (Task& t : tasks) {
      if (t.done) {
        ++counts.chunks_decoded;
        continue;
      }
      bool ok = false;
      H5E_BEGIN_TRY { ok = read_by_library(t); }
      H5E_END_TRY;
      if (ok) {
        ++counts.chunks_by_library;
      } else {
        for (const std::size_t w : t.windows) usable[w] = 0;
      }
    }
    std::vector<unsigned char>().swap(scratch);
  }

  // --- reading ---

  bool within(const Hyperslab& w, const std::size_t* start, const std::size_t* count) const {
    for (std::size_t d = 0; d < rank; ++d) {
      if (start[d] < w.start[d] || start[d] + count[d] > w.start[d] + w.count[d]) return false;
    }
    return true;
  }

  bool read_planned(const std::size_t* start, const std::size_t* count, unsigned char* out) {
    const std::size_t n = planned.size();
    std::size_t found = kNone;
    for (std::size_t i = 0; i < n && found == kNone; ++i) {
      const std::size_t w = (hint + i) % n;
      if (within(planned[w], start, count)) found = w;
    }
    if (found == kNone) return false;
    hint = found;
    if (batch_of[found] != decoded_batch) decode_batch(batch_of[found]);
    if (!usable[found]) return false;
    const Hyperslab& win = planned[found];
    // The request's runs along the last dimension, copied from the window.
    const std::size_t last = rank - 1;
    std::vector<std::size_t> at(start, start + rank);
    std::size_t oe = 0;
    for (;;) {
      std::size_t we = 0;
      for (std::size_t d = 0; d < rank; ++d) we = we * win.count[d] + (at[d] - win.start[d]);
      std::memcpy(out + oe * vb, values[found].data() + we * vb, count[last] * vb);
      oe += count[last];
      std::size_t d = last;
      while (d > 0 && at[d - 1] + 1 == start[d - 1] + count[d - 1]) {
        at[d - 1] = start[d - 1];
        --d;
      }
      if (d == 0) return true;
      ++at[d - 1];
    }
  }

  bool read_contiguous(const std::size_t* start, const std::size_t* count, unsigned char* out) {
    const std::size_t last = rank - 1;
    std::size_t first = 0, final = 0;  // value numbers of the window's first and last values
    std::size_t total = 1;
    for (std::size_t d = 0; d < rank; ++d) {
      first = first * shape[d] + start[d];
      final = final * shape[d] + start[d] + count[d] - 1;
      total *= count[d];
    }
    const std::size_t span = (final - first + 1) * vb;
    const bool at_once = span <= kSpanFactor * total * vb + kSpanSlackBytes && span <= kSpanMaxBytes;
    if (at_once) {
      scratch.resize(span);
      if (!pread_all(fd, scratch.data(), span, contiguous_offset + first * vb)) return false;
    }
    std::vector<std::size_t> at(start, start + rank);
    std::size_t oe = 0;
    for (;;) {
      std::size_t fe = 0;
      for (std::size_t d = 0; d < rank; ++d) fe = fe * shape[d] + at[d];
      unsigned char* o = out + oe * vb;
      if (at_once) {
        std::memcpy(o, scratch.data() + (fe - first) * vb, count[last] * vb);
      } else if (!pread_all(fd, o, count[last] * vb, contiguous_offset + fe * vb)) {
        return false;
      }
      if (swap) reverse_values(o, count[last], vb);
      oe += count[last];
      std::size_t d = last;
      while (d > 0 && at[d - 1] + 1 == start[d - 1] + count[d - 1]) {
        at[d - 1] = start[d - 1];
        --d;
      }
      if (d == 0) break;
      ++at[d - 1];
    }
    return true;
  }
};

ChunkReader::ChunkReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChunkReader::~ChunkReader() = default;

std::unique_ptr<ChunkReader> ChunkReader::open(const std::string& path, const std::string& variable,
                                               const std::vector<std::size_t>& shape, std::size_t value_bytes,
                                               std::size_t batch_bytes) {
  if (shape.empty() || value_bytes == 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->batch_bytes = batch_bytes;
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return nullptr;
  const Watchdog watchdog(path, kLibrarySeconds);
  bool ok = false;
  H5E_BEGIN_TRY {
    impl->file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (impl->file >= 0) {
      // The prefixed name first: beside it, the plain one is the dimension's scale.
      impl->dset = H5Dopen2(impl->file, (kNonCoordPrefix + variable).c_str(), H5P_DEFAULT);
      if (impl->dset < 0) impl->dset = H5Dopen2(impl->file, variable.c_str(), H5P_DEFAULT);
    }
    ok = impl->dset >= 0 && impl->describe(shape, value_bytes) && !has_user_block(impl->file);
  }
  H5E_END_TRY;
  if (!ok) return nullptr;
  return std::unique_ptr<ChunkReader>(new ChunkReader(std::move(impl)));
}

void ChunkReader::plan(std::vector<Hyperslab> windows) { impl_->plan(std::move(windows)); }

bool ChunkReader::read(const std::size_t* start, const std::size_t* count, void* out) {
  Impl& m = *impl_;
  for (std::size_t d = 0; d < m.rank; ++d) {
    if (count[d] == 0 || start[d] > m.shape[d] || count[d] > m.shape[d] - start[d]) return false;
  }
  auto* bytes = static_cast<unsigned char*>(out);
  return m.chunk.empty() ? m.read_contiguous(start, count, bytes) : m.read_planned(start, count, bytes);
}

const ChunkReader::Counts& ChunkReader::counts() const { return impl_->counts; }

void ChunkReaders::plan(const std::string& path, const std::vector<Variable>& vars,
                        const std::vector<Dimension>& dims, std::size_t var, std::vector<Hyperslab> windows) {
  if (var >= vars.size()) return;
  if (readers_.size() < vars.size()) readers_.resize(vars.size());
  std::unique_ptr<ChunkReader>& reader = readers_[var];
  if (!reader) {
    std::vector<std::size_t> shape;
    for (const int d : vars[var].dims) shape.push_back(dims[static_cast<std::size_t>(d)].length);
    reader = ChunkReader::open(path, vars[var].name, shape, type_size(vars[var].type));
    if (!reader) return;
  }
  reader->plan(std::move(windows));
}

ChunkReader* ChunkReaders::find(std::size_t var) const {
  return var < readers_.size() ? readers_[var].get() : nullptr;
}

}  // namespace csect::netcdf
