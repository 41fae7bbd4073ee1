// The mixing over runs of samples against the per-sample formulas: the run
// loops (32-bit where the values allow it, the formulas otherwise), the
// shapes of the pause gain, the progress points, and whole mixes compared
// sample by sample and event by event with a plain loop over every output
// sample as the mixing is described.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/mix_loop.h"
#include "assembly/mixing.h"
#include "assembly/music_parts.h"
#include "audio/audio.h"
#include "base/worker_pool.h"
#include "project/list_entry.h"
#include "resources/strings.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::bytes16;
using test::pcmImage;
using test::TempDir;
using test::writePcmFile;

std::vector<int32_t> someSamples(std::size_t n, uint32_t seed) {
  std::vector<int32_t> v(n);
  for (std::size_t t = 0; t < n; ++t) {
    seed = seed * 1664525u + 1013904223u;
    v[t] = static_cast<int32_t>(seed >> 16) - 32768;  // -32 768 .. 32 767
  }
  v[0] = -32768;
  if (n > 1) v[1] = 32767;
  return v;
}

std::vector<int16_t> stored(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  for (std::size_t t = 0; t < v.size(); ++t) v[t] = getI16(bytes.data() + 2 * t);
  return v;
}

TEST(MixRuns, SpeechRunsGiveTheFormula) {
  const std::size_t n = 3000;
  const std::vector<int32_t> music = someSamples(n, 1), speech = someSamples(n, 2);
  // Levels and amplifications in the 32-bit loops and beyond them.
  const int32_t amplifications[] = {100, 50, 120, 0, -70, 1000, -1000, 1001, 250000, INT32_MAX, INT32_MIN};
  const int32_t levels[][2] = {{35, 90}, {0, 100},   {100, 0},       {1000, -1000}, {1001, 5},
                               {-5, 80}, {40, 1001}, {INT32_MAX, 1}, {7, INT32_MIN}};
  for (int32_t A : amplifications) {
    for (const auto& lv : levels) {
      std::vector<uint8_t> out(2 * n);
      mixSpeechRun(music.data(), A, speech.data(), n, lv[0], lv[1], out.data());
      const std::vector<int16_t> got = stored(out);
      for (std::size_t t = 0; t < n; ++t)
        ASSERT_EQ(got[t], mixSpeech(amplify(music[t], A), speech[t], lv[0], lv[1]))
            << "A " << A << " Lm " << lv[0] << " Lc " << lv[1] << " t " << t;
    }
  }
}

TEST(MixRuns, PauseRunsGiveTheFormulaInEveryShape) {
  struct Window {
    int64_t O, P, K;
  } windows[] = {
      {44100, 110250, 11025},  // long pause: up, plateau, down
      {0, 22050, 22050},       // silent comment, short pause
      {1000, 1001, 4410},      // one sample of pause
      {500, 9000, 1},          // the shortest ramps
      {2000, 7000, 0},         // slope 0: all plateau
      {0, 9000, 2147483},      // K * 1 000 just below 2^31: still the 32-bit loops
      {0, 5000, 2147480000},   // K * Lm and P + K beyond them
  };
  const int32_t amplifications[] = {100, 80, -120, 2000};
  const int32_t musicLevels[] = {35, 0, 100, 1000, -20, INT32_MAX};
  for (const Window& w : windows) {
    const std::size_t pause = static_cast<std::size_t>(w.P - w.O);
    const std::vector<int32_t> music = someSamples(pause, 3);
    for (int32_t A : amplifications) {
      for (int32_t Lm : musicLevels) {
        std::vector<uint8_t> out(2 * pause);
        // The pause in its runs of one shape, as the mixing cuts it.
        for (int64_t i = w.O; i < w.P;) {
          const GainRun run = gainRunAt(i, w.O, w.P, w.K);
          ASSERT_GT(run.end, i);
          const std::size_t n = static_cast<std::size_t>(std::min(run.end, w.P) - i);
          const std::size_t at = static_cast<std::size_t>(i - w.O);
          mixPauseRun(music.data() + at, A, n, run.shape, i, w.O, w.P, w.K, Lm, out.data() + 2 * at);
          i += static_cast<int64_t>(n);
        }
        const std::vector<int16_t> got = stored(out);
        for (std::size_t t = 0; t < pause; ++t) {
          const int64_t i = w.O + static_cast<int64_t>(t);
          ASSERT_EQ(got[t], mixPause(amplify(music[t], A), musicGain(i, w.O, w.P, w.K, Lm)))
              << "O " << w.O << " P " << w.P << " K " << w.K << " A " << A << " Lm " << Lm << " i " << i;
        }
      }
    }
  }
}

