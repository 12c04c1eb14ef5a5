#include "netcdf/classic_header.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace csect::netcdf {

namespace {

// Layout of the header (all integers big-endian, names and values padded
// with zero bytes to a multiple of 4): W, the width of counts, lengths,
// numrecs, vsize and dimension ids, is 4 bytes in CDF-1 and CDF-2 and 8 in
// CDF-5; a variable's begin is 4 bytes in CDF-1 and 8 in the others.
constexpr std::uint32_t kTagDimension = 0x0A, kTagVariable = 0x0B, kTagAttribute = 0x0C;
constexpr std::uint64_t kMaxName = 256;     // netCDF's NC_MAX_NAME
constexpr std::uint64_t kMaxVarDims = 1024;  // netCDF's NC_MAX_VAR_DIMS
constexpr std::uint64_t kStreaming32 = 0xFFFFFFFF;  // numrecs not known: derive it from the size
constexpr std::size_t kBufferBytes = 65536;

// The size in bytes of a value of external type `type`, 0 for no type.
std::uint64_t type_size(std::uint32_t type, int version) {
  // Indexed by the type number. Types 7 to 11 belong to CDF-5 alone: type 10 is 8 bytes there, but
  // gives 0 in CDF-1 and CDF-2, which the callers report as damage.
  static constexpr std::uint64_t kSizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  const std::uint32_t last = version == 5 ? 11 : 6;
  return type >= 1 && type <= last ? kSizes[type] : 0;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8 because the outer % 4 turns a step of 4
// into 0. Above UINT64_MAX - 3 the result wraps to 0, which extents() tests for.
std::uint64_t padded(std::uint64_t n) { return n + (4 - n % 4) % 4; }

// a * b, none on overflow.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  // The division finds an overflow without causing one. a can be 0 (an attribute without values,
  // or no records before the last), hence the test before dividing.
  if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
  return a * b;
}

std::optional<std::uint64_t> sum(std::uint64_t a, std::uint64_t b) {
  if (b > UINT64_MAX - a) return std::nullopt;
  return a + b;
}

// What makes a name one netCDF does not write, as netCDF-C checks it: UTF-8,
// no control character or '/', a letter, digit, '_' or non-ASCII character
// first, no space last. A header holding one is damaged, and a section that
// took the name over would be a file netCDF's own tools refuse.
const char* name_problem(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto u = static_cast<unsigned char>(name[i]);
    if (u < 0x20 || u == 0x7f) return "holds a control character";
    if (u == '/') return "holds a '/'";
    if (u >= 0x80) {
      // The length of the sequence, and that it continues as UTF-8 does.
      const std::size_t n = u >= 0xf0 && u <= 0xf4 ? 4 : u >= 0xe0 ? 3 : u >= 0xc2 && u <= 0xdf ? 2 : 0;
      if (n == 0 || u > 0xf4 || i + n > name.size()) return "is not UTF-8";
      for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(name[i + k]) & 0xc0) != 0x80) return "is not UTF-8";
      }
      i += n - 1;
    }
  }
  const auto first = static_cast<unsigned char>(name.front());
  const bool letter_or_digit = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
  if (!(letter_or_digit || first == '_' || first >= 0x80)) return "begins with neither a letter, a digit nor '_'";
  if (name.back() == ' ') return "ends with a space";
  return nullptr;
}

