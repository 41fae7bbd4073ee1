// Where the mix writes the soundtrack: the whole output image, or a ring
// of a few megabytes that the writer codes from as the mix goes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/write_while_filled.h"

namespace kestrova {

// Where the mix writes the soundtrack's samples: the whole output image, or
// a ring of R samples the writer takes them from (sample g at g % R), in
// which case the mix waits before overwriting samples the writer has not
// yet coded.
class MixOutput {
 public:
  // The whole image (samples may be null when L is 0).
  explicit MixOutput(uint8_t* samples) : samples_(samples) {}
  // A ring of ringSamples samples, written through by writeWavThroughRing.
  MixOutput(uint8_t* ring, uint64_t ringSamples, FillProgress& progress)
      : samples_(ring), ringSamples_(ringSamples), progress_(&progress) {}

  // The samples from g on that lie one after another: up to where the ring
  // wraps, any number in the whole image.
  uint64_t contiguous(uint64_t g) const { return progress_ ? ringSamples_ - g % ringSamples_ : UINT64_MAX; }

  // Whether samples g .. g + n - 1 (not across the ring's wrap) can be
  // written now, without waiting for the writer.
  bool writable(uint64_t g, uint64_t n) {
    if (!progress_) return true;
    const uint64_t needed = g + n > ringSamples_ ? g + n - ringSamples_ : 0;
    if (needed > reusable_) reusable_ = progress_->waitUntilReusable(0);  // returns at once
    return needed <= reusable_;
  }

  // Where samples g .. g + n - 1 go: n is cut where the ring wraps, and
  // the call waits until the writer is done with what they overwrite (it
  // first tells the writer that every sample before g is final: call it
  // only once they are).
  uint8_t* at(uint64_t g, uint64_t& n) {
    if (!progress_) return samples_ + 2 * g;
    const uint64_t offset = g % ringSamples_;
    n = std::min(n, ringSamples_ - offset);
    const uint64_t needed = g + n > ringSamples_ ? g + n - ringSamples_ : 0;
    if (needed > reusable_) {
      progress_->advance(g);  // everything before g is final: the writer can go on
      reusable_ = progress_->waitUntilReusable(needed);
    }
    return samples_ + 2 * offset;
  }

 private:
  uint8_t* samples_;
  uint64_t ringSamples_ = 0;
  FillProgress* progress_ = nullptr;
  uint64_t reusable_ = 0;
};

}  // namespace kestrova
