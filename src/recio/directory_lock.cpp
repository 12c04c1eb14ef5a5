#include "recio/directory_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "recio/failure.hpp"

namespace csect {

namespace {

void sleep_for(std::chrono::milliseconds ms) {
  timespec t{static_cast<time_t>(ms.count() / 1000), static_cast<long>(ms.count() % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& dir, Kind kind, std::chrono::milliseconds patience)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  const int op = (kind == Kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // Polled rather than waited for, so that the wait has an end: from 1 ms,
  // doubling to 50 ms between tries. An uncontended lock costs one call.
  std::chrono::milliseconds waited{0}, pause{1};
  while (true) {
    if (::flock(fd_, op) == 0) {
      held_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // no locks here: go on without one
    if (waited >= patience) {
      ::close(fd_);
      fd_ = -1;
      fail(escaped(dir == "." ? std::string("the working directory") : dir),
           "another process has held a lock (flock) on the directory for " +
               std::to_string(waited.count() / 1000) + " s; gave up waiting, nothing was replaced or read");
    }
    const std::chrono::milliseconds step = std::min(pause, patience - waited);
    sleep_for(step);
    waited += step;
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace csect