// A name from the file for a message: bytes outside printable ASCII, quotes
// and backslashes as \xNN.
std::string printable(const std::string& name) {
  std::string out;
  for (const char c : name) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and index
    // outside kHex below.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Thrown inside the check with what is wrong; turned into its result.
struct Problem {
  std::string text;
};

// Reads the header a field at a time, through a window of the file.
class Cursor {
public:
  Cursor(const ReadAt& read_at, std::uint64_t file_size) : read_at_(read_at), size_(file_size) {}

  std::uint64_t at() const { return at_; }
  // Cannot wrap: bytes() and skip() refuse any step beyond the end, so at_ never exceeds size_.
  std::uint64_t left() const { return size_ - at_; }

  [[noreturn]] void damaged(const std::string& what, std::uint64_t where) const {
    throw Problem{"damaged netCDF header at byte " + std::to_string(where) + ": " + what};
  }

  // n bytes (at most kBufferBytes) at the cursor, which moves past them.
  const unsigned char* bytes(std::size_t n, const char* what) {
    if (n > left()) {
      damaged(std::string(what) + " runs past the end of the file (" + std::to_string(size_) + " bytes)", at_);
    }
    if (at_ < window_at_ || at_ + n > window_at_ + window_.size()) {
      // No more than the file holds: a small file costs a small window.
      window_.resize(std::max<std::size_t>(n, static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, left()))));
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window_.size(), left()));
      const std::size_t got = read_at_(at_, reinterpret_cast<char*>(window_.data()), want);
      if (got < n) damaged(std::string(what) + " cannot be read: the file ends early", at_);
      window_.resize(got);
      window_at_ = at_;
    }
    const unsigned char* p = window_.data() + (at_ - window_at_);
    at_ += n;
    return p;
  }

  std::uint64_t number(std::size_t width, const char* what) {
    const unsigned char* p = bytes(width, what);
    std::uint64_t v = 0;
    // Most significant byte first, whatever the machine's own order: 00 00 01 2C gives 300.
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
  }

  // Moves past n bytes that must lie within the file.
  void skip(std::uint64_t n, const std::string& what) {
    if (n > left()) {
      damaged(what + " (" + std::to_string(n) + " bytes) runs past the end of the file (" + std::to_string(size_) +
                  " bytes)",
              at_);
    }
    // Nothing is read here, so passing over long attribute values costs no input.
    at_ += n;
  }

private:
  // A reference: the reader function must outlive the cursor.
  const ReadAt& read_at_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  std::vector<unsigned char> window_;
  std::uint64_t window_at_ = 0;
};

struct Var {
  std::string name;
  // Offset in the file of its first value; for a record variable, of its part of the first record.
  std::uint64_t begin = 0;
  std::uint64_t bytes = 0;  // all of it, or one record of a record variable
  bool record = false;
  std::uint64_t element = 0;  // bytes per value
};

class Header {
public:
  // With `layout`, what the header says is kept there as it is read.
  Header(const ReadAt& read_at, std::uint64_t file_size, ClassicLayout* layout = nullptr)
      : in_(read_at, file_size), file_size_(file_size), layout_(layout) {}

  void check() {
    const unsigned char* magic = in_.bytes(4, "the format signature");
    if (std::memcmp(magic, "CDF", 3) != 0 || (magic[3] != 1 && magic[3] != 2 && magic[3] != 5)) {
      in_.damaged("not a classic netCDF signature", 0);
    }
    version_ = magic[3];
    if (layout_) layout_->version = version_;
    width_ = version_ == 5 ? 8 : 4;
    begin_width_ = version_ == 1 ? 4 : 8;
    numrecs_ = in_.number(width_, "the record count");
    streaming_ = numrecs_ == kStreaming32 || (width_ == 8 && numrecs_ == UINT64_MAX);
    dimensions();
    attributes("global attribute", layout_ ? &layout_->attributes : nullptr);
    variables();
    extents();
  }

private:
  // The list's count after its tag (0 for an absent list).
  std::uint64_t list(std::uint32_t tag, const char* what, std::uint64_t min_entry) {
    const std::uint64_t at = in_.at();
    const std::string label = std::string("the ") + what + " list";
    const std::uint64_t found = in_.number(4, label.c_str());
    const std::uint64_t count = in_.number(width_, label.c_str());
    if (count == 0) {
      if (found != 0 && found != tag) in_.damaged(std::string("the tag of the ") + what + " list is wrong", at);
      return 0;
    }
    if (found != tag) in_.damaged(std::string("expected the ") + what + " list", at);
    if (count > in_.left() / min_entry) {
      in_.damaged(std::to_string(count) + " " + what + "s cannot fit in the " + std::to_string(in_.left()) +
                      " bytes left in the file",
                  at);
    }
    if (layout_ && count > kMaxClassicEntries - entries_) {
      in_.damaged(std::to_string(count) + " " + what + "s are more than the " + std::to_string(kMaxClassicEntries) +
                      " entries this reader takes",
                  at);
    }
    entries_ += count;
    return count;
  }

