#include "netcdf/library_storage.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <vector>

#include "netcdf/classic_header.hpp"
#if CSECT_HAVE_CHUNK_READER
#include "netcdf/hdf5_chunks.hpp"
#endif
#include "netcdf/library_guard.hpp"
#include "recio/failure.hpp"

namespace csect::netcdf {

namespace {

// A call into the library that takes longer (opening a file and reading
// its header, or one read of at most a bounded chunk) has met a damaged
// file that HDF5 loops on: a model's open takes milliseconds.
constexpr unsigned kLibrarySeconds = 20;
// netCDF-4's chunk cache: every file's default, and a variable's own, which
// holds a row of its chunks within these bounds (or one chunk if larger), so
// that memory follows the window read, not the level.
constexpr std::size_t kFileChunkCacheBytes = std::size_t{16} << 20;
constexpr std::size_t kMinChunkCacheBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{16} << 20;
constexpr std::size_t kChunkCacheSlots = 1009;  // a prime, as HDF5 advises
constexpr float kChunkCachePreemption = 0.75f;
#if CSECT_HAVE_CHUNK_READER
constexpr bool kChunkReader = true;  // netCDF-4 windows read by hdf5_chunks.hpp
#else
constexpr bool kChunkReader = false;
#endif

// A classic file's header checked against the file before netCDF-C opens
// it: netCDF-C trusts what a header claims (and reads past the end of a file
// cut short as zeros). netCDF-4 files are HDF5's to check.
void check_classic_header(const std::string& path) {
  // Not blocking on a FIFO without a writer: only a regular file is checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(escaped(path), std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return;  // netCDF-C reads only regular files, and says so
  int error = 0;
  const ReadAt read_at = [fd, &error](std::uint64_t offset, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) error = errno;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  };
  char magic[4] = {};
  if (read_at(0, magic, sizeof magic) != sizeof magic || std::memcmp(magic, "CDF", 3) != 0) return;
  const std::string problem = classic_header_problem(read_at, static_cast<std::uint64_t>(st.st_size));
  if (error != 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(error));
  if (!problem.empty()) fail(escaped(path), problem);
}

Type type_of(nc_type t) {
  return t >= NC_BYTE && t <= NC_STRING ? static_cast<Type>(t) : Type::none;
}

class LibraryStorage final : public Storage {
public:
  explicit LibraryStorage(const std::string& path) : path_(path) {
    check_classic_header(path);
    // HDF5 has no such check: a crash or a hang inside it, here or in any
    // later call on the file, ends the run with one line.
    guard_library_crashes(path);
    const Watchdog watchdog(path, kLibrarySeconds);
    nc_set_chunk_cache(kFileChunkCacheBytes, kChunkCacheSlots, kChunkCachePreemption);
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) fail(escaped(path), std::string("cannot read the netCDF file: ") + nc_strerror(status));
    try {
      load();
    } catch (...) {
      nc_close(id_);
      throw;
    }
  }
  ~LibraryStorage() override { nc_close(id_); }
  LibraryStorage(const LibraryStorage&) = delete;
  LibraryStorage& operator=(const LibraryStorage&) = delete;

  const std::string& path() const override { return path_; }
  const std::vector<Dimension>& dimensions() const override { return dims_; }
  const std::vector<Variable>& variables() const override { return vars_; }

  std::optional<AttributeInfo> attribute(int var, const std::string& name) const override {
    // HDF5 reads much of a netCDF-4 header only when asked for it.
    const Watchdog watchdog(path_, kLibrarySeconds);
    nc_type type = 0;
    std::size_t length = 0;
    if (nc_inq_att(id_, nc_var(var), name.c_str(), &type, &length) != NC_NOERR) return std::nullopt;
    return AttributeInfo{type_of(type), length};
  }

  std::string attribute_text(int var, const std::string& name) const override {
    const Watchdog watchdog(path_, kLibrarySeconds);
    nc_type type = 0;
    std::size_t length = 0;
    check(nc_inq_att(id_, nc_var(var), name.c_str(), &type, &length), "read attribute " + quoted(name));
    std::string text;
    if (type == NC_CHAR) {
      text.assign(length, '\0');
      if (length > 0) check(nc_get_att_text(id_, nc_var(var), name.c_str(), text.data()), "read attribute " + quoted(name));
    } else if (type == NC_STRING && length > 0) {
      std::vector<char*> strings(length, nullptr);
      check(nc_get_att_string(id_, nc_var(var), name.c_str(), strings.data()), "read attribute " + quoted(name));
      if (strings[0] != nullptr) text = strings[0];
      nc_free_string(length, strings.data());
    }
    return text;
  }

