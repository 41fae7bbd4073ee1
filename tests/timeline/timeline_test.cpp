// The timeline model and its JSON: windows, pieces and the gain envelope
// against values worked out by hand from the mix's formulas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly/delivery/delivery_mix.h"
#include "assembly/mixing.h"
#include "assembly/plan.h"
#include "assembly/test_clips.h"
#include "base/json_writer.h"
#include "timeline/timeline.h"
#include "timeline/timeline_json.h"

namespace kestrova::timeline {
namespace {

using test::TempDir;
using test::writeMono16;

std::vector<EnvelopePoint> corners(std::initializer_list<std::pair<uint64_t, double>> list) {
  std::vector<EnvelopePoint> points;
  for (const auto& [sample, gain] : list) points.push_back({sample, gain});
  return points;
}

void expectCorners(const std::vector<EnvelopePoint>& got, const std::vector<EnvelopePoint>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].sample, want[i].sample) << "corner " << i;
    EXPECT_NEAR(got[i].gain, want[i].gain, 1e-9) << "corner " << i;
  }
}

Window window(uint64_t start, uint64_t speech, uint64_t length) {
  Window w;
  w.start = start;
  w.speechEnd = start + speech;
  w.end = start + length;
  return w;
}

// One case: windows (start, speech, length), K, Lm, and the corners.
struct EnvelopeCase {
  const char* what;
  std::vector<Window> windows;
  uint64_t ramp;
  int32_t level;
  std::vector<EnvelopePoint> want;
};

TEST(GainEnvelope, CornersFollowTheMix) {
  const EnvelopeCase cases[] = {
      // slope 5, Lm 40, n = 50 with 2 s of speech: up by 55 125, down from 99 225.
      {"long silence",
       {window(0, 44100, 110250)},
       11025,
       40,
       corners({{0, 40}, {44100, 40}, {55125, 100}, {99225, 100}, {110250, 40}})},
      // a silent n = 10 with slope 10: the ramps meet in the middle, where
      // Down(11 025) = (11 025 * 40 + 11 025 * 100) / 22 050 = 70.
      {"short silence", {window(0, 0, 22050)}, 22050, 40, corners({{0, 40}, {11025, 70}, {22050, 40}})},
      // an odd silence of 3 samples after 2 of speech, K = 2: the middle
      // is 2 + 3 / 2 = 3, Down(3) = ((3 + 2 - 5) * 30 + 2 * 100) / 2 = 100.
      {"odd short silence", {window(0, 2, 5)}, 2, 30, corners({{0, 30}, {2, 30}, {3, 100}, {5, 30}})},
      {"no ramp", {window(0, 100, 300)}, 0, 25, corners({{0, 25}, {100, 25}, {100, 100}, {300, 100}, {300, 25}})},
      {"speech fills the window",
       {window(0, 500, 500), window(500, 500, 500)},
       100,
       40,
       corners({{0, 40}, {1000, 40}})},
      // The level under the second comment continues the first's fall.
      {"two windows",
       {window(0, 10, 50), window(50, 30, 40)},
       10,
       20,
       corners({{0, 20}, {10, 20}, {20, 100}, {40, 100}, {50, 20}, {80, 20}, {85, 60}, {90, 20}})},
      {"no windows", {}, 10, 40, {}},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectCorners(gainEnvelope(c.windows, c.ramp, c.level), c.want);
  }
}

