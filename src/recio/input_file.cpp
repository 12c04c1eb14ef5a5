/*
 * Holds one read-only descriptor from construction to destruction; the type checks query it, not
 * the path, so a later rename cannot change their answer.
 */
#include "recio/input_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/failure.hpp"

namespace csect {

InputFile::InputFile(const std::string& path, const std::string& noun)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) fail(escaped(path), "cannot open" + noun + ": " + std::strerror(errno));
}

InputFile::~InputFile() { ::close(fd_); }

bool InputFile::is_directory() const {
  struct stat st {};
  // A failed fstat also gives false, so false does not imply a regular file.
  return ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode);
}

bool InputFile::is_regular() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool names_same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows symbolic links, so a link matches its target; a missing path matches nothing,
  // even itself.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace csect
