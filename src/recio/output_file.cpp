#include "recio/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/failure.hpp"

namespace csect {

namespace {

mode_t create_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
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

// Makes the renames in `dir` durable. A file system that cannot sync a
// directory (EINVAL) has nothing to sync.
void sync_directory(const std::string& dir, const std::string& name) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the renames are done; nothing more can be made durable
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) {
    errno = err;
    fail_errno(name, "sync " + where_for_people(dir) + " after replacing the file");
  }
}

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
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) fail_errno(path_, "create a temporary file in " + where_for_people(dir_));
  // mkostemp creates 0600; the output should look like any file the user creates.
  if (::fchmod(fd_, create_mode()) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    errno = err;
    fail_errno(path_, "set the permissions of " + escaped(temp_));
  }
}

OutputFile::OutputFile(const std::string& dir, const std::string& name)
    : OutputFile(dir == "." ? name : (dir.back() == '/' ? dir + name : dir + "/" + name)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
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
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    errno = err;
    fail_errno(path_, "write");
  }
  if (::close(fd) != 0) fail_errno(path_, "write");
}

void OutputFile::check_replaceable() const {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(escaped(path_), S_ISDIR(st.st_mode)
                             ? std::string("cannot replace the file: Is a directory")
                             : std::string("cannot replace the file: it is ") +
                                   kind_of(st.st_mode) + ", and only a regular file is replaced");
  }
}

void OutputFile::commit() {
  if (::rename(temp_.c_str(), path_.c_str()) != 0) fail_errno(path_, "replace the file");
  committed_ = true;
  sync_directory(dir_, path_);
}

void write_both(OutputFile& first, OutputFile& second) {
  first.check_replaceable();
  second.check_replaceable();

  // The first file goes in so that its earlier version can be put back if
  // the second cannot follow: swapped in where the file system can exchange
  // two names (the earlier file then waits under the temporary name), else
  // kept under a second link.
  enum class Earlier { none, swapped, linked, lost } earlier = Earlier::swapped;
  const std::string backup = first.temp_ + ".old";
  if (::renameat2(AT_FDCWD, first.temp_.c_str(), AT_FDCWD, first.path_.c_str(),
                  RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) {
      earlier = Earlier::none;  // the first run in this directory
    } else if (errno == EINVAL) {
      earlier = ::link(first.path_.c_str(), backup.c_str()) == 0 ? Earlier::linked : Earlier::lost;
    } else {
      fail_errno(first.path_, "replace the file");
    }
    if (::rename(first.temp_.c_str(), first.path_.c_str()) != 0) {
      const int err = errno;
      if (earlier == Earlier::linked) ::unlink(backup.c_str());
      errno = err;
      fail_errno(first.path_, "replace the file");
    }
  }
  first.committed_ = true;

  if (::rename(second.temp_.c_str(), second.path_.c_str()) != 0) {
    const int err = errno;
    switch (earlier) {
      case Earlier::swapped:  // the earlier file back to its name, the new one removed
        ::renameat2(AT_FDCWD, first.temp_.c_str(), AT_FDCWD, first.path_.c_str(), RENAME_EXCHANGE);
        ::unlink(first.temp_.c_str());
        break;
      case Earlier::linked:
        ::rename(backup.c_str(), first.path_.c_str());
        break;
      case Earlier::none:
        ::unlink(first.path_.c_str());
        break;
      case Earlier::lost:
        break;
    }
    errno = err;
    fail_errno(second.path_, std::string("replace the file") +
                                 (earlier == Earlier::lost ? "" : " (nothing was changed)"));
  }
  second.committed_ = true;
  if (earlier == Earlier::swapped) ::unlink(first.temp_.c_str());  // the earlier run's file
  if (earlier == Earlier::linked) ::unlink(backup.c_str());

  sync_directory(first.dir_, first.path_);
  if (second.dir_ != first.dir_) sync_directory(second.dir_, second.path_);
}

}  // namespace csect
