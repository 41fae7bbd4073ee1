// The shaping of a speech clip in the delivery mix, each a small filter
// that runs over interleaved float frames in place, in order, block after
// block. The high-pass's output does not depend on the blocks; FloorHold and
// SpeechCompressor set their gain every 16 frames counted from the start of
// each call, so theirs follows where the calls are cut: a reader that must
// give the build's samples (live play from a point) cuts them where the
// build's blocks are cut.
//
// - HighPass: a second-order Butterworth high-pass at 40 Hz (12 dB per
//   octave): takes away a clip's DC offset and the rumble under a voice,
//   leaving the voice itself (its lowest fundamentals are near 80 Hz).
// - FloorHold: a gentle downward expander for a clip that levelling
//   raises. Where the clip's short-term level (20 ms) lies more than
//   kFloorFullDb under its loudness, the levelling gain is held to
//   +kMaxFloorLiftDb; up to kFloorFreeDb under it the hold eases off
//   linearly in decibels; above, the clip gets the full gain. The noise
//   between words thus rises by at most kMaxFloorLiftDb whatever the
//   levelling gain, and the speech gets all of it. The level is the mean
//   square over 20 ms, followed (in decibels) up in 2 ms and down over
//   40 ms, so
//   syllables keep their onsets and the floor does not flutter.
// - SpeechCompressor: a soft-knee compressor of the voice's peaks (ratio
//   3:1 over a peak level kCompressAboveDb above the clip's loudness; the
//   peak level follows each sample at once and falls over 30 ms; the gain
//   goes down in 1 ms and back up over 100 ms): it brings down the loudest
//   syllables, which would otherwise make the limiter work syllable by
//   syllable, and leaves the rest of the speech as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

class HighPass {
 public:
  HighPass(uint32_t rate, unsigned channels, double cornerHz = 40.0);
  void process(float* frames, std::size_t n);
  void reset();

 private:
  unsigned channels_;
  double b0_, b1_, b2_, a1_, a2_;
  std::vector<double> state_;  // two per channel (transposed direct form II)
};

constexpr double kMaxFloorLiftDb = 6.0;
constexpr double kFloorFullDb = 24.0;
constexpr double kFloorFreeDb = 14.0;

class FloorHold {
 public:
  // `loudnessDb`: the clip's loudness (LUFS) before the gain, taken as the
  // level of its channels' summed mean squares; `liftDb`: the levelling
  // gain. Does nothing when the lift is at most kMaxFloorLiftDb.
  FloorHold(uint32_t rate, unsigned channels, double loudnessDb, double liftDb);
  bool active() const { return depth_ > 0.0; }
  // Frames before the levelling gain: scaled by the hold (1 where the
  // speech is, down to 10^(-(lift - kMaxFloorLiftDb) / 20) in the floor).
  void process(float* frames, std::size_t n);
  void reset();

 private:
  unsigned channels_;
  double full_, free_;  // the levels (dB of the summed mean squares) of the full hold and of none
  double depth_;        // dB taken off at the full hold
  double attack_, release_, rms_;
  double power_ = 0.0;   // the mean square over about 20 ms
  double env_ = -200.0;  // power_ in dB, opening fast and closing slowly
  double lastGain_ = 1.0;
};

constexpr double kCompressAboveDb = 12.0;

class SpeechCompressor {
 public:
  // `loudnessDb` as FloorHold's, of the signal the compressor is given.
  SpeechCompressor(uint32_t rate, unsigned channels, double loudnessDb);
  void process(float* frames, std::size_t n);
  void reset();

 private:
  unsigned channels_;
  double thresholdDb_;
  double attack_, release_, fall_;
  double env_ = 0.0;
  double gainDb_ = 0.0;
};

}  // namespace kestrova
