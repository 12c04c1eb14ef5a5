#include "netcdf/grid_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "netcdf/storage.hpp"
#include "recio/failure.hpp"
#include "recio/float_charconv.hpp"

namespace csect::netcdf {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr double kMetresPerKm = 1000;
constexpr int kDims = 3;  // depth, latitude, longitude, in any order
// Values read from the file per call: a window is read in slabs so that the
// scratch stays small (at most 512 KiB) whatever the window.
constexpr std::size_t kSlabValues = 65536;
// An axis longer than this is a damaged header (or a streaming record count)
// rather than a model: a 0.01-degree global grid has 36001 longitudes.
constexpr std::size_t kMaxAxisValues = std::size_t{1} << 20;
// netCDF-4: HDF5 decompresses a whole chunk to read any of it, so a chunk
// is bounded, and memory follows the window read, not the level.
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;
// A double infinity: C's INFINITY is a float, which clang's -Wdouble-promotion flags.
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Role { lat, lon, depth, radius };

std::string var_name(const Storage& nc, int var) { return nc.variables()[static_cast<std::size_t>(var)].name; }

std::string dim_name(const Storage& nc, int dim) { return nc.dimensions()[static_cast<std::size_t>(dim)].name; }

std::size_t dim_length(const Storage& nc, int dim) { return nc.dimensions()[static_cast<std::size_t>(dim)].length; }

const std::vector<int>& var_dims(const Storage& nc, int var) { return nc.variables()[static_cast<std::size_t>(var)].dims; }

int variable_count(const Storage& nc) { return static_cast<int>(nc.variables().size()); }

// The text of a character attribute: char, or the first string of a
// string one (what xarray and h5netcdf write); none for another type.
// An attribute this reader reads (units, long_name, packing, fills) holds a
// few values; a count beyond this is a damaged file, not one to allocate.
constexpr std::size_t kMaxAttributeValues = std::size_t{1} << 20;

void check_attribute_length(const Storage& nc, int var, const char* name, std::size_t length) {
  if (length > kMaxAttributeValues) {
    fail(escaped(nc.path()) + ", variable " + quoted(var_name(nc, var)),
         "attribute " + quoted(name) + " claims " + std::to_string(length) + " values, more than the " +
             std::to_string(kMaxAttributeValues) + " this reader takes");
  }
}

std::optional<std::string> text_attribute(const Storage& nc, int var, const char* name) {
  const std::optional<AttributeInfo> info = nc.attribute(var, name);
  if (!info || (info->type != Type::text && info->type != Type::string)) return std::nullopt;
  check_attribute_length(nc, var, name, info->length);
  std::string text = nc.attribute_text(var, name);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A number written as text, as C writes a floating literal ("1.f", "0.5",
// "-1e-3", "nan"), blanks around it ignored; none when the text holds none.
std::optional<double> number_in_text(std::string_view text, bool* out_of_range = nullptr) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
  std::string t(text);
  if (t.size() > 1 && (t.back() == 'f' || t.back() == 'F' || t.back() == 'l' || t.back() == 'L') &&
      (std::isdigit(static_cast<unsigned char>(t[t.size() - 2])) || t[t.size() - 2] == '.')) {
    t.pop_back();  // C's float or long double suffix
  }
  if (!t.empty() && t[0] == '+') t.erase(0, 1);  // from_chars takes no '+'
  if (t.empty() || t[0] == '+' || t[0] == ' ') return std::nullopt;
  // A hexadecimal literal ("0x1p-3"): from_chars takes it without its 0x.
  const std::size_t sign = t[0] == '-' ? 1 : 0;
  const bool hex = t.size() > sign + 2 && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X');
  if (hex) t.erase(sign, 2);
  if (hex && (t.size() == sign || t[sign] == '-' || t[sign] == '+')) return std::nullopt;
  double value = 0;
#if CSECT_STD_FLOAT_CHARCONV
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value,
                                         hex ? std::chars_format::hex : std::chars_format::general);
  if (out_of_range) *out_of_range = ec == std::errc::result_out_of_range && end == t.data() + t.size();
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
#else
  // Without a float from_chars (libc++ 13, the explorer page's), strtod in
  // the C locale reads both forms; attribute texts are short.
  const std::string c = hex ? t.substr(0, sign) + "0x" + t.substr(sign) : t;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(c.c_str(), &end);
  const bool whole = end == c.c_str() + c.size();
  if (out_of_range) *out_of_range = errno == ERANGE && whole;
  if (errno == ERANGE || !whole) return std::nullopt;
#endif
  return value;
}

// The values of a numeric attribute, or the numbers a text attribute holds
// (one, or several apart by commas or blanks: a valid_range written
// "-1000.f, 1000.f"); none when the attribute is absent. Text that is not
// numbers is refused, naming the attribute: a scale or a fill must never be
// ignored.
std::optional<std::vector<double>> number_attribute(const Storage& nc, int var, const char* name,
                                                    const std::string& where) {
  const std::optional<AttributeInfo> info = nc.attribute(var, name);
  if (!info) return std::nullopt;
  const std::size_t length = info->length;
  if (info->type == Type::text || info->type == Type::string) {
    const std::string text = text_attribute(nc, var, name).value_or("");
    // Apart by commas when there is one ("-1000., 1000."), else by blanks.
    std::vector<std::string_view> pieces;
    const std::string_view all(text);
    const bool commas = all.find(',') != std::string_view::npos;
    const char* apart = commas ? "," : " \t\n";
    for (std::size_t at = 0; at <= all.size();) {
      const std::size_t end = std::min(all.find_first_of(apart, at), all.size());
      if (commas || end > at) pieces.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    if (pieces.empty()) pieces.push_back(all);
    std::vector<double> values;
    for (const std::string_view piece : pieces) {
      bool out_of_range = false;
      const std::optional<double> value = number_in_text(piece, &out_of_range);
      if (!value) {
        fail(where, "attribute " + quoted(name) + " is the text " + quoted(text) +
                        (out_of_range ? ", a number beyond double precision" : ", which holds no number"));
      }
      values.push_back(*value);
    }
    return values;
  }
  if (length == 0) fail(where, "attribute " + quoted(name) + " holds no value");
  if (!is_numeric(info->type)) {
    fail(where, "attribute " + quoted(name) + " is of type " + type_name(info->type) + "; expected a number");
  }
  check_attribute_length(nc, var, name, length);
  return nc.attribute_numbers(var, name);
}

// A coordinate variable: one dimension, and the dimension's own name.
bool is_coordinate(const Storage& nc, int var) {
  const std::vector<int>& dims = var_dims(nc, var);
  return dims.size() == 1 && dim_name(nc, dims[0]) == var_name(nc, var);
}

// Numeric variables with dimensions that are not coordinate variables.
std::vector<int> data_variables(const Storage& nc) {
  const int nvars = variable_count(nc);
  std::vector<int> out;
  for (int v = 0; v < nvars; ++v) {
    if (is_numeric(nc.variables()[static_cast<std::size_t>(v)].type) && !var_dims(nc, v).empty() && !is_coordinate(nc, v)) out.push_back(v);
  }
  return out;
}

// Of the data variables, those that can be a model: three dimensions, and
// named by no variable's bounds or coordinates attribute (CF's cell bounds,
// lat_bnds(lat, nv), and auxiliary coordinates are not data).
std::vector<int> model_candidates(const Storage& nc, const std::vector<int>& vars) {
  const int nvars = variable_count(nc);
  std::vector<std::string> named;
  for (int v = 0; v < nvars; ++v) {
    for (const char* attribute : {"bounds", "coordinates"}) {
      const std::string text = text_attribute(nc, v, attribute).value_or("");
      std::size_t at = 0;
      while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(" \t", at);
        named.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
      }
    }
  }
  std::vector<int> out;
  for (const int v : vars) {
    if (var_dims(nc, v).size() == kDims && std::find(named.begin(), named.end(), var_name(nc, v)) == named.end()) {
      out.push_back(v);
    }
  }
  return out;
}

std::string names_of(const Storage& nc, const std::vector<int>& vars) {
  std::string out;
  for (const int v : vars) out += (out.empty() ? "" : ", ") + quoted(var_name(nc, v));
  return out;
}

// An axis by its name, in any case ("Depth", "LAT").
std::optional<Role> role_of(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "latitude" || name == "lat") return Role::lat;
  if (name == "longitude" || name == "lon") return Role::lon;
  if (name == "depth") return Role::depth;
  if (name == "radius") return Role::radius;
  if (name == "elevation" || name == "height" || name == "altitude") return Role::depth;  // heights
  return std::nullopt;
}


