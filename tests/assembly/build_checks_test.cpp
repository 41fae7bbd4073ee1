/*
 * Tests the decisions around a soundtrack build without mixing anything: whether the comment list,
 * music list and output name allow one, how the blank output block is laid out, and which French
 * sentence an outcome turns into. The refusal tests share a fixture that sets up clips of known
 * length in a temporary folder, fills a project state and hands it to checkBuild. What comes back
 * is a pass with its totals, or a message id with the name to show. The image and message tests
 * need no project and call their functions directly.
 */
#include <gtest/gtest.h>

#include "assembly/build.h"
#include "base/byteio.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;

// A comments folder with "a" (4 s), "b" (3 s) and "c" (exactly 1 s), and a
// music folder with "long" (exactly 10.5 s) and "short" (0.5 s).
class BuildChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here also keeps gtest from running the test body, so no clips are set up
    // under an empty path.
    ASSERT_FALSE(dir.path().empty());
    // The numbers are sample counts at 22 050 Hz: 11025 is 0.5 s and 231525 is 10.5 s. The samples
    // form a sawtooth that climbs from -5000 to 4950 in steps of 50 and repeats every 200 samples.
    state =
        test::clipProject(dir, {{"a", 4 * 22050}, {"b", 3 * 22050}, {"c", 22050}}, {{"long", 231525}, {"short", 11025}},
                          [](std::size_t k) { return static_cast<int>(k % 200) * 50 - 5000; });
  }

  // Replaces both lists and the output name but leaves the folders alone, so many cases can run in
  // turn on one state. The default name matches no clip of the project, which keeps the name
  // checks out of the way.
  BuildChecks check(std::vector<std::string> comments, std::vector<std::string> music,
                    std::string outputName = "bande") {
    state.commentList.entries = std::move(comments);
    state.musicList.entries = std::move(music);
    state.outputName = std::move(outputName);
    return checkBuild(state);
  }

  TempDir dir;
  // gtest builds a new fixture for each test, so a folder changed in one test does not carry over
  // to the next.
  ProjectState state;
};

// Comment numbers are tenths of a second: 50 + 20 + 35 = 105, hence 10 500 ms, and the silent
// entry counts like the others. The 80 after "long" is an amplification and does not change its
// 10.5 s.
TEST_F(BuildChecksTest, TotalsOfThreeComments) {
  const BuildChecks c = check({"a(50)", "MUET(20)", "b(35)"}, {"long(80)"});
  ASSERT_TRUE(c.ok) << c.messageId;
  EXPECT_EQ(c.commentTotalMs, 10500u);
  EXPECT_EQ(c.musicTotalMs, 10500u);  // equal totals pass
  EXPECT_EQ(c.outputSamples, 231525u);
  EXPECT_EQ(c.outputSamples, static_cast<uint64_t>(static_cast<double>(c.commentTotalMs) * 22.05));
}

struct RefusalCase {
  std::vector<std::string> comments;
  std::vector<std::string> music;
  std::string outputName;
  int messageId;  // 0: passes
  // The text the refusal shows: the entry without its number, the soundtrack's length when that is
  // too long, or nothing.
  std::string name;
};

// With one folder for both lists, the output would land on the music clip itself. The only comment
// is silent and has no clip, so the refusal can come from the music list alone.
TEST_F(BuildChecksTest, ASoundtrackNamedLikeAMusicPieceOfTheSameFolderIsRefused) {
  state.musicFolder = state.commentsFolder;
  state.commentList.entries = {"MUET(10)"};
  state.musicList.entries = {"a(80)"};
  state.outputName = "a";
  const BuildChecks c = checkBuild(state);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.messageId, IDS_SOUNDTRACK_REPLACES_CLIP);
  EXPECT_EQ(c.name, "a");
}

