/*
 * Checks that key=value text survives parsing, editing and formatting, first in memory and then on
 * disk. Editing a key leaves the other lines in place. The disk test applies successive stores to
 * one file, so each expected content builds on the store before it.
 */
#include <gtest/gtest.h>

#include "project/project_settings.h"
#include "project/temp_dir.h"

namespace kestrova {
namespace {

TEST(ProjectSettings, KeysReadAndSetKeepingEveryOtherLine) {
  ProjectSettings s = ProjectSettings::parse(
      "# written by hand\r\n"
      "delivery_rate=48000\n"
      "soundtrack_folder=/old/\n"
      "\n"
      "note = a=b \n"
      "soundtrack_folder=/bandes/");
  EXPECT_EQ(s.get(kSoundtrackFolderKey), "/bandes/");  // the later line wins
  // Only the first = splits the line and no spaces are trimmed, so the key is "note " with its
  // space.
  EXPECT_EQ(s.get("note "), " a=b ");
  EXPECT_EQ(s.get("absent", "x"), "x");
  EXPECT_FALSE(s.has("absent"));
  EXPECT_TRUE(s.has("delivery_rate"));

  s.set(kSoundtrackFolderKey, "/ailleurs/");
  // The value is cut at its line break; kept whole, "two" would become a line of its own.
  s.set("new_key", "one\ntwo");
  EXPECT_EQ(s.format(),
            "# written by hand\n"
            "delivery_rate=48000\n"
            "soundtrack_folder=/old/\n"
            "\n"
            "note = a=b \n"
            "soundtrack_folder=/ailleurs/\n"
            "new_key=one\n");
  EXPECT_EQ(ProjectSettings::parse(s.format()).get(kSoundtrackFolderKey), "/ailleurs/");
}

TEST(ProjectSettings, TheFileIsSharedByItsReaders) {
  testing::TempDir dir;
  const std::string path = dir.file("SETTINGS");
  EXPECT_EQ(readProjectSettings(path).get(kSoundtrackFolderKey, "none"), "none");
  dir.write("SETTINGS", "delivery_format=flac\n");
  ASSERT_TRUE(storeProjectSetting(kSoundtrackFolderKey, "/bandes/", path));
  EXPECT_EQ(dir.read("SETTINGS"), "delivery_format=flac\nsoundtrack_folder=/bandes/\n");
  // An empty value keeps the key's line instead of removing it.
  ASSERT_TRUE(storeProjectSetting(kSoundtrackFolderKey, "", path));
  EXPECT_EQ(dir.read("SETTINGS"), "delivery_format=flac\nsoundtrack_folder=\n");
  // A file that cannot be written leaves no trace and says so.
  EXPECT_FALSE(storeProjectSetting("k", "v", dir.file("absent/SETTINGS")));
}

}  // namespace
}  // namespace kestrova