TEST(MixRuns, FetchedRunsAreTheSamplesOfEachFormat) {
  const std::vector<int16_t> s16 = {100, -200, 300, -400, 500, -600, 700};
  const std::vector<uint8_t> s8 = {0, 10, 128, 200, 255, 1, 77};
  for (uint32_t rate : {11025u, 22050u, 44100u, 8000u}) {
    for (int bits : {8, 16, 24}) {
      WavImage clip = bits == 8    ? pcmImage(rate, 8, 1, s8)
                      : bits == 16 ? pcmImage(rate, 16, 1, bytes16(s16))
                                   : pcmImage(rate, 24, 1, s8);
      // From every start, past the end too (those give 0).
      for (uint64_t k0 = 0; k0 < 20; ++k0) {
        std::vector<int32_t> run(9, 12345);
        fetchSamples(clip, k0, run.size(), run.data());
        for (std::size_t t = 0; t < run.size(); ++t)
          ASSERT_EQ(run[t], fetchSample(clip, k0 + t)) << rate << " Hz, " << bits << " bits, k " << k0 + t;
      }
    }
  }
  std::vector<int32_t> none(4, 9);
  fetchSamples(WavImage(), 0, none.size(), none.data());
  EXPECT_EQ(none, std::vector<int32_t>(4, 0));
}

TEST(MixRuns, ProgressPointsAreWhereThePercentFirstChanges) {
  for (uint64_t L : {0ull, 1ull, 99ull, 100ull, 250ull, 1000ull, 9999ull, 10000ull, 231525ull, 13230000ull}) {
    // Every multiple of 100 up to L, as the mixing looks at them.
    int last = 0;
    uint64_t from = 0;
    std::vector<uint64_t> expected, got;
    for (uint64_t g = 0; g <= L; g += 100) {
      const int p = progressPercent(g, L);
      if (p != last) {
        expected.push_back(g);
        last = p;
      }
    }
    last = 0;
    for (uint64_t at = nextProgressPoint(from, L, last); at != UINT64_MAX; at = nextProgressPoint(at + 1, L, last)) {
      got.push_back(at);
      last = progressPercent(at, L);
    }
    EXPECT_EQ(got, expected) << "L " << L;
  }
  EXPECT_EQ(nextProgressPoint(2301, 231525, 0), 2400u);
  EXPECT_EQ(nextProgressPoint(0, 231525, 5), progressPercent(13900, 231525) > 5 ? 13900u : 14000u);
}

// ---------------------------------------------------------------------------
// Whole mixes against the per-sample loop.

struct Event {
  char kind;        // 'c' comment j, 'p' percent p
  int value;        // j or p
  uint64_t at = 0;  // output samples written before it
};

// The mixing as described, one output sample at a time: the reference.
struct Reference {
  std::vector<int16_t> samples;  // 0 where nothing is written
  std::vector<Event> events;
  uint64_t written = 0;  // samples written: 0 .. written - 1
  bool ok = true;
};

