#pragma once
// An advisory lock (flock) on a directory, held for the lock's scope: csect
// holds it exclusively while it renames csect.rtv and AA.xy into place, and a
// reader of the pair holds it shared, so that a reader never sees the section
// of one run beside the track of another, and two runs into one directory
// never leave such a pair. The lock binds only programs that take it.

#include <chrono>
#include <string>

namespace csect {

class DirectoryLock {
public:
  enum class Kind { exclusive, shared };

  // How long a lock is waited for. The programs hold it for milliseconds (two
  // renames, or the reading of the pair), so a lock held longer is another
  // process that anyone able to read the directory can start: waiting for it
  // without a limit would let it stall a run for ever.
  static constexpr std::chrono::milliseconds kPatience{10000};

  // Waits for the lock on `dir` ("." is the working directory), at most
  // `patience`; a lock still held by another process then is a Failure
  // naming the directory. Where the directory cannot be opened for reading
  // (mode 0333, say) or the file system refuses locks, nothing is held: the
  // files are renamed or read as without the lock, rather than failing a run
  // that worked before.
  DirectoryLock(const std::string& dir, Kind kind, std::chrono::milliseconds patience = kPatience);
  ~DirectoryLock();  // releases the lock by closing the directory
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return held_; }
  // The open directory, or -1; usable for syncing it.
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace csect