std::string lower_trimmed(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether a vertical axis counts heights unless its positive says otherwise:
// one named elevation, height or altitude, or so marked by its standard_name.
bool counts_heights(const Storage& nc, int coord, std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "elevation" || name == "height" || name == "altitude") return true;
  const std::string standard = lower_trimmed(text_attribute(nc, coord, "standard_name").value_or(""));
  return standard == "height" || standard == "altitude" || standard == "height_above_reference_ellipsoid";
}

// The shortest text that reads back as `v`.
std::string shortest(double v) {
  char text[32];
#if CSECT_STD_FLOAT_CHARCONV
  const auto res = std::to_chars(text, text + sizeof text, v);
  return std::string(text, res.ptr);
#else
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
#endif
}

// Kilometres per unit of a depth or radius axis, in any case, with or
// without "_downward" (TX2000's and S40RTS's "km_downward"); none for an
// unknown unit.
std::optional<double> km_per_unit(const std::string& units) {
  std::string u = lower_trimmed(units);
  for (const std::string_view down : {"_downward", " downward", "_down"}) {
    if (u.size() > down.size() && u.compare(u.size() - down.size(), down.size(), down) == 0) {
      u.erase(u.size() - down.size());
      break;
    }
  }
  if (u == "km" || u == "kilometer" || u == "kilometers" || u == "kilometre" || u == "kilometres") return 1.0;
  if (u == "m" || u == "meter" || u == "meters" || u == "metre" || u == "metres") return 1 / kMetresPerKm;
  return std::nullopt;
}