Reference referenceMix(const ProjectState& state, uint64_t L) {
  Reference ref;
  ref.samples.assign(L, 0);
  uint64_t g = 0;
  std::size_t piece = 0;
  WavImage music;
  uint64_t r = 0, length = 0;
  int32_t A = 100;
  bool exhausted = false;
  auto loadPiece = [&](std::size_t index) {
    music.reset();
    r = 0;
    length = 0;
    if (index >= state.musicList.entries.size()) {
      exhausted = true;
      return true;
    }
    const ListEntry e = parseListEntry(state.musicList.entries[index]);
    A = e.numberOr(100);
    if (loadClip(state.musicFolder, e.name, music, kModeAsStored) < 0) return false;
    if (music.channels() == 2 && loadClip(state.musicFolder, e.name, music, kModeAverage) < 0) return false;
    length = clipSampleCount(music);
    return true;
  };
  Reference failed;
  failed.ok = false;
  if (!loadPiece(0)) return failed;
  const int64_t K = slopeSamples(state.slope);
  int last = 0;
  for (std::size_t j = 0; j < state.commentList.entries.size(); ++j) {
    ref.events.push_back({'c', static_cast<int>(j), g});
    const ListEntry e = parseListEntry(state.commentList.entries[j]);
    WavImage comment;
    int64_t O = 0;
    if (e.name != "MUET") {
      if (loadClip(state.commentsFolder, e.name, comment, kModeLeft) < 0) return failed;
      O = static_cast<int64_t>(clipSampleCount(comment));
    }
    const int64_t P = e.inInt32Range() ? windowSamples(e.number) : 0;
    for (int64_t i = 0; i < P; ++i) {
      if (g % 100 == 0) {
        const int p = progressPercent(g, L);
        if (p != last) {
          ref.events.push_back({'p', p, g});
          last = p;
        }
      }
      if (g >= L) break;
      while (r >= length && !exhausted) {
        if (!loadPiece(++piece)) return failed;
      }
      const int64_t m = exhausted ? 0 : amplify(fetchSample(music, r), A);
      ref.samples[g] =
          i < O ? mixSpeech(m, fetchSample(comment, static_cast<uint64_t>(i)), state.musicLevel, state.commentLevel)
                : mixPause(m, musicGain(i, O, P, K, state.musicLevel));
      ++r;
      ++g;
    }
  }
  ref.written = g;
  return ref;
}

// The value an output sample holds before the mix: never the value the
// reference puts there.
uint16_t untouched(int16_t expected) { return static_cast<uint16_t>(expected) ^ 0x5555u; }

// Records the events and whether, at each, the samples before its place in
// the reference are written. Only those are read: later ones may still be
// being mixed.
class WatchingLog : public BuildObserver {
 public:
  WatchingLog(const WavImage& image, const Reference& ref) : image_(image), ref_(ref) {}
  void onMixingComment(int j) override { record('c', j); }
  void onProgress(int p) override { record('p', p); }
  std::vector<Event> events;
  std::vector<bool> writtenBefore;

 private:
  void record(char kind, int value) {
    const std::size_t e = events.size();
    const uint64_t at = e < ref_.events.size() ? ref_.events[e].at : 0;
    bool written = true;
    for (; checked_ < at; ++checked_)
      written = written && getI16(image_.samples() + 2 * checked_) == ref_.samples[checked_];
    events.push_back({kind, value, at});
    writtenBefore.push_back(written);
  }
  const WavImage& image_;
  const Reference& ref_;
  uint64_t checked_ = 0;
};

