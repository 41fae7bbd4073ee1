// The loudness of the historic soundtrack (IMA ADPCM, 22 050 Hz mono)
// measured while the writer codes it: each chunk of blocks is decoded and
// measured on the thread that coded it, in any order, and the figures are
// put together once every chunk is in.
//
// The K-weighting filter (libebur128's) runs over each chunk from a warm-up
// of the blocks just before it; what the chunk hands in is the energy of
// every 100 ms step of the soundtrack that ends inside it. The 400 ms
// gating blocks and the 3 s short-term blocks are means of 4 and 30
// consecutive steps, laid out as libebur128 lays them out when it reads the
// soundtrack in one pass (a block every 100 ms from 400 ms on, a short-term
// block every second from 3 s on), and gated as it gates them. The filter
// forgets its start within a few milliseconds (38 Hz high-pass, time
// constant 4 ms) and the warm-up gives it more than 100 ms before the first
// step a chunk hands in: the figures are the one pass's to rounding.
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "audio/adpcm.h"
#include "audio/loudness.h"
#include "audio/true_peak.h"

namespace kestrova {

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint64_t kStep = kRate / 10;  // frames of a 100 ms step
// libebur128's absolute gate: the energy of -70 LUFS.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);

double loudnessOf(double energy) { return energy > 0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL; }

// Frames fed to the meters at a time (keeps their buffers small).
constexpr std::size_t kFeed = 8192;

}  // namespace

ImaSoundtrackMeter::ImaSoundtrackMeter(uint64_t frames)
    : steps_(static_cast<std::size_t>((frames + kAdpcmMonoSamplesPerBlock) / kStep + 1), 0.0) {}

void ImaSoundtrackMeter::measureCoded(uint64_t firstFrame, const uint8_t* warm, std::size_t warmBlocks,
                                      const uint8_t* coded, std::size_t blocks, std::size_t lastBlockBytes,
                                      bool last) {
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
  thread_local std::vector<float> x;
  x.resize(warmFrames + frames);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(pcm[k]) * (1.0f / 32768.0f);
  const uint64_t from = firstFrame - warmFrames;  // the soundtrack's frame at x[0]
  const uint64_t end = from + x.size();

  ebur128_state* st = ebur128_init(1, kRate, EBUR128_MODE_M);
  const bool metered = st != nullptr;
  TruePeakMeter peak(1);
  if (metered) {
    // Steps ending in (firstFrame, end]: this chunk's.
    uint64_t at = from;
    for (uint64_t e = (firstFrame / kStep + 1) * kStep; e <= end; e += kStep) {
      while (at < e) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kFeed, e - at));
        ebur128_add_frames_float(st, x.data() + (at - from), n);
        at += n;
      }
      double l = 0;
      const std::size_t j = static_cast<std::size_t>(e / kStep - 1);
      if (ebur128_loudness_window(st, 100, &l) == EBUR128_SUCCESS && j < steps_.size())
        steps_[j] = std::isfinite(l) ? std::pow(10.0, (l + 0.691) / 10.0) : 0.0;
    }
    ebur128_destroy(&st);
  }
  // The true peak: the interpolator warmed up on the frames before the
  // chunk; the points between the chunk's last frames and the next
  // chunk's are the next chunk's, except at the end of the soundtrack.
  for (std::size_t k = 0; k < warmFrames; k += kFeed) peak.add(x.data() + k, std::min(kFeed, warmFrames - k));
  peak.forgetPeak();
  // Points under the peak another run has found cannot change the figure:
  // they are skipped.
  peak.raisePeakTo(sharedPeak_.load(std::memory_order_relaxed));
  for (std::size_t k = warmFrames; k < x.size(); k += kFeed) peak.add(x.data() + k, std::min(kFeed, x.size() - k));
  const double p = last ? peak.peak() : peak.scannedPeak();

  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = failed_ || !metered;
  peak_ = std::max(peak_, p);
  sharedPeak_.store(peak_, std::memory_order_relaxed);
  frames_ = std::max(frames_, end);
}

bool ImaSoundtrackMeter::figures(LoudnessFigures& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return false;
  const std::size_t steps = std::min<std::size_t>(steps_.size(), static_cast<std::size_t>(frames_ / kStep));
  // The gating blocks (400 ms every 100 ms) and the short-term blocks (3 s
  // every second) at or over the absolute gate.
  std::vector<double> blocks, shortTerm;
  for (std::size_t j = 3; j < steps; ++j) {
    const double z = (steps_[j - 3] + steps_[j - 2] + steps_[j - 1] + steps_[j]) / 4.0;
    if (z >= kAbsoluteGate) blocks.push_back(z);
  }
  for (std::size_t j = 30; j <= steps; j += 10) {
    double sum = 0;
    for (std::size_t k = j - 30; k < j; ++k) sum += steps_[k];
    if (sum / 30.0 >= kAbsoluteGate) shortTerm.push_back(sum / 30.0);
  }
  LoudnessFigures f;
  f.frames = frames_;
  // Integrated: the blocks at or over a tenth of their mean energy (-10 LU).
  double mean = 0;
  for (double z : blocks) mean += z;
  if (!blocks.empty()) {
    const double relative = mean / static_cast<double>(blocks.size()) * 0.1;
    double gated = 0;
    std::size_t n = 0;
    for (double z : blocks) {
      if (z >= relative) {
        gated += z;
        ++n;
      }
    }
    if (n) f.integratedLufs = loudnessOf(gated / static_cast<double>(n));
  }
  // Range: the short-term blocks at or over a hundredth of their mean
  // energy (-20 LU), from the 10th to the 95th percentile.
  if (!shortTerm.empty()) {
    std::sort(shortTerm.begin(), shortTerm.end());
    double power = 0;
    for (double z : shortTerm) power += z;
    const double relative = power / static_cast<double>(shortTerm.size()) * 0.01;
    const auto kept = std::lower_bound(shortTerm.begin(), shortTerm.end(), relative);
    const std::size_t n = static_cast<std::size_t>(shortTerm.end() - kept);
    if (n) {
      const double high = kept[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.95 + 0.5)];
      const double low = kept[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.1 + 0.5)];
      f.rangeLu = loudnessOf(high) - loudnessOf(low);
    }
  }
  f.truePeakDbtp = peak_ > 0 ? 20.0 * std::log10(peak_) : -HUGE_VAL;
  out = f;
  return true;
}

}  // namespace kestrova
