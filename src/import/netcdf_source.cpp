#include "import/netcdf_source.hpp"

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "import/grid.hpp"
#include "recio/failure.hpp"

namespace csect::import {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr double kMetresPerKm = 1000;
constexpr int kDims = 3;  // depth, latitude, longitude, in any order
// Values read from the file per call: a level is read in slabs of whole
// lines so that the double-precision scratch stays small beside the level.
constexpr std::size_t kSlabValues = 65536;

enum class Role { lat, lon, depth, radius };

class NcFile {
public:
  NcFile(const std::string& path) : path_(path) {
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) fail(escaped(path), std::string("cannot read the netCDF file: ") + nc_strerror(status));
  }
  ~NcFile() { nc_close(id_); }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  int id() const { return id_; }
  const std::string& path() const { return path_; }

  void check(int status, const std::string& doing) const {
    if (status != NC_NOERR) fail(escaped(path_), "cannot " + doing + ": " + nc_strerror(status));
  }

private:
  std::string path_;
  int id_ = -1;
};

std::string var_name(const NcFile& nc, int var) {
  char name[NC_MAX_NAME + 1];
  nc.check(nc_inq_varname(nc.id(), var, name), "read a variable's name");
  return name;
}

std::string dim_name(const NcFile& nc, int dim) {
  char name[NC_MAX_NAME + 1];
  nc.check(nc_inq_dimname(nc.id(), dim, name), "read a dimension's name");
  return name;
}

std::size_t dim_length(const NcFile& nc, int dim) {
  std::size_t n = 0;
  nc.check(nc_inq_dimlen(nc.id(), dim, &n), "read a dimension's length");
  return n;
}

std::vector<int> var_dims(const NcFile& nc, int var) {
  int ndims = 0;
  nc.check(nc_inq_varndims(nc.id(), var, &ndims), "read a variable's dimensions");
  std::vector<int> dims(static_cast<std::size_t>(ndims));
  if (ndims > 0) nc.check(nc_inq_vardimid(nc.id(), var, dims.data()), "read a variable's dimensions");
  return dims;
}

