#include "netcdf/classic_storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "recio/failure.hpp"

namespace csect::netcdf {

namespace {

// The value whose bits these are (std::bit_cast, which the explorer's
// libc++ 13 lacks).
template <typename To, typename From>
To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// Runs of a window closer than this in the file are read by one call,
// through the bytes between them: a few rows of a level, each a part of a
// row of longitudes, cost one read rather than one per row.
constexpr std::uint64_t kGapBytes = 16384;
// ... as long as the span read stays within this.
constexpr std::uint64_t kMaxSpanBytes = std::uint64_t{1} << 20;

template <typename Word, Word (*swap)(Word)>
void swap_words(unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, p += sizeof(Word)) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    w = swap(w);
    std::memcpy(p, &w, sizeof w);
  }
}

std::uint16_t swap16(std::uint16_t w) { return __builtin_bswap16(w); }
std::uint64_t swap64(std::uint64_t w) { return __builtin_bswap64(w); }

// Values of `size` bytes from big-endian to this machine's order, in place.
void from_big_endian(unsigned char* p, std::size_t n, std::size_t size) {
  if constexpr (std::endian::native == std::endian::big) return;
  if (size == 2) swap_words<std::uint16_t, swap16>(p, n);
  if (size == 4) {
    // Shifts and masks rather than bswap, which the compiler turns into
    // vector code four words at a time (the common case: floats).
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t w;
      std::memcpy(&w, p + 4 * i, 4);
      w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
      std::memcpy(p + 4 * i, &w, 4);
    }
  }
  if (size == 8) swap_words<std::uint64_t, swap64>(p, n);
}

double decode(const unsigned char* p, std::uint32_t type) {
  std::uint64_t u = 0;
  const std::size_t size = type_size(static_cast<Type>(type));
  for (std::size_t i = 0; i < size; ++i) u = u << 8 | p[i];
  switch (static_cast<Type>(type)) {
    case Type::byte: return static_cast<double>(static_cast<std::int8_t>(u));
    case Type::ubyte: return static_cast<double>(u);
    case Type::short_: return static_cast<double>(static_cast<std::int16_t>(u));
    case Type::ushort: return static_cast<double>(u);
    case Type::int_: return static_cast<double>(static_cast<std::int32_t>(u));
    case Type::uint: return static_cast<double>(u);
    case Type::int64: return static_cast<double>(static_cast<std::int64_t>(u));
    case Type::uint64: return static_cast<double>(u);
    case Type::float_: return static_cast<double>(bits_as<float>(static_cast<std::uint32_t>(u)));
    case Type::double_: return bits_as<double>(u);
    default: return 0;
  }
}

class ClassicStorage final : public Storage {
public:
  ClassicStorage(const std::string& name, ReadAt read_at, std::uint64_t size)
      : name_(name), read_at_(std::move(read_at)), size_(size) {
    const std::string problem = read_classic_layout(read_at_, size_, layout_);
    if (!problem.empty()) fail(escaped(name_), problem);
    for (const ClassicDimension& d : layout_.dims) dims_.push_back({d.name, static_cast<std::size_t>(d.length)});
    for (const ClassicVariable& v : layout_.vars) {
      Variable x;
      x.name = v.name;
      x.type = static_cast<Type>(v.type);
      for (const std::uint64_t id : v.dims) x.dims.push_back(static_cast<int>(id));
      vars_.push_back(std::move(x));
    }
  }

  // The file's reads are positioned (pread), so that readers sharing one
  // descriptor never disturb each other; each keeps its own scratch.
  std::unique_ptr<Storage> another_reader() const override {
    return std::unique_ptr<Storage>(new ClassicStorage(*this, Another{}));
  }

  const std::string& path() const override { return name_; }
  const std::vector<Dimension>& dimensions() const override { return dims_; }
  const std::vector<Variable>& variables() const override { return vars_; }

  std::optional<AttributeInfo> attribute(int var, const std::string& name) const override {
    const ClassicAttribute* a = find(var, name);
    if (!a) return std::nullopt;
    return AttributeInfo{static_cast<Type>(a->type), static_cast<std::size_t>(a->length)};
  }

