#pragma once
// A file opened for reading, closed on every way out of its scope.

#include <string>

namespace csect {

class InputFile {
public:
  // Opens `path`; failure is "<path>: cannot open<noun>: <reason>", where
  // `noun` names the file for the message (" the model file") or is empty.
  InputFile(const std::string& path, const std::string& noun);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd() const { return fd_; }
  bool is_directory() const;
  bool is_regular() const;

private:
  int fd_;
};

// Whether two paths name one existing file (the same device and inode), as
// an output named like its own input does.
bool names_same_file(const std::string& a, const std::string& b);

}  // namespace csect