// The envelope of a delivery build is the gain its mix applies: bridged
// pauses (the music up from a comment's end through the silent window
// after it) and the fade-out, read off a mix of constant music at full
// scale with the comments at level 0.
TEST(GainEnvelope, ADeliveryBuildsEnvelopeIsTheGainItsMixApplies) {
  TempDir dir;
  ProjectState state =
      test::clipProject(dir, {{"a", 22050}, {"b", 11025}}, {{"m", 22050 * 12}}, [](std::size_t) { return 16384; });
  state.slope = 4;
  state.commentLevel = 0;
  state.musicLevel = 30;
  state.commentList.entries = {"a(20)", "MUET(25)", "MUET(10)", "b(15)", "MUET(20)"};
  state.musicList.entries = {"m"};
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok) << made.message();
  const EnvelopeShaping shaping = envelopeShapingOf(true, true, 15);
  const Timeline t = makeTimeline(made.plan, shaping);
  DeliveryMixOptions o;
  o.rate = kBaseRate;
  o.channels = 1;
  o.bridgePauses = true;
  o.fadeOutTenths = 15;
  DeliveryMix mix(made.plan, o);
  std::vector<float> out(mix.totalFrames());
  std::size_t got = 0;
  while (std::size_t n = mix.render(out.data() + got, 4096)) got += n;
  ASSERT_EQ(got, out.size());
  // The envelope's line at a sample.
  const auto envelopeAt = [&](uint64_t sample) {
    const auto& e = t.envelope;
    std::size_t k = 0;
    while (k + 1 < e.size() && e[k + 1].sample <= sample) ++k;
    if (k + 1 == e.size() || e[k + 1].sample == e[k].sample) return e[k].gain;
    const double x = double(sample - e[k].sample) / double(e[k + 1].sample - e[k].sample);
    return e[k].gain + (e[k + 1].gain - e[k].gain) * x;
  };
  double worst = 0;
  for (uint64_t g = 0; g < out.size(); g += 97) worst = std::max(worst, std::fabs(out[g] / 0.5 * 100 - envelopeAt(g)));
  EXPECT_LT(worst, 0.5);  // percent: the fade's raised cosine drawn as 16 lines
  // The music stays at full level across the two silent windows' starts.
  EXPECT_NEAR(envelopeAt(made.plan.comments[1].firstSample), 100.0, 1e-9);
  EXPECT_NEAR(envelopeAt(made.plan.comments[2].firstSample), 100.0, 1e-9);
}

// The envelope is the mix's gain: at every sample of every pause, the
// straight line between the corners around it is musicGain there, for a
// table of windows (long and short pauses, odd lengths, no ramp, speech
// filling the window, a silent window) and levels.
TEST(GainEnvelope, IsTheMixsGainAtEverySampleOfEveryPause) {
  const struct {
    std::vector<Window> windows;
    uint64_t ramp;
    int32_t level;
  } cases[] = {
      {{window(0, 441, 2205), window(2205, 300, 1000)}, 200, 40},
      {{window(0, 0, 999), window(999, 10, 17)}, 400, 35},
      {{window(0, 100, 300), window(300, 0, 301)}, 0, 25},
      {{window(0, 500, 500), window(500, 7, 2000)}, 1, 0},
      {{window(0, 1, 2), window(2, 0, 3), window(5, 2, 1001)}, 3, 100},
  };
  for (const auto& c : cases) {
    const std::vector<EnvelopePoint> env = gainEnvelope(c.windows, c.ramp, c.level);
    const int64_t K = static_cast<int64_t>(c.ramp);
    for (const Window& w : c.windows) {
      const int64_t O = static_cast<int64_t>(w.speechEnd - w.start);
      const int64_t P = static_cast<int64_t>(w.end - w.start);
      for (int64_t i = O; i < P; ++i) {
        const uint64_t at = w.start + static_cast<uint64_t>(i);
        // The last corner at or before `at` and the first after it.
        std::size_t k = 0;
        while (k + 1 < env.size() && env[k + 1].sample <= at) ++k;
        ASSERT_LT(k + 1, env.size()) << at;
        const EnvelopePoint& a = env[k];
        const EnvelopePoint& b = env[k + 1];
        const double line =
            a.gain + (b.gain - a.gain) * static_cast<double>(at - a.sample) / static_cast<double>(b.sample - a.sample);
        EXPECT_NEAR(line, musicGain(i, O, P, K, c.level), 1e-9) << "sample " << at << " K " << K;
      }
    }
  }
}

