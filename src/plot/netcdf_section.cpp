/*
 * Reads sections and model grids through netCDF-C and reports unusable input as a failure naming
 * the file. A section goes through NcFile, which checks the header before opening the file and
 * closes it at the end of its scope; read_netcdf_section then checks sizes, coordinates and the
 * value variable, in that order, before fill_sampled_section receives the samples. Models go
 * through netcdf::GridFile instead, either for a reference or wrapped in NetcdfGrid, so that the
 * map reads them as a LayeredGrid. The last two functions describe a model's variable and
 * recognise a vote map.
 */
#include "plot/netcdf_section.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "netcdf/classic_header.hpp"
#include "netcdf/grid_file.hpp"
#include "netcdf/library_guard.hpp"
#include "plot/grid_section.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr double kMinSpacingDeg = 1e-6;  // 0.11 m along the surface; csect's --step is at least 0.01
// Reading a whole section (at most a million floats) takes milliseconds: a
// read that takes longer has met a damaged file that HDF5 loops on.
constexpr unsigned kLibrarySeconds = 20;

std::string km(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string precise(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

}  // namespace

bool have_netcdf() { return true; }

namespace {

// The most models a vote map's scale is drawn for: a colour per count.
constexpr double kMaxCountTop = 1000;

// Owns one open netCDF id. It cannot be copied, since two owners would close the same id twice.
class NcFile {
public:
  explicit NcFile(const std::string& path) : path_(path) {
    check_classic_header();
    // HDF5 has no such check: a crash inside it, here or in any later call
    // on the file, ends the run with one line (the caller's Watchdog bounds
    // a hang).
    netcdf::guard_library_crashes(path);
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) fail(escaped(path), std::string("cannot read the netCDF file: ") + nc_strerror(status));
  }
  ~NcFile() { nc_close(id_); }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  // `doing` continues the word "cannot", so callers pass a verb phrase such as "read a variable".
  void check(int status, const std::string& doing) const {
    if (status != NC_NOERR) fail(escaped(path_), "cannot " + doing + ": " + nc_strerror(status));
  }
  // For a file that reads well but is not laid out as a section. It does not return, so callers go
  // on without an else.
  [[noreturn]] void bad(const std::string& what) const {
    fail(escaped(path_), what + "; expected a section written by csect --netcdf");
  }

  std::size_t dim(const char* name) const {
    int id = -1;
    if (nc_inq_dimid(id_, name, &id) != NC_NOERR) bad(std::string("has no dimension \"") + name + "\"");
    std::size_t len = 0;
    check(nc_inq_dimlen(id_, id, &len), std::string("read the dimension ") + name);
    return len;
  }
  // Called after dim() has found the same name, so a missing dimension has already been reported
  // by bad().
  int dim_id(const char* name) const {
    int id = -1;
    check(nc_inq_dimid(id_, name, &id), std::string("read the dimension ") + name);
    return id;
  }

  // A 1-D variable over the dimension `over`, as doubles.
  std::vector<double> coordinate(const char* name, int over, std::size_t len) const {
    int var = -1, ndims = 0, dims[NC_MAX_VAR_DIMS] = {};
    if (nc_inq_varid(id_, name, &var) != NC_NOERR) bad(std::string("has no variable \"") + name + "\"");
    check(nc_inq_varndims(id_, var, &ndims), std::string("read the variable ") + name);
    if (ndims == 1) check(nc_inq_vardimid(id_, var, dims), std::string("read the variable ") + name);
    // The read below fills a whole variable without being told the size of `out`. Being over
    // `over` alone, whose length the caller passes as `len`, is what keeps it within the buffer.
    if (ndims != 1 || dims[0] != over) bad(std::string("variable \"") + name + "\" is not over its one dimension");
    std::vector<double> out(len);
    if (len > 0) check(nc_get_var_double(id_, var, out.data()), std::string("read the variable ") + name);
    // NaN and infinity stop here, so the order and range tests on coordinates compare finite
    // numbers.
    for (double v : out) {
      if (!std::isfinite(v)) bad(std::string("variable \"") + name + "\" holds " + km(v));
    }
    return out;
  }

  // Attributes are optional: one that is absent, too long or not text gives an empty string, not a
  // failure.
  std::string text_attribute(int var, const char* name) const {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(id_, var, name, &type, &len) != NC_NOERR || len > 4096) return "";
    if (type == NC_STRING && len == 1) {
      // What xarray and h5netcdf write for units and long_name.
      char* text = nullptr;
      check(nc_get_att_string(id_, var, name, &text), std::string("read the attribute ") + name);
      // Copied before the library's own string is freed on the next line; the pointer may be null.
      std::string out = text == nullptr ? "" : text;
      nc_free_string(1, &text);
      // For NC_STRING, `len` counts strings and not characters, so the 4096 limit has to be
      // applied again to the text itself.
      return out.size() > 4096 ? out.substr(0, 4096) : out;
    }
    if (type != NC_CHAR) return "";
    // NC_CHAR text has a length but no terminator of its own. Trailing NULs that were stored with
    // it are dropped below, so that a stored "count\0" still equals "count" where units are
    // compared.
    std::string out(len, '\0');
    if (len > 0) check(nc_get_att_text(id_, var, name, out.data()), std::string("read the attribute ") + name);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
  }

  int id() const { return id_; }

private:
  // netCDF-C trusts a classic header's counts and reads a file cut short as
  // zeros: check the header against the file first.
  void check_classic_header() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(escaped(path_), std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Anything but a regular file has no dependable size to hold the header against, so it is left
    // to nc_open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    // pread may return fewer bytes than asked, so this repeats until n bytes are in, the file ends
    // or an error occurs. The count returned is then below n just when the bytes could not be had.
    const netcdf::ReadAt read_at = [fd](std::uint64_t offset, char* out, std::size_t n) {
      std::size_t got = 0;
      while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      return got;
    };
    char magic[3] = {};
    std::string problem;
    // Files that do not begin with "CDF", HDF5-based ones among them, skip this check.
    if (read_at(0, magic, 3) == 3 && std::memcmp(magic, "CDF", 3) == 0) {
      problem = netcdf::classic_header_problem(read_at, static_cast<std::uint64_t>(st.st_size));
    }
    ::close(fd);
    if (!problem.empty()) fail(escaped(path_), problem);
  }

  std::string path_;
  int id_ = -1;
};

