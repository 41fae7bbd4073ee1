/*
 * Checks the text file that stores a sequence: comment entries, a line beginning with "/", then
 * music entries. Writing and reading work on two plain string lists; recallSequenceInto fills two
 * EntryList objects from the same file and also sets their selection. A successful read replaces
 * both lists, a failed one changes neither. Tests that use sequencePath switch the current
 * directory first, because the path it gives is relative.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "project/sequence_file.h"
#include "project/temp_dir.h"
#include "support/limited_child.h"

namespace kestrova {
namespace {

using testing::CurrentDirectory;
using testing::TempDir;
using Lines = std::vector<std::string>;

TEST(SequenceFile, PathAndAcceptableNames) {
  EXPECT_EQ(sequencePath("ma séquence"), "SEQUENCES/ma séquence.seq");
  EXPECT_TRUE(isAcceptableSequenceName("ma séquence"));
  EXPECT_TRUE(isAcceptableSequenceName(" "));
  EXPECT_TRUE(isAcceptableSequenceName("..."));
  // With the four characters of ".seq", 251 makes 255, the usual limit for a file name on Linux;
  // 252 would make 256.
  EXPECT_TRUE(isAcceptableSequenceName(std::string(251, 'x')));
  EXPECT_FALSE(isAcceptableSequenceName(std::string(252, 'x')));
  // The explicit length 3 keeps the NUL inside the last name; built from the literal alone, the
  // string would end at "a", without the NUL under test.
  for (const std::string& bad : Lines{"", ".", "..", "a/b", "../PARAMS", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isAcceptableSequenceName(bad)) << bad;
  }
}

TEST(SequenceFile, WritesTheExactLayoutAndReadsItBack) {
  TempDir dir;
  const Lines comments = {"intro(45)", "MUET(30)"};
  const Lines music = {"theme(100)"};
  const std::string path = dir.file("s.seq");
  ASSERT_TRUE(writeSequenceFile(path, comments, music));
  EXPECT_EQ(dir.read("s.seq"), "intro(45)\nMUET(30)\n/\ntheme(100)\n");

  // The "old" entries would survive if the reader appended to the lists instead of replacing them.
  Lines c = {"old"};
  Lines m = {"old"};
  ASSERT_TRUE(readSequenceFile(path, c, m));
  EXPECT_EQ(c, comments);
  EXPECT_EQ(m, music);

  // Two empty lists still produce the separator line.
  ASSERT_TRUE(writeSequenceFile(path, {}, {}));
  EXPECT_EQ(dir.read("s.seq"), "/\n");
  ASSERT_TRUE(readSequenceFile(path, c, m));
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(m.empty());
}

struct ReadCase {
  const char* label;
  std::string content;
  Lines comments;
  Lines music;
};

// Only the first line beginning with "/" separates, and the rest of that line is dropped. After it
// such lines are ordinary music entries, so "/\nb(2)\n/\n/x\n" gives "b(2)", "/" and "/x". Empty
// lines are skipped on both sides, including those made of "\r\n" alone. Entries are not parsed or
// trimmed here.
TEST(SequenceFile, ReadingRules) {
  const std::string longLine(5000, 'L');
  const ReadCase cases[] = {
      {"empty lines skipped", "\n\na(1)\n\n\n/\n\nb(2)\n\n", {"a(1)"}, {"b(2)"}},
      {"second separator is music", "a(1)\n/\nb(2)\n/\n/x\n", {"a(1)"}, {"b(2)", "/", "/x"}},
      {"any line beginning with / separates", "a(1)\n/ignored\nb(2)\n", {"a(1)"}, {"b(2)"}},
      {"no separator", "a(1)\nb(2)\n", {"a(1)", "b(2)"}, {}},
      {"CR LF lines", "a(1)\r\n\r\n/\r\nb(2)\r\n", {"a(1)"}, {"b(2)"}},
      {"no final line end", "a(1)\n/\nb(2)", {"a(1)"}, {"b(2)"}},
      {"no final line end, CR kept", "a(1)\n/\nb(2)\r", {"a(1)"}, {"b(2)\r"}},
      {"entries verbatim", "pause\n  x ( 3 \n/\nair(2)(100)\n", {"pause", "  x ( 3 "}, {"air(2)(100)"}},
      {"very long line", longLine + "\n/\n" + longLine, {longLine}, {longLine}},
      {"empty file", "", {}, {}},
      {"NUL byte kept", std::string("a\0b\n/\n", 6), {std::string("a\0b", 3)}, {}},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    dir.write("s.seq", c.content);
    Lines comments = {"old"};
    Lines music = {"old"};
    ASSERT_TRUE(readSequenceFile(dir.file("s.seq"), comments, music));
    EXPECT_EQ(comments, c.comments);
    EXPECT_EQ(music, c.music);
  }
}

TEST(SequenceFile, MissingFileLeavesTheListsAlone) {
  TempDir dir;
  Lines c = {"a(1)"};
  Lines m = {"b(2)"};
  EXPECT_FALSE(readSequenceFile(dir.file("none.seq"), c, m));
  std::filesystem::create_directory(dir.file("folder.seq"));
  EXPECT_FALSE(readSequenceFile(dir.file("folder.seq"), c, m));
  EXPECT_EQ(c, Lines{"a(1)"});
  EXPECT_EQ(m, Lines{"b(2)"});
  EXPECT_FALSE(sequenceFileExists(dir.file("none.seq")));
  EXPECT_FALSE(sequenceFileExists(dir.file("folder.seq")));
  dir.write("yes.seq", "/\n");
  EXPECT_TRUE(sequenceFileExists(dir.file("yes.seq")));
}

// Saving asks before it replaces a name that can be opened; a FIFO of that
// name is asked about at once, without waiting for a writer, and recalling
// it (or a device) says why it is not read.
TEST(SequenceFile, NoWaitOnAFifoAndNoReadOfADevice) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.seq").c_str(), 0644), 0);
  // /dev/zero never reaches an end, so a reader that followed the link and read until end of file
  // would not finish.
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.seq"));
  for (const char* name : {"fifo.seq", "zero.seq"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // The child has five seconds and 1 GiB of address space, so a blocked open or an endless read
    // fails this test instead of stalling the whole run.
    const auto run = testsupport::runLimitedChild(std::chrono::seconds(5), std::size_t{1} << 30, [&](std::string& out) {
      Lines c = {"a(1)"}, m;
      std::string problem;
      const bool read = readSequenceFile(path, c, m, &problem);
      // The report joins three answers in one string: whether the name exists, whether it was
      // read, and the size of the comment list. The size must still be 1, since a refused read
      // leaves the caller's entry in place.
      out = std::string(sequenceFileExists(path) ? "exists" : "absent") + (read ? " read " : " unread ") +
            std::to_string(c.size()) + " " + problem;
      return 0;
    });
    EXPECT_FALSE(run.timedOut) << "waited on the file";
    const std::string kind = name[0] == 'f' ? "a FIFO" : "a character device";
    EXPECT_EQ(run.output, "exists unread 1 is " + kind + ", not a regular file");
  }
}

TEST(SequenceFile, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  dir.write("s.seq", "old(1)\n/\n");
  EXPECT_FALSE(writeSequenceFile(dir.file("missing/s.seq"), {"a(1)"}, {}));
  std::filesystem::create_directory(dir.file("busy.seq"));
  EXPECT_FALSE(writeSequenceFile(dir.file("busy.seq"), {"a(1)"}, {}));
  EXPECT_EQ(dir.read("s.seq"), "old(1)\n/\n");
}

TEST(SequenceFile, FolderAndRecallInTheCurrentDirectory) {
  TempDir dir;
  // Declared after dir, so it is destroyed first: the old current directory is restored before the
  // temporary folder is removed.
  CurrentDirectory here(dir.path());
  ASSERT_TRUE(ensureSequenceFolder());
  ASSERT_TRUE(ensureSequenceFolder());  // existing is fine
  ASSERT_TRUE(writeSequenceFile(sequencePath("s1"), {"intro(45)", "MUET(30)"}, {"theme(100)"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("SEQUENCES/s1.seq")));

  EntryList comments;
  EntryList music;
  // Old entries and a selection are set beforehand to show that recalling replaces the list.
  music.entries = {"x(1)", "y(2)"};
  music.selected = 0;
  ASSERT_TRUE(recallSequenceInto(sequencePath("s1"), comments, music));
  EXPECT_EQ(comments.entries, (Lines{"intro(45)", "MUET(30)"}));
  // The selection lands on the last entry: two entries give 1, one gives 0, and an empty list
  // gives -1.
  EXPECT_EQ(comments.selected, 1);
  EXPECT_EQ(music.entries, Lines{"theme(100)"});
  EXPECT_EQ(music.selected, 0);

  ASSERT_TRUE(writeSequenceFile(sequencePath("empty"), {}, {}));
  ASSERT_TRUE(recallSequenceInto(sequencePath("empty"), comments, music));
  EXPECT_TRUE(comments.entries.empty());
  EXPECT_EQ(comments.selected, -1);
  EXPECT_EQ(music.selected, -1);

  comments.entries = {"keep(1)"};
  comments.selected = 0;
  // A failed recall must leave the entries and the selection as they were.
  EXPECT_FALSE(recallSequenceInto(sequencePath("none"), comments, music));
  EXPECT_EQ(comments.entries, Lines{"keep(1)"});
  EXPECT_EQ(comments.selected, 0);
}

TEST(SequenceFile, FolderCannotBeMadeOverAFile) {
  TempDir dir;
  CurrentDirectory here(dir.path());
  // A regular file already holds the folder's name; only an existing folder counts as success.
  dir.write("SEQUENCES", "a file");
  EXPECT_FALSE(ensureSequenceFolder());
}

}  // namespace
}  // namespace kestrova