  std::string attribute_text(int var, const std::string& name) const override {
    const ClassicAttribute* a = find(var, name);
    if (!a || a->type != static_cast<std::uint32_t>(Type::text)) return "";
    std::string text(static_cast<std::size_t>(a->length), '\0');
    read_exactly(a->offset, text.data(), text.size(), [&name] { return "attribute " + quoted(name); });
    return text;
  }

  std::vector<double> attribute_numbers(int var, const std::string& name) const override {
    const ClassicAttribute* a = find(var, name);
    if (!a || !is_numeric(static_cast<Type>(a->type))) return {};
    const std::size_t size = type_size(static_cast<Type>(a->type));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(a->length) * size);
    read_exactly(a->offset, reinterpret_cast<char*>(bytes.data()), bytes.size(),
                 [&name] { return "attribute " + quoted(name); });
    std::vector<double> values(static_cast<std::size_t>(a->length));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = decode(bytes.data() + i * size, a->type);
    return values;
  }

  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
    const ClassicVariable& v = layout_.vars.at(static_cast<std::size_t>(var));
    const std::size_t size = type_size(static_cast<Type>(v.type));
    const std::size_t n = v.dims.size();
    // Bytes from one index to the next in each dimension; a record
    // variable's first is the record size.
    std::vector<std::uint64_t>& stride = stride_;
    std::vector<std::uint64_t>& shape = shape_;
    stride.assign(n, size);
    shape.resize(n);
    for (std::size_t d = n; d-- > 0;) {
      shape[d] = layout_.dims[static_cast<std::size_t>(v.dims[d])].length;
      if (d + 1 < n) stride[d] = stride[d + 1] * shape[d + 1];
    }
    if (v.record && n > 0) stride[0] = layout_.recsize;
    std::uint64_t values = 1;
    for (std::size_t d = 0; d < n; ++d) {
      if (start[d] > shape[d] || count[d] > shape[d] - start[d]) {
        fail(escaped(name_), "a read outside variable " + quoted(v.name) + ": dimension " + std::to_string(d + 1) +
                                 " from " + std::to_string(start[d]) + ", " + std::to_string(count[d]) + " of " +
                                 std::to_string(shape[d]));
      }
      values *= count[d];
    }
    if (values == 0) return;
    // The innermost dimensions the window covers whole make one run of
    // bytes with the first one it does not; a run never spans records.
    const std::size_t first = v.record ? 1 : 0;
    std::size_t inner = n;
    std::uint64_t run = size;
    if (n > first) {
      inner = n - 1;
      run = count[n - 1] * size;
      while (inner > first && count[inner] == shape[inner]) {
        --inner;
        run *= count[inner];
      }
    }
    auto* dest = static_cast<unsigned char*>(out);
    std::vector<std::size_t>& index = index_;  // over the outer dimensions of the window
    index.assign(inner, 0);
    Span& span = span_;
    span.runs.clear();
    span.bytes = 0;
    const std::string& label = v.name;
    for (;;) {
      std::uint64_t at = v.begin;
      for (std::size_t d = 0; d < n; ++d) at += (start[d] + (d < inner ? index[d] : 0)) * stride[d];
      if (span.bytes > 0 && at >= span.end() && at - span.end() <= kGapBytes &&
          at + run - span.file <= kMaxSpanBytes) {
        span.runs.push_back({at, run});
      } else {
        flush(span, dest, label);
        span.file = at;
        span.runs.assign(1, {at, run});
      }
      span.bytes = at + run - span.file;
      std::size_t d = inner;
      while (d > 0 && ++index[d - 1] == count[d - 1]) index[--d] = 0;
      if (d == 0) break;
    }
    flush(span, dest, label);
    from_big_endian(static_cast<unsigned char*>(out), static_cast<std::size_t>(values), size);
  }

