#include "import/source.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "import/netcdf_source.hpp"
#include "import/text_source.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"

namespace csect::import {

namespace {

constexpr std::size_t kSignatureBytes = 8;  // the HDF5 signature of netCDF-4; classic needs 4

bool netcdf_file(const std::string& path) {
  const InputFile file(path, "");
  if (file.is_directory()) fail(escaped(path), "cannot read the model: it is a directory");
  std::array<char, kSignatureBytes> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(file.fd(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return is_netcdf_signature(std::string_view(head.data(), got));
}

}  // namespace

void Source::read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) {
  std::vector<float> level(level_size());
  read_level(k, level.data());
  const std::size_t nlon = lon_.values.size();
  for (std::size_t i = 0; i < nlat; ++i) {
    for (std::size_t j = 0; j < nlon; ++j) out[i * nlon + j] = level[(lat0 + i) * lat_.stride + j * lon_.stride];
  }
}

std::string Source::where() const { return file_ + ", variable " + quoted(variable_); }

std::unique_ptr<Source> open_source(const std::string& path, const std::string& variable) {
  return netcdf_file(path) ? open_netcdf(path, variable) : open_text(path, variable);
}

std::string list_variables(const std::string& path) {
  return netcdf_file(path) ? list_netcdf(path) : list_text(path);
}

}  // namespace csect::import