class MixAgainstReference : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directory(dir / "c");
    std::filesystem::create_directory(dir / "m");
    state = ProjectState::startupValues();
    state.commentsFolder = dir / "c/";
    state.musicFolder = dir / "m/";
    // Comments: 16-bit 22 050 Hz, 8-bit 11 025 Hz stereo, 16-bit 44 100 Hz.
    writeSamples("c/a.wav", 22050, 16, 1, 30000, 1);
    writeSamples("c/b.wav", 11025, 8, 2, 9000, 2);
    writeSamples("c/long.wav", 44100, 16, 1, 200000, 3);
    // Music: pieces of every rate and width, one empty, changing mid-window.
    writeSamples("m/m1.wav", 22050, 16, 1, 41234, 4);
    writeSamples("m/m2.wav", 44100, 16, 2, 50001, 5);
    writeSamples("m/m3.wav", 22050, 16, 1, 0, 6);
    writeSamples("m/m4.wav", 11025, 8, 1, 20000, 7);
    writeSamples("m/m5.wav", 11025, 16, 2, 30000, 8);
  }

  void writeSamples(const std::string& name, uint32_t rate, uint16_t bits, uint16_t channels, std::size_t frames,
                    uint32_t seed) {
    const std::vector<int32_t> v = someSamples(frames * channels + 2, seed);
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < frames * channels; ++i) {
      if (bits == 8) {
        data.push_back(static_cast<uint8_t>((v[i + 2] >> 8) + 128));
      } else if (bits == 24) {  // the low byte, then the 16-bit value
        data.push_back(static_cast<uint8_t>(v[i + 2] * 7));
        data.push_back(static_cast<uint8_t>(v[i + 2] / 3));
        data.push_back(static_cast<uint8_t>((v[i + 2] / 3) >> 8));
      } else {
        data.push_back(static_cast<uint8_t>(v[i + 2] / 3));
        data.push_back(static_cast<uint8_t>((v[i + 2] / 3) >> 8));
      }
    }
    writePcmFile(dir / name, rate, bits, channels, data);
  }

  void expectSameMix(uint64_t L) {
    SCOPED_TRACE("slope " + std::to_string(state.slope) + " Lm " + std::to_string(state.musicLevel) + " Lc " +
                 std::to_string(state.commentLevel) + " L " + std::to_string(L));
    const Reference ref = referenceMix(state, L);
    const SoundtrackPlan plan = planWithoutChecks(state);
    // The shared pool with whole stretches, and pools of 0 (all on the
    // calling thread), 1, 2 and 7 workers with stretches that end inside
    // windows, ramps and pieces.
    expectSameMixOn(WorkerPool::shared(), kMixStretchSamples, plan, ref, L);
    for (std::size_t workers : {0u, 1u, 2u, 7u}) {
      WorkerPool pool(workers);
      for (uint64_t stretch : {uint64_t{1}, uint64_t{997}, uint64_t{4410}}) {
        if (stretch == 1 && L > 200000) continue;  // a task per sample: kept to the short mixes
        SCOPED_TRACE(std::to_string(workers) + " workers, stretches of " + std::to_string(stretch));
        expectSameMixOn(pool, stretch, plan, ref, L);
      }
    }
  }

  void expectSameMixOn(WorkerPool& pool, uint64_t stretch, const SoundtrackPlan& plan, const Reference& ref,
                       uint64_t L) {
    WavImage output = makeOutputImage(L);
    for (uint64_t g = 0; g < L; ++g) putU16(output.samples() + 2 * g, untouched(ref.samples[g]));
    WatchingLog log(output, ref);
    const BuildOutcome out = mixSoundtrackOn(pool, plan, output, L, log, stretch);
    ASSERT_EQ(out.ok, ref.ok) << out.message();
    if (!ref.ok) return;
    // Every event in the same order, each once the samples before it are
    // written.
    ASSERT_EQ(log.events.size(), ref.events.size());
    for (std::size_t e = 0; e < ref.events.size(); ++e) {
      EXPECT_EQ(log.events[e].kind, ref.events[e].kind) << "event " << e;
      EXPECT_EQ(log.events[e].value, ref.events[e].value) << "event " << e;
      EXPECT_TRUE(log.writtenBefore[e]) << "event " << e;
    }
    // Past the windows the samples are silence.
    for (uint64_t g = 0; g < L; ++g) {
      const uint16_t expect = g < ref.written ? static_cast<uint16_t>(ref.samples[g]) : 0;
      ASSERT_EQ(getU16(output.samples() + 2 * g), expect) << "sample " << g;
    }
  }

  TempDir dir;
  ProjectState state;
};