// Whether a latitude's units count degrees south (or a longitude's degrees
// west), the CF spellings of degrees_north turned round: such an axis is
// negated so that the reader's axes always count north and east.
bool counts_backwards(const std::string& units, char towards) {
  const std::string u = lower_trimmed(units);
  if (towards == 's') {
    // "degreeS" only as written: in lower case it is "degrees".
    return u == "degrees_south" || u == "degree_south" || u == "degrees_s" || u == "degree_s" || u == "degreess" ||
           (u == "degrees" && units.find("degreeS") != std::string::npos);
  }
  return u == "degrees_west" || u == "degree_west" || u == "degrees_w" || u == "degree_w" || u == "degreesw" ||
         u == "degreew";
}

}  // namespace

// An axis of another name as CF marks it on its coordinate variable: its
// standard_name, its axis (X, Y, Z) or its units (degrees_north, _east).
std::optional<Role> role_from_attributes(const Storage& nc, int coord) {
  const std::string standard = lower_trimmed(text_attribute(nc, coord, "standard_name").value_or(""));
  if (standard == "latitude") return Role::lat;
  if (standard == "longitude") return Role::lon;
  if (standard == "depth" || standard == "height" || standard == "altitude" ||
      standard == "height_above_reference_ellipsoid") {
    return Role::depth;
  }
  const std::string axis = lower_trimmed(text_attribute(nc, coord, "axis").value_or(""));
  if (axis == "y") return Role::lat;
  if (axis == "x") return Role::lon;
  if (axis == "z") return Role::depth;
  const std::string units = lower_trimmed(text_attribute(nc, coord, "units").value_or(""));
  for (const char* north : {"degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn", "degreen",
                            "degrees_south", "degree_south", "degrees_s", "degree_s"}) {
    if (units == north) return Role::lat;
  }
  for (const char* east : {"degrees_east", "degree_east", "degrees_e", "degree_e", "degreese", "degreee",
                           "degrees_west", "degree_west", "degrees_w", "degree_w"}) {
    if (units == east) return Role::lon;
  }
  return std::nullopt;
}

struct GridFile::Impl {
  explicit Impl(std::unique_ptr<Storage> storage) : owned(std::move(storage)), nc(*owned) {}

  std::unique_ptr<Storage> owned;
  Storage& nc;
  std::string variable, units, long_name;
  int var = -1;
  Type type = Type::none;
  Axis lon, lat, depth;
  std::array<std::size_t, kDims> count{};
  std::size_t lat_dim = 0, lon_dim = 0, depth_dim = 0;
  std::vector<double> missing;
  double scale = 1, offset = 0;  // packed data: value = raw * scale_factor + add_offset
  double valid_min = -kInf, valid_max = kInf;  // raw values outside are missing
  std::vector<unsigned char> scratch;  // a slab's raw values

