// The specified mix played live: the soundtrack of a plan rendered from any
// sample on, in blocks, while it plays. The blocks are the very 16-bit
// samples the build codes into the soundtrack file (its PCM stage, before
// the IMA coding), yet no file is written and the soundtrack is never whole
// in memory: comment clips are loaded as their windows come, the music read
// in parts as the mix reaches them (music_parts.h), each block mixed by the
// build's own stretch mixer (mixStretch).
//
// A thread of its own renders a few seconds ahead of what is taken
// (live_source.h). To hear a change of level, slope or list where the
// listener is, make a new plan and a new LiveMix from the position reached.
#pragma once

#include <cstdint>
#include <vector>

#include "assembly/live_source.h"
#include "assembly/plan.h"

namespace kestrova {

class LiveMix final : public LiveSource {
 public:
  // Samples per block (about 0.19 s), and blocks rendered ahead (about 3 s).
  static constexpr std::size_t kBlockSamples = 4096;
  static constexpr std::size_t kBlocksAhead = 16;

  // Starts rendering `plan` (copied) from output sample `start` (the end
  // of the soundtrack at most).
  LiveMix(SoundtrackPlan plan, uint64_t start);
  // Stops the rendering and waits for its thread.
  ~LiveMix() override;

 private:
  void render() override;
  uint64_t sampleAt(uint64_t taken) const override { return start_ + taken; }

  const SoundtrackPlan plan_;
  const uint64_t start_;
};

}  // namespace kestrova
