/*
 * Codes a delivery's blocks on a thread of their own and measures what lossy coding does to
 * loudness. Blocks are copied into a bounded queue that one worker empties into the encoder; a
 * mutex and one condition variable guard the queue and the failure flag, so a failed block shows
 * only at a later write or at the drain. The probe takes frames of the mix, codes spaced stretches
 * of them on the worker pool and compares energies before and after. The last part listens to the
 * encoder's decoded output and can set a gain when the file is finished.
 */
#include "assembly/delivery/encode_behind.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "assembly/delivery/measure_runs.h"
#include "audio/dsp/loudness.h"

namespace kestrova {

EncodeBehind::EncodeBehind(SoundEncoder& encoder, unsigned channels) : encoder_(encoder), channels_(channels) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: write() codes each block itself.
  }
}

// The encoder must outlive this object, as blocks still queued are coded here before the thread
// ends.
EncodeBehind::~EncodeBehind() {
  drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EncodeBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, nothing left
    std::vector<float> block = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, or drain() could find the queue empty while this block
    // is still being coded.
    busy_ = true;
    // After a failure blocks are still taken off, uncoded, so that a writer waiting for room and
    // drain() both wake.
    const bool skip = failed_;
    lock.unlock();
    const bool ok = skip || encoder_.write(block.data(), block.size() / channels_);
    lock.lock();
    busy_ = false;
    if (!ok) failed_ = true;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

// True means the block was queued, not coded: only drain() tells whether everything written so far
// went through.
bool EncodeBehind::write(const float* frames, std::size_t n) {
  if (!thread_.joinable()) {
    if (!failed_ && !encoder_.write(frames, n)) failed_ = true;
    return !failed_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The failure is looked at after this wait, so one that happens during it is reported by this
  // call.
  changed_.wait(lock, [&] { return queue_.size() < kBehind; });
  if (failed_) return false;
  std::vector<float> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  // A copy, so the caller may reuse its buffer at once; a spare block brings its capacity back.
  block.assign(frames, frames + n * channels_);
  queue_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

bool EncodeBehind::drain() {
  if (!thread_.joinable()) return !failed_;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  return !failed_;
}

}  // namespace kestrova

// --- CodingLossProbe ---------------------------------------------------------

namespace kestrova {

struct CodingLossProbe::Stretch {
  std::vector<float> samples;  // interleaved
  std::size_t frames = 0;
  // Minus infinity stands for "not measured", and countOldest() passes over such a stretch.
  double loudnessIn = -HUGE_VAL;
  double loudnessDecoded = -HUGE_VAL;
  WorkerPool::Task task;  // last: waited for before the rest goes
};

namespace {

// The integrated loudness of `frames` interleaved frames.
double integratedOf(const float* frames, std::size_t n, uint32_t rate, unsigned channels, bool dualMono) {
  LoudnessMeter meter(rate, channels, dualMono, false);
  if (!meter.ok()) return -HUGE_VAL;
  meter.add(frames, n);
  return meter.figures().integratedLufs;
}

}  // namespace

CodingLossProbe::CodingLossProbe(const EncodeRequest& request, uint64_t totalFrames, bool dualMono)
    : request_(request), dualMono_(dualMono) {
  request_.chapters.clear();
  active_ = (request.format == EncodeFormat::Mp3 || request.format == EncodeFormat::M4a) && request.rate > 0;
  if (!active_) return;
  stretchFrames_ = static_cast<std::size_t>(kStretchSeconds * request.rate);
  const auto minStride = static_cast<uint64_t>(kStrideSeconds * request.rate);
  // Rounded up to keep the count within kMaxStretches: were that 10, 95 frames would give a stride
  // of 10 and ten stretches, where 9 would start an eleventh at frame 90.
  stride_ = std::max<uint64_t>(minStride, (totalFrames + kMaxStretches - 1) / kMaxStretches);
}

CodingLossProbe::~CodingLossProbe() {
  for (auto& s : inFlight_) s->task.cancel();
}

void CodingLossProbe::add(const float* frames, std::size_t n) {
  if (!active_) return;
  const unsigned c = request_.channels;
  while (n > 0) {
    // Stretches open each stride and are placed by the running position, so the size of the blocks
    // added does not matter. A stretch must not be longer than the stride, or `filling_` would run
    // past its length and never be submitted.
    const uint64_t inStride = position_ % stride_;
    if (inStride >= stretchFrames_) {  // between stretches
      const auto skip = static_cast<std::size_t>(std::min<uint64_t>(n, stride_ - inStride));
      frames += skip * c;
      n -= skip;
      position_ += skip;
      continue;
    }
    if (!filling_) {
      filling_ = std::make_unique<Stretch>();
      filling_->samples.reserve(stretchFrames_ * c);
    }
    const auto take = static_cast<std::size_t>(std::min<uint64_t>(n, stretchFrames_ - inStride));
    filling_->samples.insert(filling_->samples.end(), frames, frames + take * c);
    filling_->frames += take;
    frames += take * c;
    n -= take;
    position_ += take;
    if (filling_->frames == stretchFrames_) submit();
  }
}

void CodingLossProbe::submit() {
  std::unique_ptr<Stretch> s = std::move(filling_);
  Stretch* raw = s.get();
  // The task works on copies and on the stretch's own heap address, which stays put when the
  // pointer moves into `inFlight_`.
  const EncodeRequest request = request_;
  const bool dualMono = dualMono_;
  raw->task = WorkerPool::shared().submit([raw, request, dualMono] {
    const unsigned c = request.channels;
    raw->loudnessIn = integratedOf(raw->samples.data(), raw->frames, request.rate, c, dualMono);
    std::unique_ptr<SoundEncoder> trial = openTrialEncoder(request);
    std::vector<float> decoded;
    if (!trial ||
        !trial->decodeBack([&](const float* f, std::size_t n) { decoded.insert(decoded.end(), f, f + n * c); }))
      return;
    if (trial->write(raw->samples.data(), raw->frames) && trial->finish())
      raw->loudnessDecoded = integratedOf(decoded.data(), decoded.size() / c, request.rate, c, dualMono);
  });
  inFlight_.push_back(std::move(s));
  // A few stretches at most wait; the oldest is counted once done.
  while (inFlight_.size() > std::max<std::size_t>(WorkerPool::shared().workers(), 2)) countOldest();
}

void CodingLossProbe::countOldest() {
  std::unique_ptr<Stretch> oldest = std::move(inFlight_.front());
  inFlight_.pop_front();
  oldest->task.wait();
  // Both figures or neither, so that the two sums cover the same stretches.
  if (std::isfinite(oldest->loudnessIn) && std::isfinite(oldest->loudnessDecoded)) {
    energyIn_ += std::pow(10.0, oldest->loudnessIn / 10.0);
    energyDecoded_ += std::pow(10.0, oldest->loudnessDecoded / 10.0);
  }
}

// To be called after the last add(), since it closes the stretch being filled. Positive when
// coding made the sound quieter, 0 when nothing could be measured.
double CodingLossProbe::lossDb() {
  if (!active_) return 0.0;
  // A sound shorter than a stretch, or its last stretch cut short: what
  // there is of it (a stretch under a second says too little).
  if (filling_ && filling_->frames >= request_.rate) submit();
  filling_.reset();
  while (!inFlight_.empty()) countOldest();
  if (energyIn_ <= 0.0 || energyDecoded_ <= 0.0) return 0.0;
  // Summed as energy, loud stretches weigh more: -20 and -30 LUFS coded to -21 and -30 give 0.011
  // / 0.00894, a loss of 0.9 dB.
  return 10.0 * std::log10(energyIn_ / energyDecoded_);
}

// --- DecodedLoudness ---------------------------------------------------------

struct DecodedLoudness::Meter {
  Meter(uint32_t rate, unsigned channels, bool dualMono) : runs(rate, channels, dualMono) {}
  MeasureRuns runs;
};

DecodedLoudness::DecodedLoudness() = default;
DecodedLoudness::~DecodedLoudness() = default;

// The encoder's callbacks hold bare pointers into the returned object, so it must live until the
// encoder has finished. Null when the encoder cannot decode back.
std::unique_ptr<DecodedLoudness> DecodedLoudness::attach(SoundEncoder& encoder, uint32_t rate, unsigned channels,
                                                         bool dualMono, std::optional<double> targetLufs,
                                                         double ceilingDbtp) {
  std::unique_ptr<DecodedLoudness> d(new DecodedLoudness());
  d->meter_ = std::make_unique<Meter>(rate, channels, dualMono);
  MeasureRuns* runs = &d->meter_->runs;
  if (!encoder.decodeBack([runs](const float* f, std::size_t n) { runs->add(f, n); })) return nullptr;
  d->target_ = targetLufs;
  d->ceiling_ = ceilingDbtp;
  if (targetLufs) {
    DecodedLoudness* self = d.get();
    encoder.gainAtFinish([self] {
      const LoudnessFigures f = self->figures();
      if (!std::isfinite(f.integratedLufs)) return 0.0;
      double gain = *self->target_ - f.integratedLufs;
      // The ceiling wins over the target: at -18 LUFS and -1.5 dBTP, a target of -16 asks for 2 dB
      // but a ceiling of -1 allows 0.5.
      if (std::isfinite(f.truePeakDbtp)) gain = std::min(gain, self->ceiling_ - f.truePeakDbtp);
      gain = std::round(gain * 256.0) / 256.0;  // as the header holds it
      self->headerGainDb_ = gain;
      return gain;
    });
  }
  return d;
}

// The first call fixes the measurement, so it must come after the last decoded frame. The header
// gain is added to a copy each time, so it is never counted twice.
LoudnessFigures DecodedLoudness::figures() {
  if (!measured_) {
    figures_ = meter_->runs.figures();
    measured_ = true;
  }
  LoudnessFigures f = figures_;
  f.integratedLufs += headerGainDb_;
  f.truePeakDbtp += headerGainDb_;
  return f;
}

}  // namespace kestrova
