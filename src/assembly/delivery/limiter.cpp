#include "assembly/delivery/limiter.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/true_peak.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

constexpr int kTaps = kTruePeakTaps;
constexpr int kHalf = kTruePeakHalf;
static_assert(kHalf - 1 == 7, "TruePeakLimiter::kLead is kTruePeakHalf - 1");

constexpr std::size_t kBatchFrames = 1 << 17;  // frames whose peaks are found together
constexpr std::size_t kPieceFrames = 8192;     // of a batch, per task

}  // namespace

TruePeakLimiter::TruePeakLimiter(uint32_t rate, unsigned channels, double ceilingDbtp, double lookAheadMs,
                                 double holdMs, double releaseMs, double slowAttackMs, double slowReleaseMs)
    : channels_(channels), ceiling_(std::pow(10.0, ceilingDbtp / 20.0)) {
  lookAhead_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate * lookAheadMs / 1000.0));
  hold_ = std::max(lookAhead_, static_cast<std::size_t>(rate * holdMs / 1000.0));
  releaseCoef_ = 1.0 - std::exp(-1.0 / (rate * releaseMs / 1000.0));
  slowAttackCoef_ = 1.0 - std::exp(-1.0 / (rate * slowAttackMs / 1000.0));
  slowReleaseCoef_ = 1.0 - std::exp(-1.0 / (rate * slowReleaseMs / 1000.0));
  // The peak of frame c is known once frame c + kHalf is in; its gain once
  // lookAhead - 1 more gains are known.
  latency_ = static_cast<std::size_t>(kHalf) + lookAhead_ - 1;
  input_.assign(kLead * channels_, 0.0f);  // silence before the first frame
  box_.assign(lookAhead_, 1.0);
  boxSum_ = static_cast<double>(lookAhead_);
  required_.assign(hold_ - 1, HUGE_VAL);  // no frame before the first
}

void TruePeakLimiter::peaks(uint64_t first, std::size_t count, double* peak) const {
  // Channel by channel, the frames first - kHalf + 1 .. first + count - 1 +
  // kHalf side by side, so the interpolation of consecutive frames runs in
  // the lanes of a vector (each with the same sums in the same order).
  const float* phases = truePeakPhases();
  std::vector<float> x(count + kTaps - 1), top(count);
  for (unsigned ch = 0; ch < channels_; ++ch) {
    const float* from = frameAt(first - kHalf + 1) + ch;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = from[i * channels_];
    // The frame itself, then the three points between it and the next.
    for (std::size_t i = 0; i < count; ++i) top[i] = std::fabs(x[i + kHalf - 1]);
    for (int ph = 0; ph < kTruePeakPhases; ++ph) {
      const float* h = phases + ph * kTaps;
      for (std::size_t i = 0; i < count; ++i) {
        float y = 0.0f;
        for (int k = 0; k < kTaps; ++k) y += h[k] * x[i + static_cast<std::size_t>(k)];
        top[i] = std::max(top[i], std::fabs(y));
      }
    }
    for (std::size_t i = 0; i < count; ++i)
      peak[i] = ch == 0 ? static_cast<double>(top[i]) : std::max(peak[i], static_cast<double>(top[i]));
  }
}

void TruePeakLimiter::run(std::vector<float>& out) {
  // Frames whose peak can be found: up to in_ - kHalf - 1.
  if (in_ < static_cast<uint64_t>(kHalf) + 1 + next_) return;
  const std::size_t count = static_cast<std::size_t>(in_ - kHalf - next_);
  peak_.resize(count);
  if (count <= kPieceFrames) {
    peaks(next_, count, peak_.data());
  } else {
    std::vector<WorkerPool::Task> tasks;
    for (std::size_t at = 0; at < count; at += kPieceFrames) {
      const std::size_t n = std::min(kPieceFrames, count - at);
      tasks.push_back(WorkerPool::shared().submit([this, at, n] { peaks(next_ + at, n, peak_.data() + at); }));
    }
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) it->wait();  // the caller takes the last pieces
  }

  // The gain each frame requires (its neighbourhood: the points between
  // c - 1 and c + 1), after the last hold - 1 of the frames before.
  const std::size_t w = hold_;
  required_.resize(w - 1 + count);
  for (std::size_t i = 0; i < count; ++i) {
    const double around = std::max(peak_[i], prevPeak_);
    prevPeak_ = peak_[i];
    required_[w - 1 + i] = around > ceiling_ ? ceiling_ / around : 1.0;
  }
  // Held: the minimum over the last `hold` required gains, by blocks of
  // `hold` values (the least from each block's start and from its end:
  // a window spans at most two blocks).
  const std::size_t total = required_.size();
  fromStart_.resize(total);
  fromEnd_.resize(total);
  for (std::size_t b = 0; b < total; b += w) {
    const std::size_t e = std::min(total, b + w);
    fromStart_[b] = required_[b];
    for (std::size_t i = b + 1; i < e; ++i) fromStart_[i] = std::min(fromStart_[i - 1], required_[i]);
    fromEnd_[e - 1] = required_[e - 1];
    for (std::size_t i = e - 1; i > b; --i) fromEnd_[i - 1] = std::min(fromEnd_[i], required_[i - 1]);
  }

  const std::size_t outStart = out.size();
  out.resize(outStart + count * channels_);
  float* dst = out.data() + outStart;
  // The state in locals: the stores into the box could otherwise be the
  // members', for all the compiler knows.
  double released = released_, slow = slow_, boxSum = boxSum_, lowest = lowestGain_;
  std::size_t boxAt = boxAt_;
  double* box = box_.data();
  const std::size_t lookAhead = lookAhead_;
  const double coef = releaseCoef_, slowDown = slowAttackCoef_, slowUp = slowReleaseCoef_;
  const double* fromEnd = fromEnd_.data();
  const double* fromStart = fromStart_.data() + (w - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const uint64_t c = next_ + i;
    const double held = std::min(fromEnd[i], fromStart[i]);
    released = std::min(held, released + (1.0 - released) * coef);
    slow += (held - slow) * (held < slow ? slowDown : slowUp);
    const double applied = std::min(released, slow);

    // The mean of the released gains of frames m .. c (m = c - lookAhead + 1).
    boxSum += applied - box[boxAt];
    box[boxAt] = applied;
    if (++boxAt == lookAhead) boxAt = 0;
    if (c + 1 < lookAhead) continue;
    const uint64_t m = c + 1 - lookAhead;
    const double gain = std::min(1.0, boxSum / static_cast<double>(lookAhead));
    lowest = std::min(lowest, gain);
    const float* x = frameAt(m);
    for (unsigned ch = 0; ch < channels_; ++ch) *dst++ = static_cast<float>(x[ch] * gain);
  }
  released_ = released;
  slow_ = slow;
  boxSum_ = boxSum;
  lowestGain_ = lowest;
  boxAt_ = boxAt;
  out.resize(static_cast<std::size_t>(dst - out.data()));
  next_ += count;
  // The last hold - 1 required gains go before the next batch's.
  std::copy(required_.end() - static_cast<std::ptrdiff_t>(w - 1), required_.end(), required_.begin());

  // Keep what the next frames need: from frame next_ - kHalf + 1 (their
  // peaks) and from next_ + 1 - lookAhead (their output); stored frames
  // are counted from -kLead (inputStart_ is the first one's count).
  const uint64_t forPeaks = next_;
  const uint64_t forOutput = next_ + kLead + 1 >= lookAhead_ ? next_ + kLead + 1 - lookAhead_ : 0;
  const uint64_t keep = std::min(forPeaks, forOutput);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>((keep - inputStart_) * channels_));
  inputStart_ = keep;
}

