#include "section/netcdf_section.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "recio/failure.hpp"
#include "recio/output_file.hpp"

namespace csect::section {

namespace {

// The shortest text that reads back as `v`.
std::string shortest(double v) {
  char text[32];
  const auto res = std::to_chars(text, text + sizeof text, v);
  return std::string(text, res.ptr);
}

class Writer {
public:
  Writer(const std::string& path, const std::string& temp) : path_(path) {
    check(nc_create(temp.c_str(), NC_CLOBBER, &id_));
  }
  ~Writer() {
    if (id_ >= 0) nc_close(id_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void check(int status) const {
    if (status != NC_NOERR) fail(escaped(path_), std::string("cannot write the netCDF section: ") + nc_strerror(status));
  }
  int id() const { return id_; }
  void text(int var, const char* name, const std::string& value) const {
    check(nc_put_att_text(id_, var, name, value.size(), value.c_str()));
  }
  void close() {
    const int id = id_;
    id_ = -1;
    check(nc_close(id));
  }

private:
  const std::string& path_;
  int id_ = -1;
};

}  // namespace

std::string value_name(const Section& s) {
  for (const char* taken : {kDistanceName, kDepthName, kLongitudeName, kLatitudeName}) {
    if (s.name == taken) return s.name + "_value";
  }
  return s.name.empty() ? std::string("value") : s.name;
}

std::optional<std::array<float, 2>> value_range(const Section& s) {
  std::optional<std::array<float, 2>> range;
  for (const float v : s.values) {
    if (std::isnan(v)) continue;
    if (!range) range = std::array<float, 2>{v, v};
    (*range)[0] = std::min((*range)[0], v);
    (*range)[1] = std::max((*range)[1], v);
  }
  return range;
}

void write_netcdf_section(const Section& s, const std::string& path) {
  const std::size_t np = s.distance_deg.size();
  const std::size_t nd = s.depth_km.size();
  OutputFile out(path);
  out.close();  // the temporary file, made with the right permissions; netCDF writes it anew
  {
    Writer w(out.path(), out.temp_name());
    const int nc = w.id();
    int dist_dim = -1, depth_dim = -1;
    w.check(nc_def_dim(nc, kDistanceName, np, &dist_dim));
    w.check(nc_def_dim(nc, kDepthName, nd, &depth_dim));
    int dist = -1, depth = -1, lon = -1, lat = -1, value = -1;
    w.check(nc_def_var(nc, kDistanceName, NC_DOUBLE, 1, &dist_dim, &dist));
    w.text(dist, "units", "degrees");
    w.text(dist, "long_name", "distance along the great circle from the first endpoint");
    w.check(nc_def_var(nc, kDepthName, NC_DOUBLE, 1, &depth_dim, &depth));
    w.text(depth, "units", "km");
    w.text(depth, "positive", "down");
    w.text(depth, "long_name", "depth below the surface");
    w.text(depth, "standard_name", "depth");
    w.check(nc_def_var(nc, kLongitudeName, NC_DOUBLE, 1, &dist_dim, &lon));
    w.text(lon, "units", "degrees_east");
    w.text(lon, "standard_name", "longitude");
    w.text(lon, "long_name", "longitude");
    w.check(nc_def_var(nc, kLatitudeName, NC_DOUBLE, 1, &dist_dim, &lat));
    w.text(lat, "units", "degrees_north");
    w.text(lat, "standard_name", "latitude");
    w.text(lat, "long_name", "latitude");
    const int dims[2] = {depth_dim, dist_dim};
    w.check(nc_def_var(nc, value_name(s).c_str(), NC_FLOAT, 2, dims, &value));
    const float fill = std::numeric_limits<float>::quiet_NaN();
    w.check(nc_put_att_float(nc, value, "_FillValue", NC_FLOAT, 1, &fill));
    if (const auto range = value_range(s)) w.check(nc_put_att_float(nc, value, "actual_range", NC_FLOAT, 2, range->data()));
    // Values multiplied by a factor count in units 1/factor times the
    // model's (0.001 x kg/m^3 counts in 1000 kg/m^3, i.e. g/cm^3), and the
    // factor is recorded, so that the file says what its numbers are.
    if (!s.units.empty()) w.text(value, "units", s.scale == 1 ? s.units : shortest(1 / s.scale) + " " + s.units);
    if (!s.long_name.empty()) w.text(value, "long_name", s.long_name);
    if (s.scale != 1) {
      w.check(nc_put_att_double(nc, value, "csect_scale", NC_DOUBLE, 1, &s.scale));
      if (!s.units.empty()) w.text(value, "csect_model_units", s.units);
    }
    w.text(value, "coordinates", "longitude latitude");
    // Renamed beside the coordinates it would clash with: the model's own
    // name stays on record, for a reader that looks the variable up in the
    // model again.
    if (value_name(s) != s.name && !s.name.empty()) w.text(value, "csect_model_variable", s.name);

    w.text(NC_GLOBAL, "Conventions", "CF-1.8");
    w.text(NC_GLOBAL, "title", "vertical section of " + value_name(s) + " along the great circle from " +
                                   s.first_endpoint + " to " + s.second_endpoint);
    w.text(NC_GLOBAL, "first_endpoint", s.first_endpoint);
    w.text(NC_GLOBAL, "second_endpoint", s.second_endpoint);
    w.text(NC_GLOBAL, "model", s.model);
    w.text(NC_GLOBAL, "interpolation", s.interpolation);
    w.check(nc_put_att_double(nc, NC_GLOBAL, "step_degrees", NC_DOUBLE, 1, &s.step_deg));
    w.text(NC_GLOBAL, "source", s.source);
    w.check(nc_enddef(nc));

    w.check(nc_put_var_double(nc, dist, s.distance_deg.data()));
    w.check(nc_put_var_double(nc, depth, s.depth_km.data()));
    w.check(nc_put_var_double(nc, lon, s.lon_deg.data()));
    w.check(nc_put_var_double(nc, lat, s.lat_deg.data()));
    if (np > 0 && nd > 0) w.check(nc_put_var_float(nc, value, s.values.data()));
    w.close();
  }
  // netCDF closes without syncing: sync before the rename, as OutputFile does.
  const int fd = ::open(out.temp_name().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    fail(escaped(path), std::string("cannot write: ") + std::strerror(err));
  }
  ::close(fd);
  out.check_replaceable();
  out.commit();
}

}  // namespace csect::section
