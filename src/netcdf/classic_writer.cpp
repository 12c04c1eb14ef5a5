/*
 * Gathers a netCDF file's dimensions, variables, attributes and value pointers in memory, then
 * streams the finished file to a sink. Nothing goes out until write(), which checks sizes, works
 * out where each variable begins, and sends the header followed by the values. The put functions
 * append big-endian fields to the header string. An index from dimension() is both a position in
 * dims_ and the id stored in the file, so the order of definition is the order on disk.
 */
#include "netcdf/classic_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "recio/failure.hpp"

namespace csect::netcdf {

namespace {

constexpr std::uint32_t kTagDimension = 0x0A, kTagVariable = 0x0B, kTagAttribute = 0x0C;
// CDF-1 offsets are signed 32-bit numbers.
constexpr std::uint64_t kMaxClassicOffset = 0x7FFFFFFF;
// vsize is a 4-byte field in CDF-1 and CDF-2.
constexpr std::uint64_t kMaxVsize = 0xFFFFFFFC;
// Values converted to big-endian this many bytes at a time.
constexpr std::size_t kBlockBytes = 65536;

// The outer % 4 leaves a multiple of 4 alone: 5 gives 5 + 3 = 8, but 8 gives 8 + 0 = 8.
std::uint64_t padded(std::uint64_t n) { return n + (4 - n % 4) % 4; }

// Highest byte first: 258 at width 4 becomes 00 00 01 02. Bits above `width` bytes are dropped, so
// `v` must fit.
void put(std::string& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_name(std::string& out, const std::string& name) {
  put(out, name.size(), 4);
  out += name;
  out.append(padded(name.size()) - name.size(), '\0');
}

void put_value(std::string& out, double v, Type type) {
  if (type == Type::float_) {
    put(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
  } else {
    put(out, std::bit_cast<std::uint64_t>(v), 8);
  }
}

// An empty list is eight zero bytes, with no tag. The length field counts values, not bytes: two
// floats give length 2 and 8 bytes; the text "km" gives length 2 and two bytes of padding.
void put_attributes(std::string& out, const auto& attributes) {
  if (attributes.empty()) {
    put(out, 0, 4);
    put(out, 0, 4);
    return;
  }
  put(out, kTagAttribute, 4);
  put(out, attributes.size(), 4);
  for (const auto& a : attributes) {
    put_name(out, a.name);
    put(out, static_cast<std::uint32_t>(a.type), 4);
    put(out, a.length, 4);
    out += a.bytes;
    out.append(padded(a.bytes.size()) - a.bytes.size(), '\0');
  }
}

}  // namespace

int ClassicWriter::dimension(const std::string& name, std::size_t length) {
  dims_.emplace_back(name, length);
  return static_cast<int>(dims_.size() - 1);
}

// `dims` holds indices from dimension(), slowest-varying first; write() looks them up without a
// range check.
int ClassicWriter::variable(const std::string& name, Type type, std::vector<int> dims) {
  vars_.push_back({name, type, std::move(dims), {}, nullptr});
  return static_cast<int>(vars_.size() - 1);
}

std::vector<ClassicWriter::Attribute>& ClassicWriter::attributes_of(int var) {
  return var == kGlobal ? globals_ : vars_.at(static_cast<std::size_t>(var)).attributes;
}

void ClassicWriter::text(int var, const std::string& name, const std::string& value) {
  attributes_of(var).push_back({name, Type::text, value, value.size()});
}

void ClassicWriter::numbers(int var, const std::string& name, Type type, std::vector<double> values) {
  Attribute a{name, type, {}, values.size()};
  for (const double v : values) put_value(a.bytes, v, type);
  attributes_of(var).push_back(std::move(a));
}

void ClassicWriter::values(int var, const double* v) { vars_.at(static_cast<std::size_t>(var)).data = v; }
void ClassicWriter::values(int var, const float* v) { vars_.at(static_cast<std::size_t>(var)).data = v; }

void ClassicWriter::write(const std::string& path, const std::function<void(std::string_view)>& sink) const {
  // The format reads a dimension length of 0 as the record dimension, so an empty one cannot be
  // stored as a fixed size.
  for (const auto& [name, length] : dims_) {
    if (length == 0) fail(escaped(path), "cannot write the netCDF section: dimension " + quoted(name) + " is empty");
  }
  // Starting from 1 gives a variable without dimensions its single value; dimensions 3 and 4 give
  // 12.
  std::vector<std::uint64_t> values(vars_.size(), 1);
  for (std::size_t v = 0; v < vars_.size(); ++v) {
    for (const int d : vars_[v].dims) values[v] *= dims_[static_cast<std::size_t>(d)].second;
    // The limit is itself a multiple of 4, so a size that passes still fits the 4-byte field after
    // padding.
    if (values[v] * type_size(vars_[v].type) > kMaxVsize) {
      fail(escaped(path), "cannot write the netCDF section: variable " + quoted(vars_[v].name) +
                              " is too large for the classic format");
    }
  }
  // The header with every begin 0, to learn its size; then again with the
  // begins, 8 bytes wide once CDF-1's reach is passed.
  const auto header = [&](int version, const std::vector<std::uint64_t>& begins) {
    std::string out = "CDF";
    out += static_cast<char>(version);
    put(out, 0, 4);  // no records
    if (dims_.empty()) {
      put(out, 0, 8);
    } else {
      put(out, kTagDimension, 4);
      put(out, dims_.size(), 4);
      for (const auto& [name, length] : dims_) {
        put_name(out, name);
        put(out, length, 4);
      }
    }
    put_attributes(out, globals_);
    if (vars_.empty()) {
      put(out, 0, 8);
    } else {
      put(out, kTagVariable, 4);
      put(out, vars_.size(), 4);
      for (std::size_t v = 0; v < vars_.size(); ++v) {
        const Var& x = vars_[v];
        put_name(out, x.name);
        put(out, x.dims.size(), 4);
        for (const int d : x.dims) put(out, static_cast<std::uint64_t>(d), 4);
        put_attributes(out, x.attributes);
        put(out, static_cast<std::uint32_t>(x.type), 4);
        put(out, padded(values[v] * type_size(x.type)), 4);
        put(out, begins[v], version == 1 ? 4 : 8);
      }
    }
    return out;
  };
  const auto begins_after = [&](std::uint64_t header_bytes) {
    std::vector<std::uint64_t> begins;
    std::uint64_t at = header_bytes;
    for (std::size_t v = 0; v < vars_.size(); ++v) {
      begins.push_back(at);
      at += padded(values[v] * type_size(vars_[v].type));
    }
    return begins;
  };
  const std::vector<std::uint64_t> none(vars_.size(), 0);
  int version = 1;
  // The header's size depends on the version but not on the begins themselves, so zeros serve to
  // measure it.
  std::vector<std::uint64_t> begins = begins_after(header(1, none).size());
  // Begins only grow, so testing the last covers them all. Version 2 widens each begin by 4 bytes,
  // making the header longer (12 bytes for three variables), so the begins must be computed again.
  if (!begins.empty() && begins.back() > kMaxClassicOffset) {
    version = 2;
    begins = begins_after(header(2, none).size());
  }
  sink(header(version, begins));

  std::string block;
  for (std::size_t v = 0; v < vars_.size(); ++v) {
    const Var& x = vars_[v];
    const std::size_t size = type_size(x.type);
    const auto* bytes = static_cast<const unsigned char*>(x.data);
    if (bytes == nullptr && values[v] > 0) fail(escaped(path), "internal error: variable " + quoted(x.name) + " has no values");
    // A block holds whole values (8192 doubles or 16384 floats), so the byte reversal never splits
    // one. 20000 doubles go out as 8192, 8192 and 3616.
    const std::size_t per_block = kBlockBytes / size;
    for (std::uint64_t first = 0; first < values[v]; first += per_block) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, values[v] - first));
      block.assign(n * size, '\0');
      std::memcpy(block.data(), bytes + first * size, n * size);
      if constexpr (std::endian::native == std::endian::little) {
        // Reverses each value within the copy, leaving the caller's array untouched: float 1.0
        // goes from 00 00 80 3F to 3F 80 00 00.
        for (std::size_t i = 0; i < n; ++i) std::reverse(block.begin() + static_cast<long>(i * size), block.begin() + static_cast<long>((i + 1) * size));
      }
      sink(block);
    }
    // This padding must match what begins_after() added, or later variables would not lie where
    // the header says.
    const std::uint64_t bytes_written = values[v] * size;
    if (padded(bytes_written) != bytes_written) sink(std::string(padded(bytes_written) - bytes_written, '\0'));
  }
}

}  // namespace csect::netcdf
