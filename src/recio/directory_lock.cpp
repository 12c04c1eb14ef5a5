#include "recio/directory_lock.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace csect {

namespace {
constexpr long kPollMs = 20;
constexpr long kMaxWaitMs = 5000;
}  // namespace

DirectoryLock::DirectoryLock(const std::string& dir, Kind kind)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  // Without blocking, retried for a bounded time: anyone who can read the
  // directory can take a lock on it and keep it, and a run must not wait on
  // them for ever. Past the wait the run goes on without the lock, as where
  // the file system has none.
  const int op = (kind == Kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (long waited_ms = 0;; waited_ms += kPollMs) {
    if (::flock(fd_, op) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (waited_ms >= kMaxWaitMs) return;
    const timespec pause{0, kPollMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace csect
