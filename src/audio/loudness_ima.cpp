// The loudness of the historic soundtrack (IMA ADPCM, 22 050 Hz mono)
// measured while the writer codes it: each chunk of blocks is decoded (or
// taken as the coder hands it out) and measured on the thread that coded
// it, in any order, by a SteppedLoudness; the figures are those of the file
// decoded in one pass.
#include <vector>

#include "audio/dsp/loudness.h"
#include "audio/wav/adpcm.h"
#include "audio/wav_image.h"

namespace kestrova {

namespace {

constexpr uint32_t kRate = kBaseRate;  // the specified soundtrack's

}  // namespace

static_assert(ImaSoundtrackMeter::kWarmBlocks * kAdpcmMonoSamplesPerBlock >= kRate / 10 + kRate / 20 + kTruePeakTaps,
              "the warm-up blocks cover what SteppedLoudness::warmFramesFor(22050) asks");

ImaSoundtrackMeter::ImaSoundtrackMeter(uint64_t frames) : meter_(kRate, 1) { meter_.expectFrames(frames); }

void ImaSoundtrackMeter::measureCoded(uint64_t firstFrame, const uint8_t* warm, std::size_t warmBlocks,
                                      const uint8_t* coded, std::size_t blocks, std::size_t lastBlockBytes, bool last) {
  // The decoded frames: the warm-up blocks', then the run's.
  thread_local std::vector<int16_t> pcm;
  const std::size_t wholeBlocks = blocks - (lastBlockBytes != 0 ? 1 : 0);
  pcm.resize((warmBlocks + blocks) * kAdpcmMonoSamplesPerBlock);
  adpcmDecodeMonoBlocks(warm, warmBlocks, pcm.data());
  const std::size_t warmFrames = warmBlocks * kAdpcmMonoSamplesPerBlock;
  adpcmDecodeMonoBlocks(coded, wholeBlocks, pcm.data() + warmFrames);
  std::size_t held = warmFrames + wholeBlocks * kAdpcmMonoSamplesPerBlock;
  if (wholeBlocks < blocks)
    held += adpcmDecodeBlock(coded + wholeBlocks * kAdpcmWriteBlockBytes, lastBlockBytes, 1, pcm.data() + held);
  measureDecoded(firstFrame, pcm.data(), warmFrames, held - warmFrames, last);
}

void ImaSoundtrackMeter::measureDecoded(uint64_t firstFrame, const int16_t* pcm, std::size_t warmFrames,
                                        std::size_t frames, bool last) {
  meter_.measureRun(firstFrame, pcm, warmFrames, frames, last);
}

bool ImaSoundtrackMeter::figures(LoudnessFigures& out) const {
  if (!meter_.ok()) return false;
  out = meter_.figures();
  return true;
}

}  // namespace kestrova