  std::string name(const std::string& what) {
    const std::uint64_t at = in_.at();
    const std::uint64_t n = in_.number(width_, "a name's length");
    if (n == 0 || n > kMaxName) {
      in_.damaged("the name of " + what + " is " + std::to_string(n) + " bytes long; netCDF allows 1 to " +
                      std::to_string(kMaxName),
                  at);
    }
    const unsigned char* p = in_.bytes(static_cast<std::size_t>(n), "a name");
    std::string text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (text.find('\0') != std::string::npos) in_.damaged("the name of " + what + " holds a NUL byte", at);
    if (const char* problem = name_problem(text)) {
      in_.damaged("the name of " + what + ", \"" + printable(text) + "\", " + problem, at);
    }
    in_.skip(padded(n) - n, "a name's padding");
    return text;
  }

  void dimensions() {
    const std::uint64_t count = list(kTagDimension, "dimension", 2 * width_ + 4);
    std::set<std::string> names;
    for (std::uint64_t d = 0; d < count; ++d) {
      const std::uint64_t at = in_.at();
      const std::string n = name("dimension " + std::to_string(d + 1));
      if (!names.insert(n).second) in_.damaged("dimension \"" + printable(n) + "\" repeats another's name", at);
      const std::uint64_t length = in_.number(width_, "a dimension's length");
      if (length == 0) {
        if (record_dim_) in_.damaged("a second record dimension", at);
        record_dim_ = d;
      }
      dims_.push_back(length);
      if (layout_) layout_->dims.push_back({n, length});
    }
  }

  void attributes(const std::string& what, std::vector<ClassicAttribute>* kept) {
    const std::uint64_t count = list(kTagAttribute, "attribute", 2 * width_ + 8);
    std::set<std::string> names;
    for (std::uint64_t a = 0; a < count; ++a) {
      const std::uint64_t at = in_.at();
      const std::string attribute = name(what + " " + std::to_string(a + 1));
      const std::string label = what + " \"" + printable(attribute) + "\"";
      if (!names.insert(attribute).second) in_.damaged(label + " repeats another's name", at);
      const std::uint64_t type_at = in_.at();
      const std::uint32_t type = static_cast<std::uint32_t>(in_.number(4, "an attribute's type"));
      const std::uint64_t size = type_size(type, version_);
      if (size == 0) in_.damaged(label + " has type " + std::to_string(type) + ", which is no netCDF type", type_at);
      const std::uint64_t n = in_.number(width_, "an attribute's length");
      const std::optional<std::uint64_t> bytes = product(n, size);
      if (!bytes || *bytes > in_.left()) {
        in_.damaged("the " + std::to_string(n) + " values of " + label + " run past the end of the file", type_at);
      }
      if (kept) kept->push_back({attribute, type, n, in_.at()});
      in_.skip(padded(*bytes), "the values of " + label);
    }
  }