// A case with two faults shows which check wins: the output name first, then a clash with a clip,
// then the comments in list order, and the music length last.
TEST_F(BuildChecksTest, RefusalsInTheirOrder) {
  const RefusalCase cases[] = {
      {{"c(10)"}, {"long"}, "bande", 0, ""},  // n * 1000 == d
      {{"c(9)"}, {"long"}, "bande", IDS_COMMENT_TOO_SHORT, "c"},
      {{"c(0)"}, {"long"}, "bande", IDS_COMMENT_TOO_SHORT, "c"},
      {{"absent(0)", "MUET(0)"}, {"long"}, "bande", 0, ""},  // no clip: d = 0
      {{"a(50)", "c(9)", "b(1)"}, {"long"}, "bande", IDS_COMMENT_TOO_SHORT, "c"},
      {{"c(10)"}, {"long"}, "", IDS_NAME_SOUNDTRACK, ""},
      {{"c(1)"}, {"long"}, "", IDS_NAME_SOUNDTRACK, ""},  // the name is checked first
      {{"c(10)"}, {"long"}, " ", 0, ""},
      {{"c(10)"}, {"long"}, "../bande", IDS_NAME_SOUNDTRACK, ""},
      {{"c(10)"}, {"long"}, "sous\\dossier", IDS_NAME_SOUNDTRACK, ""},
      {{"c(10)"}, {"long"}, "..", IDS_NAME_SOUNDTRACK, ""},
      {{"c(10)"}, {"long"}, ".", IDS_NAME_SOUNDTRACK, ""},
      {{"pause"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "pause"},
      {{"c()"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "c"},
      {{"c(-1)"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "c"},
      {{"c(2147483648)"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "c"},
      // No wrap-around: past the longest soundtrack, refused with its length.
      {{"c(2147483647)"}, {"long"}, "bande", IDS_SOUNDTRACK_TOO_LONG, "59652 h 19 min 24 s"},
      {{"c(441768)"}, {"long"}, "bande", IDS_MUSIC_TOO_SHORT, ""},  // 12 h 16 min: not past it
      {{"c(2147483647)", "pause"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "pause"},
      {{"c(9)", "pause"}, {"long"}, "bande", IDS_COMMENT_TOO_SHORT, "c"},
      {{"pause", "c(9)"}, {"long"}, "bande", IDS_COMMENT_NO_DURATION, "pause"},
      {{"a(50)", "b(56)"}, {"long"}, "bande", IDS_MUSIC_TOO_SHORT, ""},
      {{"a(50)", "b(55)"}, {"short", "long(10)"}, "bande", 0, ""},
      {{"c(10)"}, {"short", "absent"}, "bande", IDS_MUSIC_TOO_SHORT, ""},
      // No piece can be read: the first is named with its reason.
      {{"c(10)"}, {"absent"}, "bande", IDS_CLIP_UNREADABLE, "absent"},
      {{"c(10)"}, {"absent", "gone"}, "bande", IDS_CLIP_UNREADABLE, "absent"},
      {{}, {}, "bande", IDS_MUSIC_TOO_SHORT, ""},  // no first music piece
      {{"MUET(0)"}, {}, "bande", IDS_MUSIC_TOO_SHORT, ""},
      {{}, {"short"}, "bande", 0, ""},
      // A soundtrack named like a comment of the list would replace it.
      {{"a(50)", "c(10)"}, {"long"}, "c", IDS_SOUNDTRACK_REPLACES_CLIP, "c"},
      {{"c(1)"}, {"long"}, "c", IDS_SOUNDTRACK_REPLACES_CLIP, "c"},  // before the comment pass
      {{"c(10)"}, {"long"}, "C", 0, ""},                             // another file on this file system
      {{"MUET(10)"}, {"long"}, "MUET", 0, ""},                       // a silent comment has no clip
      {{"c(10)"}, {"long"}, "long", 0, ""},                          // the music lies in another folder
  };
  for (const RefusalCase& rc : cases) {
    const BuildChecks c = check(rc.comments, rc.music, rc.outputName);
    // Names the lists and output name in a failure message, since all cases share the same three
    // expectations.
    SCOPED_TRACE(::testing::PrintToString(rc.comments) + " / " + ::testing::PrintToString(rc.music) + " / '" +
                 rc.outputName + "'");
    EXPECT_EQ(c.ok, rc.messageId == 0);
    EXPECT_EQ(c.messageId, rc.messageId);
    EXPECT_EQ(c.name, rc.name);
  }
}

TEST(OutputImage, HeaderAndSilence) {
  const WavImage image = makeOutputImage(231525);
  ASSERT_FALSE(image.empty());
  // Fatal, because the reads below go through a raw pointer up to this size: 231 525 samples of 2
  // bytes after a 44-byte header.
  ASSERT_EQ(image.blockSize(), 44u + 463050u);
  const uint8_t* p = image.data();
  EXPECT_TRUE(hasId(p, "RIFF"));
  // The RIFF size leaves out its own first 8 bytes: 44 + 463 050 - 8 = 463 086.
  EXPECT_EQ(getU32(p + 4), 463086u);
  EXPECT_TRUE(hasId(p + 8, "WAVE"));
  EXPECT_TRUE(hasId(p + 12, "fmt "));
  EXPECT_EQ(getU32(p + 16), 16u);
  EXPECT_EQ(getU16(p + 20), 1u);
  EXPECT_EQ(getU16(p + 22), 1u);
  EXPECT_EQ(getU32(p + 24), 22050u);
  EXPECT_EQ(getU32(p + 28), 44100u);
  EXPECT_EQ(getU16(p + 32), 2u);
  EXPECT_EQ(getU16(p + 34), 16u);
  EXPECT_TRUE(hasId(p + 36, "data"));
  EXPECT_EQ(getU32(p + 40), 463050u);
  bool silent = true;
  // Folds every sample byte into one flag, so a noisy block gives one failure instead of
  // thousands.
  for (std::size_t i = 44; i < image.blockSize(); ++i) silent = silent && p[i] == 0;
  EXPECT_TRUE(silent);
}

TEST(OutputImage, EmptyAndTooLong) {
  const WavImage empty = makeOutputImage(0);
  // Zero samples still give a block with a header; an image that is empty() means refusal.
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(empty.blockSize(), 44u);
  EXPECT_EQ(empty.dataSize(), 0u);
  EXPECT_EQ(getU32(empty.data() + 4), 36u);
  // Sizes that the 32-bit RIFF fields cannot hold are refused, not wrapped.
  EXPECT_TRUE(makeOutputImage(kMaxOutputSamples + 1).empty());
  // Doubled to bytes this is 2^64 - 2, and adding the 44-byte header would wrap to 42, so a limit
  // tested after that sum would let it through.
  EXPECT_TRUE(makeOutputImage(UINT64_MAX / 2).empty());
}

TEST(BuildOutcome, MessagesInFrench) {
  BuildOutcome o;
  o.messageId = IDS_COMMENT_TOO_SHORT;
  o.name = "intro";
  EXPECT_EQ(o.message(), "Le commentaire intro a une durée totale inférieure à la durée enregistrée");
  o.messageId = IDS_CLIP_UNREADABLE;
  o.reason = "fichier tronqué";
  EXPECT_EQ(o.message(), "Le son intro ne peut pas être lu (fichier tronqué)");
  o.messageId = IDS_SOUNDTRACK_REPLACES_CLIP;
  EXPECT_EQ(o.message(), "La bande sonore intro remplacerait un son de la liste: choisissez un autre nom");
  o.messageId = IDS_NO_MEMORY;
  // The outcome is reused from step to step, so the name has to be cleared by hand.
  o.name.clear();
  EXPECT_EQ(o.message(), "Mémoire insuffisante");
  // Success wins over the message id, which is still set here.
  o.ok = true;
  EXPECT_EQ(o.message(), "");
}

// The limits say what they are and name the clip or the length (before:
// "Mémoire insuffisante" for all three).
TEST(BuildOutcome, LimitsNameTheClipOrTheLength) {
  EXPECT_EQ(clipLoadFailure(AudioResult::failure(AudioFailure::TooLarge), "concert").message(),
            "Le son concert est trop long : décodé, il dépasserait 2 Go. Coupez-le ou choisissez un son plus court");
  EXPECT_EQ(clipLoadFailure(AudioResult::failure(AudioFailure::NoMemory), "concert").message(),
            "Mémoire insuffisante pour lire le son concert");
  EXPECT_EQ(clipLoadFailure(AudioResult::failure(AudioFailure::IsPipe), "concert").message(),
            "Le son concert ne peut pas être lu (c'est un tube nommé, pas un fichier)");
  // The uint64_t factor makes the product 64-bit: 3 969 000 000 samples do not fit in an int.
  EXPECT_EQ(soundtrackTooLong(uint64_t{22050} * 3600 * 50).message(),
            "La bande sonore durerait 50 h 00 min 00 s : elle ne peut pas dépasser 27 h 03 min 11 s. "
            "Raccourcissez la liste des commentaires");
}

}  // namespace
}  // namespace kestrova