  std::string where() const { return escaped(nc.path()) + ", variable " + quoted(variable); }
  std::string axis_where(const std::string& name) const { return escaped(nc.path()) + ", variable " + quoted(name); }

  // A latitude or longitude axis counts degrees (its units may be absent,
  // plain degrees, or CF's spellings of north, south, east and west for it).
  void check_degrees(const std::string& name, const std::string& axis_units, bool latitude) const {
    std::string u = lower_trimmed(axis_units);
    if (u.empty()) return;
    bool degrees = false;
    for (const std::string_view prefix : {"degrees", "degree", "deg"}) {
      if (u.compare(0, prefix.size(), prefix) == 0) {
        u.erase(0, prefix.size());
        degrees = true;
        break;
      }
    }
    if (!u.empty() && u.front() == '_') u.erase(0, 1);
    const bool ok = degrees && (u.empty() || (latitude ? u == "north" || u == "n" || u == "south" || u == "s"
                                                        : u == "east" || u == "e" || u == "west" || u == "w"));
    if (!ok) {
      fail(axis_where(name), "unknown units " + quoted(axis_units) + "; expected " +
                                 (latitude ? "degrees_north (or degrees_south)" : "degrees_east (or degrees_west)"));
    }
  }

  // An axis's values finite and strictly monotonic, as csect-import asks of
  // every axis; a longitude axis within one turn.
  void check_axis(const Axis& axis, bool longitude) const {
    const std::vector<double>& v = axis.values;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!std::isfinite(v[i])) {
        fail(axis_where(axis.name), "value " + std::to_string(i + 1) + " is not a finite number");
      }
    }
    const bool up = v.size() > 1 && v[1] > v[0];
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (!(up ? v[i] > v[i - 1] : v[i] < v[i - 1])) {
        fail(axis_where(axis.name), "the values are not sorted: " + shortest(v[i]) + " (value " +
                                        std::to_string(i + 1) + ") follows " + shortest(v[i - 1]) +
                                        "; expected a strictly increasing or decreasing axis");
      }
    }
    if (longitude && !v.empty()) {
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      if (!(*hi - *lo <= 360 + 1e-6)) {
        fail(axis_where(axis.name), "the longitudes span " + shortest(*hi - *lo) + " degrees, more than a full turn");
      }
    }
  }

  void pick_variable(const std::string& wanted) {
    const std::vector<int> vars = data_variables(nc);
    if (wanted.empty()) {
      if (vars.size() != 1 && text_attribute(nc, kGlobal, "first_endpoint") &&
          text_attribute(nc, kGlobal, "second_endpoint") && has_dimension("distance")) {
        fail(escaped(nc.path()), "this is a section written by csect --netcdf, not a model");
      }
      const std::vector<int> models = model_candidates(nc, vars);
      if (vars.size() != 1 && models.size() == 1) {
        var = models[0];
      } else if (vars.size() != 1) {
        fail(escaped(nc.path()), vars.empty() ? "the file holds no data variable"
                                              : "the file holds " + std::to_string(vars.size()) +
                                                    " data variables (" + names_of(nc, vars) +
                                                    "); choose one with --var NAME");
      } else {
        var = vars[0];
      }
    } else {
      const auto it = std::find_if(vars.begin(), vars.end(), [&](int v) { return var_name(nc, v) == wanted; });
      if (it == vars.end()) {
        fail(escaped(nc.path()), "no data variable " + quoted(wanted) +
                                     (vars.empty() ? "; the file holds none" : "; the file holds " + names_of(nc, vars)));
      }
      var = *it;
    }
    variable = var_name(nc, var);
    type = nc.variables()[static_cast<std::size_t>(var)].type;
    units = text_attribute(nc, var, "units").value_or("");
    long_name = text_attribute(nc, var, "long_name").value_or("");
  }

  void find_axes() {
    const std::vector<int> dims = var_dims(nc, var);
    if (dims.size() != kDims) {
      fail(where(), "the variable has " + std::to_string(dims.size()) +
                        " dimensions; expected 3: depth (or radius), latitude and longitude");
    }
    bool seen[4] = {};
    for (std::size_t d = 0; d < kDims; ++d) {
      const std::string name = dim_name(nc, dims[d]);
      count[d] = dim_length(nc, dims[d]);
      const int coord = nc.find_variable(name);
      const bool has_coord = coord >= 0 && is_coordinate(nc, coord);
      std::optional<Role> role = role_of(name);
      if (!role && has_coord) role = role_from_attributes(nc, coord);
      if (!role) {
        fail(where(), "dimension " + quoted(name) +
                          " is none of latitude (or lat), longitude (or lon), depth, radius");
      }
      if (seen[static_cast<int>(*role)] || (seen[2] && *role == Role::radius) || (seen[3] && *role == Role::depth)) {
        fail(where(), "dimension " + quoted(name) + " repeats another axis of the variable");
      }
      seen[static_cast<int>(*role)] = true;
      if (!has_coord) {
        fail(where(), "dimension " + quoted(name) + " has no coordinate variable " + quoted(name));
      }
      Axis axis;
      axis.name = name;
      if (count[d] == 0) fail(axis_where(name), "the axis has no values");
      if (count[d] > kMaxAxisValues) {
        fail(axis_where(name), "the axis claims " + std::to_string(count[d]) + " values, more than the " +
                                   std::to_string(kMaxAxisValues) + " a model's axis may hold");
      }
      bound_chunks(coord, axis_where(name));
      axis.values.resize(count[d]);
      const Type coord_type = nc.variables()[static_cast<std::size_t>(coord)].type;
      if (!is_numeric(coord_type)) {
        fail(axis_where(name), std::string("the axis is of type ") + type_name(coord_type) + "; expected numbers");
      }
      const std::size_t first = 0;
      nc.read_doubles(coord, &first, &count[d], axis.values.data());
      check_axis(axis, *role == Role::lon);
      if (*role == Role::depth || *role == Role::radius) {
        const std::optional<std::string> axis_units = text_attribute(nc, coord, "units");
        const std::optional<double> km = axis_units ? km_per_unit(*axis_units) : std::nullopt;
        if (!km) {
          fail(axis_where(name), (axis_units ? "unknown units " + quoted(*axis_units) : std::string("no units attribute")) +
                                     "; expected km or m");
        }
        // CF's positive = "up" makes a depth axis heights, negative below
        // the surface, as an elevation, height or altitude axis is unless
        // its positive says "down"; a radius counts up whatever it says.
        bool up = *role == Role::depth && counts_heights(nc, coord, name);
        if (const std::optional<std::string> positive = text_attribute(nc, coord, "positive")) {
          const std::string p = lower_trimmed(*positive);
          if (p != "up" && p != "down") {
            fail(axis_where(name), "positive is " + quoted(*positive) + "; expected up or down");
          }
          up = p == "up" && *role == Role::depth;
        }
        for (double& z : axis.values) {
          z = *role == Role::radius ? kEarthRadiusKm - z * *km : up ? 0.0 - z * *km : z * *km;
        }
        depth = std::move(axis);
        depth_dim = d;
      } else if (*role == Role::lat) {
        const std::string lat_units = text_attribute(nc, coord, "units").value_or("");
        check_degrees(name, lat_units, true);
        if (counts_backwards(lat_units, 's')) {
          for (double& v : axis.values) v = 0.0 - v;  // no -0
        }
        lat = std::move(axis);
        lat_dim = d;
      } else {
        const std::string lon_units = text_attribute(nc, coord, "units").value_or("");
        check_degrees(name, lon_units, false);
        if (counts_backwards(lon_units, 'w')) {
          for (double& v : axis.values) v = 0.0 - v;  // no -0
        }
        lon = std::move(axis);
        lon_dim = d;
      }
    }
  }

  // A chunked (netCDF-4) variable's chunks within kMaxChunkBytes: a chunk
  // is decompressed whole to read any of it.
  void bound_chunks(int v, const std::string& label) {
    const Variable& x = nc.variables()[static_cast<std::size_t>(v)];
    if (x.chunks.empty()) return;
    std::string shape;
    std::size_t bytes = type_size(x.type);
    bool too_big = bytes == 0;
    for (std::size_t d = 0; d < x.chunks.size(); ++d) {
      shape += (d ? " x " : "") + std::to_string(x.chunks[d]);
      if (x.chunks[d] != 0 && bytes > kMaxChunkBytes / x.chunks[d]) too_big = true;
      if (!too_big) bytes *= x.chunks[d];
    }
    if (too_big || bytes > kMaxChunkBytes) {
      fail(label, "its chunks of " + shape + " values are larger than the " + std::to_string(kMaxChunkBytes >> 20) +
                      " MiB this reader decompresses at a time");
    }
  }

  bool has_dimension(const std::string& name) const {
    for (const Dimension& d : nc.dimensions()) {
      if (d.name == name) return true;
    }
    return false;
  }

  // Raw values that mean "no data": _FillValue (or netCDF's default fill
  // for the type when there is none) and every missing_value, as the
  // variable's type holds them (a double _FillValue 1e20 on a float variable
  // marks the float nearest 1e20).
  void find_missing() {
    const std::optional<std::vector<double>> fill = number_attribute(nc, var, "_FillValue", where());
    missing.push_back(in_type(fill ? fill->front() : default_fill(type)));
    for (const double m : number_attribute(nc, var, "missing_value", where()).value_or(std::vector<double>{})) {
      missing.push_back(in_type(m));
    }
    scale = packing("scale_factor", 1);
    offset = packing("add_offset", 0);
    if (scale == 0) fail(where(), "attribute \"scale_factor\" is 0: every value would be 0");
    // CF's valid range, in raw (packed) values: a value outside is missing.
    if (const auto range = number_attribute(nc, var, "valid_range", where())) {
      if (range->size() != 2) {
        fail(where(), "attribute \"valid_range\" holds " + std::to_string(range->size()) +
                          (range->size() == 1 ? " value" : " values") + "; expected two, the smaller first");
      }
      if (!((*range)[0] <= (*range)[1])) {
        fail(where(), "attribute \"valid_range\" is " + shortest((*range)[0]) + ", " +
                          shortest((*range)[1]) + ": the larger first; expected the smaller first");
      }
      valid_min = (*range)[0];
      valid_max = (*range)[1];
    } else {
      valid_min = single_value("valid_min").value_or(-kInf);
      valid_max = single_value("valid_max").value_or(kInf);
    }
  }

  std::optional<double> single_value(const char* name) const {
    const std::optional<std::vector<double>> values = number_attribute(nc, var, name, where());
    if (!values) return std::nullopt;
    if (values->size() != 1) {
      fail(where(), "attribute " + quoted(name) + " holds " + std::to_string(values->size()) + " values; expected one");
    }
    if (std::isnan(values->front())) fail(where(), "attribute " + quoted(name) + " is NaN; expected a number");
    return values->front();
  }

  double in_type(double v) const {
    if (type == Type::float_ && std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX)) {
      return static_cast<double>(static_cast<float>(v));
    }
    return v;
  }

  double packing(const char* name, double none) const {
    const std::optional<std::vector<double>> values = number_attribute(nc, var, name, where());
    if (!values) return none;
    if (values->size() != 1) {
      fail(where(), "attribute " + quoted(name) + " holds " + std::to_string(values->size()) + " values; expected one");
    }
    const double v = values->front();
    if (std::isnan(v)) fail(where(), "attribute " + quoted(name) + " is NaN; expected a finite number");
    if (!std::isfinite(v)) {
      fail(where(), "attribute " + quoted(name) + " is " + (v < 0 ? "-inf" : "inf") + "; expected a finite number");
    }
    return v;
  }


  void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon, float* out) {
    const auto outside = [](std::size_t first, std::size_t n, std::size_t size) { return first > size || n > size - first; };
    if (k >= count[depth_dim] || outside(lat0, nlat, count[lat_dim]) || outside(lon0, nlon, count[lon_dim])) {
      fail(where(), "a read outside the grid: level " + std::to_string(k + 1) + ", latitudes " +
                        std::to_string(lat0 + 1) + " to " + std::to_string(lat0 + nlat) + ", longitudes " +
                        std::to_string(lon0 + 1) + " to " + std::to_string(lon0 + nlon));
    }
    if (nlat == 0 || nlon == 0) return;
    // The two lateral dimensions in file order: a slab is some lines of the
    // slower one, each line (or a span of it) along the faster one.
    const bool lat_slow = lat_dim < lon_dim;
    const std::size_t slow = lat_slow ? lat_dim : lon_dim, fast = lat_slow ? lon_dim : lat_dim;
    const std::size_t slow0 = lat_slow ? lat0 : lon0, fast0 = lat_slow ? lon0 : lat0;
    const std::size_t n_slow = lat_slow ? nlat : nlon, n_fast = lat_slow ? nlon : nlat;
    const std::size_t span = std::min(n_fast, kSlabValues);
    const std::size_t lines = std::min(n_slow, std::max<std::size_t>(1, kSlabValues / span));
    scratch.resize(lines * span * type_size(type));
    std::array<std::size_t, kDims> start{}, size{};
    start[depth_dim] = k;
    size[depth_dim] = 1;
    for (std::size_t a0 = 0; a0 < n_slow; a0 += lines) {
      start[slow] = slow0 + a0;
      size[slow] = std::min(lines, n_slow - a0);
      for (std::size_t b0 = 0; b0 < n_fast; b0 += span) {
        start[fast] = fast0 + b0;
        size[fast] = std::min(span, n_fast - b0);
        try {
          nc.read_raw(var, start.data(), size.data(), scratch.data());
        } catch (const Failure& e) {
          // The reader names the file and the variable; the level is ours.
          throw Failure(e.kind(), std::string(e.what()) + " (depth level " + std::to_string(k + 1) + ")");
        }
        // The slab's values in their own type, unpacked into the window.
        // A raw value outside the valid range (NaN too) or marked missing is
        // NaN; the others unpacked, in single precision as csect's model is
        // (a value beyond it cannot be written anyway and is refused when it
        // is). The terms in locals, for the loop.
        const double lo = valid_min, hi = valid_max, sc = scale, off = offset, fill = missing.front();
        const bool more_missing = missing.size() > 1;
        const bool plain_floats = type == Type::float_ && sc == 1 && off == 0 && !more_missing && std::isinf(lo) && lo < 0 &&
                                  std::isinf(hi) && hi > 0 && (std::isnan(fill) || static_cast<double>(static_cast<float>(fill)) == fill);
        const auto unpack_slab = [&]<typename T>(T) {
          const unsigned char* raw = scratch.data();
          for (std::size_t a = 0; a < size[slow]; ++a) {
            // Latitude-major: a line of the file is a row of the window.
            float* o = lat_slow ? out + (a0 + a) * nlon + b0 : out + b0 * nlon + a0 + a;
            const std::size_t step = lat_slow ? 1 : nlon;
            if constexpr (std::is_same_v<T, float>) {
              if (plain_floats && step == 1) {
                // Unpacked floats with neither a range nor a second missing
                // value, the common model: NaN or the fill is missing, the
                // rest is itself (a loop that vectorises).
                const float fill_f = static_cast<float>(fill);
                for (std::size_t b = 0; b < size[fast]; ++b) {
                  float f;
                  std::memcpy(&f, raw + b * sizeof f, sizeof f);
                  o[b] = f == f && f != fill_f ? f : std::numeric_limits<float>::quiet_NaN();
                }
                raw += size[fast] * sizeof(float);
                continue;
              }
            }
            for (std::size_t b = 0; b < size[fast]; ++b, raw += sizeof(T), o += step) {
              T t;
              std::memcpy(&t, raw, sizeof t);
              const auto r = static_cast<double>(t);
              if (!(r >= lo && r <= hi) || r == fill ||
                  (more_missing && std::find(missing.begin() + 1, missing.end(), r) != missing.end())) {
                *o = std::numeric_limits<float>::quiet_NaN();
                continue;
              }
              const double v = r * sc + off;
              *o = std::fabs(v) <= static_cast<double>(FLT_MAX) ? static_cast<float>(v) : v < 0 ? -INFINITY : INFINITY;
            }
          }
        };
        switch (type) {
          case Type::byte: unpack_slab(std::int8_t{}); break;
          case Type::ubyte: unpack_slab(std::uint8_t{}); break;
          case Type::short_: unpack_slab(std::int16_t{}); break;
          case Type::ushort: unpack_slab(std::uint16_t{}); break;
          case Type::int_: unpack_slab(std::int32_t{}); break;
          case Type::uint: unpack_slab(std::uint32_t{}); break;
          case Type::int64: unpack_slab(std::int64_t{}); break;
          case Type::uint64: unpack_slab(std::uint64_t{}); break;
          case Type::float_: unpack_slab(float{}); break;
          default: unpack_slab(double{}); break;
        }
      }
    }
  }
};

