// The build of a soundtrack in a delivery format (every format but the
// historic IMA ADPCM one): the delivery mix, the loudness gain and the
// true-peak limiter, the dither and the encoder, streamed a block at a time.
//
// With a loudness target the mix is made twice: once to measure it (the
// integrated loudness and the true peak decide the gain and whether the
// limiter is needed), once to write it. Nothing of the soundtrack is ever
// whole in memory. The figures reported are those of the samples written
// (for MP3 and Opus: of the file decoded back as it is coded, see
// DecodedLoudness in encode_behind.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/plan.h"
#include "audio/dsp/loudness.h"
#include "project/output_settings.h"

namespace kestrova {

struct DeliveryOutcome {
  BuildOutcome build;           // ok, path, the refusal's message and name
  LoudnessFigures loudness;     // of the soundtrack written
  LoudnessFigures mixLoudness;  // of the mix before the gain (with a target)
  double gainDb = 0.0;          // the loudness gain applied
  bool limited = false;         // the limiter changed the signal
  double lowestLimiterGainDb = 0.0;
  uint64_t clampedSamples = 0;  // samples beyond full scale, clamped
  uint64_t frames = 0;          // frames written at the output rate
  // When the limiter's loss was made up as the pass went (LimiterMakeup):
  // the gain applied to each block of kDeliveryBlockFrames frames of the
  // mix, in order; empty when one gain (gainDb) served throughout.
  std::vector<double> blockGains;
};

// The frames of the mix the build scales, limits and codes at a time.
constexpr std::size_t kDeliveryBlockFrames = 8192;

// The file the delivery build writes: the output folder + name + the
// format's extension (for ".wav", the WAV file of that name whatever the
// case of its extension, as the historic build does).
std::string deliveryPath(const SoundtrackOutput& output, const OutputSettings& settings);

// Builds the soundtrack of `plan` into `output` as `settings` say (not the
// historic format: buildFromPlan makes that one); the plan's checks have
// counted the settings' cross-fade (PlanOptions). Refusals: 113 / 116 for a
// clip that cannot be loaded (nothing written); 117 when the file cannot be
// written (an earlier file of that name intact, no partial file); 173 when
// the format cannot carry that many chapters. The observer's cancel is
// asked at every block mixed: a cancelled build writes nothing.
DeliveryOutcome deliverSoundtrack(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                  const OutputSettings& settings, BuildObserver& observer, bool dither = true);

}  // namespace kestrova