// Strictly increasing, as csect writes distances and depths.
bool increasing(const std::vector<double>& v) {
  // Written as a negated > so that a NaN fails too. No values or a single one count as increasing,
  // which lets a section of one depth through.
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!(v[i] > v[i - 1])) return false;
  }
  return true;
}

}  // namespace

NetcdfSection read_netcdf_section(const std::string& path) {
  // Declared before nc and so destroyed after it: the time limit still stands while nc_close runs.
  const netcdf::Watchdog watchdog(path, kLibrarySeconds);
  const NcFile nc(path);
  const std::size_t np = nc.dim("distance");
  const std::size_t nd = nc.dim("depth");
  if (np < 2 || nd < 1) {
    nc.bad("holds " + std::to_string(np) + " point(s) and " + std::to_string(nd) +
           " depth(s); at least 2 and 1 are needed to draw it");
  }
  // Dividing avoids the overflow that np * nd could suffer, and nd is at least 1 by now. With a
  // limit of 10 and nd = 3, 10 / 3 gives 3: np = 3 (9 samples) passes and np = 4 (12) is refused.
  // This comes before the vectors are allocated.
  if (np > kMaxNetcdfSamples / nd) {
    fail(escaped(path), "holds " + std::to_string(np) + " x " + std::to_string(nd) + " samples; csect-plot draws at most " +
                            std::to_string(kMaxNetcdfSamples) + " (cut the section with a larger --step or fewer --depths)");
  }
  const int dist_dim = nc.dim_id("distance"), depth_dim = nc.dim_id("depth");
  NetcdfSection out;
  Section& s = out.section;
  s.distance_deg = nc.coordinate("distance", dist_dim, np);
  s.depth_km = nc.coordinate("depth", depth_dim, nd);
  const std::vector<double> lon = nc.coordinate("longitude", dist_dim, np);
  const std::vector<double> lat = nc.coordinate("latitude", dist_dim, np);
  if (!(s.distance_deg.front() == 0 && increasing(s.distance_deg) && s.distance_deg.back() <= 180)) {
    nc.bad("its distances do not rise from 0 to at most 180 degrees");
  }
  for (std::size_t i = 1; i < np; ++i) {
    // Samples closer than this have no cell of their own to draw.
    if (!(s.distance_deg[i] - s.distance_deg[i - 1] >= kMinSpacingDeg)) {
      nc.bad("its distances " + precise(s.distance_deg[i - 1]) + " and " + precise(s.distance_deg[i]) +
             " lie closer than " + km(kMinSpacingDeg) + " degree");
    }
  }
  if (!(increasing(s.depth_km) && s.depth_km.front() >= 0 && s.depth_km.back() <= kEarthRadiusKm)) {
    nc.bad("its depths do not rise within 0 to 6371 km");
  }
  for (std::size_t i = 0; i < np; ++i) {
    // Longitudes need only be finite, as the map view wraps them around its centre.
    if (!(lat[i] >= -90 && lat[i] <= 90)) nc.bad("latitude " + km(lat[i]) + " is outside -90..90");
    out.track.push_back({lon[i], lat[i]});
  }

  // The value: the one variable over (depth, distance).
  int nvars = 0;
  nc.check(nc_inq_nvars(nc.id(), &nvars), "list the variables");
  int value = -1;
  for (int v = 0; v < nvars; ++v) {
    int ndims = 0, dims[NC_MAX_VAR_DIMS] = {};
    nc.check(nc_inq_varndims(nc.id(), v, &ndims), "read a variable");
    if (ndims != 2) continue;
    nc.check(nc_inq_vardimid(nc.id(), v, dims), "read a variable");
    // The order of the dimensions counts: a variable over (distance, depth) is passed over,
    // because the samples are read with depth varying slowest.
    if (dims[0] != depth_dim || dims[1] != dist_dim) continue;
    if (value >= 0) nc.bad("holds more than one variable over (depth, distance)");
    value = v;
  }
  if (value < 0) nc.bad("holds no variable over (depth, distance)");
  char name[NC_MAX_NAME + 1] = {};
  nc.check(nc_inq_varname(nc.id(), value, name), "read the value's name");
  out.variable = name;
  out.units = nc.text_attribute(value, "units");
  out.long_name = nc.text_attribute(value, "long_name");
  out.model = nc.text_attribute(NC_GLOBAL, "model");
  out.interpolation = nc.text_attribute(NC_GLOBAL, "interpolation");
  // Point i at depth k lands in values[k * np + i]: with np = 3, point 2 at depth 1 is element 5.
  // The sample limit above keeps this product from overflowing.
  std::vector<float> values(np * nd);
  nc.check(nc_get_var_float(nc.id(), value, values.data()), "read the variable " + quoted(out.variable));
  // A missing sample is the fill value, NaN as csect writes it, or whatever
  // number the file's _FillValue names.
  float fill = NC_FILL_FLOAT;
  nc_type fill_type = NC_NAT;
  std::size_t fill_len = 0;
  // The length must be 1 because the read below stores into a single float. Otherwise `fill` keeps
  // the library's default for floats.
  const bool has_fill = nc_inq_att(nc.id(), value, "_FillValue", &fill_type, &fill_len) == NC_NOERR && fill_len == 1;
  if (has_fill) nc.check(nc_get_att_float(nc.id(), value, "_FillValue", &fill), "read the _FillValue");

  nc_type scale_type = NC_NAT;
  std::size_t scale_len = 0;
  // Without the attribute s.scale keeps the value Section gives it. With it, the count is checked
  // before reading, as the read writes that many doubles into one.
  if (nc_inq_att(nc.id(), value, "csect_scale", &scale_type, &scale_len) == NC_NOERR) {
    if (scale_len != 1) nc.bad("attribute csect_scale holds " + std::to_string(scale_len) + " values, not one");
    nc.check(nc_get_att_double(nc.id(), value, "csect_scale", &s.scale), "read the attribute csect_scale");
    if (!(std::isfinite(s.scale) && s.scale != 0)) nc.bad("attribute csect_scale is " + km(s.scale));
  }

  fill_sampled_section(std::move(s.distance_deg), std::move(s.depth_km), values, fill, s);
  return out;
}

