// The delivery mix played live: the soundtrack of a plan as output settings
// deliver it, rendered from any point while it plays (live_source.h), with
// no file written and no length of it whole in memory.
//
// What it renders, from the plan's output sample `start` on:
// - the delivery mix of the settings (DeliveryMix, skipped to the start
//   without rendering what lies before it);
// - with a loudness target, the loudness gain and the true-peak limiter
//   under the file's ceiling. The gain is the one given: the build's own
//   (BuiltGain: its gain, block by block where the build's limiter made up
//   its loss as it went), else an estimate from the loudness of the mix
//   over the kEstimateSeconds from the start (estimated() tells). The
//   limiter starts kLimiterWarmUpSeconds before the start, whose frames
//   are dropped, so its gain at the start is the one a render from the
//   soundtrack's beginning reaches;
// - the room tone of the settings: the head when it plays from the very
//   start, the tail after the end;
// - 16-bit frames at the settings' rate and channels, dithered as the
//   build dithers a 16-bit file (the same TPDF drawn from each sample's
//   place in the soundtrack).
//
// Against the file a build writes: given that build's gain, the samples of
// a 16-bit WAV or FLAC file, from any start (the mix rendered in the
// build's blocks, from a block boundary). A 24-bit or lossy file is heard
// at 16 bits, dithered. Split by chapter, the soundtrack is heard as one
// file: each chapter file's own level trim, its limiter and its room tone
// are not played.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/delivery/deliver.h"
#include "assembly/live_source.h"
#include "assembly/plan.h"
#include "project/output_settings.h"

namespace kestrova {

// The loudness gain of a build: in dB, and when it moved as the build went
// (DeliveryOutcome::blockGains) the factor of each block of the mix.
struct BuiltGain {
  double db = 0.0;
  std::shared_ptr<const std::vector<double>> blocks;
};
BuiltGain builtGainOf(const DeliveryOutcome& outcome);

class LiveDelivery final : public LiveSource {
 public:
  // The loudness gain a rendering settled on, written by its thread once.
  struct GainNote {
    std::atomic<bool> known{false};
    std::atomic<double> db{0.0};
  };

  // Frames per block (about 0.09 s at 44.1 kHz), and blocks rendered
  // ahead (about 2 s).
  static constexpr std::size_t kBlockFrames = 4096;
  static constexpr std::size_t kBlocksAhead = 24;
  static constexpr uint32_t kLimiterWarmUpSeconds = 12;
  static constexpr uint32_t kEstimateSeconds = 15;

  // Starts rendering `plan` (copied) as `settings` deliver it from the
  // plan's output sample `start` (the end at most); `gain`: the build's
  // loudness gain, if known; the gain settled on is also written into
  // `note` when one is given.
  LiveDelivery(SoundtrackPlan plan, const OutputSettings& settings, uint64_t start,
               std::optional<BuiltGain> gain = std::nullopt, std::shared_ptr<GainNote> note = nullptr);
  ~LiveDelivery() override;

  // The loudness gain applied (none without a loudness target, or before
  // the rendering has settled it), and whether it is an estimate.
  std::optional<double> gainDb() const;
  bool estimated() const { return !given_.has_value(); }  // made here, not given

 private:
  void render() override;
  uint64_t sampleAt(uint64_t taken) const override;
  // n frames of silence handed out: false when stopped.
  bool silence(uint64_t frames);

  const SoundtrackPlan plan_;
  const OutputSettings settings_;
  const uint64_t startFrame_;  // the first frame of the mix played
  const uint64_t headFrames_;  // the room tone before it
  const std::optional<BuiltGain> given_;
  const std::shared_ptr<GainNote> note_;
};

// What makes the delivery mix of a plan what it is: the plan's levels,
// slope, windows and pieces, the size and time of each clip file, and the
// settings that shape the sound (not the tags or the chapters). Two equal
// keys, the same soundtrack.
std::string deliveryMixKey(const SoundtrackPlan& plan, const OutputSettings& settings);

// The loudness gain live play takes for a plan and settings: the gain of
// the last build of the same plan and settings, else the estimate the
// first live play of them made (so that moving about the plan keeps one
// gain). Kept for the last plan and settings only, for the program's
// life.
class LiveGains {
 public:
  // A build of `plan` with `settings` applied `gain`.
  void built(const SoundtrackPlan& plan, const OutputSettings& settings, BuiltGain gain);
  // Whether the gain kept for `plan` and `settings` is a build's.
  bool builtFor(const SoundtrackPlan& plan, const OutputSettings& settings) const;
  // The delivery source of a live play of `plan` from `from`, with the
  // gain kept for them.
  std::shared_ptr<LiveDelivery> play(const SoundtrackPlan& plan, const OutputSettings& settings, uint64_t from);

 private:
  std::string key_;
  std::optional<BuiltGain> built_;
  std::optional<double> estimate_;
  std::shared_ptr<LiveDelivery::GainNote> estimating_;  // of the play making the estimate
};

// The plan's output sample (22 050 Hz) of frame `frame` at `rate`: the
// first sample samplesAtRate takes to it or past it (its inverse, by whole
// tenths).
uint64_t planSampleOf(uint64_t frame, uint32_t rate);

}  // namespace kestrova
