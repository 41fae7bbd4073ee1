#include "assembly/live_mix.h"

#include <algorithm>
#include <cstring>

#include "assembly/mix_loop.h"
#include "base/byteio.h"
#include "resources/strings.h"

namespace kestrova {

LiveMix::LiveMix(SoundtrackPlan plan, uint64_t start)
    : LiveSource(kBaseRate, 1, plan.outputSamples, kBlocksAhead),
      plan_(std::move(plan)),
      start_(std::min(start, plan_.outputSamples)) {
  begin();
}

LiveMix::~LiveMix() { end(); }

void LiveMix::render() {
  const uint64_t L = plan_.outputSamples;
  const std::vector<PlannedComment>& comments = plan_.comments;
  // The windows from the one holding the start on (every window at or
  // after the end when the start is there).
  std::size_t next = windowAt(plan_, start_);
  if (next >= comments.size()) {
    next = static_cast<std::size_t>(
        std::lower_bound(comments.begin(), comments.end(), start_,
                         [](const PlannedComment& w, uint64_t at) { return w.firstSample + w.samples <= at; }) -
        comments.begin());
  }
  HeldMixClips clips(plan_, L, next);
  BuildOutcome failure;
  bool ok = clips.startMusic(start_, failure);
  std::vector<uint8_t> bytes(2 * kBlockSamples);
  for (uint64_t g = start_; ok && g < L;) {
    const uint64_t b = std::min<uint64_t>(g + kBlockSamples, L);
    // Every window that starts before the block's end, and the music up to it.
    while (ok && next < comments.size() && comments[next].firstSample < b) ok = clips.takeWindow(next++, failure);
    while (ok && !clips.musicUsedUp() && clips.musicEnd() < b) ok = clips.takeMusicPart(failure);
    if (!ok) break;
    const std::size_t n = static_cast<std::size_t>(b - g);
    mixStretch(plan_, clips.clipsFor(g, b), g, b, bytes.data());
    std::vector<int16_t> block(n);
    for (std::size_t t = 0; t < n; ++t) block[t] = getI16(bytes.data() + 2 * t);
    if (!hand(std::move(block))) return;
    clips.releaseBefore(b);
    g = b;
  }
  if (ok) failure.ok = true;
  rendered(failure);
}

}  // namespace kestrova