TEST_F(MixAgainstReference, SamplesAndEventsOfWholeMixes) {
  state.commentList.entries = {"a(20)", "MUET(7)", "b(3)", "long(50)", "a(14)", "MUET(1)", "b(9)", "x(0)"};
  std::filesystem::copy_file(dir / "c/a.wav", dir / "c/x.wav");
  state.musicList.entries = {"m1", "m2(50)", "m3(100)", "m4(120)", "m5(70)"};
  struct Levels {
    int32_t slope, Lm, Lc;
  } settings[] = {{5, 40, 80}, {10, 35, 90}, {0, 100, 100}, {1, 0, 50}, {30, 100, 0}, {2, 1200, -300}};
  uint64_t tenths = 0;
  for (const std::string& e : state.commentList.entries) tenths += static_cast<uint64_t>(parseListEntry(e).numberOr(0));
  for (const Levels& s : settings) {
    state.slope = s.slope;
    state.musicLevel = s.Lm;
    state.commentLevel = s.Lc;
    expectSameMix(tenths * 2205);
    // An image shorter than the windows (the mix stops at its end) and a
    // longer one (the rest is silence).
    expectSameMix(tenths * 2205 - 12345);
    expectSameMix(tenths * 2205 + 777);
  }
}

TEST_F(MixAgainstReference, MusicUsedUpAndWideAmplifications) {
  state.commentList.entries = {"long(60)", "a(30)", "MUET(40)"};
  state.musicList.entries = {"m4(1000)", "m1(-1000)", "m5(100000)"};
  state.slope = 7;
  state.musicLevel = 35;
  state.commentLevel = 90;
  expectSameMix(130 * 2205);
}

// Music pieces read in ranges (each several ranges long, at every rate they
// are read so) and one read whole between them: the parts join as the
// whole pieces would, on every pool.
TEST_F(MixAgainstReference, MusicReadInRangesJoinsAsWholePieces) {
  writeSamples("m/r44.wav", 44100, 16, 2, 2 * kMusicRangeSamples + 3001, 10);
  writeSamples("m/r11.wav", 11025, 8, 1, kMusicRangeSamples / 2 + 777, 11);
  writeSamples("m/whole.wav", 44100, 24, 2, 60011, 12);  // 24 bits: read whole
  state.commentList.entries = {"long(120)", "MUET(150)", "a(100)", "b(90)", "MUET(200)", "a(60)"};
  state.musicList.entries = {"r44(90)", "whole(110)", "r11", "m1"};
  state.slope = 10;
  state.musicLevel = 35;
  state.commentLevel = 90;
  expectSameMix(720 * 2205);
}

// Comment clips are loaded several windows ahead: long runs of silent
// entries between clips, and more clips than are held ahead at once, mix as
// the plain loop does.
TEST_F(MixAgainstReference, ManySilentAndShortWindowsBetweenClips) {
  state.commentList.entries = {"a(14)"};
  for (int k = 0; k < 30; ++k) state.commentList.entries.push_back("MUET(1)");
  for (int k = 0; k < 25; ++k) state.commentList.entries.push_back(k % 2 ? "b(9)" : "a(14)");
  state.commentList.entries.push_back("MUET(3)");
  state.musicList.entries = {"m1", "m2(50)", "m4(120)", "m5(70)", "m1", "m2"};
  uint64_t tenths = 0;
  for (const std::string& e : state.commentList.entries) tenths += static_cast<uint64_t>(parseListEntry(e).numberOr(0));
  expectSameMix(tenths * 2205);
}

