// Both or neither: write_both's renames made to fail one at a time, on file
// systems with and without an exchange of two names, and the syncs and
// closes before them.

#include "recio/output_file.hpp"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "recio/directory_lock.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace csect {
namespace {

namespace fs = std::filesystem;
using testing_util::read_file;
using testing_util::TempDir;
using testing_util::write_file;

// What the fake file system refuses; 0 lets the real call through.
struct Faults {
  int exchange = 0;       // the first exchange (installing the first file)
  int exchange_back = 0;  // the exchange that puts the earlier file back
  int link = 0;
  int move_aside = 0;     // renaming the earlier file to the backup name
  int second = 0;         // renaming the second file into place
  int fsync_file = 0;     // syncing the temporary file of `file`
  int close_file = 0;     // closing it
  const char* file = "first";
  int fsync_dir = 0;      // syncing the directory after the renames
  int syncfs = 0;         // syncing the whole file system
  int rename_file = 0;    // renaming the temporary of `file` into place (commit_all)
};
Faults faults;
int exchanges = 0;

int fake_exchange(const char* a, const char* b) {
  const int fault = exchanges++ == 0 ? faults.exchange : faults.exchange_back;
  if (fault != 0) {
    errno = fault;
    return -1;
  }
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}
int fake_rename(const char* from, const char* to) {
  const std::string f = from, t = to;
  int fault = 0;
  if (f.find("second.tmp-") != std::string::npos) fault = faults.second;
  if (t.ends_with(".old") && f.find(".tmp-") == std::string::npos) fault = faults.move_aside;
  if (fs::path(f).filename().string().rfind(std::string(faults.file) + ".tmp-", 0) == 0 && faults.rename_file != 0) {
    fault = faults.rename_file;
  }
  if (fault != 0) {
    errno = fault;
    return -1;
  }
  return ::rename(from, to);
}
int fake_link(const char* from, const char* to) {
  if (faults.link != 0) {
    errno = faults.link;
    return -1;
  }
  return ::link(from, to);
}

// The name an open descriptor stands for ("" for a directory).
std::string file_name_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return "";
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? fs::path(std::string(target, static_cast<std::size_t>(n))).filename().string() : "";
}
bool is_temp_of_file(int fd) { return file_name_of(fd).rfind(std::string(faults.file) + ".tmp-", 0) == 0; }
bool is_directory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int directory_syncs = 0;
int fake_fsync(int fd) {
  if (is_directory(fd)) ++directory_syncs;
  const int fault = is_directory(fd) ? faults.fsync_dir : is_temp_of_file(fd) ? faults.fsync_file : 0;
  if (fault != 0) {
    errno = fault;
    return -1;
  }
  return ::fsync(fd);
}
int fake_syncfs(int fd) {
  if (faults.syncfs != 0) {
    errno = faults.syncfs;
    return -1;
  }
  return ::syncfs(fd);
}
// Like close(2) on Linux, a failing close still releases the descriptor.
int fake_close(int fd) {
  const int fault = is_temp_of_file(fd) ? faults.close_file : 0;
  const int rc = ::close(fd);
  if (fault != 0) {
    errno = fault;
    return -1;
  }
  return rc;
}

class WriteBoth : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = output_file_detail::ops();
    output_file_detail::ops() = {fake_exchange, fake_rename, fake_link, fake_fsync, fake_close, fake_syncfs};
    exchanges = 0;
  }
  void TearDown() override { output_file_detail::ops() = saved_; }

  // Writes "new first" and "new second" and commits them; the failure's text,
  // or "" when it succeeded.
  std::string commit(const TempDir& dir) {
    try {
      OutputFile first(dir.path().string(), "first");
      OutputFile second(dir.path().string(), "second");
      first.write("new first\n");
      second.write("new second\n");
      first.close();
      second.close();
      write_both(first, second);
    } catch (const Failure& f) {
      return f.what();
    }
    return "";
  }

  static std::vector<std::string> names(const TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

private:
  output_file_detail::Ops saved_{};
};

