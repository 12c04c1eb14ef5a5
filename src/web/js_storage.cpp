/*
 * Turns objects handed over from JavaScript into what the netCDF code reads through: a ReadAt
 * callback for a file's raw bytes, and a Storage for the contents of an HDF5 file. The Storage
 * copies dimensions, variables and attributes out of source.meta once, in its constructor, so
 * later only read_raw goes back to the page. Both paths share the flag g_unanswered: a null answer
 * zeroes the buffer, sets the flag and lets the caller carry on. The flag stays set until
 * take_unanswered() clears it, so it must be cleared before a call is repeated if it is to tell
 * about that call alone.
 */
#include "web/js_storage.hpp"

#include <emscripten/val.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "recio/failure.hpp"

namespace csect::web {

namespace {

bool g_unanswered = false;

// Copies a Uint8Array of exactly n bytes into out; false (out zeroed) for null.
bool copy_bytes(const emscripten::val& bytes, void* out, std::size_t n) {
  if (bytes.isNull() || bytes.isUndefined()) {
    std::memset(out, 0, n);
    g_unanswered = true;
    return false;
  }
  const auto length = bytes["length"].as<std::size_t>();
  if (length != n) {
    std::memset(out, 0, n);
    if (length > n) return false;
  }
  // The view points straight into the module's memory and is detached if that memory grows, so it
  // is made and used within one expression and never kept.
  emscripten::val(emscripten::typed_memory_view(std::min(length, n), static_cast<unsigned char*>(out)))
      .call<void>("set", bytes);
  return true;
}

emscripten::val js_numbers(const std::size_t* v, std::size_t n) {
  emscripten::val a = emscripten::val::array();
  // JavaScript numbers are doubles, which hold whole numbers exactly up to 2^53.
  for (std::size_t i = 0; i < n; ++i) a.call<void>("push", static_cast<double>(v[i]));
  return a;
}

struct Attribute {
  netcdf::AttributeInfo info;
  std::string text;
  std::vector<double> numbers;
};

class JsHdf5Storage final : public netcdf::Storage {
public:
  JsHdf5Storage(std::string name, emscripten::val source) : name_(std::move(name)), source_(std::move(source)) {
    const emscripten::val meta = source_["meta"];
    const emscripten::val dims = meta["dims"];
    const auto ndims = dims["length"].as<std::size_t>();
    for (std::size_t i = 0; i < ndims; ++i) {
      dims_.push_back({dims[i]["name"].as<std::string>(), dims[i]["length"].as<std::size_t>()});
    }
    const emscripten::val vars = meta["vars"];
    const auto nvars = vars["length"].as<std::size_t>();
    // One slot more than there are variables, made before the loop because attrs_[v + 1] is filled
    // inside it: two variables need slots 0 to 2.
    attrs_.resize(nvars + 1);
    for (std::size_t v = 0; v < nvars; ++v) {
      const emscripten::val var = vars[v];
      netcdf::Variable out;
      out.name = var["name"].as<std::string>();
      out.type = static_cast<netcdf::Type>(var["type"].as<int>());
      const emscripten::val vd = var["dims"];
      for (std::size_t d = 0; d < vd["length"].as<std::size_t>(); ++d) {
        const int id = vd[d].as<int>();
        // Dimensions are read before variables so that each index can be checked here: with 3
        // dimensions only 0 to 2 pass.
        if (id < 0 || static_cast<std::size_t>(id) >= dims_.size()) {
          fail(escaped(name_), "variable " + quoted(out.name) + " names a dimension the file does not hold");
        }
        out.dims.push_back(id);
      }
      const emscripten::val chunks = var["chunks"];
      for (std::size_t d = 0; d < chunks["length"].as<std::size_t>(); ++d) out.chunks.push_back(chunks[d].as<std::size_t>());
      vars_.push_back(std::move(out));
      read_attributes(var["attrs"], attrs_[v + 1]);
    }
    read_attributes(meta["attrs"], attrs_[0]);
  }

  const std::string& path() const override { return name_; }
  const std::vector<netcdf::Dimension>& dimensions() const override { return dims_; }
  const std::vector<netcdf::Variable>& variables() const override { return vars_; }

