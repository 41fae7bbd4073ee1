// The encoder's side of the delivery build.
// EncodeBehind: the encoder on a thread of its own, a few blocks behind the
// caller: the coding (FLAC, MP3, Opus) runs beside the mix and the loudness
// steps instead of after them. Without a thread, each block is coded when
// given.
// CodingLossProbe and DecodedLoudness: what a lossy coder (MP3, Opus) does
// to the loudness, learnt before the file is coded and measured on the file
// itself as it is coded, so that the figures printed and stored are those
// of the file and the file meets its target.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/dsp/loudness_figures.h"
#include "audio/encode/encode.h"
#include "base/worker_pool.h"

namespace kestrova {

class EncodeBehind {
 public:
  EncodeBehind(SoundEncoder& encoder, unsigned channels);
  ~EncodeBehind();  // waits for the blocks given
  EncodeBehind(const EncodeBehind&) = delete;
  EncodeBehind& operator=(const EncodeBehind&) = delete;

  // Codes `frames` interleaved frames; false once a write has failed.
  bool write(const float* frames, std::size_t n);
  // Waits until every block is coded; false when a write failed.
  bool drain();

 private:
  void run();

  static constexpr std::size_t kBehind = 8;

  SoundEncoder& encoder_;
  unsigned channels_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;
  std::vector<std::vector<float>> spare_;
  bool busy_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The loudness a lossy coder takes (MP3: its low-pass, mostly): stretches
// of the sound on a fixed grid are coded and decoded back on the worker
// pool while the sound is measured, and the loudness of what came back is
// compared with what went in. Only for the formats without a header gain
// (MP3, AAC): Opus's file is corrected exactly by DecodedLoudness.
class CodingLossProbe {
 public:
  // Stretches of kStretchSeconds, one every kStrideSeconds at least (more
  // apart in a long sound: at most kMaxStretches), from the start.
  static constexpr double kStretchSeconds = 6.0;
  static constexpr double kStrideSeconds = 30.0;
  static constexpr uint64_t kMaxStretches = 48;

  // Learns nothing (lossDb() 0) for a format that needs no probe.
  CodingLossProbe(const EncodeRequest& request, uint64_t totalFrames, bool dualMono);
  ~CodingLossProbe();  // waits for the stretches handed out
  CodingLossProbe(const CodingLossProbe&) = delete;
  CodingLossProbe& operator=(const CodingLossProbe&) = delete;

  // The sound, in order, a block at a time.
  void add(const float* frames, std::size_t n);
  // Once every frame is in: the loudness the coder takes, in LU (the
  // input's minus the decoded's, energy-weighted over the stretches); 0
  // when nothing could be measured.
  double lossDb();

 private:
  struct Stretch;
  void submit();
  // Waits for the oldest stretch in flight and counts its energies.
  void countOldest();

  EncodeRequest request_;
  bool dualMono_;
  bool active_ = false;
  uint64_t stride_ = 0;
  std::size_t stretchFrames_ = 0;
  uint64_t position_ = 0;
  std::unique_ptr<Stretch> filling_;
  std::deque<std::unique_ptr<Stretch>> inFlight_;
  double energyIn_ = 0.0;
  double energyDecoded_ = 0.0;
};

// The loudness and true peak of the file a lossy encoder writes, measured
// on its sound decoded back as it is coded (on the worker pool). With a
// target, an Opus file gets the header gain that brings it to the target
// (held under the true-peak ceiling), set when its stream is complete.
class DecodedLoudness {
 public:
  // Null when `encoder` stores the frames as given (WAV, FLAC). Before the
  // first write; must outlive every write and the finish() of the encoder.
  static std::unique_ptr<DecodedLoudness> attach(SoundEncoder& encoder, uint32_t rate, unsigned channels, bool dualMono,
                                                 std::optional<double> targetLufs, double ceilingDbtp);
  ~DecodedLoudness();

  // After the encoder's finish(): the file's figures as decoders play it
  // (the header gain counted).
  LoudnessFigures figures();
  // The header gain set, dB (0 for MP3 or without a target).
  double headerGainDb() const { return headerGainDb_; }

 private:
  DecodedLoudness();
  struct Meter;
  std::unique_ptr<Meter> meter_;
  std::optional<double> target_;
  double ceiling_ = 0.0;
  double headerGainDb_ = 0.0;
  bool measured_ = false;
  LoudnessFigures figures_;
};

}  // namespace kestrova
