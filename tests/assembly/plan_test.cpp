#include <gtest/gtest.h>

#include "assembly/plan.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::TempDir;

// Comments "a" (4 s) and "b" (3 s); music "long" (10.5 s), "short" (0.5 s)
// and "tiny" (23 samples: the probe gives 10/10 000 s, so 1 ms and 22
// samples).
class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    state =
        test::clipProject(dir, {{"a", 4 * 22050}, {"b", 3 * 22050}}, {{"long", 231525}, {"short", 11025}, {"tiny", 23}},
                          [](std::size_t k) { return static_cast<int>(k % 100) * 40 - 2000; });
    state.slope = 5;
    state.commentLevel = 70;
    state.musicLevel = 30;
  }

  TempDir dir;
  ProjectState state;
};

TEST_F(PlanTest, WindowsPiecesAndTotals) {
  state.commentList.entries = {"a(50)", "MUET(20)", "b(35)"};
  state.musicList.entries = {"short(50)", "long"};
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.messageId;
  const SoundtrackPlan& plan = made.plan;

  struct Window {
    const char* name;
    bool silent;
    int64_t tenths;
    uint64_t first, samples, speech;
    int32_t probed;
  };
  const Window windows[] = {
      {"a", false, 50, 0, 110250, 88200, 40000},
      {"MUET", true, 20, 110250, 44100, 0, 0},
      {"b", false, 35, 154350, 77175, 66150, 30000},
  };
  ASSERT_EQ(plan.comments.size(), 3u);
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const PlannedComment& c = plan.comments[j];
    EXPECT_EQ(c.name, windows[j].name);
    EXPECT_EQ(c.silent, windows[j].silent);
    EXPECT_EQ(c.hasClip(), !windows[j].silent);
    EXPECT_EQ(c.tenths, windows[j].tenths);
    EXPECT_EQ(c.firstSample, windows[j].first);
    EXPECT_EQ(c.samples, windows[j].samples);
    EXPECT_EQ(c.speechSamples(), windows[j].speech);
    EXPECT_EQ(c.probedDuration, windows[j].probed);
  }
  ASSERT_EQ(plan.pieces.size(), 2u);
  EXPECT_EQ(plan.pieces[0].name, "short");
  EXPECT_EQ(plan.pieces[0].amplification, 50);
  EXPECT_EQ(plan.pieces[0].firstSample, 0u);
  EXPECT_EQ(plan.pieces[0].samples, 11025u);
  EXPECT_EQ(plan.pieces[1].name, "long");
  EXPECT_EQ(plan.pieces[1].amplification, 100);
  EXPECT_EQ(plan.pieces[1].firstSample, 11025u);
  EXPECT_EQ(plan.pieces[1].samples, 231525u);

  EXPECT_EQ(plan.outputSamples, 231525u);
  EXPECT_EQ(plan.commentTotalMs, 10500u);
  EXPECT_EQ(plan.musicTotalMs, 11000u);
  EXPECT_EQ(plan.rampSamples, 11025);
  EXPECT_EQ(plan.slopeTenths, 5);
  EXPECT_EQ(plan.commentLevel, 70);
  EXPECT_EQ(plan.musicLevel, 30);
  EXPECT_FALSE(plan.musicRunsOut);
  // The output check gives where the soundtrack goes; the plan knows nothing of it.
  const OutputCheck output = checkSoundtrackOutput(state);
  ASSERT_TRUE(output.ok);
  EXPECT_EQ(output.output.folder, state.commentsFolder);
  EXPECT_EQ(output.output.name, "bande");
  EXPECT_EQ(output.output.path, state.commentsFolder + "bande.wav");
}

TEST_F(PlanTest, MusicRunOut) {
  // 100 pieces of 1 ms pass the check against 100 ms of comments, yet
  // give 2 200 samples for 2 205.
  state.commentList.entries = {"MUET(1)"};
  state.musicList.entries.assign(100, "tiny");
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.messageId;
  EXPECT_EQ(made.plan.musicTotalMs, 100u);
  EXPECT_EQ(made.plan.outputSamples, 2205u);
  EXPECT_TRUE(made.plan.musicRunsOut);
  EXPECT_EQ(made.plan.musicRunOutSample, 2200u);
  // Each piece is rounded down to whole samples before the starts are summed, so the last one
  // begins at 2178, not at the 2182 that 99 ms would give.
  EXPECT_EQ(made.plan.pieces[99].firstSample, 99u * 22);

  // Unchecked, music shorter than the comments is laid out as it is.
  state.commentList.entries = {"a(50)", "pause", "b(-3)"};
  state.musicList.entries = {"short"};
  const SoundtrackPlan plan = planWithoutChecks(state);
  ASSERT_EQ(plan.comments.size(), 3u);
  EXPECT_EQ(plan.comments[1].samples, 0u);  // no number: an empty window
  EXPECT_EQ(plan.comments[2].samples, 0u);
  // A negative length counts as zero. It must not pull the position back, so "b" starts where "a"
  // ended.
  EXPECT_EQ(plan.comments[2].firstSample, 110250u);
  EXPECT_EQ(plan.outputSamples, 110250u);
  EXPECT_TRUE(plan.musicRunsOut);
  EXPECT_EQ(plan.musicRunOutSample, 11025u);
}

