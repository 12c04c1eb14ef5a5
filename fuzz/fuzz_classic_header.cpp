// Any bytes as the start of a classic netCDF file. Properties: the header
// check never reads out of bounds and answers in one line or not at all; the
// project's classic reader opens exactly what the check passes (or refuses
// in one line) and reads every variable within the bytes given, or refuses
// in one line; a header it passes, netCDF-C opens from memory without
// crashing, and where both read a variable, they read the same bytes (where
// netCDF-C is linked in).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.hpp"
#include "netcdf/classic_header.hpp"
#include "netcdf/classic_storage.hpp"

#ifdef CSECT_FUZZ_NETCDF
#include <netcdf.h>
#include <netcdf_mem.h>
#endif

namespace {

// Every variable of a size the bytes can hold, whole, as the classic reader
// reads it (its raw bytes), or none where it refuses.
std::vector<std::optional<std::string>> read_classic(std::string_view file) {
  std::vector<std::optional<std::string>> out;
  const csect::netcdf::ReadAt read_at = [file](std::uint64_t offset, char* to, std::size_t n) -> std::size_t {
    if (offset >= file.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(to, file.data() + offset, got);
    return got;
  };
  std::unique_ptr<csect::netcdf::Storage> s;
  try {
    s = csect::netcdf::open_classic("fuzz.nc", read_at, file.size());
  } catch (const csect::Failure& f) {
    check_message(f);
    FUZZ_CHECK(std::string(f.what()).find("entries this reader takes") != std::string::npos);
    return out;
  }
  for (std::size_t v = 0; v < s->variables().size(); ++v) {
    const csect::netcdf::Variable& x = s->variables()[v];
    std::vector<std::size_t> start(x.dims.size(), 0), count;
    std::size_t bytes = csect::netcdf::type_size(x.type);
    bool fits = bytes > 0;
    for (const int d : x.dims) {
      const std::size_t n = s->dimensions()[static_cast<std::size_t>(d)].length;
      fits = fits && (n == 0 || bytes <= file.size() / n);
      if (fits) bytes *= n;
      count.push_back(n);
    }
    if (!fits || bytes > file.size()) {
      out.emplace_back();
      continue;
    }
    std::string raw(bytes, '\0');
    try {
      s->read_raw(static_cast<int>(v), start.data(), count.data(), raw.data());
      out.emplace_back(std::move(raw));
    } catch (const csect::Failure& f) {
      check_message(f);
      out.emplace_back();
    }
  }
  return out;
}

#ifdef CSECT_FUZZ_NETCDF
// Opens a header the check passed and reads every variable of a size the
// bytes can hold; where the classic reader read it too, the bytes agree.
void open_with_netcdf(const std::uint8_t* data, std::size_t size,
                      const std::vector<std::optional<std::string>>& classic) {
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
      nc_type type = 0;
      std::size_t bytes = 0;
      if (static_cast<std::size_t>(v) >= classic.size() || !classic[static_cast<std::size_t>(v)] ||
          nc_inq_vartype(id, v, &type) != NC_NOERR || nc_inq_type(id, type, nullptr, &bytes) != NC_NOERR) {
        continue;
      }
      std::string raw(values * bytes, '\0');
      if (nc_get_var(id, v, raw.data()) == NC_NOERR) FUZZ_CHECK(raw == *classic[static_cast<std::size_t>(v)]);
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
  const std::vector<std::optional<std::string>> classic = read_classic(file);
#ifdef CSECT_FUZZ_NETCDF
  open_with_netcdf(data, size, classic);
#endif
  return 0;
}