  std::optional<netcdf::AttributeInfo> attribute(int var, const std::string& name) const override {
    const Attribute* a = find(var, name);
    if (a == nullptr) return std::nullopt;
    return a->info;
  }
  std::string attribute_text(int var, const std::string& name) const override {
    const Attribute* a = find(var, name);
    return a == nullptr ? std::string() : a->text;
  }
  std::vector<double> attribute_numbers(int var, const std::string& name) const override {
    const Attribute* a = find(var, name);
    return a == nullptr ? std::vector<double>() : a->numbers;
  }

  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
    const netcdf::Variable& v = vars_[static_cast<std::size_t>(var)];
    // The byte count starts at the size of one value, so a scalar, with no dimensions, asks for
    // exactly one. A 3 by 4 window of four-byte floats gives 48.
    std::size_t n = netcdf::type_size(v.type);
    for (std::size_t d = 0; d < v.dims.size(); ++d) n *= count[d];
    const emscripten::val bytes =
        source_.call<emscripten::val>("read", var, js_numbers(start, v.dims.size()), js_numbers(count, v.dims.size()));
    // A null answer has just set the flag, so it passes here as provisional instead of ending the
    // call with a failure.
    if (!copy_bytes(bytes, out, n) && !g_unanswered) {
      fail(escaped(name_), "the page could not read the variable " + quoted(v.name));
    }
  }

private:
  static void read_attributes(const emscripten::val& list, std::map<std::string, Attribute>& out) {
    if (list.isUndefined() || list.isNull()) return;
    const auto n = list["length"].as<std::size_t>();
    for (std::size_t i = 0; i < n; ++i) {
      const emscripten::val a = list[i];
      Attribute at;
      at.info.type = static_cast<netcdf::Type>(a["type"].as<int>());
      at.info.length = a["length"].as<std::size_t>();
      // Only one of text and numbers is filled, by type; the getter for the other then returns an
      // empty value.
      if (at.info.type == netcdf::Type::text || at.info.type == netcdf::Type::string) {
        at.text = a["text"].as<std::string>();
      } else {
        const emscripten::val nums = a["numbers"];
        for (std::size_t k = 0; k < nums["length"].as<std::size_t>(); ++k) at.numbers.push_back(nums[k].as<double>());
      }
      // emplace keeps the first attribute if a name comes twice.
      out.emplace(a["name"].as<std::string>(), std::move(at));
    }
  }

  const Attribute* find(int var, const std::string& name) const {
    // A var of -1 gives slot 0, the file's own attributes, and variable 0 gives slot 1. Anything
    // lower wraps to a huge slot number and is turned away by the size check below, as is an index
    // past the last variable.
    const auto slot = static_cast<std::size_t>(var + 1);
    if (slot >= attrs_.size()) return nullptr;
    auto it = attrs_[slot].find(name);
    return it == attrs_[slot].end() ? nullptr : &it->second;
  }

  std::string name_;
  emscripten::val source_;
  std::vector<netcdf::Dimension> dims_;
  std::vector<netcdf::Variable> vars_;
  std::vector<std::map<std::string, Attribute>> attrs_;  // [0]: the file's; [v + 1]: variable v's
};

}  // namespace

bool take_unanswered() {
  const bool was = g_unanswered;
  g_unanswered = false;
  return was;
}

// Looks at the flag without clearing it, unlike take_unanswered().
bool unanswered() { return g_unanswered; }

netcdf::ReadAt js_read_at(emscripten::val source) {
  return [source](std::uint64_t offset, char* out, std::size_t n) -> std::size_t {
    const emscripten::val bytes = source.call<emscripten::val>("readAt", static_cast<double>(offset), static_cast<double>(n));
    if (bytes.isNull() || bytes.isUndefined()) {
      // Returning the full n with zeroed bytes keeps the reader from taking the missing answer for
      // the end of the file.
      std::memset(out, 0, n);
      g_unanswered = true;
      return n;  // provisional: the call is made again once the bytes are here
    }
    const auto length = std::min(bytes["length"].as<std::size_t>(), n);
    emscripten::val(emscripten::typed_memory_view(length, reinterpret_cast<unsigned char*>(out))).call<void>("set", bytes);
    return length;
  };
}

std::unique_ptr<netcdf::Storage> js_hdf5_storage(const std::string& name, emscripten::val source) {
  return std::make_unique<JsHdf5Storage>(name, std::move(source));
}

}  // namespace csect::web