Reference netcdf_model_reference(const std::string& model_path, const std::string& variable, const Section& s) {
  netcdf::GridFile grid(model_path, variable);
  return grid_model_reference(grid, model_path, s);
}

namespace {

// The model's grid over its own file, for as long as the map needs it.
class NetcdfGrid final : public LayeredGrid {
public:
  NetcdfGrid(std::unique_ptr<netcdf::Storage> storage, const std::string& variable)
      : file_(std::move(storage), variable), levels_(grid_levels(file_)) {}
  int layers() const override { return levels_->layers(); }
  double depth_km(int k) const override { return levels_->depth_km(k); }
  int columns() const override { return levels_->columns(); }
  int rows() const override { return levels_->rows(); }
  double lon(int i) const override { return levels_->lon(i); }
  double lat(int j) const override { return levels_->lat(j); }
  double value(int k, int i, int j) const override { return levels_->value(k, i, j); }
  // A band of rows in one read, not a read a row (HDF5 decompresses a chunk
  // of 500 rows for each).
  void read_rows(int k, int j0, int n, float* out) const override { levels_->read_rows(k, j0, n, out); }
  // This and the two overrides around it must be forwarded, or the base class defaults would apply
  // unnoticed. For 3600 columns and chunks of 500 rows, band_rows gives 500; with the default of 1
  // it would give 291, and the chunk of rows 0 to 499 would fall into two bands.
  int rows_per_chunk() const override { return levels_->rows_per_chunk(); }
  void plan_rows(int upper, int lower, int j0, int n) const override { levels_->plan_rows(upper, lower, j0, n); }

private:
  // Must stay declared before levels_: members are initialised in this order and levels_ is built
  // from file_. They are destroyed in reverse, levels_ first.
  netcdf::GridFile file_;
  std::unique_ptr<LayeredGrid> levels_;
};

}  // namespace

