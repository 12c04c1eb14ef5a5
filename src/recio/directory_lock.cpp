#include "recio/directory_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace csect {

DirectoryLock::DirectoryLock(const std::string& dir, Kind kind)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  const int op = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
  int rc = 0;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace csect
