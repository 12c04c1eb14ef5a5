// csect-plot without netCDF-C: a netCDF section or model is handed over to
// csect-plot-netcdf (see netcdf_probe.cpp) before any of these is reached.

#include "plot/netcdf_section.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {
[[noreturn]] void no_netcdf(const std::string& path) {
  fail(escaped(path), "is a netCDF file, but this csect-plot was built without netCDF support");
}
}  // namespace

bool have_netcdf() { return false; }

NetcdfSection read_netcdf_section(const std::string& path) { no_netcdf(path); }

Reference netcdf_model_reference(const std::string& model_path, const std::string&, const Section&) {
  no_netcdf(model_path);
}

std::unique_ptr<LayeredGrid> netcdf_layered_grid(const std::string& model_path, const std::string&) {
  no_netcdf(model_path);
}

NetcdfVariable netcdf_model_variable(const std::string& model_path, const std::string&) { no_netcdf(model_path); }

std::string netcdf_default_variable(const std::string& model_path) { no_netcdf(model_path); }

}  // namespace csect::plot
