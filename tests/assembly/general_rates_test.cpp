// A whole build whose music is a 48 kHz stereo file written as ffmpeg
// writes it (LIST chunk before "data"): in the soundtrack its tone keeps its
// frequency and the piece its duration, so the next piece starts where the
// probe's duration puts it.
//
// Disabled until the mixing loads its clips with loadClipForMix (the clips
// at 11 025, 22 050 and 44 100 Hz are unchanged by that; the others are
// resampled to 22 050 Hz). Enable it with that change.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/audio.h"
#include "audio/general_wav_builder.h"
#include "base/byteio.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using namespace general_test;

constexpr double kPi = 3.14159265358979323846;

// Power of the tone at `freq` in samples [from, from + n) (Goertzel).
double tonePower(const std::vector<int16_t>& s, std::size_t from, std::size_t n, double freq, double rate) {
  const double w = 2 * kPi * freq / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double s0 = s[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The frequency of the strongest tone within ±10% of `near` in samples
// [from, from + n): the peak of the Goertzel power, found to 0.05 Hz. (The
// soundtrack is IMA ADPCM: a block that starts at a wave's crest lags for a
// few samples, which upsets a count of zero crossings but not the peak.)
double peakFrequency(const std::vector<int16_t>& s, std::size_t from, std::size_t n, double near, double rate) {
  auto best = [&](double lo, double hi, double step) {
    double at = lo, power = -1;
    for (double f = lo; f <= hi; f += step) {
      const double p = tonePower(s, from, n, f, rate);
      if (p > power) {
        power = p;
        at = f;
      }
    }
    return at;
  };
  const double coarse = best(0.9 * near, 1.1 * near, 1.0);
  return best(coarse - 1.0, coarse + 1.0, 0.05);
}

TEST(GeneralRatesBuild, MusicAt48kHzKeepsItsPitchAndDuration) {
  test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directory(dir / "comments");
  std::filesystem::create_directory(dir / "music");

  // One second at 48 000 Hz, stereo, 1 000 Hz in both channels...
  std::vector<int16_t> frames;
  for (int i = 0; i < 48000; ++i) {
    const double v = std::sin(2 * kPi * 1000 * i / 48000);
    frames.push_back(static_cast<int16_t>(std::lround(12000 * v)));
    frames.push_back(static_cast<int16_t>(std::lround(8000 * v)));
  }
  const Bytes tone48 =
      riff({chunk("fmt ", formatBody(kFormatPcm, 2, 48000, 16)), listInfo(), chunk("data", s16(frames))});
  std::ofstream(dir / "music/tone48.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(tone48.data()), static_cast<std::streamsize>(tone48.size()));
  // ... then one second at 22 050 Hz, 2 000 Hz.
  test::writeMono16(dir / "music/tone22.wav", 22050, 22050,
                    [](std::size_t k) { return std::lround(10000 * std::sin(2 * kPi * 2000 * k / 22050.0)); });

  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = "bande";
  state.slope = 0;  // the music at its full level throughout the pause
  state.commentList.entries = {"MUET(20)"};
  state.musicList.entries = {"tone48", "tone22"};

  BuildObserver observer;
  const BuildOutcome out = buildSoundtrack(state, observer);
  ASSERT_TRUE(out.ok) << out.message();
  EXPECT_EQ(out.outputSamples, 44100u);

  WavImage soundtrack;
  ASSERT_GT(loadClip("=", dir / "comments/bande.wav", soundtrack, kModeAsStored), 0);
  ASSERT_EQ(soundtrack.sampleRate(), 22050u);
  ASSERT_GE(soundtrack.dataSize(), 2u * 44100);
  std::vector<int16_t> s(44100);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = getI16(soundtrack.samples() + 2 * i);

  // The first second is the 48 kHz piece at its own pitch (averaged
  // channels), the second one the 22 050 Hz piece.
  EXPECT_NEAR(peakFrequency(s, 1000, 20000, 1000, 22050), 1000.0, 0.2);
  EXPECT_NEAR(peakFrequency(s, 23100, 20000, 2000, 22050), 2000.0, 0.2);
  // The pieces meet at sample 22 050: in 20 ms windows, the one before is
  // all 1 000 Hz and the one after all 2 000 Hz.
  const std::size_t w = 441;
  for (std::size_t k = 0; k < 100; ++k) {
    const double p1 = tonePower(s, k * w, w, 1000, 22050);
    const double p2 = tonePower(s, k * w, w, 2000, 22050);
    if (k < 50) {
      EXPECT_GT(p1, 100 * p2) << "window " << k;
    } else {
      EXPECT_GT(p2, 100 * p1) << "window " << k;
    }
  }
}

}  // namespace
}  // namespace kestrova