// Comment clips are loaded ahead of their windows: a failure still tells
// only when the mix reaches that comment, after the failures before it.
TEST_F(MixAgainstReference, FailuresTellInTheOrderOfTheMix) {
  struct Case {
    std::vector<std::string> comments, music;
    std::string failed;
    std::vector<int> commentsSeen;
  } cases[] = {
      // The music runs out of readable pieces in window 0, before the
      // missing clip of window 1 is reached.
      {{"a(20)", "missing(5)"}, {"m4", "gone"}, "gone", {0}},
      {{"a(30)", "missing(5)"}, {"m1"}, "missing", {0, 1}},
      {{"missing(5)", "a(5)"}, {"m1"}, "missing", {0}},
      {{"MUET(5)", "MUET(5)", "lost(5)", "a(5)"}, {"m1"}, "lost", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    state.commentList.entries = c.comments;
    state.musicList.entries = c.music;
    WavImage output = makeOutputImage(400000);
    class Seen : public BuildObserver {
     public:
      void onMixingComment(int j) override { comments.push_back(j); }
      std::vector<int> comments;
    } seen;
    const BuildOutcome out = mixSoundtrack(state, output, 400000, seen);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messageId, IDS_CLIP_UNREADABLE);
    EXPECT_EQ(out.name, c.failed);
    EXPECT_EQ(seen.comments, c.commentsSeen) << c.failed;
  }
}

// A long build goes through a ring the writer codes from (the soundtrack is
// never whole in memory): its file is the one the whole image mixed and then
// written gives, its events those of that mix, and a clip failing late
// leaves no file.
TEST_F(MixAgainstReference, LongBuildThroughTheRingGivesTheFileOfTheWholeMix) {
  // Ten minutes: the ring goes round several times.
  state.commentList.entries = {"a(20)", "MUET(2500)", "b(9)", "long(50)", "MUET(2000)", "a(14)", "b(9)", "MUET(1500)"};
  writeSamples("m/three.wav", 22050, 16, 1, 22050 * 180, 9);
  for (int k = 0; k < 8; ++k) state.musicList.entries.push_back(k % 2 ? "m2(80)" : "three(120)");
  state.slope = 10;
  state.musicLevel = 35;
  state.commentLevel = 90;
  state.outputName = "bande";
  const BuildChecks checks = checkBuild(state);
  ASSERT_TRUE(checks.ok) << checks.messageId;
  const uint64_t L = checks.outputSamples;
  if (ringFramesForWriting(1, L) >= L) std::cout << "(this machine's ring holds the whole soundtrack)\n";

  class Events : public BuildObserver {
   public:
    void onMixingComment(int j) override { seen.push_back('c' + std::to_string(j)); }
    void onProgress(int p) override { seen.push_back('p' + std::to_string(p)); }
    std::vector<std::string> seen;
  } mixed, built;
  WavImage whole = makeOutputImage(L);
  ASSERT_TRUE(mixSoundtrack(state, whole, L, mixed).ok);
  ASSERT_GT(writeWav(state.commentsFolder, "whole", &whole, kFormatImaAdpcm), 0);

  const BuildOutcome out = buildSoundtrack(state, built);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(test::readFileBytes(dir / "c/bande.wav"), test::readFileBytes(dir / "c/whole.wav"));
  EXPECT_EQ(built.seen, mixed.seen);

  // The last clip unreadable: the mix ends there, after most of the sound
  // has gone through the ring, and nothing is written.
  std::filesystem::remove(dir / "c/bande.wav");
  std::filesystem::copy_file(dir / "c/a.wav", dir / "c/late.wav");
  state.commentList.entries.push_back("late(5)");
  std::filesystem::resize_file(dir / "c/late.wav", 20);
  Events failed;
  const BuildOutcome refused = buildSoundtrack(state, failed);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.messageId, IDS_CLIP_UNREADABLE);
  EXPECT_EQ(refused.name, "late");
  EXPECT_FALSE(std::filesystem::exists(dir / "c/bande.wav"));
}

}  // namespace
}  // namespace kestrova
