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
  fail(name, "cannot " + doing + ": " + std::strerror(errno));
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)), temp_(name_ + ".tmp-XXXXXX") {
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) fail_errno(name_, "create a temporary file in the working directory");
  // mkostemp creates 0600; the output should look like any file the user creates.
  if (::fchmod(fd_, create_mode()) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    errno = err;
    fail_errno(name_, "set the permissions of " + temp_);
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail_errno(name_, "write");
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void OutputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail_errno(name_, "write");
}

void OutputFile::check_replaceable() const {
  struct stat st {};
  if (::lstat(name_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fail(name_, "cannot replace the file: Is a directory");
  }
}

void OutputFile::commit() {
  if (::rename(temp_.c_str(), name_.c_str()) != 0) fail_errno(name_, "replace the file");
  committed_ = true;
}

}  // namespace csect