private:
  struct Run {
    std::uint64_t at, bytes;
  };
  // Runs read by one call: [file, file + bytes) of the file.
  struct Span {
    std::uint64_t file = 0;
    std::vector<Run> runs;
    std::uint64_t bytes = 0;
    std::uint64_t end() const { return file + bytes; }
  };

  // Reads a span's runs of variable `name` to `dest` (and moves it past
  // them): straight there when the span is one run, else through the scratch.
  void flush(const Span& span, unsigned char*& dest, const std::string& name) {
    if (span.runs.empty()) return;
    const auto label = [&name] { return "values of " + quoted(name); };
    const bool kept = span.file >= kept_at_ && span.end() <= kept_at_ + kept_bytes_;
    if (span.runs.size() == 1 && !kept) {
      read_exactly(span.file, reinterpret_cast<char*>(dest), static_cast<std::size_t>(span.bytes), label);
      dest += span.bytes;
      return;
    }
    if (!kept) keep(span, label);
    for (const Run& r : span.runs) {
      std::memcpy(dest, scratch_.data() + (r.at - kept_at_), static_cast<std::size_t>(r.bytes));
      dest += r.bytes;
    }
  }

  // Brings the span's bytes into the scratch. Windows side by side in one
  // band of rows have spans that overlap (each reads the band's rows through
  // its gaps), and come one after another: a span that starts within the
  // bytes kept, or where they end, reads only what lies beyond them, so that
  // a band is read once however many windows cross it. The scratch keeps at
  // most twice the longest span.
  template <typename What>
  void keep(const Span& span, const What& label) {
    const bool follows = kept_bytes_ > 0 && span.file >= kept_at_ && span.file <= kept_at_ + kept_bytes_;
    if (!follows) {
      kept_at_ = span.file;
      kept_bytes_ = 0;
    } else if (span.end() - kept_at_ > 2 * kMaxSpanBytes) {
      const std::size_t drop = static_cast<std::size_t>(span.file - kept_at_);
      std::memmove(scratch_.data(), scratch_.data() + drop, kept_bytes_ - drop);
      kept_at_ = span.file;
      kept_bytes_ -= drop;
    }
    const std::size_t need = static_cast<std::size_t>(span.end() - kept_at_);
    if (scratch_.size() < need) scratch_.resize(need);
    const std::size_t had = kept_bytes_;
    kept_bytes_ = 0;  // until the read succeeds
    read_exactly(kept_at_ + had, scratch_.data() + had, need - had, label);
    kept_bytes_ = need;
  }

  // `what` names what is read, for the message (made only on failure).
  template <typename What>
  void read_exactly(std::uint64_t at, char* out, std::size_t n, const What& what) const {
    const std::size_t got = read_at_(at, out, n);
    if (got != n) {
      fail(escaped(name_), "cannot read the " + what() + ": the file ends at byte " + std::to_string(at + got) +
                               ", before byte " + std::to_string(at + n));
    }
  }

  struct Another {};
  ClassicStorage(const ClassicStorage& o, Another)
      : name_(o.name_), read_at_(o.read_at_), size_(o.size_), layout_(o.layout_), dims_(o.dims_), vars_(o.vars_) {}

  const ClassicAttribute* find(int var, const std::string& name) const {
    const std::vector<ClassicAttribute>& list =
        var == kGlobal ? layout_.attributes : layout_.vars.at(static_cast<std::size_t>(var)).attributes;
    for (const ClassicAttribute& a : list) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  std::string name_;
  ReadAt read_at_;
  std::uint64_t size_;
  ClassicLayout layout_;
  std::vector<Dimension> dims_;
  std::vector<Variable> vars_;
  std::vector<char> scratch_;  // spans read through their gaps: bytes kept_at_ on of the file
  std::uint64_t kept_at_ = 0;
  std::size_t kept_bytes_ = 0;
  Span span_;                  // the runs being gathered, kept for their capacity
  std::vector<std::uint64_t> stride_, shape_;  // read_raw's, kept likewise
  std::vector<std::size_t> index_;
};

// An open file, closed with the storage that reads it.
struct FileHandle {
  explicit FileHandle(int descriptor) : fd(descriptor) {}
  ~FileHandle() { ::close(fd); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd;
};

}  // namespace

std::unique_ptr<Storage> open_classic(const std::string& name, ReadAt read_at, std::uint64_t size) {
  return std::make_unique<ClassicStorage>(name, std::move(read_at), size);
}

std::unique_ptr<Storage> open_classic(const std::string& path) {
  // Not blocking on a FIFO without a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(escaped(path), std::string("cannot open: ") + std::strerror(errno));
  auto file = std::make_shared<FileHandle>(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(escaped(path), "cannot read the netCDF file: it is not a regular file");
  const ReadAt read_at = [file, path](std::uint64_t offset, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(file->fd, out + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(errno));
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  };
  return open_classic(path, read_at, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace csect::netcdf
