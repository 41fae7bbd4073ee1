// Files staged under hidden names that all take their names together, or
// none does.
#include "assembly/delivery/staged_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;

TEST(StagedFiles, AllTakeTheirNamesTogetherKeepingTheEarlierMode) {
  TempDir dir;
  const std::string one = dir / "a-01.mp3", two = dir / "a-02.mp3";
  std::ofstream(one) << "old";
  ::chmod(one.c_str(), 0640);
  StagedFiles staged;
  for (const std::string& target : {one, two}) {
    const std::string hidden = staged.stage(target);
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(std::filesystem::path(hidden).filename().string()[0], '.');
    std::ofstream(hidden) << "new " << target;
  }
  EXPECT_EQ(readFileBytes(one), "old") << "nothing takes its name before the commit";
  ASSERT_TRUE(staged.commit());
  EXPECT_EQ(readFileBytes(one), "new " + one);
  EXPECT_EQ(readFileBytes(two), "new " + two);
  struct stat st {};
  ASSERT_EQ(::stat(one.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::folderNames(dir.path()), (std::set<std::string>{"a-01.mp3", "a-02.mp3"}));
}

// The second name is taken by a folder: the first file gets its earlier
// content back, a new third one is not left, and nothing hidden stays.
TEST(StagedFiles, OneThatCannotTakeItsNameUndoesTheOthers) {
  TempDir dir;
  const std::string one = dir / "a-01.mp3", two = dir / "a-02.mp3", three = dir / "a-03.mp3";
  std::ofstream(one) << "old";
  std::filesystem::create_directory(two);
  std::ofstream(two + "/inside") << "x";
  {
    StagedFiles staged;
    for (const std::string& target : {three, one, two}) std::ofstream(staged.stage(target)) << "new";
    std::string failed;
    EXPECT_FALSE(staged.commit(&failed));
    EXPECT_EQ(failed, two);
  }
  EXPECT_EQ(readFileBytes(one), "old");
  EXPECT_FALSE(std::filesystem::exists(three));
  EXPECT_EQ(test::folderNames(dir.path()), (std::set<std::string>{"a-01.mp3", "a-02.mp3"}));

  // Not committed: the staged files go with the object.
  {
    StagedFiles staged;
    std::ofstream(staged.stage(one)) << "new";
  }
  EXPECT_EQ(readFileBytes(one), "old");
  EXPECT_EQ(test::folderNames(dir.path()), (std::set<std::string>{"a-01.mp3", "a-02.mp3"}));
}

}  // namespace
}  // namespace kestrova