std::optional<std::string> text_attribute(const NcFile& nc, int var, const char* name) {
  nc_type type = 0;
  std::size_t length = 0;
  if (nc_inq_att(nc.id(), var, name, &type, &length) != NC_NOERR || type != NC_CHAR) return std::nullopt;
  std::string text(length, '\0');
  if (length > 0) nc.check(nc_get_att_text(nc.id(), var, name, text.data()), "read attribute " + std::string(name));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::vector<double> number_attribute(const NcFile& nc, int var, const char* name) {
  nc_type type = 0;
  std::size_t length = 0;
  if (nc_inq_att(nc.id(), var, name, &type, &length) != NC_NOERR || type == NC_CHAR || type == NC_STRING) {
    return {};
  }
  std::vector<double> values(length);
  if (length > 0) nc.check(nc_get_att_double(nc.id(), var, name, values.data()), "read attribute " + std::string(name));
  return values;
}

bool numeric(nc_type type) {
  switch (type) {
    case NC_BYTE: case NC_UBYTE: case NC_SHORT: case NC_USHORT: case NC_INT:
    case NC_UINT: case NC_INT64: case NC_UINT64: case NC_FLOAT: case NC_DOUBLE:
      return true;
    default:
      return false;
  }
}

// The value netCDF gives data never written, for a variable without _FillValue.
double default_fill(nc_type type) {
  switch (type) {
    case NC_BYTE: return NC_FILL_BYTE;
    case NC_UBYTE: return NC_FILL_UBYTE;
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_UINT: return NC_FILL_UINT;
    case NC_INT64: return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64: return static_cast<double>(NC_FILL_UINT64);
    case NC_FLOAT: return static_cast<double>(NC_FILL_FLOAT);
    default: return NC_FILL_DOUBLE;
  }
}

// A coordinate variable: one dimension, and the dimension's own name.
bool is_coordinate(const NcFile& nc, int var) {
  const std::vector<int> dims = var_dims(nc, var);
  return dims.size() == 1 && dim_name(nc, dims[0]) == var_name(nc, var);
}

// Numeric variables with dimensions that are not coordinate variables.
std::vector<int> data_variables(const NcFile& nc) {
  int nvars = 0;
  nc.check(nc_inq_nvars(nc.id(), &nvars), "list the variables");
  std::vector<int> out;
  for (int v = 0; v < nvars; ++v) {
    nc_type type = 0;
    nc.check(nc_inq_vartype(nc.id(), v, &type), "read a variable's type");
    if (numeric(type) && !var_dims(nc, v).empty() && !is_coordinate(nc, v)) out.push_back(v);
  }
  return out;
}

std::string names_of(const NcFile& nc, const std::vector<int>& vars) {
  std::string out;
  for (const int v : vars) out += (out.empty() ? "" : ", ") + quoted(var_name(nc, v));
  return out;
}

std::optional<Role> role_of(const std::string& name) {
  if (name == "latitude" || name == "lat") return Role::lat;
  if (name == "longitude" || name == "lon") return Role::lon;
  if (name == "depth") return Role::depth;
  if (name == "radius") return Role::radius;
  return std::nullopt;
}

std::string lower_trimmed(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Kilometres per unit of a depth or radius axis; none for an unknown unit.
std::optional<double> km_per_unit(const std::string& units) {
  const std::string u = lower_trimmed(units);
  if (u == "km" || u == "kilometer" || u == "kilometers" || u == "kilometre" || u == "kilometres") return 1.0;
  if (u == "m" || u == "meter" || u == "meters" || u == "metre" || u == "metres") return 1 / kMetresPerKm;
  return std::nullopt;
}

class NetcdfSource final : public Source {
public:
  NetcdfSource(const std::string& path, const std::string& wanted) : nc_(path) {
    file_ = path;
    const std::vector<int> vars = data_variables(nc_);
    if (wanted.empty()) {
      if (vars.size() != 1) {
        fail(escaped(path), vars.empty() ? "the file holds no data variable"
                                : "the file holds " + std::to_string(vars.size()) + " data variables (" +
                                      names_of(nc_, vars) + "); choose one with --var NAME");
      }
      var_ = vars[0];
    } else {
      const auto it = std::find_if(vars.begin(), vars.end(), [&](int v) { return var_name(nc_, v) == wanted; });
      if (it == vars.end()) {
        fail(escaped(path), "no data variable " + quoted(wanted) + (vars.empty() ? "; the file holds none" : "; the file holds " + names_of(nc_, vars)));
      }
      var_ = *it;
    }
    variable_ = var_name(nc_, var_);
    nc_.check(nc_inq_vartype(nc_.id(), var_, &type_), "read the type of " + quoted(variable_));
    find_axes();
    find_missing();
  }

  void read_level(std::size_t k, float* out) override {
    // The two lateral dimensions in file order: a slab is some lines of the
    // slower one, each line the whole of the faster one.
    const std::size_t slow = std::min(lat_dim_, lon_dim_), fast = std::max(lat_dim_, lon_dim_);
    const std::size_t n_slow = count_[slow], n_fast = count_[fast];
    const std::size_t out_slow = slow == lat_dim_ ? lat_.stride : lon_.stride;
    const std::size_t out_fast = fast == lat_dim_ ? lat_.stride : lon_.stride;
    const std::size_t lines = std::max<std::size_t>(1, kSlabValues / n_fast);
    scratch_.resize(std::min(lines, n_slow) * n_fast);
    std::array<std::size_t, kDims> start{}, count = count_;
    start[depth_dim_] = k;
    count[depth_dim_] = 1;
    for (std::size_t first = 0; first < n_slow; first += lines) {
      start[slow] = first;
      count[slow] = std::min(lines, n_slow - first);
      nc_.check(nc_get_vara_double(nc_.id(), var_, start.data(), count.data(), scratch_.data()),
                "read " + quoted(variable_) + " at depth level " + std::to_string(k + 1));
      for (std::size_t a = 0; a < count[slow]; ++a) {
        for (std::size_t b = 0; b < n_fast; ++b) {
          out[(first + a) * out_slow + b * out_fast] = unpack(scratch_[a * n_fast + b]);
        }
      }
    }
  }

private:
  float unpack(double raw) const {
    if (std::isnan(raw) || std::find(missing_.begin(), missing_.end(), raw) != missing_.end()) {
      return std::numeric_limits<float>::quiet_NaN();
    }
    const double v = raw * scale_ + offset_;
    // The level is single precision, as csect's model is; a value beyond it
    // cannot be written anyway and is refused when it is.
    if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) return v < 0 ? -INFINITY : INFINITY;
    return static_cast<float>(v);
  }

  void find_axes() {
    const std::vector<int> dims = var_dims(nc_, var_);
    if (dims.size() != kDims) {
      fail(where(), "the variable has " + std::to_string(dims.size()) +
                        " dimensions; expected 3: depth (or radius), latitude and longitude");
    }
    bool seen[4] = {};
    for (std::size_t d = 0; d < kDims; ++d) {
      const std::string name = dim_name(nc_, dims[d]);
      count_[d] = dim_length(nc_, dims[d]);
      const std::optional<Role> role = role_of(name);
      if (!role) {
        fail(where(), "dimension " + quoted(name) +
                          " is none of latitude (or lat), longitude (or lon), depth, radius");
      }
      if (seen[static_cast<int>(*role)] || (seen[2] && *role == Role::radius) || (seen[3] && *role == Role::depth)) {
        fail(where(), "dimension " + quoted(name) + " repeats another axis of the variable");
      }
      seen[static_cast<int>(*role)] = true;
      int coord = -1;
      if (nc_inq_varid(nc_.id(), name.c_str(), &coord) != NC_NOERR || !is_coordinate(nc_, coord)) {
        fail(where(), "dimension " + quoted(name) + " has no coordinate variable " + quoted(name));
      }
      Axis axis;
      axis.name = name;
      axis.values.resize(count_[d]);
      if (count_[d] == 0) fail(escaped(file_) + ", variable " + quoted(name), "the axis has no values");
      nc_.check(nc_get_var_double(nc_.id(), coord, axis.values.data()), "read " + quoted(name));
      if (*role == Role::depth || *role == Role::radius) {
        const std::optional<std::string> units = text_attribute(nc_, coord, "units");
        const std::optional<double> km = units ? km_per_unit(*units) : std::nullopt;
        if (!km) {
          fail(escaped(file_) + ", variable " + quoted(name),
               (units ? "unknown units " + quoted(*units) : std::string("no units attribute")) +
                   "; expected km or m");
        }
        for (double& z : axis.values) z = *role == Role::radius ? kEarthRadiusKm - z * *km : z * *km;
        depth_ = std::move(axis);
        depth_dim_ = d;
      } else if (*role == Role::lat) {
        lat_ = std::move(axis);
        lat_dim_ = d;
      } else {
        lon_ = std::move(axis);
        lon_dim_ = d;
      }
    }
    // Layout of a level: as in the file, the later dimension the faster.
    if (lat_dim_ < lon_dim_) {
      lat_.stride = lon_.values.size();
      lon_.stride = 1;
    } else {
      lon_.stride = lat_.values.size();
      lat_.stride = 1;
    }
  }

  // Raw values that mean "no data": _FillValue (or netCDF's default fill
  // for the type when there is none) and every missing_value.
  void find_missing() {
    const std::vector<double> fill = number_attribute(nc_, var_, "_FillValue");
    missing_.push_back(fill.empty() ? default_fill(type_) : fill[0]);
    for (const double m : number_attribute(nc_, var_, "missing_value")) missing_.push_back(m);
    const std::vector<double> scale = number_attribute(nc_, var_, "scale_factor");
    const std::vector<double> offset = number_attribute(nc_, var_, "add_offset");
    if (!scale.empty()) scale_ = scale[0];
    if (!offset.empty()) offset_ = offset[0];
  }

  NcFile nc_;
  int var_ = -1;
  nc_type type_ = NC_NAT;
  std::array<std::size_t, kDims> count_{};
  std::size_t lat_dim_ = 0, lon_dim_ = 0, depth_dim_ = 0;
  std::vector<double> missing_;
  double scale_ = 1, offset_ = 0;  // packed data: value = raw * scale_factor + add_offset
  std::vector<double> scratch_;
};

}  // namespace

bool is_netcdf_signature(std::string_view b) {
  static constexpr std::string_view kHdf5 = "\x89HDF\r\n\x1a\n";
  return b.substr(0, 4) == std::string_view("CDF\x01", 4) || b.substr(0, 4) == std::string_view("CDF\x02", 4) ||
         b.substr(0, 4) == std::string_view("CDF\x05", 4) || b.substr(0, 8) == kHdf5;
}

std::unique_ptr<Source> open_netcdf(const std::string& path, const std::string& variable) {
  return std::make_unique<NetcdfSource>(path, variable);
}

std::string list_netcdf(const std::string& path) {
  const NcFile nc(path);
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
  if (out.empty()) fail(escaped(path), "the file holds no data variable");
  return out;
}

}  // namespace csect::import