  std::vector<double> attribute_numbers(int var, const std::string& name) const override {
    const Watchdog watchdog(path_, kLibrarySeconds);
    nc_type type = 0;
    std::size_t length = 0;
    check(nc_inq_att(id_, nc_var(var), name.c_str(), &type, &length), "read attribute " + quoted(name));
    std::vector<double> values(length);
    if (length > 0) check(nc_get_att_double(id_, nc_var(var), name.c_str(), values.data()), "read attribute " + quoted(name));
    return values;
  }

  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
#if CSECT_HAVE_CHUNK_READER
    if (ChunkReader* r = readers_.find(static_cast<std::size_t>(var))) {
      if (r->read(start, count, out)) return;
    }
#endif
    bound_cache(var);
    const Watchdog watchdog(path_, kLibrarySeconds);
    const Variable& v = vars_[static_cast<std::size_t>(var)];
    check(nc_get_vara(id_, var, start, count, out), "read " + quoted(v.name));
  }

  // netCDF-4: the planned windows read straight from the HDF5 dataset,
  // chunks decoded once and on several threads (hdf5_chunks.hpp); what that
  // reader cannot read stays with netCDF-C.
  bool reads_ahead(int /*var*/) const override { return netcdf4_ && kChunkReader; }

  void plan_reads(int var, std::vector<Hyperslab> windows) override {
#if CSECT_HAVE_CHUNK_READER
    const auto v = static_cast<std::size_t>(var);
    if (!netcdf4_ || v >= vars_.size()) return;
    readers_.plan(path_, vars_, dims_, v, std::move(windows));
#else
    (void)var;
    (void)windows;
#endif
  }

private:
  static int nc_var(int var) { return var == kGlobal ? NC_GLOBAL : var; }

  void check(int status, const std::string& doing) const {
    if (status != NC_NOERR) fail(escaped(path_), "cannot " + doing + ": " + nc_strerror(status));
  }

  void load() {
    int ndims = 0, nvars = 0, format = 0;
    check(nc_inq_ndims(id_, &ndims), "list the dimensions");
    check(nc_inq_nvars(id_, &nvars), "list the variables");
    check(nc_inq_format(id_, &format), "read the file's format");
    const bool chunked_format = format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC;
    netcdf4_ = chunked_format;
    // netCDF-4 numbers dimensions by group; this reader takes the root's.
    std::vector<int> ids(static_cast<std::size_t>(std::max(ndims, 0)));
    if (ndims > 0) check(nc_inq_dimids(id_, &ndims, ids.data(), 0), "list the dimensions");
    char name[NC_MAX_NAME + 1];
    for (const int id : ids) {
      Dimension d;
      check(nc_inq_dim(id_, id, name, &d.length), "read a dimension");
      d.name = name;
      dims_.push_back(std::move(d));
    }
    for (int v = 0; v < nvars; ++v) {
      Variable var;
      nc_type type = 0;
      int nd = 0;
      check(nc_inq_var(id_, v, name, &type, &nd, nullptr, nullptr), "read a variable");
      var.name = name;
      var.type = type_of(type);
      std::vector<int> dim_ids(static_cast<std::size_t>(std::max(nd, 0)));
      if (nd > 0) check(nc_inq_vardimid(id_, v, dim_ids.data()), "read a variable's dimensions");
      for (const int id : dim_ids) {
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) fail(escaped(path_), "variable " + quoted(var.name) + " has a dimension of another group");
        var.dims.push_back(static_cast<int>(at - ids.begin()));
      }
      if (chunked_format) {
        int storage = NC_CONTIGUOUS;
        std::vector<std::size_t> chunk(std::max<std::size_t>(dim_ids.size(), 1));
        check(nc_inq_var_chunking(id_, v, &storage, chunk.data()), "read the chunking of " + quoted(var.name));
        if (storage == NC_CHUNKED) var.chunks.assign(chunk.begin(), chunk.begin() + static_cast<long>(dim_ids.size()));
      }
      vars_.push_back(std::move(var));
    }
    cache_bound_.assign(vars_.size(), false);
  }

  // A chunked variable's cache: a row of its chunks along the last
  // dimension, within the bounds, and at least one chunk (HDF5 holds a chunk
  // it decompresses anyway, and a cache smaller than a chunk would
  // decompress it again for every slab).
  void bound_cache(int var) {
    const auto v = static_cast<std::size_t>(var);
    if (cache_bound_[v]) return;
    cache_bound_[v] = true;
    const Variable& x = vars_[v];
    if (x.chunks.empty() || type_size(x.type) == 0) return;
    std::size_t bytes = type_size(x.type);
    for (const std::size_t c : x.chunks) {
      if (c != 0 && bytes > SIZE_MAX / c) return;  // refused above this layer
      bytes *= c;
    }
    if (bytes == 0) return;
    std::size_t row = bytes;
    if (x.chunks.back() != 0) {
      const std::size_t length = dims_[static_cast<std::size_t>(x.dims.back())].length;
      const std::size_t across = (length + x.chunks.back() - 1) / x.chunks.back();
      row = across > kMaxChunkCacheBytes / bytes ? kMaxChunkCacheBytes : across * bytes;
    }
    const std::size_t cache = std::max(std::clamp(row, kMinChunkCacheBytes, kMaxChunkCacheBytes), bytes);
    check(nc_set_var_chunk_cache(id_, var, cache, kChunkCacheSlots, kChunkCachePreemption),
          "bound the chunk cache of " + quoted(x.name));
  }

  std::string path_;
  int id_ = -1;
  std::vector<Dimension> dims_;
  std::vector<Variable> vars_;
  std::vector<bool> cache_bound_;
  bool netcdf4_ = false;
#if CSECT_HAVE_CHUNK_READER
  ChunkReaders readers_;
#endif
};

}  // namespace

std::unique_ptr<Storage> open_with_library(const std::string& path) { return std::make_unique<LibraryStorage>(path); }

}  // namespace csect::netcdf
