/*
 * Checks how a project's two folders, two levels and slope travel to and from a three-line text
 * file. Every test works in its own temporary folder and reads into a state built by
 * startupValues(). An expected "/", 80, 40 or 5 can therefore mean that the reader left the field
 * alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "project/params.h"
#include "project/temp_dir.h"

namespace kestrova {
namespace {

using testing::TempDir;

// Each call overwrites PARAMS and starts from a fresh state, so a test may call it repeatedly on
// one folder without values leaking from the previous content.
ProjectState readFrom(const TempDir& dir, const std::string& content) {
  dir.write("PARAMS", content);
  ProjectState s = ProjectState::startupValues();
  readParams(s, dir.file("PARAMS"));
  return s;
}

TEST(Params, WritesTheExactLayout) {
  TempDir dir;
  ProjectState s = ProjectState::startupValues();
  s.commentsFolder = "/sons/commentaires/";
  s.musicFolder = "/sons/musiques/";
  s.commentLevel = 80;
  s.musicLevel = -3;
  s.slope = 5;
  ASSERT_TRUE(writeParams(s, dir.file("PARAMS")));
  // The comparison is byte for byte: the two folder lines end in "\n", the third line has no line
  // end.
  EXPECT_EQ(dir.read("PARAMS"), "/sons/commentaires/\n/sons/musiques/\n80 -3 5");
}

TEST(Params, RoundTripKeepsFoldersLevelsAndSlope) {
  TempDir dir;
  ProjectState s = ProjectState::startupValues();
  s.commentsFolder = "/home/moi/été 2024/ ";     // trailing blank, UTF-8
  s.musicFolder = std::string(3000, 'm') + "/";  // longer than any old buffer
  s.commentLevel = INT32_MIN;
  s.musicLevel = INT32_MAX;
  s.slope = 0;
  ASSERT_TRUE(writeParams(s, dir.file("PARAMS")));
  // Starts from defaults that differ from all five saved values (slope 5 against 0, for instance),
  // so equality below can only come from the file.
  ProjectState back = ProjectState::startupValues();
  readParams(back, dir.file("PARAMS"));
  EXPECT_EQ(back.commentsFolder, s.commentsFolder);
  EXPECT_EQ(back.musicFolder, s.musicFolder);
  EXPECT_EQ(back.commentLevel, s.commentLevel);
  EXPECT_EQ(back.musicLevel, s.musicLevel);
  EXPECT_EQ(back.slope, s.slope);
}

TEST(Params, NoFileKeepsStartupValues) {
  TempDir dir;
  ProjectState s = ProjectState::startupValues();
  readParams(s, dir.file("PARAMS"));
  EXPECT_EQ(s.commentsFolder, "/");
  EXPECT_EQ(s.musicFolder, "/");
  EXPECT_EQ(s.commentLevel, 80);
  EXPECT_EQ(s.musicLevel, 40);
  EXPECT_EQ(s.slope, 5);
  // A folder of that name is not a parameters file either.
  std::filesystem::create_directory(dir.file("PARAMS"));
  readParams(s, dir.file("PARAMS"));
  EXPECT_EQ(s.commentsFolder, "/");
}

// An expected value equal to a default means the field was not set. In "1 2147483648 3" the second
// number does not fit 32 bits, so reading stops there: music stays 40 and the 3 never reaches the
// slope.
struct LevelsCase {
  const char* third;
  int32_t comment, music, slope;
};

TEST(Params, ThirdLineIsReadLikeThreeIntegers) {
  TempDir dir;
  const LevelsCase cases[] = {
      {"80 40 5", 80, 40, 5},
      {"70 abc 8", 70, 40, 5},   // stops at the first unreadable value
      {"150 -3 0", 150, -3, 0},  // no range limit
      {"  +90\t\t12\r\n", 90, 12, 5},
      {"1\n", 1, 40, 5},  // a line holds the values of that line only
      {"", 80, 40, 5},
      {"x 1 2", 80, 40, 5},
      {"60 - 7", 60, 40, 5},
      {"7 8 9 10", 7, 8, 9},
      {"12abc 3", 12, 40, 5},        // "abc" is no integer: reading stops
      {"1 2147483648 3", 1, 40, 5},  // out of range: unreadable, kept
      {"-2147483648 2147483647 -0", INT32_MIN, INT32_MAX, 0},
      {"99999999999999999999999 1 2", 80, 40, 5},
  };
  for (const LevelsCase& c : cases) {
    SCOPED_TRACE(c.third);
    // Two valid folder lines come first so that the text under test lands on line three.
    ProjectState s = readFrom(dir, std::string("/a/\n/b/\n") + c.third);
    EXPECT_EQ(s.commentLevel, c.comment);
    EXPECT_EQ(s.musicLevel, c.music);
    EXPECT_EQ(s.slope, c.slope);
  }
}

TEST(Params, FolderLinesLoseOnlyTheirLineEnd) {
  TempDir dir;
  ProjectState s = readFrom(dir, "/a b/ \r\n/c/\r\n70 30 2\r\n");
  EXPECT_EQ(s.commentsFolder, "/a b/ ");
  EXPECT_EQ(s.musicFolder, "/c/");
  EXPECT_EQ(s.commentLevel, 70);

  // A folder line that is present but empty replaces "/" with an empty string, whereas a line that
  // is absent keeps it.
  s = readFrom(dir, "\n\n1 2 3");
  EXPECT_EQ(s.commentsFolder, "");
  EXPECT_EQ(s.musicFolder, "");
  EXPECT_EQ(s.slope, 3);

  // One "\r\n" is cut from "/a/\r\r\n", leaving "/a/\r". The second line ends with the file,
  // without "\n", so its "\r" stays.
  s = readFrom(dir, "/a/\r\r\n/b/\r");  // only "\r\n" is a line end
  EXPECT_EQ(s.commentsFolder, "/a/\r");
  EXPECT_EQ(s.musicFolder, "/b/\r");
}

TEST(Params, MissingLinesKeepTheirValues) {
  TempDir dir;
  ProjectState s = readFrom(dir, "");
  EXPECT_EQ(s.commentsFolder, "/");
  EXPECT_EQ(s.musicFolder, "/");

  s = readFrom(dir, "/only/");  // no line end: nothing is cut off
  EXPECT_EQ(s.commentsFolder, "/only/");
  EXPECT_EQ(s.musicFolder, "/");
  EXPECT_EQ(s.commentLevel, 80);

  s = readFrom(dir, "/a/\n/b/\n");
  EXPECT_EQ(s.musicFolder, "/b/");
  EXPECT_EQ(s.commentLevel, 80);
  EXPECT_EQ(s.slope, 5);
}

TEST(Params, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  dir.write("PARAMS", "/old/\n/old/\n1 2 3");
  ProjectState s = ProjectState::startupValues();
  EXPECT_FALSE(writeParams(s, dir.file("missing/PARAMS")));
  // A folder in the way of the target cannot be replaced.
  std::filesystem::create_directory(dir.file("busy"));
  EXPECT_FALSE(writeParams(s, dir.file("busy")));
  EXPECT_EQ(dir.read("PARAMS"), "/old/\n/old/\n1 2 3");
  ASSERT_TRUE(writeParams(s, dir.file("PARAMS")));
  EXPECT_EQ(dir.read("PARAMS"), "/\n/\n80 40 5");
  // No temporary file left behind.
  int files = 0;
  // Adds 1 per regular file directly in the folder. The "busy" folder adds 0, so PARAMS alone
  // gives 1 and a leftover temporary file would give 2.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kestrova
