// Any bytes as the start of a classic netCDF file. Properties: the header
// check never reads out of bounds and answers in one line or not at all; a
// header it passes, netCDF-C opens from memory without crashing, and every
// variable reads within the bytes given (where netCDF-C is linked in).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.hpp"
#include "netcdf/classic_header.hpp"

#ifdef CSECT_FUZZ_NETCDF
#include <netcdf.h>
#include <netcdf_mem.h>
#endif

namespace {

#ifdef CSECT_FUZZ_NETCDF
// Opens a header the check passed and reads every variable of a size the
// bytes can hold (a streaming record count is the file's to derive).
void open_with_netcdf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  int id = -1;
  if (nc_open_mem("fuzz.nc", NC_NOWRITE, size, copy.data(), &id) != NC_NOERR) return;
  int nvars = 0;
  if (nc_inq_nvars(id, &nvars) == NC_NOERR) {
    for (int v = 0; v < nvars; ++v) {
      int ndims = 0;
      int dims[NC_MAX_VAR_DIMS];
      if (nc_inq_varndims(id, v, &ndims) != NC_NOERR || nc_inq_vardimid(id, v, dims) != NC_NOERR) continue;
      std::size_t values = 1;
      bool fits = true;
      for (int d = 0; d < ndims && fits; ++d) {
        std::size_t n = 0;
        fits = nc_inq_dimlen(id, dims[d], &n) == NC_NOERR && (n == 0 || values <= size / n);
        values *= n;
      }
      char name[NC_MAX_NAME + 1];
      FUZZ_CHECK(nc_inq_varname(id, v, name) == NC_NOERR);
      if (!fits || values > size) continue;
      std::vector<double> out(values + 1);
      nc_get_var_double(id, v, out.data());
    }
  }
  nc_close(id);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string problem = csect::netcdf::classic_header_problem(file);
  FUZZ_CHECK(problem.find('\n') == std::string::npos);
  if (!problem.empty()) return 0;
  FUZZ_CHECK(size >= 4 && file.substr(0, 3) == "CDF");
#ifdef CSECT_FUZZ_NETCDF
  open_with_netcdf(data, size);
#endif
  return 0;
}