TEST_F(WriteBoth, SecondFailingPutsTheFirstBack) {
  struct Case {
    const char* name;
    Faults faults;
    bool earlier;  // an earlier "first" and "second" exist
  };
  const Case cases[] = {
      {"exchange", {.second = EPERM}, true},
      {"exchange, first run", {.second = EPERM}, false},
      {"no exchange (EINVAL): a second link", {.exchange = EINVAL, .second = EPERM}, true},
      {"no renameat2 (ENOSYS): a second link", {.exchange = ENOSYS, .second = EPERM}, true},
      {"no exchange, no links: moved aside",
       {.exchange = EOPNOTSUPP, .link = EPERM, .second = EPERM}, true},
      {"no exchange, first run", {.exchange = EINVAL, .second = EPERM}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults = c.faults;
    exchanges = 0;
    TempDir dir;
    if (c.earlier) {
      write_file(dir.file("first"), "earlier first\n");
      write_file(dir.file("second"), "earlier second\n");
    }
    const auto before = names(dir);
    const std::string err = commit(dir);
    EXPECT_EQ(err, dir.file("second") + ": cannot replace the file (nothing was changed): " +
                       std::strerror(EPERM));
    EXPECT_EQ(names(dir), before);  // nothing new, nothing left behind
    if (c.earlier) {
      EXPECT_EQ(read_file(dir.file("first")), "earlier first\n");
      EXPECT_EQ(read_file(dir.file("second")), "earlier second\n");
    }
  }
}

TEST_F(WriteBoth, EveryWayInReplacesBoth) {
  for (const Faults& f : {Faults{}, Faults{.exchange = EINVAL}, Faults{.exchange = ENOSYS, .link = EPERM}}) {
    for (const bool earlier : {false, true}) {
      faults = f;
      exchanges = 0;
      TempDir dir;
      if (earlier) write_file(dir.file("first"), "earlier first\n");
      EXPECT_EQ(commit(dir), "");
      EXPECT_EQ(read_file(dir.file("first")), "new first\n");
      EXPECT_EQ(read_file(dir.file("second")), "new second\n");
      EXPECT_EQ(names(dir), (std::vector<std::string>{"first", "second"}));
    }
  }
}

// When even the way back fails, the message says what the files now hold,
// and the earlier file is not deleted.
TEST_F(WriteBoth, AFailedRollbackIsReportedAndLosesNothing) {
  faults = {.exchange_back = EIO, .second = EPERM};
  TempDir dir;
  write_file(dir.file("first"), "earlier first\n");
  const std::string err = commit(dir);
  EXPECT_NE(err.find("could not be put back: it holds the new run, the earlier one is " +
                     dir.file("first") + ".tmp-"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(dir.file("first")), "new first\n");
  std::string kept;
  for (const std::string& n : names(dir)) {
    if (n.rfind("first.tmp-", 0) == 0) kept = n;
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(read_file(dir.file(kept)), "earlier first\n");
}

TEST_F(WriteBoth, NoWayToKeepTheEarlierFileChangesNothing) {
  faults = {.exchange = EINVAL, .link = EPERM, .move_aside = EACCES};
  TempDir dir;
  write_file(dir.file("first"), "earlier first\n");
  const std::string err = commit(dir);
  EXPECT_EQ(err, dir.file("first") + ": cannot keep the earlier file while replacing it: " +
                     std::strerror(EACCES));
  EXPECT_EQ(names(dir), (std::vector<std::string>{"first"}));
  EXPECT_EQ(read_file(dir.file("first")), "earlier first\n");
}

// A sync or close of a temporary file that fails is the run's failure, and
// leaves no new file and no temporary one; a file system that cannot sync
// (EINVAL) is not an error. A directory sync that fails after the renames
// says that the files were replaced.
TEST_F(WriteBoth, FailedSyncOrCloseIsReported) {
  struct Case {
    const char* name;
    Faults faults;
    std::string err;  // after the directory; "" for none
    bool replaced;    // both files hold the new run
  };
  const std::string eio = std::strerror(EIO);
  const Case cases[] = {
      {"fsync of the first file", {.fsync_file = EIO}, "first: cannot write: " + eio, false},
      {"fsync of the second file", {.fsync_file = EIO, .file = "second"}, "second: cannot write: " + eio, false},
      {"no space at the sync", {.fsync_file = ENOSPC, .file = "second"},
       std::string("second: cannot write: ") + std::strerror(ENOSPC), false},
      {"close of the first file", {.close_file = EIO}, "first: cannot write: " + eio, false},
      {"close of the second file, over quota", {.close_file = EDQUOT, .file = "second"},
       std::string("second: cannot write: ") + std::strerror(EDQUOT), false},
      {"both sync and close fail", {.fsync_file = EIO, .close_file = EBADF}, "first: cannot write: " + eio, false},
      {"a file system that cannot sync", {.fsync_file = EINVAL}, "", true},
      {"a directory that cannot be synced", {.fsync_dir = EINVAL}, "", true},
      {"the directory sync fails", {.fsync_dir = EIO},
       "first: the file was replaced, but syncing DIR afterwards failed (" + eio +
           "), so the change may not survive a power loss",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Faults& way : {Faults{}, Faults{.exchange = EINVAL}}) {
      for (const bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(way.exchange != 0 ? "without" : "with") + " an exchange, " +
                     (earlier ? "earlier files" : "first run"));
        faults = c.faults;
        faults.exchange = way.exchange;
        exchanges = 0;
        TempDir dir;
        if (earlier) {
          write_file(dir.file("first"), "earlier first\n");
          write_file(dir.file("second"), "earlier second\n");
        }
        const auto before = names(dir);
        std::string want = c.err.empty() ? "" : dir.file(c.err);
        if (const std::size_t at = want.find("DIR"); at != std::string::npos) {
          want.replace(at, 3, dir.path().string());
        }
        EXPECT_EQ(commit(dir), want);
        if (c.replaced) {
          EXPECT_EQ(names(dir), (std::vector<std::string>{"first", "second"}));
          EXPECT_EQ(read_file(dir.file("first")), "new first\n");
          EXPECT_EQ(read_file(dir.file("second")), "new second\n");
        } else {
          EXPECT_EQ(names(dir), before);  // no temporary file left behind
          if (earlier) {
            EXPECT_EQ(read_file(dir.file("first")), "earlier first\n");
            EXPECT_EQ(read_file(dir.file("second")), "earlier second\n");
          }
        }
      }
    }
  }
}

// Files closed together: one sync of the file system covers them all; when
// it fails (a failed write-out anywhere on it), each file is synced on its
// own, and only a file of ours that fails is the failure. A failed sync or
// close names that file and leaves no temporary and no descriptor open;
// closed whole, each holds what was written to it.
TEST_F(WriteBoth, FilesClosedTogetherReportEachFilesFailure) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  struct Case {
    const char* name;
    Faults faults;
    std::string err;  // after the directory; "" for none
  };
  const std::string eio = std::strerror(EIO);
  const Case cases[] = {
      {"all written", {}, ""},
      {"the file system's sync fails, each file's does not", {.syncfs = EIO}, ""},
      {"fsync of the first file", {.fsync_file = EIO, .syncfs = EIO}, "first: cannot write: " + eio},
      {"fsync of a middle one, no space", {.fsync_file = ENOSPC, .file = "second", .syncfs = EIO},
       std::string("second: cannot write: ") + std::strerror(ENOSPC)},
      {"close of the last one, over quota", {.close_file = EDQUOT, .file = "third"},
       std::string("third: cannot write: ") + std::strerror(EDQUOT)},
      {"close of the last one, after syncing each", {.close_file = EDQUOT, .file = "third", .syncfs = ENOSYS},
       std::string("third: cannot write: ") + std::strerror(EDQUOT)},
      {"a file system that cannot sync", {.fsync_file = EINVAL, .file = "second", .syncfs = EINVAL}, ""},
      {"a rename in the middle fails", {.file = "second", .rename_file = EACCES},
       std::string("second: cannot replace the file: ") + std::strerror(EACCES)},
  };
  const char* const names_written[] = {"first", "second", "third"};
  for (const bool earlier : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", over earlier files" : ""));
      faults = c.faults;
      TempDir dir;
      if (earlier) {
        for (const char* name : names_written) write_file(dir.file(name), std::string("earlier ") + name + "\n");
      }
      const auto descriptors = open_descriptors();
      std::string err;
      try {
        std::vector<std::unique_ptr<OutputFile>> files;
        for (const char* name : names_written) {
          files.push_back(std::make_unique<OutputFile>(dir.path().string(), name));
          files.back()->write(std::string("new ") + name + "\n");
        }
        close_all(files);
        commit_all(files);
      } catch (const Failure& f) {
        err = f.what();
      }
      EXPECT_EQ(err, c.err.empty() ? "" : dir.file(c.err));
      EXPECT_EQ(open_descriptors(), descriptors);
      // A failed rename leaves the files before it renamed, the rest as they were.
      const std::size_t renamed = c.err.empty() ? 3 : c.faults.rename_file != 0 ? 1 : 0;
      std::vector<std::string> present;
      for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = names_written[i];
        if (i < renamed) {
          EXPECT_EQ(read_file(dir.file(name)), "new " + name + "\n");
        } else if (earlier) {
          EXPECT_EQ(read_file(dir.file(name)), "earlier " + name + "\n");
        }
        if (i < renamed || earlier) present.push_back(name);
      }
      EXPECT_EQ(names(dir), present);
    }
  }
}

