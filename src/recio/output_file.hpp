#pragma once
// An output file that appears whole or not at all: it is written under a
// temporary name beside its final name ("csect.rtv.tmp-XXXXXX") and renamed
// into place by commit(). Until then a file of that name from an earlier run
// stays exactly as it was; a file never committed is removed.

#include <string>
#include <string_view>

namespace csect {

class OutputFile {
public:
  // Creates the temporary file in the working directory, with the permissions
  // a plain create would give (0666 less the umask). Failure names `name`.
  explicit OutputFile(std::string name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view data);
  // Closes the temporary file, reporting a failed write-out.
  void close();
  // Fails unless commit() can replace the final name: rename() into place
  // cannot replace a directory. Lets a caller with several files check all
  // before renaming any, so that a failure changes none of them.
  void check_replaceable() const;
  // Renames the closed temporary file to its final name.
  void commit();

  const std::string& temp_name() const { return temp_; }

private:
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace csect
