// Both or neither: write_both's renames made to fail one at a time, on file
// systems with and without an exchange of two names.

#include "recio/output_file.hpp"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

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

class WriteBoth : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = output_file_detail::ops();
    output_file_detail::ops() = {fake_exchange, fake_rename, fake_link};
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

}  // namespace
}  // namespace csect