  void variables() {
    const std::uint64_t count = list(kTagVariable, "variable", 4 * width_ + 16 + begin_width_);
    std::set<std::string> names;
    for (std::uint64_t v = 0; v < count; ++v) {
      const std::uint64_t at = in_.at();
      Var var;
      ClassicVariable kept;
      var.name = name("variable " + std::to_string(v + 1));
      const std::string label = "variable \"" + printable(var.name) + "\"";
      if (!names.insert(var.name).second) in_.damaged(label + " repeats another variable's name", at);
      const std::uint64_t ndims_at = in_.at();
      const std::uint64_t ndims = in_.number(width_, "a variable's dimension count");
      if (ndims > kMaxVarDims || ndims > in_.left() / width_) {
        in_.damaged(label + " claims " + std::to_string(ndims) + " dimensions", ndims_at);
      }
      if (layout_ && ndims > kMaxClassicEntries - entries_) {
        in_.damaged("the header's entries are more than the " + std::to_string(kMaxClassicEntries) +
                        " this reader takes",
                    ndims_at);
      }
      entries_ += ndims;
      std::uint64_t values = 1;
      for (std::uint64_t i = 0; i < ndims; ++i) {
        const std::uint64_t id_at = in_.at();
        const std::uint64_t id = in_.number(width_, "a dimension id");
        if (id >= dims_.size()) {
          in_.damaged(label + " names dimension id " + std::to_string(id) + " of " + std::to_string(dims_.size()),
                      id_at);
        }
        kept.dims.push_back(id);
        if (record_dim_ && id == *record_dim_) {
          if (i != 0) in_.damaged(label + " has the record dimension other than first", id_at);
          var.record = true;
          continue;
        }
        const std::optional<std::uint64_t> p = product(values, dims_[static_cast<std::size_t>(id)]);
        if (!p) in_.damaged("the size of " + label + " overflows", id_at);
        values = *p;
      }
      attributes(label + "'s attribute", layout_ ? &kept.attributes : nullptr);
      const std::uint64_t type_at = in_.at();
      const std::uint32_t type = static_cast<std::uint32_t>(in_.number(4, "a variable's type"));
      var.element = type_size(type, version_);
      if (var.element == 0) in_.damaged(label + " has type " + std::to_string(type) + ", which is no netCDF type", type_at);
      const std::optional<std::uint64_t> bytes = product(values, var.element);
      if (!bytes) in_.damaged("the size of " + label + " overflows", type_at);
      var.bytes = *bytes;
      const std::uint64_t vsize_at = in_.at();
      const std::uint64_t vsize = in_.number(width_, "a variable's vsize");
      if (!vsize_fits(vsize, var.bytes)) {
        in_.damaged(label + " is " + std::to_string(vsize) + " bytes" + (var.record ? " a record" : "") +
                        " by its vsize, but its dimensions make it " + std::to_string(var.bytes),
                    vsize_at);
      }
      var.begin = in_.number(begin_width_, "a variable's begin");
      if (layout_) {
        kept.name = var.name;
        kept.type = type;
        kept.begin = var.begin;
        kept.record = var.record;
        layout_->vars.push_back(std::move(kept));
      }
      vars_.push_back(var);
    }
    header_end_ = in_.at();
  }

  // A variable's vsize says again what its shape and type say (a record
  // variable's, one record): rounded up to a multiple of 4, or saturated in
  // a 4-byte field for a variable too big for it. A length or a dimension
  // id that disagrees with it is damage, not a smaller model.
  bool vsize_fits(std::uint64_t vsize, std::uint64_t bytes) const {
    // For 6 bytes of data both 8 and 6 are accepted.
    if (vsize == padded(bytes) || vsize == bytes) return true;
    constexpr std::uint64_t kSaturated = 0xFFFFFFFCu;
    return width_ == 4 && padded(bytes) >= kSaturated && (vsize == kSaturated || vsize == kStreaming32);
  }

  [[noreturn]] void cut_short(const Var& var, std::uint64_t end) const {
    throw Problem{"the file is cut short: it holds " + std::to_string(file_size_) + " bytes, but variable \"" +
                  printable(var.name) + "\" ends at byte " + std::to_string(end)};
  }

