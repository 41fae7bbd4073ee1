#include "audio/stepped_loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/k_weighting.h"
#include "audio/true_peak.h"

namespace kestrova {

namespace {

// The absolute gate: the energy of -70 LUFS.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);

double loudnessOf(double energy) { return energy > 0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL; }

// Frames gathered into the filter's lanes at a time (8 KB of them).
constexpr std::size_t kChunk = 256;
// Frames fed to the true-peak meter at a time (keeps its buffers small).
constexpr std::size_t kFeed = 8192;

}  // namespace

LoudnessFigures loudnessOfSteps(const double* steps, std::size_t count) {
  // The gating blocks (400 ms every 100 ms) and the short-term blocks (3 s
  // every second) at or over the absolute gate.
  std::vector<double> blocks, shortTerm;
  for (std::size_t j = 3; j < count; ++j) {
    const double z = (steps[j - 3] + steps[j - 2] + steps[j - 1] + steps[j]) / 4.0;
    if (z >= kAbsoluteGate) blocks.push_back(z);
  }
  for (std::size_t j = 30; j <= count; j += 10) {
    double sum = 0;
    for (std::size_t k = j - 30; k < j; ++k) sum += steps[k];
    if (sum / 30.0 >= kAbsoluteGate) shortTerm.push_back(sum / 30.0);
  }
  LoudnessFigures f;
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
  return f;
}

SteppedLoudness::SteppedLoudness(uint32_t rate, unsigned channels, bool dualMono, bool truePeak)
    : rate_(rate),
      channels_(channels),
      truePeak_(truePeak),
      ok_(rate % 10 == 0 && rate >= 8000 && rate <= 768000 && (channels == 1 || channels == 2)),
      weight_(channels == 1 && dualMono ? 2.0 : 1.0) {}

void SteppedLoudness::expectFrames(uint64_t frames) {
  if (!ok_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.reserve(static_cast<std::size_t>(frames / (rate_ / 10) + 1));
}

std::size_t SteppedLoudness::warmFramesFor(uint32_t rate) { return 2 * (rate / 10) + kTruePeakTaps; }

void SteppedLoudness::measureRun(uint64_t firstFrame, const float* interleaved, std::size_t warmFrames,
                                 std::size_t frames, bool last) {
  if (!ok_ || frames == 0) return;
  const std::size_t C = channels_;
  if (warmFrames > firstFrame) {  // frames before the signal's start: not the signal's
    interleaved += (warmFrames - firstFrame) * C;
    warmFrames = static_cast<std::size_t>(firstFrame);
  }
  const uint64_t S = rate_ / 10;  // frames of a step
  const uint64_t from = firstFrame - warmFrames;  // the frame at interleaved[0]
  const uint64_t end = firstFrame + frames;

  // The steps ending in (firstFrame, end], j0 .. j1 - 1, in G stretches of
  // m steps side by side, each filtered from one step before it (frames
  // outside [from, end) read as silence: before the signal's start that is
  // the one pass's rest; past the run's end, steps are not kept).
  const uint64_t j0 = firstFrame / S, j1 = end / S;
  std::vector<double> energies;
  if (j1 > j0) {
    constexpr std::size_t L = kKWeightingLanes;
    const std::size_t G = L / C;
    const std::size_t n = static_cast<std::size_t>(j1 - j0);
    const std::size_t m = (n + G - 1) / G;
    KWeightingLanes filter(rate_);
    thread_local std::vector<float> lanes;
    thread_local std::vector<double> sums;
    lanes.assign(kChunk * L, 0.0f);
    sums.assign((m + 1) * L, 0.0);
    thread_local std::vector<float> silence;
    silence.assign(static_cast<std::size_t>(S) * C, 0.0f);
    for (std::size_t q = 0; q <= m; ++q) {
      // The step's frames straight from the run when each lane's are all
      // in it or all out of it (then silence).
      const float* segments[kKWeightingLanes];
      bool whole = true;
      for (std::size_t g = 0; g < G && whole; ++g) {
        const int64_t at = static_cast<int64_t>((j0 + g * m + q) * S) - static_cast<int64_t>(S);
        if (at >= static_cast<int64_t>(from) && at + static_cast<int64_t>(S) <= static_cast<int64_t>(end)) {
          segments[g] = interleaved + (static_cast<uint64_t>(at) - from) * C;
        } else if (at + static_cast<int64_t>(S) <= static_cast<int64_t>(from) || at >= static_cast<int64_t>(end)) {
          segments[g] = silence.data();
        } else {
          whole = false;
        }
      }
      if (whole) {
        filter.addSegmentSquares(segments, static_cast<unsigned>(C), static_cast<std::size_t>(S),
                                 sums.data() + q * L);
        continue;
      }
      for (uint64_t t0 = 0; t0 < S; t0 += kChunk) {
        const std::size_t len = static_cast<std::size_t>(std::min<uint64_t>(kChunk, S - t0));
        for (std::size_t g = 0; g < G; ++g) {
          // The frame lane g reads first in this chunk (signed: one step
          // before the signal's start for the first stretch).
          const int64_t at = static_cast<int64_t>((j0 + g * m + q) * S + t0) - static_cast<int64_t>(S);
          const int64_t lo = std::clamp<int64_t>(static_cast<int64_t>(from) - at, 0, static_cast<int64_t>(len));
          const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(end) - at, lo, static_cast<int64_t>(len));
          for (std::size_t c = 0; c < C; ++c) {
            float* dst = lanes.data() + g * C + c;
            for (int64_t i = 0; i < lo; ++i) dst[i * L] = 0.0f;
            if (hi > lo) {
              const float* src = interleaved + (static_cast<uint64_t>(at + lo) - from) * C + c;
              for (int64_t i = lo; i < hi; ++i, src += C) dst[i * L] = *src;
            }
            for (int64_t i = hi; i < static_cast<int64_t>(len); ++i) dst[i * L] = 0.0f;
          }
        }
        filter.addSquares(lanes.data(), len, sums.data() + q * L);
      }
    }
    energies.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double* s = sums.data() + (k % m + 1) * L + (k / m) * C;
      double e = 0;
      for (std::size_t c = 0; c < C; ++c) e += s[c];
      energies[k] = weight_ * e / static_cast<double>(S);
    }
  }