void GridFile::plan_reads(const std::vector<std::size_t>& levels, const std::vector<Window>& windows) {
  Impl& m = *impl_;
  if (!m.nc.reads_ahead(m.var)) return;
  // A plan is held whole (about 160 bytes a window): the levels beyond this
  // many windows are read as they come instead. A 0.25-degree section of
  // 100 levels plans 2,500.
  constexpr std::size_t kMaxPlannedWindows = std::size_t{1} << 16;
  std::vector<Hyperslab> slabs;
  for (const std::size_t k : levels) {
    if (k >= m.count[m.depth_dim]) continue;
    if (slabs.size() + windows.size() > kMaxPlannedWindows) break;
    for (const Window& w : windows) {
      if (w.nlat == 0 || w.nlon == 0) continue;
      Hyperslab h{std::vector<std::size_t>(kDims), std::vector<std::size_t>(kDims)};
      h.start[m.depth_dim] = k;
      h.count[m.depth_dim] = 1;
      h.start[m.lat_dim] = w.lat0;
      h.count[m.lat_dim] = w.nlat;
      h.start[m.lon_dim] = w.lon0;
      h.count[m.lon_dim] = w.nlon;
      slabs.push_back(std::move(h));
    }
  }
  m.nc.plan_reads(m.var, std::move(slabs));
}

