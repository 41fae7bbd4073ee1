#include <gtest/gtest.h>

#include <filesystem>

#include "project/listing.h"
#include "project/temp_dir.h"

namespace kestrova {
namespace {

using testing::CurrentDirectory;
using testing::TempDir;
using Names = std::vector<std::string>;

class ClipFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"piste10.wav", "Piste2.Wav", "piste1.WAV", "intro.wav", "a.b.WAV", "notes.txt", "x.wavx",
                          "wav", "y.wav.bak"}) {
      dir_.write(f, "");
    }
    std::filesystem::create_directory(dir_.file("dossier.wav"));  // folders are listed too
    std::filesystem::create_directory(dir_.file("sub"));
    dir_.write("sub/inside.wav", "");
  }
  TempDir dir_;
};

TEST_F(ClipFolder, ListsClipsInNameOrder) {
  ClipListing l = listClips(dir_.prefix(), "");
  EXPECT_EQ(l.names, (Names{"a", "dossier", "intro", "piste1", "Piste2", "piste10"}));
  EXPECT_EQ(l.selected, 0);
}

TEST_F(ClipFolder, PreselectsTheWantedName) {
  EXPECT_EQ(listClips(dir_.prefix(), "PISTE2").selected, 4);
  EXPECT_EQ(listClips(dir_.prefix(), "piste01").selected, 3);  // equal by value
  EXPECT_EQ(listClips(dir_.prefix(), "MUET").selected, 0);
}

TEST_F(ClipFolder, EmptyWantedNameMatchesANameOfZeros) {
  dir_.write("00.wav", "");
  ClipListing l = listClips(dir_.prefix(), "");
  ASSERT_FALSE(l.names.empty());
  EXPECT_EQ(l.names.front(), "00");  // digits only: empty prefix, sorts first
  EXPECT_EQ(l.selected, 0);
  dir_.write("5.wav", "");
  dir_.write("0.wav", "");
  l = listClips(dir_.prefix(), "");
  EXPECT_EQ(Names(l.names.begin(), l.names.begin() + 3), (Names{"0", "00", "5"}));
  EXPECT_EQ(l.selected, 0);
  l = listClips(dir_.prefix(), "5");
  EXPECT_EQ(l.selected, 2);
}

TEST_F(ClipFolder, FolderWithoutSeparatorIsAFileNamePrefix) {
  // "<dir>/pi" searches <dir> for names beginning with "pi" (case as stored).
  ClipListing l = listClips(dir_.path() + "/pi", "");
  EXPECT_EQ(l.names, (Names{"piste1", "piste10"}));
  // A folder written without its "/" is a prefix in its parent folder.
  l = listClips(dir_.file("sub"), "");
  EXPECT_TRUE(l.names.empty());
  dir_.write("subclip.wav", "");
  l = listClips(dir_.file("sub"), "");
  EXPECT_EQ(l.names, Names{"subclip"});
}

TEST_F(ClipFolder, EmptyFolderTextIsTheCurrentDirectory) {
  CurrentDirectory here(dir_.path());
  EXPECT_EQ(listClips("", "intro").names.size(), 6u);
  EXPECT_EQ(listClips("", "intro").selected, 2);
}

// Every clip extension in any case; a name in several formats once.
TEST(Listing, ClipsInEveryFormatEachNameOnce) {
  TempDir dir;
  for (const char* f : {"piste2.MP3", "piste2.wav", "intro.flac", "intro.FLAC", "chant.Opus", "b.ogg", "c.oga", "d.m4a",
                        "e.AAC", "f.aif", "g.aiff", "notes.mp4", "h.mp3.txt", "Intro.m4a"}) {
    dir.write(f, "");
  }
  // Intro and intro are two files' names; which comes first among names
  // that compare equal follows the byte order of the files.
  EXPECT_EQ(listClips(dir.prefix(), "").names,
            (Names{"b", "c", "chant", "d", "e", "f", "g", "Intro", "intro", "piste2"}));
}

TEST(Listing, MissingOrEmptyFolderGivesNothing) {
  TempDir dir;
  ClipListing l = listClips(dir.prefix(), "x");
  EXPECT_TRUE(l.names.empty());
  EXPECT_EQ(l.selected, -1);
  l = listClips(dir.file("none/"), "");
  EXPECT_TRUE(l.names.empty());
  EXPECT_EQ(l.selected, -1);
  EXPECT_TRUE(listSequences(dir.file("none/")).empty());
}

TEST(Listing, SequencesInComboThenNameOrder) {
  TempDir dir;
  for (const char* f : {"b.seq", "A1.SEQ", "a01.seq", "a9.Seq", "x.txt", "z.seq.bak", "my.set.seq"}) {
    dir.write(f, "/\n");
  }
  // A1 and a01 count as equal names: they keep the order the sorted combo
  // gave them (a01 before A1), not their byte order.
  EXPECT_EQ(listSequences(dir.prefix()), (Names{"a01", "A1", "a9", "b", "my"}));
}

TEST(Listing, SequencesOfTheCurrentDirectory) {
  TempDir dir;
  CurrentDirectory here(dir.path());
  EXPECT_TRUE(listSequences().empty());
  std::filesystem::create_directory("SEQUENCES");
  dir.write("SEQUENCES/s2.seq", "/\n");
  dir.write("SEQUENCES/s10.seq", "/\n");
  EXPECT_EQ(listSequences(), (Names{"s2", "s10"}));
}

TEST(Listing, PrefixMatchIgnoresCase) {
  const Names items = {"abc", "Abd", "b"};
  EXPECT_EQ(findPrefixMatch(items, "AB"), 0);
  EXPECT_EQ(findPrefixMatch(items, "abd"), 1);
  EXPECT_EQ(findPrefixMatch(items, "B"), 2);
  EXPECT_EQ(findPrefixMatch(items, ""), 0);
  EXPECT_EQ(findPrefixMatch(items, "abcd"), -1);
  EXPECT_EQ(findPrefixMatch(items, "c"), -1);
  EXPECT_EQ(findPrefixMatch({}, ""), -1);
}

}  // namespace
}  // namespace kestrova
