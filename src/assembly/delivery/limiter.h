// A true-peak limiter: keeps every peak of the signal, inter-sample peaks
// included, under a ceiling, with a gain that moves smoothly enough not to
// be heard on speech.
//
// - Peaks are found on the signal oversampled four times (the true-peak
//   meter's interpolator, audio/true_peak.h), so peaks between samples
//   count as BS.1770's true peak does.
// - Each frame needs the gain ceiling / peak (1 when under the ceiling);
//   the required gain is held at its minimum over the next `hold` frames,
//   released towards 1, and averaged over the `lookAhead` frames to come,
//   which makes the attack a smooth ramp that reaches the required gain
//   before the peak arrives (the signal is delayed by the look-ahead).
// - The release depends on the programme: a fast release (`release`) lets
//   an isolated peak go by with a dip of a few tens of milliseconds, and a
//   slow gain that follows the held gain down over `slowAttack` and back
//   over `slowRelease` takes over where peaks come one after the other
//   (loud speech, syllable after syllable): the gain then stays steady
//   between syllables instead of pumping with them. The gain applied is the
//   lower of the two.
//
// The oversampled peak of each frame depends on the input alone: it is
// found for a batch of frames at a time, in pieces side by side on the
// worker pool, and the hold, release and look-ahead then go through the
// batch in order. The output is the same whatever the blocks given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

class TruePeakLimiter {
 public:
  TruePeakLimiter(uint32_t rate, unsigned channels, double ceilingDbtp, double lookAheadMs = 5.0, double holdMs = 20.0,
                  double releaseMs = 40.0, double slowAttackMs = 300.0, double slowReleaseMs = 800.0);

  // The frames the output lags the input.
  std::size_t latency() const { return latency_; }

  // Takes n frames, appends to `out` the frames that are final (the first
  // latency() frames in come out only once that many more have gone in;
  // frames are kept until a batch of them is in).
  void process(const float* in, std::size_t n, std::vector<float>& out);
  // The frames still held, at the end of the signal.
  void flush(std::vector<float>& out);

  // The lowest gain applied so far (1: never limited).
  double lowestGain() const { return lowestGain_; }

 private:
  // Peaks and smoothing for every frame whose peak the input allows.
  void run(std::vector<float>& out);
  // The oversampled peak of frames first .. first + count - 1.
  void peaks(uint64_t first, std::size_t count, double* peak) const;
  const float* frameAt(uint64_t frame) const {  // frame (from -kLead, modulo 2^64) of the input
    return input_.data() + static_cast<std::size_t>(frame + kLead - inputStart_) * channels_;
  }

  static constexpr uint64_t kLead = 7;  // zero frames before the first (kTruePeakHalf - 1)

  unsigned channels_;
  double ceiling_;
  std::size_t lookAhead_, hold_, latency_;
  double releaseCoef_, slowAttackCoef_, slowReleaseCoef_;
  std::vector<float> input_;  // the frames still needed, the first one frame inputStart_ - kLead
  uint64_t inputStart_ = 0;
  uint64_t in_ = 0;           // frames taken
  uint64_t next_ = 0;         // the next frame whose peak is to be found
  std::vector<double> peak_;  // the batch's peaks
  double prevPeak_ = 0.0;
  std::vector<double> required_;  // the gains required, the previous batch's last hold - 1 first
  std::vector<double> fromStart_, fromEnd_;
  double released_ = 1.0;
  double slow_ = 1.0;
  std::vector<double> box_;  // the last lookAhead_ released gains
  std::size_t boxAt_ = 0;
  double boxSum_ = 0.0;
  double lowestGain_ = 1.0;
};

// The loudness the limiter takes away, given back as the signal goes, so
// that a limited soundtrack reaches its target in the one pass that writes
// it. The energy of what goes into the limiter and of what comes out of it
// is summed over the 100 ms steps whose input is louder than a gate (the
// target less 20 dB: the pauses left out, as the loudness measure leaves
// them out); the make-up gain follows the ratio of the two sums over about
// 5 s, and moves by at most 0.02 dB a step. The limiter's gain is
// broadband, so the ratio of plain energies is that of the K-weighted ones
// the loudness is made of. On a long soundtrack the make-up settles within
// its first minute; a short one may still miss its target by a little,
// which the caller checks.
class LimiterMakeup {
 public:
  LimiterMakeup(uint32_t rate, unsigned channels, double gateLufs);

  // Frames going into the limiter (after the make-up gain), then the
  // frames it hands out, in order.
  void in(const float* frames, std::size_t n);
  void out(const float* frames, std::size_t n);

  // The make-up gain for what goes in next (at least 1).
  double gain() const { return gain_; }
  double gainDb() const { return gainDb_; }

 private:
  void stepDone(double outEnergy);

  unsigned channels_;
  std::size_t stepFrames_;
  double gate_;                  // the gate, as the mean square of a step
  std::vector<double> inSteps_;  // input energies of the steps not yet out
  std::size_t inStepsAt_ = 0;    // of inSteps_, the first one not yet out
  double inEnergy_ = 0.0;        // of the step going in
  std::size_t inFrames_ = 0;
  double outEnergy_ = 0.0;  // of the step coming out
  std::size_t outFrames_ = 0;
  double inSum_ = 0.0, outSum_ = 0.0;  // over the gated steps
  double gainDb_ = 0.0, gain_ = 1.0;
  double follow_;  // the share of the way to the ratio taken each step
};

}  // namespace kestrova
