#include "compare/map_file.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recio/failure.hpp"
#include "recio/output_file.hpp"

namespace csect::compare {

namespace {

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
    if (status != NC_NOERR) fail(escaped(path_), std::string("cannot write the netCDF map: ") + nc_strerror(status));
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

void write_map(const std::string& path, const CommonGrid& grid, const std::vector<MapVariable>& variables,
               const std::vector<std::pair<std::string, std::string>>& global_text,
               const std::vector<std::pair<std::string, double>>& global_numbers) {
  OutputFile out(path);
  out.close();  // the temporary file, made with the right permissions; netCDF writes it anew
  {
    Writer w(out.path(), out.temp_name());
    const int nc = w.id();
    int lat_dim = -1, lon_dim = -1, lat = -1, lon = -1;
    w.check(nc_def_dim(nc, "lat", grid.lat_deg.size(), &lat_dim));
    w.check(nc_def_dim(nc, "lon", grid.lon_deg.size(), &lon_dim));
    w.check(nc_def_var(nc, "lat", NC_DOUBLE, 1, &lat_dim, &lat));
    w.text(lat, "units", "degrees_north");
    w.text(lat, "standard_name", "latitude");
    w.text(lat, "long_name", "latitude");
    w.check(nc_def_var(nc, "lon", NC_DOUBLE, 1, &lon_dim, &lon));
    w.text(lon, "units", "degrees_east");
    w.text(lon, "standard_name", "longitude");
    w.text(lon, "long_name", "longitude");
    std::vector<int> ids;
    const int dims[2] = {lat_dim, lon_dim};
    for (const MapVariable& v : variables) {
      int id = -1;
      w.check(nc_def_var(nc, v.name.c_str(), NC_SHORT, 2, dims, &id));
      if (!v.units.empty()) w.text(id, "units", v.units);
      if (!v.long_name.empty()) w.text(id, "long_name", v.long_name);
      if (v.fill) w.check(nc_put_att_short(nc, id, "_FillValue", NC_SHORT, 1, &*v.fill));
      ids.push_back(id);
    }
    w.text(NC_GLOBAL, "Conventions", "CF-1.8");
    for (const auto& [name, value] : global_text) w.text(NC_GLOBAL, name.c_str(), value);
    for (const auto& [name, value] : global_numbers) {
      w.check(nc_put_att_double(nc, NC_GLOBAL, name.c_str(), NC_DOUBLE, 1, &value));
    }
    w.check(nc_enddef(nc));
    w.check(nc_put_var_double(nc, lat, grid.lat_deg.data()));
    w.check(nc_put_var_double(nc, lon, grid.lon_deg.data()));
    for (std::size_t i = 0; i < variables.size(); ++i) w.check(nc_put_var_short(nc, ids[i], variables[i].values.data()));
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

}  // namespace csect::compare