std::size_t GridFile::rows_per_chunk() const {
  const Impl& m = *impl_;
  const Variable& v = m.nc.variables()[static_cast<std::size_t>(m.var)];
  return v.chunks.size() == static_cast<std::size_t>(kDims) ? std::max<std::size_t>(1, v.chunks[m.lat_dim]) : 1;
}

bool GridFile::levels_share_chunks(std::size_t k1, std::size_t k2) const {
  const Impl& m = *impl_;
  const Variable& v = m.nc.variables()[static_cast<std::size_t>(m.var)];
  if (v.chunks.size() != static_cast<std::size_t>(kDims)) return false;
  const std::size_t depth = std::max<std::size_t>(1, v.chunks[m.depth_dim]);
  return k1 / depth == k2 / depth;
}

GridFile::GridFile(std::unique_ptr<Storage> storage, const std::string& variable) {
  impl_ = std::make_unique<Impl>(std::move(storage));
  impl_->pick_variable(variable);
  impl_->find_axes();
  impl_->bound_chunks(impl_->var, impl_->where());
  impl_->find_missing();
}

GridFile::~GridFile() = default;

std::unique_ptr<GridFile> GridFile::another_reader() const {
  std::unique_ptr<Storage> storage = impl_->nc.another_reader();
  if (!storage) return nullptr;
  return std::make_unique<GridFile>(std::move(storage), impl_->variable);
}

