#include "recio/companion.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "recio/netcdf_signature.hpp"

namespace csect {

namespace {

// The first bytes of a regular file at `path`; empty for anything else.
std::string regular_file_head(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return {};
  // Opened without blocking all the same, and checked again on the
  // descriptor: the name may have been replaced since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};  // the reader that follows says why
  struct stat st {};
  std::array<char, 8> head{};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  return got > 0 ? std::string(head.data(), static_cast<std::size_t>(got)) : std::string();
}

}  // namespace

bool regular_netcdf_file(const std::string& path) { return is_netcdf_signature(regular_file_head(path)); }

bool regular_classic_netcdf_file(const std::string& path) {
  return is_classic_netcdf_signature(regular_file_head(path));
}

std::string find_companion(const std::string& name, const std::string& from_bin, std::string* unusable) {
  std::array<char, PATH_MAX> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  std::string dir(self.data(), static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  for (const std::string& candidate : {dir + name, dir + from_bin + "/" + name}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    struct stat st {};
    if (unusable != nullptr && unusable->empty() && ::stat(candidate.c_str(), &st) == 0) *unusable = candidate;
  }
  return {};
}

}  // namespace csect
