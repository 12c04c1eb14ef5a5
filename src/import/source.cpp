#include "import/source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "import/netcdf_source.hpp"
#include "import/text_source.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"

namespace csect::import {

namespace {

constexpr std::size_t kSignatureBytes = 8;  // the HDF5 signature of netCDF-4; classic needs 4

// Opens `path` and hands it to netcdf(path) when its first bytes say
// netCDF, else to text(lines, fd, seekable). The first bytes of a regular
// file are read where they lie, leaving the file as it was; input that can
// be read only once (a pipe, `<(...)`) is peeked at through the reader the
// text model then reads, so that nothing is lost.
template <typename Netcdf, typename Text>
auto open_as(const std::string& path, Netcdf netcdf, Text text) {
  const InputFile file(path, "");
  if (file.is_directory()) fail(escaped(path), "cannot read the model: it is a directory");
  struct stat st {};
  const bool regular = ::fstat(file.fd(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    std::array<char, kSignatureBytes> head{};
    ssize_t got = 0;
    do {
      got = ::pread(file.fd(), head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) fail(escaped(path), std::string("cannot read: ") + std::strerror(errno));
    if (is_netcdf_signature(std::string_view(head.data(), static_cast<std::size_t>(got)))) return netcdf(path);
    LineReader lines(file.fd(), escaped(path), LineReader::Source::mapped_file);
    return text(lines, file.fd(), true);
  }
  LineReader lines(file.fd(), escaped(path));
  if (is_netcdf_signature(lines.peek(kSignatureBytes))) {
    fail(escaped(path), "a netCDF model must be a regular file, not a pipe or a device: netCDF-C reads it out of order");
  }
  return text(lines, file.fd(), false);
}

}  // namespace

void Source::read_rows(std::size_t k, std::size_t lat0, std::size_t nlat, float* out) {
  // The whole level, kept for the next band of the same level.
  if (cached_level_ != k) {
    cached_level_ = kNoLevel;
    level_cache_.resize(level_size());
    read_level(k, level_cache_.data());
    cached_level_ = k;
  }
  const std::size_t nlon = lon_.values.size();
  for (std::size_t i = 0; i < nlat; ++i) {
    for (std::size_t j = 0; j < nlon; ++j) out[i * nlon + j] = level_cache_[(lat0 + i) * lat_.stride + j * lon_.stride];
  }
}

std::string Source::where() const { return escaped(file_) + ", variable " + quoted(variable_); }

std::unique_ptr<Source> open_source(const std::string& path, const std::string& variable) {
  return open_as(
      path, [&](const std::string& p) { return open_netcdf(p, variable); },
      [&](LineReader& lines, int fd, bool seekable) { return open_text(lines, fd, seekable, path, variable); });
}

std::string list_variables(const std::string& path) {
  return open_as(
      path, [](const std::string& p) { return list_netcdf(p); },
      [&](LineReader& lines, int fd, bool seekable) { return list_text(lines, fd, seekable, path); });
}

}  // namespace csect::import