  // Every variable's data within the file; records of
  // begin_rec + numrecs x recsize bytes.
  void extents() {
    std::uint64_t recsize = 0;
    std::size_t record_vars = 0;
    const Var* first_record = nullptr;
    for (const Var& v : vars_) {
      if (v.begin < header_end_) {
        throw Problem{"damaged netCDF header: variable \"" + printable(v.name) + "\" begins at byte " +
                      std::to_string(v.begin) + ", inside the header (" + std::to_string(header_end_) + " bytes)"};
      }
      if (!v.record) {
        const std::optional<std::uint64_t> end = sum(v.begin, v.bytes);
        if (!end || *end > file_size_) cut_short(v, end.value_or(UINT64_MAX));
        continue;
      }
      ++record_vars;
      if (!first_record || v.begin < first_record->begin) first_record = &v;
      const std::optional<std::uint64_t> r = sum(recsize, padded(v.bytes));
      if (!r || v.bytes > UINT64_MAX - 3) throw Problem{"damaged netCDF header: the record size overflows"};
      recsize = *r;
    }
    if (record_vars == 0) {
      set_records(0);
      return;
    }
    // A single record variable's records are not padded.
    if (record_vars == 1) recsize = first_record->bytes;
    std::uint64_t numrecs = numrecs_;
    if (streaming_) {
      numrecs = recsize == 0 || file_size_ < first_record->begin ? 0 : (file_size_ - first_record->begin) / recsize;
    }
    set_records(recsize);
    if (numrecs == 0) return;
    // Each record variable's last record within the file: its begin, the
    // records before the last, and its own unpadded size.
    for (const Var& v : vars_) {
      if (!v.record) continue;
      const std::optional<std::uint64_t> before = product(numrecs - 1, recsize);
      const std::optional<std::uint64_t> end = before ? sum(v.begin, *before) : std::nullopt;
      const std::optional<std::uint64_t> last = end ? sum(*end, v.bytes) : std::nullopt;
      if (!last || *last > file_size_) {
        throw Problem{"the file is cut short: it holds " + std::to_string(file_size_) + " bytes, but the " +
                      std::to_string(numrecs) + " records its header declares end at byte " +
                      (last ? std::to_string(*last) : std::string("2^64 or beyond")) + " (variable \"" +
                      printable(v.name) + "\")"};
      }
    }
  }

  // The record dimension's length is the record count, as the header
  // gives it: a streaming count reads as 2^32 - 1 (2^64 - 1) records, as
  // netCDF-C reads it, of which those past the file's end cannot be read.
  void set_records(std::uint64_t recsize) {
    if (!layout_) return;
    layout_->recsize = recsize;
    if (record_dim_) layout_->dims[static_cast<std::size_t>(*record_dim_)].length = numrecs_;
  }

  Cursor in_;
  std::uint64_t file_size_;
  ClassicLayout* layout_;
  std::uint64_t entries_ = 0;
  int version_ = 0;
  std::size_t width_ = 4, begin_width_ = 4;
  std::uint64_t numrecs_ = 0;
  bool streaming_ = false;
  std::vector<std::uint64_t> dims_;
  std::optional<std::uint64_t> record_dim_;
  std::vector<Var> vars_;
  std::uint64_t header_end_ = 0;
};

}  // namespace

std::string classic_header_problem(const ReadAt& read_at, std::uint64_t file_size) {
  try {
    // Only a Problem becomes text; any other exception, such as one from read_at, passes on to the
    // caller.
    Header(read_at, file_size).check();
  } catch (const Problem& p) {
    return p.text;
  }
  return "";
}

std::string read_classic_layout(const ReadAt& read_at, std::uint64_t file_size, ClassicLayout& layout) {
  layout = ClassicLayout{};
  try {
    Header(read_at, file_size, &layout).check();
  } catch (const Problem& p) {
    layout = ClassicLayout{};
    return p.text;
  }
  return "";
}

std::string classic_header_problem(std::string_view file) {
  const ReadAt read_at = [file](std::uint64_t offset, char* out, std::size_t n) -> std::size_t {
    // Past the end nothing is delivered, which also keeps the subtraction below from wrapping.
    if (offset >= file.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, file.data() + offset, got);
    return got;
  };
  return classic_header_problem(read_at, file.size());
}

}  // namespace csect::netcdf
