// The timeline of a soundtrack, read from its plan without loading a clip:
// the comment windows in order, the music pieces under them, the music
// gain envelope as its corner points, and where the music runs out. The
// picture, the JSON of `kestrova-cli plan` and the chapters read this
// model; it knows no toolkit.
//
// Positions are samples at the plan's base rate (22 050 Hz); seconds are
// derived from them (secondsOf).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assembly/plan.h"

namespace kestrova::timeline {

// One comment window: [start, end), the comment speaking in
// [start, speechEnd) as the probe measures it, the music alone after.
struct Window {
  std::size_t index = 0;  // list position, from 0
  std::string name;
  bool silent = false;
  int64_t tenths = 0;
  uint64_t start = 0;
  uint64_t speechEnd = 0;  // start <= speechEnd <= end
  uint64_t end = 0;
};

// One music piece of the stream, [start, end). A piece that starts at or
// after the soundtrack's end is not heard.
struct Piece {
  std::size_t index = 0;
  std::string name;
  int32_t amplification = 100;
  uint64_t start = 0;
  uint64_t end = 0;
  bool heard = true;
};

// A corner of the music gain envelope: the gain in percent of the full
// music level (the pieces' amplification comes on top) at a sample. The
// envelope is the straight lines between consecutive corners; two corners
// at one sample are a step.
struct EnvelopePoint {
  uint64_t sample = 0;
  double gain = 0;
};

struct Timeline {
  std::vector<Window> windows;
  std::vector<Piece> pieces;
  std::vector<EnvelopePoint> envelope;
  uint64_t totalSamples = 0;  // L
  uint64_t rampSamples = 0;   // K (a negative slope counts as no ramp)
  int32_t musicLevel = 0;     // percent, under speech
  int32_t commentLevel = 0;   // percent
  int32_t slopeTenths = 0;
  bool musicRunsOut = false;  // the probed music ends before L
  uint64_t musicRunOutSample = 0;
};

// The timeline of a plan (an accepted one: makeSoundtrackPlan's ok result).
Timeline makeTimeline(const SoundtrackPlan& plan);

// The envelope of the mix as corner points, taken from the mix's own gain
// (gainRunAt and musicGain, assembly/mixing.h): Lm under speech; after each
// spoken part a corner where each run of one shape of the pause starts (a
// ramp of K samples up to 100, the full level, one of K samples down to Lm
// at the window's end; where the silence is shorter than 2K, the two ramps
// meet at its middle, the sample the mix first falls at, with the mix's
// value there), the gain the last run's formula reaches at the window's
// end, and Lm there; with K = 0, steps. Between two corners the mix's gain
// is the straight line. Runs of equal gain are kept as their two ends.
std::vector<EnvelopePoint> gainEnvelope(const std::vector<Window>& windows, uint64_t rampSamples,
                                        int32_t musicLevel);

inline double secondsOf(uint64_t samples) {
  return static_cast<double>(samples) / static_cast<double>(kBaseRate);
}

}  // namespace kestrova::timeline
