#include "recio/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#endif
#include <unistd.h>

#include <memory>
#include <vector>

#include "recio/directory_lock.hpp"
#include "recio/failure.hpp"
#include "recio/interrupt_cleanup.hpp"
#include "recio/parallel.hpp"

namespace csect {

namespace {

// The umask as the run found it (nothing here changes it): asked once, since
// asking means setting it twice.
mode_t create_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

[[noreturn]] void fail_errno(const std::string& name, const std::string& doing) {
  fail(escaped(name), "cannot " + doing + ": " + std::strerror(errno));
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string where_for_people(const std::string& dir) {
  return dir == "." ? std::string("the working directory") : escaped(dir);
}

// Makes the renames in `dir` durable, through `dir_fd` when it is already
// open. A file system that cannot sync a directory (EINVAL) has nothing to
// sync.
void sync_directory(const std::string& dir, const std::string& name, int dir_fd = -1) {
  const int fd = dir_fd >= 0 ? dir_fd : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the renames are done; nothing more can be made durable
  const int rc = output_file_detail::ops().fsync(fd);
  const int err = errno;
  if (fd != dir_fd) ::close(fd);
  if (rc != 0 && err != EINVAL) {
    // Unlike every other failure this one comes after the renames: say so.
    fail(escaped(name), "the file was replaced, but syncing " + where_for_people(dir) +
                            " afterwards failed (" + std::strerror(err) +
                            "), so the change may not survive a power loss");
  }
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// Whether syncfs(2) on the file system of `fd` reports a failed write-out
// of any file on it: since Linux 5.8, and only on file systems whose sync
// writes every file out itself (a FUSE file system may answer without
// syncing anything). Elsewhere each file is synced on its own.
bool syncfs_reports_failures(int fd) {
  static const bool kernel = [] {
    struct utsname u {};
    int major = 0, minor = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
  }();
  struct statfs fs {};
  if (!kernel || ::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}
#endif

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temp_(path_ + ".tmp-XXXXXX"), dir_(directory_of(path_)) {
  // Held for an interrupt to remove: Ctrl-C leaves no temporary behind.
  fd_ = InterruptCleanup::create_held(temp_, [](char* name) { return ::mkostemp(name, O_CLOEXEC); }, slot_);
  if (fd_ < 0) fail_errno(path_, "create a temporary file in " + where_for_people(dir_));
  // mkostemp creates 0600; the output should look like any file the user creates.
  if (::fchmod(fd_, create_mode()) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    InterruptCleanup::release(slot_);
    slot_ = -1;
    errno = err;
    fail_errno(path_, "set the permissions of " + escaped(temp_));
  }
}

std::string path_in(const std::string& dir, const std::string& name) {
  return dir == "." ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
}

OutputFile::OutputFile(const std::string& dir, const std::string& name) : OutputFile(path_in(dir, name)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
  InterruptCleanup::release(slot_);
}

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail_errno(path_, "write");
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void OutputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  // Without the sync a power loss soon after the rename can leave the new
  // name holding an empty file on some file systems.
  if (output_file_detail::ops().fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    output_file_detail::ops().close(fd);
    errno = err;
    fail_errno(path_, "write");
  }
  close_synced(fd);
}

void OutputFile::close_synced(int fd) {
  fd_ = -1;
  // A file system may report a failed write-out only here (NFS, a quota).
  if (output_file_detail::ops().close(fd) != 0) fail_errno(path_, "write");
}

void close_all(std::span<const std::unique_ptr<OutputFile>> files) {
  if (files.empty()) return;
  // One sync of the file system for all of them: a flush of its journal
  // instead of one for each file. syncfs reports a write-out that failed
  // anywhere on the file system since the descriptor was opened (Linux 5.8
  // and later), so when it fails each file is synced on its own, and only a
  // file of ours that fails its own sync fails the run, named.
  if (output_file_detail::ops().syncfs(files.front()->fd_) == 0) {
    for (const auto& f : files) f->close_synced(f->fd_);
    return;
  }
  for (const auto& f : files) f->close();
}

namespace {

// The replaced files held across a batch's renames: each costs a
// descriptor, so at most 256 and a quarter of those the run may open, the
// rest left for whatever else needs one meanwhile.
std::size_t max_held() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return 256;
  return std::min<std::size_t>(256, static_cast<std::size_t>(limit.rlim_cur / 4));
}

}  // namespace

void commit_all(std::span<const std::unique_ptr<OutputFile>> files) {
  if (files.empty()) return;
  for (const auto& f : files) f->check_replaceable();
  // Opened before any rename, so that a run short of descriptors cannot
  // end with its renames made and the directory not synced.
  const std::string& dir = files.front()->dir_;
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail_errno(files.front()->path_, "open " + where_for_people(dir) + " to sync it");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const dir_closer{dir_fd};
  // A file replaced is held until every rename is made, then let go on
  // several threads while the directory is synced: its blocks are freed as
  // the last reference to it goes, which on some file systems (ext4) takes
  // longer than the rename itself, and slows the renames when it runs beside
  // them. Past max_held(), or when no descriptor is left, a file is replaced
  // without being held.
  struct Release {
    std::vector<int> fds;
    TaskGroup threads;
    void start() {
      const auto all = std::make_shared<const std::vector<int>>(std::move(fds));
      fds.clear();
      const std::size_t shares = std::min(kMaxWorkThreads, all->size());
      for (std::size_t t = 0; t < shares; ++t) {
        threads.run([all, t, shares] {
          for (std::size_t i = t; i < all->size(); i += shares) ::close((*all)[i]);
        });
      }
    }
    ~Release() {
      for (const int fd : fds) ::close(fd);
    }
  } release;
  const std::size_t most_held = max_held();
  for (const auto& f : files) {
#ifdef O_PATH
    if (release.fds.size() < most_held) {
      const int held = ::open(f->path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (held >= 0) release.fds.push_back(held);
    }
#endif
    f->commit_unsynced();
  }
  release.start();
  // One directory: synced once, after the last rename.
  csect::sync_directory(dir, files.front()->path_, dir_fd);
}

void OutputFile::check_replaceable() const { check_replaceable_name(path_); }

void check_replaceable_name(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(escaped(path), S_ISDIR(st.st_mode)
                             ? std::string("cannot replace the file: Is a directory")
                             : std::string("cannot replace the file: it is ") +
                                   kind_of(st.st_mode) + ", and only a regular file is replaced");
  }
}

void OutputFile::commit() {
  commit_unsynced();
  sync_directory();
}

void OutputFile::commit_unsynced() {
  if (output_file_detail::ops().rename(temp_.c_str(), path_.c_str()) != 0) fail_errno(path_, "replace the file");
  committed_ = true;
  InterruptCleanup::release(slot_);
  slot_ = -1;
}

void OutputFile::sync_directory() const { csect::sync_directory(dir_, path_); }

namespace {

// How the first file of a pair went in, and so how its earlier version (if
// any) can be put back.
enum class Earlier {
  none,     // there was no file of that name
  swapped,  // exchanged: the earlier file waits under the temporary name
  kept,     // the earlier file waits under the backup name (a link, or moved there)
};

bool exchange(const std::string& a, const std::string& b) {
  return output_file_detail::ops().exchange(a.c_str(), b.c_str()) == 0;
}

// Puts `first` in place so that its earlier version can come back. Where the
// file system can exchange two names, the earlier file is swapped out to the
// temporary name; elsewhere it is kept under `backup`, as a second link or,
// where links are refused too, moved there.
Earlier install_first(const OutputFile& first, const std::string& backup) {
  const auto& ops = output_file_detail::ops();
  const std::string& path = first.path();
  const std::string& temp = first.temp_name();
  if (exchange(temp, path)) {
    // The name was checked to hold a regular file, but something else may
    // have taken it since: then it goes back untouched.
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      exchange(temp, path);
      fail(escaped(path), std::string("cannot replace the file: it is ") + kind_of(st.st_mode) +
                              ", and only a regular file is replaced");
    }
    return Earlier::swapped;
  }
  const int err = errno;
  Earlier earlier = Earlier::kept;
  if (err == ENOENT) {
    earlier = Earlier::none;  // the first run in this directory
  } else if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // No exchange here (NFS, FUSE, an old kernel).
    if (ops.link(path.c_str(), backup.c_str()) != 0 &&
        (errno == ENOENT || ops.rename(path.c_str(), backup.c_str()) != 0)) {
      if (errno != ENOENT) fail_errno(path, "keep the earlier file while replacing it");
      earlier = Earlier::none;
    }
  } else {
    errno = err;
    fail_errno(path, "replace the file");
  }
  if (ops.rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_err = errno;
    if (earlier == Earlier::kept) ops.rename(backup.c_str(), path.c_str());
    errno = rename_err;
    fail_errno(path, "replace the file");
  }
  return earlier;
}

// Undoes install_first; false when the earlier state could not be restored.
bool restore_first(const OutputFile& first, const std::string& backup, Earlier earlier) {
  const auto& ops = output_file_detail::ops();
  switch (earlier) {
    case Earlier::swapped:
      if (!exchange(first.temp_name(), first.path())) return false;
      ::unlink(first.temp_name().c_str());  // now the new file
      return true;
    case Earlier::kept:
      return ops.rename(backup.c_str(), first.path().c_str()) == 0;
    case Earlier::none:
      return ::unlink(first.path().c_str()) == 0;
  }
  return false;
}

}  // namespace

namespace output_file_detail {

Ops& ops() {
  static Ops real_ops = {
#ifdef RENAME_EXCHANGE
      [](const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); },
#else
      // No exchange where the C library has none (the browser build's): the
      // earlier file is then kept by a link, as on file systems without it.
      [](const char*, const char*) {
        errno = ENOSYS;
        return -1;
      },
#endif
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](const char* from, const char* to) { return ::link(from, to); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
      [](int fd) {
        if (!syncfs_reports_failures(fd)) {
          errno = ENOTSUP;
          return -1;
        }
        return ::syncfs(fd);
      },
#else
      [](int) {
        errno = ENOSYS;
        return -1;
      },
#endif
  };
  return real_ops;
}

}  // namespace output_file_detail

