// open_storage for csect linked with HDF5: classic files by this project's
// reader, netCDF-4 files by the HDF5 reader (hdf5_storage.hpp) once
// reads_netcdf4_here has accepted them.

#include <utility>

#include "netcdf/classic_storage.hpp"
#include "netcdf/hdf5_storage.hpp"
#include "netcdf/in_process.hpp"
#include "netcdf/storage.hpp"
#include "recio/companion.hpp"
#include "recio/failure.hpp"

namespace csect::netcdf {

namespace {

// The netCDF-4 file accepted, opened once for the run.
struct Accepted {
  std::string path;
  std::unique_ptr<Storage> storage;
};

Accepted& accepted() {
  static Accepted a;
  return a;
}

}  // namespace

bool reads_netcdf4_here(const std::string& path) {
  Accepted& a = accepted();
  if (a.storage && a.path == path) return true;
  std::unique_ptr<Storage> storage = open_hdf5(path);
  if (!storage) return false;
  a.path = path;
  a.storage = std::move(storage);
  return true;
}

std::unique_ptr<Storage> open_storage(const std::string& path) {
  if (regular_classic_netcdf_file(path)) return open_classic(path);
  Accepted& a = accepted();
  if (a.storage && a.path == path) return std::move(a.storage);
  if (std::unique_ptr<Storage> storage = open_hdf5(path)) return storage;
  fail(escaped(path), "cannot read the netCDF file: this program reads classic, 64-bit offset, CDF-5 and plain netCDF-4 files only");
}

}  // namespace csect::netcdf
