/*
 * Cuts a signal into runs of 2.7 seconds and measures them in parallel through one shared stepped
 * meter. Frames gather in the current run; once it is full and more arrive, it goes to the worker
 * pool and its last frames are copied into the next run as warm-up. Asking for the figures submits
 * the remainder and waits, so every frame must have been added before.
 */
#include "assembly/delivery/measure_runs.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

namespace {

// At 44 100 Hz a run holds 44100 * 27 / 10 = 119 070 frames.
constexpr std::size_t kRunTenths = 27;  // tenths of a second a run measures
constexpr std::size_t kMaxInFlight = 4;

}  // namespace

MeasureRuns::MeasureRuns(uint32_t rate, unsigned channels, bool dualMono, bool truePeak)
    : channels_(channels),
      warmWanted_(SteppedLoudness::warmFramesFor(rate)),
      runFrames_(std::max<std::size_t>(1, static_cast<std::size_t>(rate) * kRunTenths / 10)),
      stepped_(rate, channels, dualMono, truePeak) {
  if (!stepped_.ok()) fallback_ = std::make_unique<LoudnessMeter>(rate, channels, dualMono, truePeak);
  current_ = std::make_unique<Run>();
  current_->samples.resize((warmWanted_ + runFrames_) * channels_);
}

MeasureRuns::~MeasureRuns() {
  // Each task uses stepped_ and its run's samples, so none may outlive this object.
  for (auto& run : inFlight_) run->task.wait();
}

void MeasureRuns::add(const float* frames, std::size_t n) {
  if (fallback_) {
    fallback_->add(frames, n);
    return;
  }
  const std::size_t c = channels_;
  while (n > 0) {
    if (current_->frames == runFrames_) submit(false);  // more frames follow: not the last run
    Run& run = *current_;
    const std::size_t m = std::min(n, runFrames_ - run.frames);
    std::memcpy(run.samples.data() + (run.warm + run.frames) * c, frames, m * c * sizeof(float));
    run.frames += m;
    position_ += m;
    frames += m * c;
    n -= m;
  }
}

void MeasureRuns::submit(bool last) {
  std::unique_ptr<Run> full = std::move(current_);
  // The next run: its warm-up is the end of this one.
  if (!last) {
    if (!spare_.empty()) {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      current_ = std::make_unique<Run>();
    }
    Run& next = *current_;
    const std::size_t c = channels_;
    next.first = full->first + full->frames;
    // Near the signal's start fewer frames exist than the warm-up wants: the second run has only
    // the first run's frames to draw on.
    next.warm = static_cast<std::size_t>(std::min<uint64_t>(warmWanted_, next.first));
    next.frames = 0;
    next.samples.resize((warmWanted_ + runFrames_) * c);
    const float* tail = full->samples.data() + (full->warm + full->frames - next.warm) * c;
    std::memcpy(next.samples.data(), tail, next.warm * c * sizeof(float));
  }
  Run* raw = full.get();
  raw->task = WorkerPool::shared().submit(
      [this, raw, last] { stepped_.measureRun(raw->first, raw->samples.data(), raw->warm, raw->frames, last); });
  inFlight_.push_back(std::move(full));
  // Waiting for the oldest run once a fifth is queued bounds the memory held; the last run empties
  // the queue, so stepped_ has every run before its figures are read.
  while (inFlight_.size() > kMaxInFlight || (last && !inFlight_.empty())) {
    std::unique_ptr<Run> done = std::move(inFlight_.front());
    inFlight_.pop_front();
    done->task.wait();
    spare_.push_back(std::move(done));
  }
}

LoudnessFigures MeasureRuns::figures() {
  if (fallback_) return fallback_->figures();
  if (!finished_) {
    finished_ = true;
    if (current_->frames > 0) submit(true);
    figures_ = stepped_.figures();
  }
  return figures_;
}

}  // namespace kestrova
