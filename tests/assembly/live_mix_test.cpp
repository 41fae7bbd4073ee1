// The live mix: from any sample on, its blocks are the samples the build
// codes into the soundtrack file (the whole mix of the same plan), over the
// start, a ramp, a join of two music pieces and the end; rendered whole and
// written, the very file the build writes; made anew from a changed plan
// at a position, the new mix from there; a clip it cannot load stops it
// with the build's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/clips_ahead.h"
#include "assembly/live_mix.h"
#include "assembly/mixing.h"
#include "assembly/music_parts.h"
#include "audio/audio.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;
using test::writePcmFile;

const auto noise = test::noiseBytes;

class LiveMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directory(dir / "c");
    std::filesystem::create_directory(dir / "m");
    writePcmFile(dir / "c/a.wav", 22050, 16, 1, noise(2 * 30000, 1));
    writePcmFile(dir / "c/b.wav", 11025, 8, 2, noise(2 * 9000, 2));
    // Music: a 44 100 Hz stereo piece of several ranges, one read whole (48 kHz),
    // a 22 050 Hz mono one.
    writePcmFile(dir / "m/long.wav", 44100, 16, 2, noise(4 * 700001, 3));
    writePcmFile(dir / "m/other.wav", 48000, 16, 1, noise(2 * 96000, 4));
    writePcmFile(dir / "m/mono.wav", 22050, 16, 1, noise(2 * 900000, 5));
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "c/";
    state.musicFolder = dir / "m/";
    state.outputName = "bande";
    state.slope = 10;
    state.musicLevel = 35;
    state.commentLevel = 90;
    state.commentList.entries = {"a(20)", "MUET(30)", "b(9)", "a(150)", "MUET(5)", "b(40)", "a(200)", "MUET(120)"};
    state.musicList.entries = {"long(80)", "other", "mono(120)"};
  }

  // The whole mix of `plan`: the samples the build codes.
  std::vector<int16_t> wholeMix(const SoundtrackPlan& plan) {
    WavImage image = makeOutputImage(plan.outputSamples);
    BuildObserver quiet;
    EXPECT_TRUE(mixSoundtrack(plan, image, plan.outputSamples, quiet).ok);
    std::vector<int16_t> v(plan.outputSamples);
    for (uint64_t g = 0; g < plan.outputSamples; ++g) v[g] = getI16(image.samples() + 2 * g);
    return v;
  }

  // Up to n samples of a live mix of `plan` from `start` (whole blocks).
  static std::vector<int16_t> live(const SoundtrackPlan& plan, uint64_t start, uint64_t n) {
    LiveMix mix(plan, start);
    std::vector<int16_t> got, block;
    while (got.size() < n && mix.nextBlock(block)) got.insert(got.end(), block.begin(), block.end());
    EXPECT_TRUE(mix.failure().ok) << mix.failure().message();
    return got;
  }

  // The stream sample where music piece `k` starts, from the loaded pieces.
  uint64_t pieceStart(std::size_t k) {
    uint64_t at = 0;
    for (std::size_t p = 0; p < k; ++p) {
      WavImage piece;
      EXPECT_TRUE(loadMusicPiece(state.musicFolder, parseName(state.musicList.entries[p]), piece).ok());
      at += clipSampleCount(piece);
    }
    return at;
  }
  static std::string parseName(const std::string& entry) { return entry.substr(0, entry.find('(')); }

  TempDir dir;
  ProjectState state;
};

TEST_F(LiveMixTest, BlocksAreTheBuiltSamplesFromAnyPoint) {
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.message();
  const SoundtrackPlan& plan = made.plan;
  const std::vector<int16_t> whole = wholeMix(plan);
  const uint64_t L = plan.outputSamples;
  // The windows' places: the ramp after comment 0's clip, comment 3's window.
  const uint64_t ramp = 30000 + 1000;
  const uint64_t join1 = pieceStart(1), join2 = pieceStart(2);
  ASSERT_LT(join2, L);
  struct Stretch {
    const char* what;
    uint64_t start;
  } stretches[] = {
      {"start", 0},
      {"a ramp", ramp},
      {"a range boundary of the first piece", kMusicRangeSamples - 17},
      {"the join of the first two pieces", join1 - 3000},
      {"inside the piece read whole", join1 + 5},
      {"the join of the last two pieces", join2 - 100},
      {"the end", L - 5000},
      {"the very end", L},
  };
  for (const Stretch& s : stretches) {
    SCOPED_TRACE(s.what);
    const uint64_t n = std::min<uint64_t>(3 * LiveMix::kBlockSamples + 123, L - s.start);
    const std::vector<int16_t> got = live(plan, s.start, n);
    ASSERT_GE(got.size(), n);
    ASSERT_EQ(got.size(), std::min<uint64_t>(L - s.start, (n + LiveMix::kBlockSamples - 1) / LiveMix::kBlockSamples *
                                                              LiveMix::kBlockSamples));
    for (std::size_t t = 0; t < got.size(); ++t) ASSERT_EQ(got[t], whole[s.start + t]) << "sample " << s.start + t;
  }
}