  // The true peak: the interpolator warmed up on the frames just before
  // the run; the points between the run's last frames and the next run's
  // are the next run's, except at the end of the signal.
  double p = 0.0;
  if (truePeak_) {
    TruePeakMeter peak(channels_);
    const std::size_t held = std::min<std::size_t>(warmFrames, kTruePeakTaps - 1);
    if (held) peak.add(interleaved + (warmFrames - held) * C, held);
    peak.forgetPeak();
    // Points under the peak another run has found cannot change the
    // figure: they are skipped.
    peak.raisePeakTo(sharedPeak_.load(std::memory_order_relaxed));
    const float* run = interleaved + warmFrames * C;
    for (std::size_t k = 0; k < frames; k += kFeed) peak.add(run + k * C, std::min(kFeed, frames - k));
    p = last ? peak.peak() : peak.scannedPeak();
  }

  std::lock_guard<std::mutex> lock(mutex_);
  if (steps_.size() < j1) steps_.resize(static_cast<std::size_t>(j1), 0.0);
  std::copy(energies.begin(), energies.end(), steps_.begin() + static_cast<std::ptrdiff_t>(j0));
  peak_ = std::max(peak_, p);
  sharedPeak_.store(peak_, std::memory_order_relaxed);
  frames_ = std::max(frames_, end);
}

LoudnessFigures SteppedLoudness::figures() const {
  if (!ok_) return LoudnessFigures{};
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t count = std::min<std::size_t>(steps_.size(), static_cast<std::size_t>(frames_ / (rate_ / 10)));
  LoudnessFigures f = loudnessOfSteps(steps_.data(), count);
  f.frames = frames_;
  f.truePeakDbtp = truePeak_ && peak_ > 0 ? 20.0 * std::log10(peak_) : -HUGE_VAL;
  return f;
}

}  // namespace kestrova