// A small plan by hand: two comments, a silent one, two pieces, the music
// running out before the end.
SoundtrackPlan handPlan() {
  SoundtrackPlan plan;
  PlannedComment a;
  a.name = "a \"quoted\"\tname";
  a.tenths = 20;
  a.firstSample = 0;
  a.samples = 44100;
  a.probedDuration = 10000;  // 1 s: 22 050 samples of speech
  PlannedComment mute;
  mute.name = "MUET";
  mute.silent = true;
  mute.tenths = 10;
  mute.firstSample = 44100;
  mute.samples = 22050;
  plan.comments = {a, mute};
  PlannedPiece p;
  p.name = "air\xff";
  p.amplification = 80;
  p.probedDuration = 20000;
  p.firstSample = 0;
  p.samples = 44100;
  PlannedPiece q;
  q.name = "fin";
  q.probedDuration = 5000;
  q.firstSample = 44100;
  q.samples = 11025;
  plan.pieces = {p, q};
  plan.outputSamples = 66150;
  plan.commentTotalMs = 3000;
  plan.musicTotalMs = 2500;
  plan.slopeTenths = 2;
  plan.rampSamples = 4410;
  plan.commentLevel = 80;
  plan.musicLevel = 40;
  plan.musicRunsOut = true;
  plan.musicRunOutSample = 55125;
  return plan;
}

TEST(TimelineJson, HandPlanInFull) {
  const SoundtrackPlan plan = handPlan();
  const std::string json = timelineJson(plan, makeTimeline(plan), "/tmp/bande.wav");
  const std::string want = R"({
  "output": "/tmp/bande.wav",
  "sampleRate": 22050,
  "lengthSeconds": 3,
  "lengthSamples": 66150,
  "commentTotalMs": 3000,
  "musicTotalMs": 2500,
  "commentLevel": 80,
  "musicLevel": 40,
  "slopeTenths": 2,
  "rampSamples": 4410,
  "windows": [
    {
      "index": 0,
      "name": "a \"quoted\"\tname",
      "silent": false,
      "tenths": 20,
      "startSeconds": 0,
      "startSample": 0,
      "speechEndSeconds": 1,
      "speechEndSample": 22050,
      "endSeconds": 2,
      "endSample": 44100
    },
    {
      "index": 1,
      "name": "MUET",
      "silent": true,
      "tenths": 10,
      "startSeconds": 2,
      "startSample": 44100,
      "speechEndSeconds": 2,
      "speechEndSample": 44100,
      "endSeconds": 3,
      "endSample": 66150
    }
  ],
  "pieces": [
    {
      "index": 0,
      "name": "air\ufffd",
      "amplification": 80,
      "startSeconds": 0,
      "startSample": 0,
      "endSeconds": 2,
      "endSample": 44100,
      "heard": true
    },
    {
      "index": 1,
      "name": "fin",
      "amplification": 100,
      "startSeconds": 2,
      "startSample": 44100,
      "endSeconds": 2.5,
      "endSample": 55125,
      "heard": true
    }
  ],
  "envelope": [
    {
      "atSeconds": 0,
      "atSample": 0,
      "gain": 40
    },
    {
      "atSeconds": 1,
      "atSample": 22050,
      "gain": 40
    },
    {
      "atSeconds": 1.2,
      "atSample": 26460,
      "gain": 100
    },
    {
      "atSeconds": 1.8,
      "atSample": 39690,
      "gain": 100
    },
    {
      "atSeconds": 2,
      "atSample": 44100,
      "gain": 40
    },
    {
      "atSeconds": 2.2,
      "atSample": 48510,
      "gain": 100
    },
    {
      "atSeconds": 2.8,
      "atSample": 61740,
      "gain": 100
    },
    {
      "atSeconds": 3,
      "atSample": 66150,
      "gain": 40
    }
  ],
  "musicRunOut": {
    "atSeconds": 2.5,
    "atSample": 55125
  }
}
)";
  EXPECT_EQ(json, want);
}

TEST(JsonWriter, StringsAreEscapedAndAlwaysUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {std::string("\x01\x1f\x7f\n\r", 5), "\"\\u0001\\u001f\\u007f\\n\\r\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},  // "été" kept as it is
      {"\xC3", "\"\\ufffd\""},                         // cut sequence
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},              // overlong "/"
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},   // a surrogate
      {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},    // U+1F3B5
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonQuoted(c.in), c.out);
}

