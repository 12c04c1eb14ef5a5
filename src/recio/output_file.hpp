#pragma once
// An output file that appears whole or not at all: it is written under a
// temporary name beside its final name ("csect.rtv.tmp-XXXXXX"), synced, and
// renamed into place by commit() or write_both(). Until then a file of that
// name from an earlier run stays exactly as it was; a file never committed is
// removed.

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace csect {

class OutputFile {
public:
  // The file at `path` (a name in the working directory, or a path). The
  // temporary file is created at once, beside it, with the permissions a
  // plain create would give (0666 less the umask). Failure names `path`.
  explicit OutputFile(std::string path);
  // The file `name` in the directory `dir`; "." is the working directory and
  // messages then name the file alone.
  OutputFile(const std::string& dir, const std::string& name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view data);
  // Syncs and closes the temporary file, reporting a failed write-out.
  void close();
  // Fails unless the final name is free or holds a regular file: rename()
  // cannot replace a directory, and a symbolic link, FIFO or device there is
  // never replaced. Lets a caller with several files check all before
  // renaming any.
  void check_replaceable() const;
  // Renames the closed temporary file to its final name, then syncs the
  // directory so that the new name survives a power loss.
  void commit();
  // The rename alone, for a caller that commits several files of one
  // directory and then syncs it once (sync_directory()).
  void commit_unsynced();
  // Syncs the directory that holds the final name.
  void sync_directory() const;

  const std::string& path() const { return path_; }
  const std::string& temp_name() const { return temp_; }

private:
  friend void write_both(OutputFile& first, OutputFile& second);
  friend void close_all(std::span<const std::unique_ptr<OutputFile>> files);
  friend void commit_all(std::span<const std::unique_ptr<OutputFile>> files);

  void close_synced(int fd);  // close() once the data is synced

  std::string path_;
  std::string temp_;
  std::string dir_;  // the directory holding both names, for syncing it
  int fd_ = -1;
  int slot_ = -1;  // its name's place among the temporaries an interrupt removes
  bool committed_ = false;
};

// The path of the file `name` in the directory `dir`, as OutputFile(dir,
// name) names it.
std::string path_in(const std::string& dir, const std::string& name);

// Closes written files as close() does each, with one sync of their file
// system for all of them instead of one each; when that sync fails, each
// file is synced on its own, so that a failed write-out names its file. The
// first failure ends the run and removes every temporary.
void close_all(std::span<const std::unique_ptr<OutputFile>> files);

// Commits closed files of one directory: each checked as check_replaceable()
// does before any is renamed, then renamed in order, and the directory synced
// once. A failed rename leaves the files before it in place.
void commit_all(std::span<const std::unique_ptr<OutputFile>> files);

// The same check by name alone, before anything is computed for the file: a
// run that would end refused spends nothing.
void check_replaceable_name(const std::string& path);

// The renames write_both makes, and the syncs and closes of the files and
// their directory, replaceable by tests to make each one fail.
namespace output_file_detail {
struct Ops {
  int (*exchange)(const char* a, const char* b);  ///< renameat2(RENAME_EXCHANGE)
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*syncfs)(int fd);  ///< syncfs(2); ENOSYS where there is none
};
Ops& ops();
}  // namespace output_file_detail

// Commits two closed files both or neither: when the second cannot be
// renamed into place, the first's earlier file is put back (or the new one
// removed when there was none) before the failure is reported. The renames
// are made holding an exclusive DirectoryLock on the first file's directory.
void write_both(OutputFile& first, OutputFile& second);

}  // namespace csect
