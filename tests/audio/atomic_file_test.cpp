/*
 * Exercises the replacement of a file through a temporary one beside it: the target shows its old
 * content until the commit, then the new content whole. Each test works in a fresh folder and
 * compares the complete list of names there, so a forgotten temporary file fails it as surely as
 * wrong content.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/atomic_file.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and is copied to dir_
    // only after the call.
    char pattern[] = "/tmp/kestrova-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> names() const {
    std::set<std::string> out;
    // The iterator skips only "." and "..", so hidden temporary files are listed as well.
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void touch(const fs::path& p, std::time_t mtime) {
    // The unnamed stream closes at the end of this statement; were it still open at utime, its
    // late write would set the time anew.
    std::ofstream(p) << "left by a killed writer";
    struct utimbuf times {
      mtime, mtime
    };
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "PARAMS";
  ASSERT_TRUE(writeFileAtomically(target.string(), "old"));
  ASSERT_TRUE(writeFileAtomically(target.string(), "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(), std::set<std::string>{"PARAMS"});
}

TEST_F(AtomicFileTest, NeverReplacesWhatIsNotAFile) {
  // Renaming over a pipe would succeed and replace it, so the writer has to look at the target's
  // type first. Opening this pipe for writing would wait, as it has no reader.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  for (const char* name : {"fifo", "folder"}) {
    EXPECT_FALSE(writeFileAtomically((dir_ / name).string(), "text")) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(names(), (std::set<std::string>{"fifo", "folder"}));
}

TEST_F(AtomicFileTest, DiscardKeepsTheOldFile) {
  const fs::path target = dir_ / "bande.wav";
  ASSERT_TRUE(writeFileAtomically(target.string(), "old"));
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(target.string()));
    f.write(std::string("half"));
  }  // destroyed without commit
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(names(), std::set<std::string>{"bande.wav"});
}

// Large files are handed to the disk and synced while they are written:
// the content is still exactly what was written, whether committed, or
// discarded or reopened midway (the old file kept, no temporary left).
TEST_F(AtomicFileTest, LargeFilesWrittenInPiecesKeepEveryByte) {
  const fs::path target = dir_ / "bande.wav";
  ASSERT_TRUE(writeFileAtomically(target.string(), "old"));
  std::string piece(1 << 20, '\0');
  auto fill = [&piece](int k) {
    // The factor 7 makes each piece differ from its neighbours: byte 0 is 0, 7, 14 and so on, so
    // lost or swapped pieces are noticed.
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((i * 31 + k * 7) & 0xff);
  };
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(target.string()));
    for (int k = 0; k < 12; ++k) {
      fill(k);
      ASSERT_TRUE(f.write(piece));
    }
    f.discard();
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"bande.wav"});
    ASSERT_TRUE(f.open(target.string()));  // the same object, a fresh file
    for (int k = 0; k < 12; ++k) {
      fill(k);
      ASSERT_TRUE(f.write(piece));
    }
  }  // destroyed without commit
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(names(), std::set<std::string>{"bande.wav"});

  AtomicFile f;
  ASSERT_TRUE(f.open(target.string()));
  std::string expected;
  for (int k = 0; k < 21; ++k) {
    fill(k);
    // Piece k is k bytes short, so after the first two the writes no longer end on whole MiB; the
    // total is 21 MiB less 210 bytes.
    const std::string part = piece.substr(0, piece.size() - static_cast<std::size_t>(k));
    ASSERT_TRUE(f.write(part));
    expected += part;
  }
  ASSERT_TRUE(f.commit());
  // A plain truth check, as EXPECT_EQ would print both strings of some 22 MB on a mismatch.
  EXPECT_TRUE(read(target) == expected);
  EXPECT_EQ(names(), std::set<std::string>{"bande.wav"});
}

TEST_F(AtomicFileTest, LongestFileNamesCanBeWritten) {
  // 255 bytes is the usual limit of one file name; the temporary name of
  // such a target must fit it too.
  const fs::path target = dir_ / std::string(255, 'n');
  // With a leading dot and a suffix of a dot and six characters, the full temporary name would
  // take 263 bytes, so it has to be shortened.
  ASSERT_TRUE(writeFileAtomically(target.string(), "content"));
  EXPECT_EQ(read(target), "content");
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(AtomicFileTest, StaleTemporaryFilesOfTheTargetAreRemoved) {
  const std::time_t now = std::time(nullptr);
  // A leftover is recognised by a dot, the target's name, a dot and six characters, and must also
  // be old. "notmine" has seven characters, so that file stays in spite of its age.
  touch(dir_ / ".bande.wav.Ab12Cd", now - 3600);   // old: a killed writer's
  touch(dir_ / ".bande.wav.Zz99yY", now);          // fresh: maybe at work
  touch(dir_ / ".autre.wav.Ab12Cd", now - 3600);   // another target's
  touch(dir_ / ".bande.wav.notmine", now - 3600);  // not a temporary name
  // The write itself does the clearing; no separate call is needed.
  ASSERT_TRUE(writeFileAtomically((dir_ / "bande.wav").string(), "x"));
  EXPECT_EQ(names(),
            (std::set<std::string>{"bande.wav", ".bande.wav.Zz99yY", ".autre.wav.Ab12Cd", ".bande.wav.notmine"}));
}

}  // namespace
}  // namespace kestrova