// Rendered from the start to the end and written as the build writes, the
// live mix is the soundtrack file byte for byte.
TEST_F(LiveMixTest, RenderedWholeItIsTheBuiltFile) {
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.message();
  BuildObserver quiet;
  ASSERT_TRUE(buildSoundtrack(state, quiet).ok);
  const std::vector<int16_t> got = live(made.plan, 0, UINT64_MAX);
  ASSERT_EQ(got.size(), made.plan.outputSamples);
  WavImage image = makeOutputImage(got.size());
  for (std::size_t g = 0; g < got.size(); ++g) putI16(image.samples() + 2 * g, got[g]);
  ASSERT_GT(writeWav(state.commentsFolder, "live", &image, kFormatImaAdpcm), 0);
  EXPECT_EQ(test::readFileBytes(dir / "c/live.wav"), test::readFileBytes(dir / "c/bande.wav"));
}

// A level changed while playing: the mix made anew from the position
// reached is the new plan's mix from there; the samples taken by pull
// follow one another across blocks.
TEST_F(LiveMixTest, MadeAnewAfterALevelChangeItPlaysTheNewMixFromThere) {
  SoundtrackPlan plan = makeSoundtrackPlan(state).plan;
  uint64_t at = 0;
  {
    LiveMix mix(plan, 50000);
    std::vector<int16_t> some(3000);
    while (at < 10000) {  // as a sound callback takes them, in pieces across blocks
      const std::size_t got = mix.pull(some.data(), some.size());
      at += got;
      if (got == 0) std::this_thread::yield();
    }
    EXPECT_EQ(mix.position(), 50000 + at);
  }
  state.musicLevel = 60;
  state.slope = 3;
  const SoundtrackPlan changed = makeSoundtrackPlan(state).plan;
  const std::vector<int16_t> whole = wholeMix(changed);
  const uint64_t from = 50000 + at;
  const std::vector<int16_t> got = live(changed, from, 20000);
  ASSERT_GE(got.size(), 20000u);
  for (std::size_t t = 0; t < got.size(); ++t) ASSERT_EQ(got[t], whole[from + t]) << "sample " << from + t;
  EXPECT_NE(whole, wholeMix(plan));
}

// The music used up before the end (the checks refuse it; a plan without
// them plays on in silence), and a clip that cannot be loaded: the blocks
// before it, then the build's message.
TEST_F(LiveMixTest, MusicUsedUpAndAClipThatCannotBeLoaded) {
  state.musicList.entries = {"other"};
  const SoundtrackPlan plan = planWithoutChecks(state);
  const std::vector<int16_t> whole = wholeMix(plan);
  const std::vector<int16_t> got = live(plan, 40000, UINT64_MAX);
  ASSERT_EQ(got.size(), plan.outputSamples - 40000);
  for (std::size_t t = 0; t < got.size(); ++t) ASSERT_EQ(got[t], whole[40000 + t]) << t;

  state.commentList.entries.push_back("missing(10)");
  LiveMix mix(planWithoutChecks(state), 10);
  std::vector<int16_t> block;
  uint64_t taken = 0;
  while (mix.nextBlock(block)) taken += block.size();
  EXPECT_EQ(taken, plan.outputSamples - 10 - (plan.outputSamples - 10) % LiveMix::kBlockSamples);
  EXPECT_FALSE(mix.finished());
  const BuildOutcome failed = mix.failure();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.messageId, IDS_CLIP_UNREADABLE);
  EXPECT_EQ(failed.name, "missing");
}

}  // namespace
}  // namespace kestrova