const std::string& GridFile::path() const { return impl_->nc.path(); }
const std::string& GridFile::variable() const { return impl_->variable; }
const std::string& GridFile::units() const { return impl_->units; }
const std::string& GridFile::long_name() const { return impl_->long_name; }
const Axis& GridFile::lon() const { return impl_->lon; }
const Axis& GridFile::lat() const { return impl_->lat; }
const Axis& GridFile::depth() const { return impl_->depth; }
std::string GridFile::where() const { return impl_->where(); }

void GridFile::read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon,
                    float* out) {
  impl_->read(k, lat0, nlat, lon0, nlon, out);
}

bool is_netcdf_signature(std::string_view b) {
  static constexpr std::string_view kHdf5 = "\x89HDF\r\n\x1a\n";
  return b.substr(0, 4) == std::string_view("CDF\x01", 4) || b.substr(0, 4) == std::string_view("CDF\x02", 4) ||
         b.substr(0, 4) == std::string_view("CDF\x05", 4) || b.substr(0, 8) == kHdf5;
}

std::string list_variables(const Storage& nc) {
  std::string out;
  for (const int v : data_variables(nc)) {
    out += var_name(nc, v) + "(";
    const std::vector<int> dims = var_dims(nc, v);
    for (std::size_t d = 0; d < dims.size(); ++d) {
      out += (d ? ", " : "") + dim_name(nc, dims[d]) + "=" + std::to_string(dim_length(nc, dims[d]));
    }
    const std::optional<std::string> units = text_attribute(nc, v, "units");
    const std::optional<std::string> long_name = text_attribute(nc, v, "long_name");
    out += ")  units " + (units ? quoted(*units) : "-") + "  long_name " + (long_name ? quoted(*long_name) : "-") + "\n";
  }
  if (out.empty()) fail(escaped(nc.path()), "the file holds no data variable");
  return out;
}

std::vector<std::string> data_variable_names(const Storage& nc) {
  std::vector<std::string> names;
  for (const int v : data_variables(nc)) names.push_back(var_name(nc, v));
  return names;
}

}  // namespace csect::netcdf