TEST_F(PlanTest, RefusalsComeInTheChecksOrder) {
  struct Case {
    std::vector<std::string> comments, music;
    std::string outputName;
    int messageId;
    std::string name;
  };
  const Case cases[] = {
      {{"pause"}, {"long"}, "", IDS_NAME_SOUNDTRACK, ""},
      {{"pause", "a(40)"}, {"long"}, "a", IDS_SOUNDTRACK_REPLACES_CLIP, "a"},
      {{"b(30)", "pause", "a(39)"}, {}, "bande", IDS_COMMENT_NO_DURATION, "pause"},
      {{"b(30)", "a(39)", "pause"}, {}, "bande", IDS_COMMENT_TOO_SHORT, "a"},
      {{"b(30)", "a(40)"}, {"long"}, "bande", 0, ""},
      {{"b(30)", "a(40)"}, {"short"}, "bande", IDS_MUSIC_TOO_SHORT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.comments) + " '" + c.outputName + "'");
    state.commentList.entries = c.comments;
    state.musicList.entries = c.music;
    state.outputName = c.outputName;
    // The build's order: the output check, then the plan's checks.
    const BuildChecks checks = checkBuild(state);
    EXPECT_EQ(checks.ok, c.messageId == 0);
    EXPECT_EQ(checks.messageId, c.messageId);
    EXPECT_EQ(checks.name, c.name);
    // The plan alone never looks at the name: with any name, or none, it
    // refuses what the lists give.
    const bool nameRefusal = c.messageId == IDS_NAME_SOUNDTRACK || c.messageId == IDS_SOUNDTRACK_REPLACES_CLIP;
    state.outputName = "bande";
    const PlanResult named = makeSoundtrackPlan(state);
    if (!nameRefusal) {
      EXPECT_EQ(named.messageId, c.messageId);
      EXPECT_EQ(named.name, c.name);
    }
    for (const char* name : {"", "a", "x/y"}) {
      state.outputName = name;
      const PlanResult made = makeSoundtrackPlan(state);
      EXPECT_EQ(made.messageId, named.messageId) << name;
      EXPECT_EQ(made.name, named.name) << name;
    }
  }
}

TEST_F(PlanTest, CrossFadesShortenTheMusicTheChecksCount) {
  // long (10 500 ms) + short (500 ms) = 11 000 ms for 10 000 ms of comments;
  // tiny's 1 ms counts as a piece with sound too.
  state.commentList.entries = {"MUET(100)"};
  state.musicList.entries = {"long", "short", "tiny"};
  const struct {
    int32_t crossfadeTenths;
    bool ok;
  } cases[] = {{0, true}, {5, true}, {6, false}, {-3, true}};
  for (const auto& c : cases) {
    PlanOptions options;
    options.crossfadeTenths = c.crossfadeTenths;
    // two joins: 11 001 - 2 * 500 = 10 001 passes, 11 001 - 2 * 600 does not
    const PlanResult made = makeSoundtrackPlan(state, options);
    EXPECT_EQ(made.ok, c.ok) << c.crossfadeTenths;
    if (!c.ok) {
      EXPECT_EQ(made.messageId, IDS_MUSIC_TOO_SHORT);
    }
  }
  // A piece without sound makes no join.
  state.musicList.entries = {"long", "missing", "short"};
  PlanOptions options;
  options.crossfadeTenths = 10;  // one join of 1 000 ms: 11 000 - 1 000 = 10 000 passes
  EXPECT_TRUE(makeSoundtrackPlan(state, options).ok);
  options.crossfadeTenths = 11;
  EXPECT_EQ(makeSoundtrackPlan(state, options).messageId, IDS_MUSIC_TOO_SHORT);
}

TEST(SamplesAtRate, TenthsAreExactAtEveryOutputRate) {
  const struct {
    uint64_t base;
    uint32_t rate;
    uint64_t expected;
  } cases[] = {
      {2205, 22050, 2205}, {2205, 44100, 4410}, {2205, 48000, 4800}, {2205 * 36000, 48000, 4800 * 36000},  // an hour
      {0, 48000, 0},       {1, 44100, 2},       {1, 48000, 2},  // 2.18 rounded down
      {2206, 48000, 4802},
  };
  for (const auto& c : cases) EXPECT_EQ(samplesAtRate(c.base, c.rate), c.expected) << c.base << " " << c.rate;
}

}  // namespace
}  // namespace kestrova
