// csect-make-model built without netCDF-C: --netcdf is refused before
// anything is written.

#include "netcdf_model.hpp"

#include "recio/failure.hpp"

bool netcdf_model_available() { return false; }

void write_netcdf_model(const std::string& path, const std::vector<double>&,
                        const std::vector<csect::plot::PremRegion>&) {
  csect::fail(csect::escaped(path),
              "--netcdf needs netCDF-C, and this csect-make-model was built without it (Debian libnetcdf-dev)");
}