// Many files replaced by a run short of descriptors: the replaced files it
// cannot hold are replaced all the same, and the directory is still synced
// after the renames (it is opened before them), never skipped.
TEST_F(WriteBoth, FilesReplacedShortOfDescriptorsStillSyncTheDirectory) {
  faults = {};
  TempDir dir;
  constexpr int kFiles = 60;
  std::vector<std::unique_ptr<OutputFile>> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    write_file(dir.file(name), "earlier\n");
    files.push_back(std::make_unique<OutputFile>(dir.path().string(), name));
    files.back()->write("new " + name + "\n");
  }
  close_all(files);
  // Room for a few more descriptors than are open now, far fewer than the files.
  const auto open_now = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_now + 10);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  directory_syncs = 0;
  std::string err;
  try {
    commit_all(files);
  } catch (const Failure& f) {
    err = f.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, "");
  EXPECT_EQ(directory_syncs, 1);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(read_file(dir.file("f" + std::to_string(i))), "new f" + std::to_string(i) + "\n");
  }
}

// The exclusive lock on the directory is held across the renames: a reader
// holding it shared keeps write_both waiting, and sees the earlier pair.
TEST_F(WriteBoth, RenamesWaitForASharedLockOnTheDirectory) {
  faults = {};
  TempDir dir;
  write_file(dir.file("first"), "earlier first\n");
  write_file(dir.file("second"), "earlier second\n");
  std::optional<DirectoryLock> reader(std::in_place, dir.path().string(), DirectoryLock::Kind::shared);
  ASSERT_TRUE(reader->held());
  std::string err;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    err = commit(dir);
    done = true;
  });
  // Time for write_both to reach the lock, where it must wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  EXPECT_EQ(read_file(dir.file("first")), "earlier first\n");
  EXPECT_EQ(read_file(dir.file("second")), "earlier second\n");
  reader.reset();
  writer.join();
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(dir.file("first")), "new first\n");
  EXPECT_EQ(read_file(dir.file("second")), "new second\n");
}

}  // namespace
}  // namespace csect

