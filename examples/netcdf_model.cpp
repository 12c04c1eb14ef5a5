#include "netcdf_model.hpp"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include "csect_version.hpp"
#include "make_model.hpp"
#include "recio/failure.hpp"
#include "recio/output_file.hpp"

namespace {

// The grid: nodes every degree, latitudes -90..90, longitudes -180..179
// (the seam column not repeated), as the community's global models are laid.
constexpr double kSpacingDeg = 1;
constexpr std::size_t kLatitudes = 181, kLongitudes = 360;
constexpr double kPi = 3.14159265358979;
// netCDF-4's deflate level (1-9): 4 keeps nearly all of 9's gain at a
// fraction of its time on smooth float fields; each level is one chunk.
constexpr int kDeflateLevel = 4;
// The memory the file starts with: about a level of both variables deflated.
constexpr std::size_t kInitialBytesPerLevel = 360 * 1024;

// The file is made in memory and written out by csect's own OutputFile:
// HDF5 never writes to disk, so a full disk is an ordinary write error (an
// HDF5 file whose close failed on disk crashes the library's exit handler).
class Writer {
public:
  Writer(const std::string& path, std::size_t initial_bytes) : path_(path) {
    check(nc_create_mem(path.c_str(), NC_NETCDF4, initial_bytes, &id_));
  }
  ~Writer() {
    if (id_ >= 0) nc_close(id_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void check(int status) const {
    if (status != NC_NOERR) {
      csect::fail(csect::escaped(path_), std::string("cannot write the netCDF model: ") + nc_strerror(status));
    }
  }
  int id() const { return id_; }
  void text(int var, const char* name, const std::string& value) const {
    check(nc_put_att_text(id_, var, name, value.size(), value.c_str()));
  }
  int axis(const char* name, int dim, const char* units, const char* standard_name, const char* long_name,
           const char* axis) const {
    int var = -1;
    check(nc_def_var(id_, name, NC_DOUBLE, 1, &dim, &var));
    text(var, "units", units);
    text(var, "standard_name", standard_name);
    text(var, "long_name", long_name);
    text(var, "axis", axis);
    return var;
  }
  // A variable of the model, deflated in chunks of a level, with the range
  // of `values` (NaN left out) as its actual_range, which readers such as
  // GMT report and scale by.
  int field(const char* name, const int* dims, const char* units, const char* long_name,
            const std::vector<float>& values) const {
    int var = -1;
    check(nc_def_var(id_, name, NC_FLOAT, 3, dims, &var));
    const std::size_t chunk[3] = {1, kLatitudes, kLongitudes};
    check(nc_def_var_chunking(id_, var, NC_CHUNKED, chunk));
    check(nc_def_var_deflate(id_, var, 1, 1, kDeflateLevel));
    const float fill = std::numeric_limits<float>::quiet_NaN();
    check(nc_put_att_float(id_, var, "_FillValue", NC_FLOAT, 1, &fill));
    text(var, "units", units);
    text(var, "long_name", long_name);
    float range[2] = {HUGE_VALF, -HUGE_VALF};
    for (const float x : values) {
      if (std::isnan(x)) continue;
      range[0] = std::fmin(range[0], x);
      range[1] = std::fmax(range[1], x);
    }
    if (range[0] <= range[1]) check(nc_put_att_float(id_, var, "actual_range", NC_FLOAT, 2, range));
    return var;
  }
  // Closes the file and hands over its bytes, which the caller frees.
  NC_memio close() {
    const int id = id_;
    id_ = -1;
    NC_memio memio{};
    check(nc_close_memio(id, &memio));
    return memio;
  }

private:
  const std::string& path_;
  int id_ = -1;
};

}  // namespace

bool netcdf_model_available() { return true; }

void write_netcdf_model(const std::string& path, const std::vector<double>& depth_km,
                        const std::vector<csect::plot::PremRegion>& prem) {
  std::vector<double> lat, lon;
  for (std::size_t i = 0; i < kLatitudes; ++i) lat.push_back(-90 + kSpacingDeg * static_cast<double>(i));
  for (std::size_t i = 0; i < kLongitudes; ++i) lon.push_back(-180 + kSpacingDeg * static_cast<double>(i));
  // Each node's share of the sphere: the band of latitude it stands for (a
  // pole's is the cap within half a degree), the same for every column.
  std::vector<double> band(kLatitudes);
  for (std::size_t i = 0; i < kLatitudes; ++i) {
    const double north = std::fmin(lat[i] + kSpacingDeg / 2, 90), south = std::fmax(lat[i] - kSpacingDeg / 2, -90);
    band[i] = std::sin(north * kPi / 180) - std::sin(south * kPi / 180);
  }
  const SyntheticGrid grid(lat, lon);

  // A name that cannot take the file is refused before the work.
  csect::OutputFile out(path);
  out.check_replaceable();

  // The values first, level by level: the velocities as stored (single
  // precision), their area-weighted mean, each node's percent deviation
  // from it; then their ranges are known for the header (a netCDF-4 header
  // reopened after the data lists its variables out of order).
  const std::size_t level = grid.size();
  std::vector<float> v(depth_km.size() * level), dv(depth_km.size() * level);
  std::vector<double> da;
  for (std::size_t k = 0; k < depth_km.size(); ++k) {
    const double z = depth_km[k];
    const double reference = csect::plot::prem_solid_at(prem, z, csect::plot::Property::vs);
    grid.anomalies(z, da);
    float* vk = v.data() + k * level;
    float* dvk = dv.data() + k * level;
    double sum = 0, weights = 0;
    for (std::size_t n = 0; n < level; ++n) {
      vk[n] = static_cast<float>(reference * (1 + da[n]));
      sum += band[n / kLongitudes] * static_cast<double>(vk[n]);
      weights += band[n / kLongitudes];
    }
    const double mean = sum / weights;
    for (std::size_t n = 0; n < level; ++n) {
      dvk[n] = mean > 0 ? static_cast<float>(100 * (static_cast<double>(vk[n]) - mean) / mean)
                        : std::numeric_limits<float>::quiet_NaN();
    }
  }

  NC_memio file{};
  {
    Writer w(path, kInitialBytesPerLevel * depth_km.size());
    const int nc = w.id();
    int dims[3] = {-1, -1, -1};
    w.check(nc_def_dim(nc, "depth", depth_km.size(), &dims[0]));
    w.check(nc_def_dim(nc, "latitude", kLatitudes, &dims[1]));
    w.check(nc_def_dim(nc, "longitude", kLongitudes, &dims[2]));
    const int depth = w.axis("depth", dims[0], "km", "depth", "depth below the surface", "Z");
    w.text(depth, "positive", "down");
    const int latv = w.axis("latitude", dims[1], "degrees_north", "latitude", "latitude", "Y");
    const int lonv = w.axis("longitude", dims[2], "degrees_east", "longitude", "longitude", "X");
    const int vs = w.field("vs", dims, "km/s", "shear-wave velocity", v);
    const int dvs =
        w.field("dvs", dims, "%", "shear-wave velocity deviation from the area-weighted mean at each depth", dv);
    w.text(NC_GLOBAL, "Conventions", "CF-1.8");
    w.text(NC_GLOBAL, "title", "synthetic shear-velocity model made by csect-make-model");
    w.text(NC_GLOBAL, "source", "csect-make-model " CSECT_VERSION);
    w.text(NC_GLOBAL, "comment",
           "PREM isotropic Vs without the ocean, with smooth long-wavelength heterogeneity, two slow regions "
           "above the core, a slab under Japan and a plume under Hawaii; not a model of the real Earth. dvs is "
           "missing where the mean of vs is 0 (in the outer core).");
    w.text(NC_GLOBAL, "references", "Dziewonski, A. M. and Anderson, D. L. (1981), Preliminary reference Earth "
                                    "model, Phys. Earth Planet. Inter. 25, 297-356");
    w.check(nc_enddef(nc));
    w.check(nc_put_var_double(nc, depth, depth_km.data()));
    w.check(nc_put_var_double(nc, latv, lat.data()));
    w.check(nc_put_var_double(nc, lonv, lon.data()));
    for (std::size_t k = 0; k < depth_km.size(); ++k) {
      const std::size_t start[3] = {k, 0, 0}, count[3] = {1, kLatitudes, kLongitudes};
      w.check(nc_put_vara_float(nc, vs, start, count, v.data() + k * level));
      w.check(nc_put_vara_float(nc, dvs, start, count, dv.data() + k * level));
    }
    file = w.close();
  }
  const std::unique_ptr<void, void (*)(void*)> held(file.memory, std::free);
  out.write(std::string_view(static_cast<const char*>(file.memory), file.size));
  out.close();
  out.check_replaceable();
  out.commit();
}