void write_both(OutputFile& first, OutputFile& second) {
  // Two runs into one directory rename their pairs in turn, and a reader
  // holding the lock shared sees one run's pair.
  const DirectoryLock lock(first.dir_, DirectoryLock::Kind::exclusive);
  first.check_replaceable();
  second.check_replaceable();

  const std::string backup = first.temp_ + ".old";
  const Earlier earlier = install_first(first, backup);
  first.committed_ = true;

  if (output_file_detail::ops().rename(second.temp_.c_str(), second.path_.c_str()) != 0) {
    const int err = errno;
    if (restore_first(first, backup, earlier)) {
      errno = err;
      fail_errno(second.path_, "replace the file (nothing was changed)");
    }
    const std::string kept = earlier == Earlier::swapped ? first.temp_ : backup;
    errno = err;
    fail_errno(second.path_, "replace the file, and " + escaped(first.path_) +
                                 " could not be put back: it holds the new run" +
                                 (earlier == Earlier::none ? std::string()
                                                           : ", the earlier one is " + escaped(kept)));
  }
  second.committed_ = true;
  if (earlier == Earlier::swapped) ::unlink(first.temp_.c_str());  // the earlier run's file
  if (earlier == Earlier::kept) ::unlink(backup.c_str());
  for (OutputFile* f : {&first, &second}) {
    InterruptCleanup::release(f->slot_);
    f->slot_ = -1;
  }

  sync_directory(first.dir_, first.path_, lock.fd());
  if (second.dir_ != first.dir_) sync_directory(second.dir_, second.path_);
}

}  // namespace csect