namespace csect {
namespace {

// A lock held by another process (here another open of the directory, which
// flock treats alike) is waited for a bounded time, then refused in one line
// naming the directory: anyone who can read a directory can take its lock,
// and must not be able to stall a run for ever.
TEST(DirectoryLockTest, ALockHeldTooLongIsRefusedNotWaitedForForEver) {
  TempDir dir;
  const struct Case {
    DirectoryLock::Kind held, wanted;
  } kCases[] = {
      {DirectoryLock::Kind::shared, DirectoryLock::Kind::exclusive},
      {DirectoryLock::Kind::exclusive, DirectoryLock::Kind::shared},
      {DirectoryLock::Kind::exclusive, DirectoryLock::Kind::exclusive},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.held) * 2 + static_cast<int>(c.wanted));
    const DirectoryLock other(dir.path().string(), c.held);
    ASSERT_TRUE(other.held());
    const auto start = std::chrono::steady_clock::now();
    try {
      const DirectoryLock lock(dir.path().string(), c.wanted, std::chrono::milliseconds(60));
      ADD_FAILURE() << "the lock was taken while another holder kept it";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_NE(what.find(dir.path().string()), std::string::npos) << what;
      EXPECT_NE(what.find("gave up waiting"), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  }
  // Two shared holders do not wait for each other.
  const DirectoryLock first(dir.path().string(), DirectoryLock::Kind::shared);
  const DirectoryLock second(dir.path().string(), DirectoryLock::Kind::shared, std::chrono::milliseconds(0));
  EXPECT_TRUE(second.held());
}

}  // namespace
}  // namespace csect
