/*
 * Presents the root group of a netCDF-4 file as netCDF dimensions, variables and attributes using
 * HDF5 calls alone. open_hdf5 sets up the library, then load collects each link of the group as a
 * Dataset, and arrange turns those into dims_, vars_ and datasets_, whose indices are the variable
 * numbers used from then on. Whatever load cannot present as netCDF-C would makes it return false,
 * and open_hdf5 then returns null instead of a partial result. Later attribute calls and reads
 * work on the identifiers load left open. A read goes first to the chunk reader set up by
 * plan_reads, and to H5Dread when that declines.
 */
#include "netcdf/hdf5_storage.hpp"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "netcdf/hdf5_chunks.hpp"
#include "netcdf/library_guard.hpp"
#include "recio/failure.hpp"

namespace csect::netcdf {

namespace {

// A call into HDF5 that takes longer (opening a file and reading its
// header, or one bounded read) has met a damaged file that HDF5 loops on.
constexpr unsigned kLibrarySeconds = 20;
// HDF5's chunk cache for reads not planned ahead: netCDF-C's default.
constexpr std::size_t kChunkCacheBytes = std::size_t{16} << 20;
// A prime count, so that chunks at regular index steps spread over the hash slots instead of
// colliding.
constexpr std::size_t kChunkCacheSlots = 1009;
// How strongly chunks already read in full are evicted ahead of others: 0 would be plain
// least-recently-used, 1 would drop them first.
constexpr double kChunkCachePreemption = 0.75;

// netCDF-4 puts this before the name of a variable that shares a dimension's name without being
// its coordinate variable. arrange strips it again, so "_nc4_non_coord_x" is shown as "x".
constexpr std::string_view kNonCoordPrefix = "_nc4_non_coord_";
// Matched as a prefix of the scale's NAME attribute, so whatever text follows it there does not
// matter.
constexpr std::string_view kDimensionOnly = "This is a netCDF dimension but not a netCDF variable";
// The message netCDF-C gives for a failed HDF5 call, kept for the same faults.
constexpr const char* kHdfError = "NetCDF: HDF error";

// The attributes netCDF-4 keeps for itself: never shown as attributes.
bool hidden_attribute(std::string_view name) {
  // Looked up by attribute(), so attribute_text gives an empty string for these names and
  // attribute_numbers fails. load still reads the ones it needs, through attribute_string and
  // attribute_ints, which do not consult this list.
  static constexpr std::string_view kHidden[] = {
      "_Netcdf4Dimid", "_Netcdf4Coordinates", "_NCProperties", "_nc3_strict", "REFERENCE_LIST",
      "DIMENSION_LIST", "CLASS", "NAME", "_IsNetcdf4", "_SuperblockVersion",
  };
  return std::find(std::begin(kHidden), std::end(kHidden), name) != std::end(kHidden);
}

// An HDF5 identifier closed when it goes.
class Id {
public:
  Id() = default;
  // Takes the result of an HDF5 call as it is: a negative id from a failed call is kept, reported
  // by ok() and never closed. `close` must be the function for that kind of identifier, such as
  // H5Tclose for a datatype.
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  // The source is left at -1, so only the new owner closes the identifier; its numeric value does
  // not change, which arrange relies on.
  Id(Id&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  // Swapping hands the old identifier to `o`, whose destructor closes it. Assigning from a
  // temporary therefore closes the old one at the end of that statement.
  Id& operator=(Id&& o) noexcept {
    std::swap(id_, o.id_);
    std::swap(close_, o.close_);
    return *this;
  }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  ~Id() {
    if (id_ >= 0) close_(id_);
  }
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// The netCDF type of an HDF5 datatype, or none.
Type type_of(hid_t t) {
  // Byte order plays no part in the result: a big-endian and a little-endian 4-byte signed integer
  // are both int_, and HDF5 converts when the values are read.
  const std::size_t size = H5Tget_size(t);
  switch (H5Tget_class(t)) {
    case H5T_INTEGER: {
      const bool sign = H5Tget_sign(t) == H5T_SGN_2;
      switch (size) {
        case 1: return sign ? Type::byte : Type::ubyte;
        case 2: return sign ? Type::short_ : Type::ushort;
        case 4: return sign ? Type::int_ : Type::uint;
        case 8: return sign ? Type::int64 : Type::uint64;
        default: return Type::none;
      }
    }
    case H5T_FLOAT:
      // Size alone does not settle a float's layout, so it must equal the IEEE type in one of the
      // two byte orders. H5Tequal is negative on failure, hence the test for > 0.
      if (size == 4 && (H5Tequal(t, H5T_IEEE_F32LE) > 0 || H5Tequal(t, H5T_IEEE_F32BE) > 0)) return Type::float_;
      if (size == 8 && (H5Tequal(t, H5T_IEEE_F64LE) > 0 || H5Tequal(t, H5T_IEEE_F64BE) > 0)) return Type::double_;
      return Type::none;
    case H5T_STRING:
      if (H5Tis_variable_str(t) > 0) return Type::string;
      // Fixed-size strings of any width are text here. describe narrows this to width 1 for
      // variables, and attribute() multiplies the width into the length.
      return Type::text;
    default:
      return Type::none;
  }
}

// The type values of `type` are read into, in this machine's order.
hid_t memory_type(Type type) {
  // The identifiers returned belong to HDF5 and must not be closed, so they are not wrapped in Id.
  // Text and string have none and give -1; read_raw takes the dataset's own type for text.
  switch (type) {
    case Type::byte: return H5T_NATIVE_SCHAR;
    case Type::ubyte: return H5T_NATIVE_UCHAR;
    case Type::short_: return H5T_NATIVE_SHORT;
    case Type::ushort: return H5T_NATIVE_USHORT;
    case Type::int_: return H5T_NATIVE_INT;
    case Type::uint: return H5T_NATIVE_UINT;
    case Type::int64: return H5T_NATIVE_LLONG;
    case Type::uint64: return H5T_NATIVE_ULLONG;
    case Type::float_: return H5T_NATIVE_FLOAT;
    case Type::double_: return H5T_NATIVE_DOUBLE;
    default: return -1;
  }
}

// A fixed-size text attribute's or a NAME's characters; empty when it is not one.
std::string fixed_text(hid_t attr) {
  const Id type(H5Aget_type(attr), H5Tclose);
  const Id space(H5Aget_space(attr), H5Sclose);
  // Variable-length strings are turned away because H5Aread would store pointers, not characters,
  // into the buffer below.
  if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING || H5Tis_variable_str(type.get()) > 0) {
    return {};
  }
  const hssize_t n = H5Sget_simple_extent_npoints(space.get());
  const std::size_t size = H5Tget_size(type.get());
  if (n <= 0 || size == 0) return {};
  // Elements lie end to end at full width, padding included: 3 strings of width 4 give 12
  // characters. attribute_text compares this size with the length attribute() reported.
  std::string text(size * static_cast<std::size_t>(n), '\0');
  if (H5Aread(attr, type.get(), text.data()) < 0) return {};
  return text;
}

// Cuts the text at its first NUL, since a stored terminator counts towards the width:
// "DIMENSION_SCALE" kept in 16 bytes would otherwise not equal the 15-character literal in
// describe. Absent, unreadable and empty all give an empty string.
std::string attribute_string(hid_t obj, const char* name) {
  if (H5Aexists(obj, name) <= 0) return {};
  const Id attr(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
  if (!attr.ok()) return {};
  std::string text = fixed_text(attr.get());
  const std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// An integer attribute's values (_Netcdf4Dimid, _Netcdf4Coordinates); none
// when absent or not integers.
std::optional<std::vector<int>> attribute_ints(hid_t obj, const char* name) {
  if (H5Aexists(obj, name) <= 0) return std::nullopt;
  const Id attr(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
  const Id type(attr.ok() ? H5Aget_type(attr.get()) : -1, H5Tclose);
  const Id space(attr.ok() ? H5Aget_space(attr.get()) : -1, H5Sclose);
  if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_INTEGER) return std::nullopt;
  const hssize_t n = H5Sget_simple_extent_npoints(space.get());
  if (n < 0) return std::nullopt;
  // An attribute that exists with no values gives an empty vector, distinct from nullopt;
  // dimensions_of accepts that for a scalar only.
  std::vector<int> values(static_cast<std::size_t>(n));
  if (n > 0 && H5Aread(attr.get(), H5T_NATIVE_INT, values.data()) < 0) return std::nullopt;
  return values;
}

// A dataset of the root group, as found.
struct Dataset {
  std::string link;  // its name in the file
  Id id;
  // Identifies the object within the file; dimensions_of matches the references in DIMENSION_LIST
  // against it, not against names.
  haddr_t address = HADDR_UNDEF;
  Type type = Type::none;
  std::vector<hsize_t> extent, max_extent;
  bool scale = false;           // a dimension scale: a netCDF dimension
  bool dimension_only = false;  // ... and not a netCDF variable
  // Stays -1 unless the attribute holds exactly one integer. arrange numbers by these ids only
  // when every scale has one.
  int dimid = -1;               // its _Netcdf4Dimid
};

// load must have returned true before any other method is used; open_hdf5 drops the object
// otherwise. held_ owns the dataset identifiers and datasets_ only borrows them. Members are
// destroyed in reverse order, so the datasets close before root_ and file_.
class Hdf5Storage final : public Storage {
public:
  explicit Hdf5Storage(const std::string& path) : path_(path) {}

  // False when the file is not one this reader presents as netCDF-C would.
  bool load() {
    // Lives until load returns, so it also spans the attribute reads made in describe and arrange.
    const Watchdog watchdog(path_, kLibrarySeconds);
    const Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // The 0 is the metadata cache argument, which HDF5 ignores; the other three set the chunk
    // cache that datasets opened from this file inherit.
    if (!fapl.ok() || H5Pset_cache(fapl.get(), 0, kChunkCacheSlots, kChunkCacheBytes, kChunkCachePreemption) < 0) {
      return false;
    }
    file_ = Id(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, fapl.get()), H5Fclose);
    if (!file_.ok()) return false;
    root_ = Id(H5Gopen2(file_.get(), "/", H5P_DEFAULT), H5Gclose);
    if (!root_.ok()) return false;
    H5G_info_t info{};
    if (H5Gget_info(root_.get(), &info) < 0) return false;
    // netCDF-C numbers what it finds in creation order where the file keeps
    // it (netCDF-4 files do), by name otherwise.
    H5_index_t order = H5_INDEX_CRT_ORDER;
    // A trial request for the first link's name: it fails when the group has no creation order to
    // go by. An empty group has nothing to try, and the loop below does not run.
    if (info.nlinks > 0 && H5Lget_name_by_idx(root_.get(), ".", order, H5_ITER_INC, 0, nullptr, 0, H5P_DEFAULT) < 0) {
      order = H5_INDEX_NAME;
    }
    std::vector<Dataset> found;
    for (hsize_t i = 0; i < info.nlinks; ++i) {
      // With no buffer the call returns the name's length without its terminator. The second call
      // needs one byte more for the NUL, which the resize then removes.
      const ssize_t n = H5Lget_name_by_idx(root_.get(), ".", order, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
      if (n <= 0) return false;
      std::string name(static_cast<std::size_t>(n) + 1, '\0');
      if (H5Lget_name_by_idx(root_.get(), ".", order, H5_ITER_INC, i, name.data(), name.size(), H5P_DEFAULT) < 0) {
        return false;
      }
      name.resize(static_cast<std::size_t>(n));
      H5L_info_t link{};
      // A soft or external link turns the whole file down, not just that entry, as does each other
      // refusal in this loop.
      if (H5Lget_info(root_.get(), name.c_str(), &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD) return false;
      H5O_info_t object{};
      if (H5Oget_info_by_name2(root_.get(), name.c_str(), &object, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
      if (object.type != H5O_TYPE_DATASET) return false;  // a group or a user-defined type
      Dataset d;
      d.link = name;
      d.address = object.addr;
      d.id = Id(H5Dopen2(root_.get(), name.c_str(), H5P_DEFAULT), H5Dclose);
      // The dataset must be open before describe, which reads everything through d.id.
      if (!d.id.ok() || !describe(d)) return false;
      found.push_back(std::move(d));
    }
    return arrange(found);
  }

  const std::string& path() const override { return path_; }
  const std::vector<Dimension>& dimensions() const override { return dims_; }
  const std::vector<Variable>& variables() const override { return vars_; }

  std::optional<AttributeInfo> attribute(int var, const std::string& name) const override {
    if (hidden_attribute(name)) return std::nullopt;
    const Watchdog watchdog(path_, kLibrarySeconds);
    const hid_t obj = object(var);
    // H5Aexists is negative on failure, and that is treated as absent.
    if (H5Aexists(obj, name.c_str()) <= 0) return std::nullopt;
    const Id attr(H5Aopen(obj, name.c_str(), H5P_DEFAULT), H5Aclose);
    const Id type(attr.ok() ? H5Aget_type(attr.get()) : -1, H5Tclose);
    const Id space(attr.ok() ? H5Aget_space(attr.get()) : -1, H5Sclose);
    if (!type.ok() || !space.ok()) return std::nullopt;
    const Type t = type_of(type.get());
    // Types with no counterpart in type_of, such as compounds, are reported as if the attribute
    // were absent.
    if (t == Type::none) return std::nullopt;
    std::size_t n = 0;  // an empty attribute has a null dataspace
    if (H5Sget_simple_extent_type(space.get()) != H5S_NULL) {
      const hssize_t points = H5Sget_simple_extent_npoints(space.get());
      if (points < 0) return std::nullopt;
      n = static_cast<std::size_t>(points);
    }
    // The length of text is in characters, not elements: a single string of width 12 has one point
    // and length 12.
    if (t == Type::text) n *= H5Tget_size(type.get());
    return AttributeInfo{t, n};
  }

  std::string attribute_text(int var, const std::string& name) const override {
    // Absent, hidden and empty attributes end here with an empty string, as numeric ones do
    // further down; only a failed read of text or strings throws. The watchdog inside attribute()
    // has ended before the next one starts.
    const std::optional<AttributeInfo> info = attribute(var, name);
    if (!info || info->length == 0) return {};
    const Watchdog watchdog(path_, kLibrarySeconds);
    const Id attr(H5Aopen(object(var), name.c_str(), H5P_DEFAULT), H5Aclose);
    if (!attr.ok()) failed("read attribute " + quoted(name));
    if (info->type == Type::text) {
      std::string text = fixed_text(attr.get());
      // fixed_text gives an empty string on failure, and the length is known to be nonzero here,
      // so a mismatch also catches a failed read.
      if (text.size() != info->length) failed("read attribute " + quoted(name));
      return text;
    }
    if (info->type != Type::string) return {};
    // Read as stored: HDF5 converts no strings between character sets.
    const Id type(H5Aget_type(attr.get()), H5Tclose);
    const Id space(H5Aget_space(attr.get()), H5Sclose);
    if (!type.ok() || !space.ok()) failed("read attribute " + quoted(name));
    std::vector<char*> strings(info->length, nullptr);
    if (H5Aread(attr.get(), type.get(), strings.data()) < 0) failed("read attribute " + quoted(name));
    // Only the first string is returned, whatever the length. The element exists because a zero
    // length returned earlier; a null pointer in it becomes an empty string.
    std::string text = strings[0] != nullptr ? strings[0] : "";
    // HDF5 allocated the characters during H5Aread, so they are released here, after the copy into
    // `text`.
    H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, strings.data());
    return text;
  }

  std::vector<double> attribute_numbers(int var, const std::string& name) const override {
    const std::optional<AttributeInfo> info = attribute(var, name);
    // Unlike attribute_text, an absent, hidden or non-numeric attribute is an error here; callers
    // unsure of it ask attribute() first.
    if (!info || !is_numeric(info->type)) failed("read attribute " + quoted(name));
    std::vector<double> values(info->length);
    if (values.empty()) return values;
    const Watchdog watchdog(path_, kLibrarySeconds);
    const Id attr(H5Aopen(object(var), name.c_str(), H5P_DEFAULT), H5Aclose);
    // HDF5 converts from the stored type to double during the read.
    if (!attr.ok() || H5Aread(attr.get(), H5T_NATIVE_DOUBLE, values.data()) < 0) failed("read attribute " + quoted(name));
    return values;
  }

  void read_raw(int var, const std::size_t* start, const std::size_t* count, void* out) override {
    const auto v = static_cast<std::size_t>(var);
    if (ChunkReader* r = readers_.find(v)) {
      // A false here is not an error: the ordinary read below then fills the whole window.
      if (r->read(start, count, out)) return;
    }
    const Variable& x = vars_[v];
    const hid_t dset = datasets_[v];
    const Watchdog watchdog(path_, kLibrarySeconds);
    // Characters read as stored: HDF5 converts no strings to numbers.
    const Id text_type(x.type == Type::text ? H5Dget_type(dset) : -1, H5Tclose);
    const hid_t mem = x.type == Type::text ? text_type.get() : memory_type(x.type);
    const std::size_t rank = x.dims.size();
    bool ok = mem >= 0;
    if (ok && rank == 0) {
      // A scalar has no window, so start and count are not consulted. plan_reads skips scalars, so
      // no chunk reader is opened for one.
      ok = H5Dread(dset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, out) >= 0;
    } else if (ok) {
      const std::vector<hsize_t> at(start, start + rank), n(count, count + rank);
      const Id fspace(H5Dget_space(dset), H5Sclose);
      // The memory space has the window's own shape, so values are packed into `out` without gaps:
      // a count of {2, 3} fills 6 values, the last dimension fastest.
      const Id mspace(H5Screate_simple(static_cast<int>(rank), n.data(), nullptr), H5Sclose);
      // The order matters: the hyperslab has to be selected before H5Dread uses the file space,
      // and a failure at one step skips the rest.
      ok = fspace.ok() && mspace.ok() &&
           H5Sselect_hyperslab(fspace.get(), H5S_SELECT_SET, at.data(), nullptr, n.data(), nullptr) >= 0 &&
           H5Dread(dset, mem, mspace.get(), fspace.get(), H5P_DEFAULT, out) >= 0;
    }
    if (!ok) failed("read " + quoted(x.name));
  }

  // True even for variables plan_reads ignores; their windows simply take the ordinary path in
  // read_raw.
  bool reads_ahead(int /*var*/) const override { return true; }

  void plan_reads(int var, std::vector<Hyperslab> windows) override {
    const auto v = static_cast<std::size_t>(var);
    // Scalars and text are left to the ordinary read. A negative `var` becomes a huge index in the
    // cast and is ignored here too.
    if (v >= vars_.size() || vars_[v].dims.empty() || !is_numeric(vars_[v].type)) return;
    readers_.plan(path_, vars_, dims_, v, std::move(windows));
  }

private:
  [[noreturn]] void failed(const std::string& doing) const {
    fail(escaped(path_), "cannot " + doing + ": " + kHdfError);
  }

  // Borrowed, not to be closed by the caller. `var` must be kGlobal or a valid variable index, as
  // no range is checked.
  hid_t object(int var) const { return var == kGlobal ? root_.get() : datasets_[static_cast<std::size_t>(var)]; }

  // Its type, extent and what netCDF-4 says of it.
  static bool describe(Dataset& d) {
    const Id type(H5Dget_type(d.id.get()), H5Tclose);
    const Id space(H5Dget_space(d.id.get()), H5Sclose);
    if (!type.ok() || !space.ok()) return false;
    d.type = type_of(type.get());
    // A netCDF char variable holds one character per element. Wider fixed strings become none,
    // which the last line refuses unless the dataset is only a dimension.
    if (d.type == Type::text && H5Tget_size(type.get()) != 1) d.type = Type::none;
    const H5S_class_t kind = H5Sget_simple_extent_type(space.get());
    // A null dataspace has no extent to present, so the file is refused.
    if (kind == H5S_NULL) return false;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 0) return false;
    d.extent.resize(static_cast<std::size_t>(rank));
    d.max_extent.resize(static_cast<std::size_t>(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space.get(), d.extent.data(), d.max_extent.data()) < 0) return false;
    d.scale = attribute_string(d.id.get(), "CLASS") == "DIMENSION_SCALE";
    if (d.scale) {
      // arrange takes extent[0] as the dimension's length, and dimensions_of gives a scale a
      // single dimension; both depend on this rank.
      if (rank != 1) return false;
      d.dimension_only = attribute_string(d.id.get(), "NAME").rfind(kDimensionOnly, 0) == 0;
      const std::optional<std::vector<int>> id = attribute_ints(d.id.get(), "_Netcdf4Dimid");
      if (id && id->size() == 1) d.dimid = id->front();
    }
    // A variable of a type netCDF-C presents otherwise, or not at all.
    return d.dimension_only || d.type == Type::text || is_numeric(d.type);
  }

  // The dimensions a variable's dataset is defined over, as indices into
  // `scales`; none when they cannot be told.
  static std::optional<std::vector<std::size_t>> dimensions_of(const Dataset& d, std::size_t self,
                                                               const std::vector<std::size_t>& scales,
                                                               const std::vector<Dataset>& found,
                                                               const std::vector<int>& dimid_of_scale) {
    const std::size_t rank = d.extent.size();
    std::vector<std::size_t> out;
    // Ids are matched by value, not used as positions: with scale ids {0, 3, 5}, the list {5, 0}
    // gives indices {2, 0}. Once the attribute is present, an unknown id or a wrong count ends in
    // nullopt, without trying the other sources.
    if (const std::optional<std::vector<int>> ids = attribute_ints(d.id.get(), "_Netcdf4Coordinates")) {
      for (const int id : *ids) {
        const auto at = std::find(dimid_of_scale.begin(), dimid_of_scale.end(), id);
        if (at == dimid_of_scale.end()) return std::nullopt;
        out.push_back(static_cast<std::size_t>(at - dimid_of_scale.begin()));
      }
      if (out.size() != rank) return std::nullopt;
      return out;
    }
    if (d.scale) {
      // Always found, because arrange puts every scale into `scales`. A coordinate variable lies
      // along its own dimension.
      const auto at = std::find(scales.begin(), scales.end(), self);
      return std::vector<std::size_t>{static_cast<std::size_t>(at - scales.begin())};
    }
    if (rank == 0) return out;
    if (H5Aexists(d.id.get(), "DIMENSION_LIST") <= 0) return std::nullopt;  // netCDF-C would make up dimensions
    const Id attr(H5Aopen(d.id.get(), "DIMENSION_LIST", H5P_DEFAULT), H5Aclose);
    const Id space(attr.ok() ? H5Aget_space(attr.get()) : -1, H5Sclose);
    const Id type(H5Tvlen_create(H5T_STD_REF_OBJ), H5Tclose);
    // There must be one list of references for each dimension, since `lists` is sized by the rank.
    if (!attr.ok() || !space.ok() || !type.ok() || H5Sget_simple_extent_npoints(space.get()) != static_cast<hssize_t>(rank)) {
      return std::nullopt;
    }
    std::vector<hvl_t> lists(rank);
    if (H5Aread(attr.get(), type.get(), lists.data()) < 0) return std::nullopt;
    bool ok = true;
    for (const hvl_t& l : lists) {
      // Exactly one scale per dimension is accepted. Failures from here on set `ok` and leave the
      // loop instead of returning, so that the lists are still reclaimed below.
      if (!ok || l.len != 1 || l.p == nullptr) {
        ok = false;
        break;
      }
      // The reference is opened only to learn its object's address, which is then looked for among
      // the scales.
      const Id target(H5Rdereference2(d.id.get(), H5P_DEFAULT, H5R_OBJECT, l.p), H5Oclose);
      H5O_info_t info{};
      if (!target.ok() || H5Oget_info2(target.get(), &info, H5O_INFO_BASIC) < 0) {
        ok = false;
        break;
      }
      std::size_t k = 0;
      while (k < scales.size() && found[scales[k]].address != info.addr) ++k;
      // An object that is no known scale leaves k one past the end; that index is pushed but never
      // used, as `ok` is now false.
      if (k == scales.size()) ok = false;
      out.push_back(k);
    }
    // Frees the reference lists HDF5 allocated in H5Aread; `type` and `space` must still be open
    // for it.
    H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, lists.data());
    if (!ok) return std::nullopt;
    return out;
  }

  // Dimensions and variables from the datasets found.
  bool arrange(std::vector<Dataset>& found) {
    std::vector<std::size_t> scales;  // in the order netCDF-C numbers the dimensions
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].scale) scales.push_back(i);
    }
    // One scale without an id is enough to keep all of them in the order found, numbered 0, 1, 2
    // and so on.
    const bool numbered = std::all_of(scales.begin(), scales.end(), [&](std::size_t i) { return found[i].dimid >= 0; });
    if (numbered) {
      std::stable_sort(scales.begin(), scales.end(), [&](std::size_t a, std::size_t b) { return found[a].dimid < found[b].dimid; });
    }
    std::vector<int> dimid_of_scale;
    for (std::size_t k = 0; k < scales.size(); ++k) {
      dimid_of_scale.push_back(numbered ? found[scales[k]].dimid : static_cast<int>(k));
      // Sorting has put equal ids side by side, so comparing neighbours finds every duplicate.
      // With duplicates, an id in _Netcdf4Coordinates would not name a single dimension.
      if (k > 0 && dimid_of_scale[k] == dimid_of_scale[k - 1]) return false;
      Dimension dim;
      dim.name = found[scales[k]].link;
      dim.length = static_cast<std::size_t>(found[scales[k]].extent[0]);
      dims_.push_back(std::move(dim));
    }
    std::vector<std::vector<std::size_t>> var_dims;
    std::vector<std::size_t> var_of;
    for (std::size_t i = 0; i < found.size(); ++i) {
      // Such a dataset has already supplied its dimension above and gets no variable number.
      if (found[i].dimension_only) continue;
      const std::optional<std::vector<std::size_t>> ds = dimensions_of(found[i], i, scales, found, dimid_of_scale);
      if (!ds || ds->size() != found[i].extent.size()) return false;
      var_dims.push_back(*ds);
      // var_of and var_dims grow together: entry v of each describes the variable that becomes
      // vars_[v].
      var_of.push_back(i);
    }
    // An unlimited dimension is as long as the longest variable along it.
    for (std::size_t v = 0; v < var_of.size(); ++v) {
      for (std::size_t d = 0; d < var_dims[v].size(); ++d) {
        Dimension& dim = dims_[var_dims[v][d]];
        // All variables must be seen before the lengths are compared in the next loop. With a
        // scale of extent 0 and variables of 5 and 8 along it, the length becomes 8, and the
        // variable of 5 then causes a refusal.
        dim.length = std::max(dim.length, static_cast<std::size_t>(found[var_of[v]].extent[d]));
      }
    }
    for (std::size_t v = 0; v < var_of.size(); ++v) {
      Dataset& d = found[var_of[v]];
      Variable var;
      var.name = d.link.rfind(kNonCoordPrefix, 0) == 0 ? d.link.substr(kNonCoordPrefix.size()) : d.link;
      var.type = d.type;
      for (std::size_t k = 0; k < var_dims[v].size(); ++k) {
        // Shorter than its dimension (records never written): netCDF-C's fill, not read here.
        if (d.extent[k] != dims_[var_dims[v][k]].length) return false;
        var.dims.push_back(static_cast<int>(var_dims[v][k]));
      }
      const Id plist(H5Dget_create_plist(d.id.get()), H5Pclose);
      if (!plist.ok()) return false;
      // A filter HDF5 has not built in needs a plugin: netCDF-C's to load.
      const int filters = H5Pget_nfilters(plist.get());
      if (filters < 0) return false;
      for (int f = 0; f < filters; ++f) {
        unsigned flags = 0, config = 0;
        std::size_t n = 0;
        const H5Z_filter_t filter =
            H5Pget_filter2(plist.get(), static_cast<unsigned>(f), &flags, &n, nullptr, 0, nullptr, &config);
        // A filter that is merely listed is enough to refuse the file, even if no chunk used it:
        // availability is checked now rather than at the first read.
        if (filter < 0 || H5Zfilter_avail(filter) <= 0) return false;
      }
      // `chunks` stays empty for layouts other than chunked.
      if (H5Pget_layout(plist.get()) == H5D_CHUNKED && !var.dims.empty()) {
        std::vector<hsize_t> chunk(var.dims.size());
        if (H5Pget_chunk(plist.get(), static_cast<int>(chunk.size()), chunk.data()) != static_cast<int>(chunk.size())) {
          return false;
        }
        var.chunks.assign(chunk.begin(), chunk.end());
      }
      vars_.push_back(std::move(var));
      // Still owned by `found` at this point. The loop after this one moves the owners into held_
      // without closing them, so the value stays valid.
      datasets_.push_back(d.id.get());
    }
    // Takes in the datasets that are only dimensions too, though datasets_ has no entry for them.
    for (Dataset& d : found) held_.push_back(std::move(d.id));
    return true;
  }

  std::string path_;
  Id file_, root_;
  std::vector<Id> held_;        // every dataset found, open while the file is
  // Parallel to vars_, and valid as long as held_ keeps the identifiers open.
  std::vector<hid_t> datasets_;  // by variable
  std::vector<Dimension> dims_;
  std::vector<Variable> vars_;
  ChunkReaders readers_;
};

}  // namespace

// Null means the file could not be opened or is not one load presents, with no reason given.
// Errors are reported only by later reads, through failed().
std::unique_ptr<Storage> open_hdf5(const std::string& path) {
  // A static initialiser runs once, on the first call, so these settings are in place before any
  // file is opened here.
  static const bool quiet = [] {
    // No code from outside the program: filters are HDF5's own or none.
    H5PLset_loading_state(0);
    // Stops HDF5 printing its error stack. Failing calls are a normal outcome here, such as the
    // creation order trial in load.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return true;
  }();
  (void)quiet;
  // Comes before load, which is the first step to have HDF5 parse the file.
  guard_library_crashes(path);
  auto storage = std::make_unique<Hdf5Storage>(path);
  // Dropping `storage` closes whatever load had opened before it gave up.
  if (!storage->load()) return nullptr;
  return storage;
}

}  // namespace csect::netcdf