void TruePeakLimiter::process(const float* in, std::size_t n, std::vector<float>& out) {
  input_.insert(input_.end(), in, in + n * channels_);
  in_ += n;
  if (in_ - next_ >= kBatchFrames) run(out);
}

void TruePeakLimiter::flush(std::vector<float>& out) {
  input_.resize(input_.size() + latency_ * channels_, 0.0f);
  in_ += latency_;
  run(out);
}

// --- LimiterMakeup --------------------------------------------------------------

namespace {

constexpr double kMakeupFollowSeconds = 5.0;
constexpr double kMakeupStepDb = 0.02;  // the most the make-up moves in a step
constexpr double kMakeupMostDb = 6.0;   // beyond this the limiter is crushing: no more given back

double energyOf(const float* x, std::size_t count) {
  double e = 0.0;
  for (std::size_t k = 0; k < count; ++k) e += static_cast<double>(x[k]) * x[k];
  return e;
}

}  // namespace

LimiterMakeup::LimiterMakeup(uint32_t rate, unsigned channels, double gateLufs)
    : channels_(channels),
      stepFrames_(std::max<std::size_t>(1, rate / 10)),
      gate_(std::pow(10.0, gateLufs / 10.0) * static_cast<double>(stepFrames_)),
      follow_(0.1 / kMakeupFollowSeconds) {}

void LimiterMakeup::in(const float* frames, std::size_t n) {
  while (n > 0) {
    const std::size_t m = std::min(n, stepFrames_ - inFrames_);
    inEnergy_ += energyOf(frames, m * channels_);
    inFrames_ += m;
    frames += m * channels_;
    n -= m;
    if (inFrames_ == stepFrames_) {
      if (inStepsAt_ > 0 && inStepsAt_ == inSteps_.size()) {
        inSteps_.clear();
        inStepsAt_ = 0;
      }
      inSteps_.push_back(inEnergy_);
      inEnergy_ = 0.0;
      inFrames_ = 0;
    }
  }
}

void LimiterMakeup::out(const float* frames, std::size_t n) {
  while (n > 0) {
    const std::size_t m = std::min(n, stepFrames_ - outFrames_);
    outEnergy_ += energyOf(frames, m * channels_);
    outFrames_ += m;
    frames += m * channels_;
    n -= m;
    if (outFrames_ == stepFrames_) {
      stepDone(outEnergy_);
      outEnergy_ = 0.0;
      outFrames_ = 0;
    }
  }
}

void LimiterMakeup::stepDone(double outEnergy) {
  if (inStepsAt_ >= inSteps_.size()) return;  // cannot happen: what comes out went in
  const double inEnergy = inSteps_[inStepsAt_++];
  if (inEnergy < gate_) return;
  inSum_ += inEnergy;
  outSum_ += outEnergy;
  if (outSum_ <= 0.0) return;
  // What the limiter takes away of what goes in (the make-up included):
  // given back, the output is as loud as the signal before the make-up.
  const double lost = std::clamp(10.0 * std::log10(inSum_ / outSum_), 0.0, kMakeupMostDb);
  const double move = std::clamp((lost - gainDb_) * follow_, -kMakeupStepDb, kMakeupStepDb);
  gainDb_ = std::max(0.0, gainDb_ + move);
  gain_ = std::pow(10.0, gainDb_ / 20.0);
}

}  // namespace kestrova