std::unique_ptr<LayeredGrid> netcdf_layered_grid(const std::string& model_path, const std::string& variable) {
  return netcdf_layered_grid(netcdf::open_storage(model_path), variable);
}

// Takes over a storage the caller has already opened; the grid keeps it for its own lifetime.
std::unique_ptr<LayeredGrid> netcdf_layered_grid(std::unique_ptr<netcdf::Storage> storage, const std::string& variable) {
  return std::make_unique<NetcdfGrid>(std::move(storage), variable);
}

NetcdfVariable netcdf_model_variable(const std::string& model_path, const std::string& variable) {
  const netcdf::GridFile grid(model_path, variable);
  NetcdfVariable out{grid.variable(), grid.units(), grid.long_name()};
  // Other units leave count_top as NetcdfVariable sets it, and the file is not opened a second
  // time.
  if (out.units == "count") {
    const NcFile nc(model_path);
    nc_type type = NC_NAT;
    std::size_t len = 0;
    double n = 0;
    // A whole number of models, as csect-compare writes it; anything else is no N.
    if (nc_inq_att(nc.id(), NC_GLOBAL, "model_count", &type, &len) == NC_NOERR && len == 1 && type != NC_CHAR &&
        type != NC_STRING && nc_get_att_double(nc.id(), NC_GLOBAL, "model_count", &n) == NC_NOERR && n >= 1 &&
        n <= kMaxCountTop && n == std::floor(n)) {
      // The tests above run left to right: one numeric value is established before it is read into
      // `n`. A count of 12 is kept, while 12.5, 0, 1001 and NaN leave count_top alone.
      out.count_top = static_cast<int>(n);
    }
  }
  return out;
}

std::string netcdf_default_variable(const std::string& model_path) {
  const NcFile nc(model_path);
  nc_type type = NC_NAT;
  std::size_t len = 0;
  int votes = -1, models = -1;
  // The order matters: text_attribute is given `votes` and `models` only once both lookups have
  // succeeded. A file that fails any one test gets an empty name.
  const bool vote_map = nc_inq_att(nc.id(), NC_GLOBAL, "model_count", &type, &len) == NC_NOERR &&
                        nc_inq_varid(nc.id(), "votes", &votes) == NC_NOERR &&
                        nc_inq_varid(nc.id(), "models", &models) == NC_NOERR &&
                        nc.text_attribute(votes, "units") == "count" && nc.text_attribute(models, "units") == "count";
  return vote_map ? "votes" : "";
}

}  // namespace csect::plot