// Projects on disk through makeSoundtrackPlan: every window and piece as
// worked out by hand (2 205 samples per tenth; a clip of k seconds at
// 22 050 Hz probes as k * 10 000 and speaks k * 22 050 samples).
class TimelineOfProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "c");
    std::filesystem::create_directory(dir / "m");
    auto tone = [](std::size_t k) { return static_cast<int>(k % 64) * 50 - 1600; };
    writeMono16(dir / "c/one.wav", 22050, 22050, tone);        // 1 s
    writeMono16(dir / "c/half.wav", 44100, 22050, tone);       // 0.5 s at 44.1 kHz
    writeMono16(dir / "m/long.wav", 22050, 10 * 22050, tone);  // 10 s
    writeMono16(dir / "m/short.wav", 11025, 11025, tone);      // 1 s at 11 025 Hz
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "c/";
    state.musicFolder = dir / "m/";
    state.outputName = "bande";
  }
  TempDir dir;
  ProjectState state;
};

TEST_F(TimelineOfProjects, WindowsAndPiecesByHand) {
  struct Expected {
    uint64_t start, speechEnd, end;
  };
  struct Case {
    std::vector<std::string> comments, music;
    int32_t slope;
    std::vector<Expected> windows;
    std::vector<Expected> pieces;  // speechEnd unused
    std::size_t corners;
  };
  const Case cases[] = {
      // 1.5 s + 0.5 s silent + 0.7 s: cumulative tenths 0, 15, 20, 27.
      {{"one(15)", "MUET(5)", "half(7)"},
       {"short(50)", "long"},
       2,
       {{0, 22050, 33075}, {33075, 33075, 44100}, {44100, 55125, 59535}},
       {{0, 0, 22050}, {22050, 0, 242550}},
       // K = 4 410. one: a silence of 11 025 >= 2K: 0, 22050, 26460,
       // 28665, 33075; MUET (11 025 >= 2K): 37485, 39690, 44100; half: 55125,
       // then a silence of 4 410 < 2K, whose ramps meet at 57330; 59535.
       11},
      // No ramp: steps at the end of each spoken part.
      {{"one(10)", "one(20)"}, {"long"}, 0, {{0, 22050, 22050}, {22050, 44100, 66150}}, {{0, 0, 220500}}, 5},
      // A window exactly as long as its speech, then an empty one.
      {{"one(10)", "MUET(0)", "MUET(3)"},
       {"long"},
       1,
       {{0, 22050, 22050}, {22050, 22050, 22050}, {22050, 22050, 28665}},
       {{0, 0, 220500}},
       5},
  };
  for (const Case& c : cases) {
    state.commentList.entries = c.comments;
    state.musicList.entries = c.music;
    state.slope = c.slope;
    const PlanResult made = makeSoundtrackPlan(state);
    ASSERT_TRUE(made.ok) << made.messageId << " " << made.name;
    const Timeline t = makeTimeline(made.plan);
    ASSERT_EQ(t.windows.size(), c.windows.size());
    for (std::size_t j = 0; j < c.windows.size(); ++j) {
      SCOPED_TRACE("window " + std::to_string(j));
      EXPECT_EQ(t.windows[j].start, c.windows[j].start);
      EXPECT_EQ(t.windows[j].speechEnd, c.windows[j].speechEnd);
      EXPECT_EQ(t.windows[j].end, c.windows[j].end);
    }
    ASSERT_EQ(t.pieces.size(), c.pieces.size());
    for (std::size_t j = 0; j < c.pieces.size(); ++j) {
      EXPECT_EQ(t.pieces[j].start, c.pieces[j].start) << "piece " << j;
      EXPECT_EQ(t.pieces[j].end, c.pieces[j].end) << "piece " << j;
    }
    EXPECT_EQ(t.envelope.size(), c.corners);
    EXPECT_EQ(t.envelope.back().sample, t.totalSamples);
    EXPECT_FALSE(t.musicRunsOut);
  }
}

}  // namespace
}  // namespace kestrova::timeline
