#pragma once
// Small fixtures shared by the unit tests.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace csect::testing_util {

// A file descriptor reading the given text from its start.
class TextFd {
public:
  explicit TextFd(const std::string& text) : fd_(::memfd_create("csect-test", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::lseek(fd_, 0, SEEK_SET) != 0) {
      std::abort();
    }
  }
  ~TextFd() { ::close(fd_); }
  TextFd(const TextFd&) = delete;
  TextFd& operator=(const TextFd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "csect-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::abort();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of a model file: ndep layers at the given depths, where the value
// of layer k at column ix, row iy is value(k, ix, iy), written "%8.2f".
template <typename Value>
std::string model_text(int ndep, const std::string& depth_lines, Value value) {
  std::string text = std::to_string(ndep) + "\n" + depth_lines;
  char field[32];
  for (int k = 1; k <= ndep; ++k) {
    for (int iy = 1; iy <= 37; ++iy) {
      for (int ix = 1; ix <= 72; ++ix) {
        std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(value(k, ix, iy)));
        text += field;
        if (ix % 12 == 0) text += '\n';
      }
    }
  }
  return text;
}

}  // namespace csect::testing_util
