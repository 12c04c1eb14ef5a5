// The batch file of csect --batch: its sections, and each way a line is
// refused (with the file, the line and the field), names that would steer a
// path among them.

#include <gtest/gtest.h>

#include <string>

#include "control/batch_file.hpp"
#include "recio/failure.hpp"
#include "test_util.hpp"

namespace {

using csect::testing_util::TempDir;
using csect::testing_util::write_file;

TEST(BatchFile, SectionsCommentsAndBlankLines) {
  TempDir dir;
  const std::string path = dir.file("batch.txt");
  write_file(path,
             "# the Japan slab and the Hawaii plume\n"
             "38 110 38 150 japan   # across the slab\n"
             "\n"
             "  \t\n"
             "20\t180 20 -130\thawaii\r\n"
             "-90 0 +90 360 pole.to.pole\n");
  const std::vector<csect::BatchSection> s = csect::read_batch_file(path);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "japan");
  EXPECT_EQ(s[0].line, 2);
  EXPECT_EQ(s[0].ends.elat, 38.0f);
  EXPECT_EQ(s[0].ends.slon, 150.0f);
  EXPECT_EQ(s[1].name, "hawaii");
  EXPECT_EQ(s[1].line, 5);
  EXPECT_EQ(s[1].ends.slon, -130.0f);
  EXPECT_EQ(s[2].name, "pole.to.pole");
  EXPECT_EQ(s[2].ends.slat, 90.0f);
}

TEST(BatchFile, BadLinesNamedWithTheirLineNumber) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The text with the control character is split into two literals because a hex escape takes in
  // every hex digit after it, and the b would otherwise become part of it.
  const Case cases[] = {
      {"four fields", "0 0 10 10 a\n0 0 10 b\n", "batch.txt, line 2: expected LAT1 LON1 LAT2 LON2 NAME, found 4 fields"},
      {"six fields", "0 0 10 10 a b\n", "batch.txt, line 1: expected LAT1 LON1 LAT2 LON2 NAME, found 6 fields"},
      {"not a number", "# x\n0 0 1O 10 a\n", "batch.txt, line 2: LAT2 \"1O\" is not a number"},
      {"latitude beyond the pole", "91 0 10 10 a\n", "batch.txt, line 1: LAT1 \"91\" is not a latitude (-90 to 90)"},
      {"longitude beyond a turn", "0 400 10 10 a\n", "batch.txt, line 1: LON1 \"400\" is not a longitude (-360 to 360)"},
      {"a name with a slash", "0 0 10 10 ../up\n", "batch.txt, line 1: NAME \"../up\" holds a '/'"},
      {"an absolute path", "0 0 10 10 /tmp/x\n", "batch.txt, line 1: NAME \"/tmp/x\" holds a '/'"},
      {"the parent directory", "0 0 10 10 ..\n", "batch.txt, line 1: NAME \"..\" names a directory"},
      {"a control character", std::string("0 0 10 10 a\x01" "b\n"), "batch.txt, line 1: NAME \"a\\x01b\" holds a control character"},
      {"a name twice", "0 0 10 10 a\n5 5 6 6 a\n", "batch.txt, line 2: NAME \"a\" is given twice"},
      {"no section", "# nothing\n\n", "batch.txt: holds no section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("batch.txt"), c.text);
    // Reaching the line after the read means that the bad text was accepted, which fails the case
    // without stopping the others.
    try {
      csect::read_batch_file(dir.file("batch.txt"));
      ADD_FAILURE() << "accepted";
    } catch (const csect::Failure& f) {
      const std::string what = f.what();
      // The message starts with the temporary directory's path, which differs from run to run, so
      // the comparison begins at the file name. Only as many characters as the expected message
      // holds are compared; text after them is not checked.
      const std::size_t at = what.find("batch.txt");
      ASSERT_NE(at, std::string::npos) << what;
      EXPECT_EQ(what.substr(at, c.message.size()), c.message);
    }
  }
}

}  // namespace
