// The loudness of a signal handed in order a block at a time, measured in
// runs of a few seconds side by side on the worker pool (SteppedLoudness):
// each full run, with the frames just before it as the meter's warm-up, is
// a task of its own while the caller goes on. The figures are those of one
// pass over the signal. A few runs at most are held (a few megabytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "audio/dsp/loudness.h"
#include "audio/dsp/stepped_loudness.h"
#include "base/worker_pool.h"

namespace kestrova {

class MeasureRuns {
 public:
  MeasureRuns(uint32_t rate, unsigned channels, bool dualMono, bool truePeak = true);
  ~MeasureRuns();  // waits for the runs handed out
  MeasureRuns(const MeasureRuns&) = delete;
  MeasureRuns& operator=(const MeasureRuns&) = delete;

  // The next n frames of the signal (interleaved).
  void add(const float* frames, std::size_t n);
  // Once every frame is in: measures the last run, waits for the others.
  LoudnessFigures figures();

 private:
  struct Run {
    std::vector<float> samples;  // warm frames, then the run's
    std::size_t warm = 0;
    uint64_t first = 0;
    std::size_t frames = 0;
    WorkerPool::Task task;
  };
  void submit(bool last);

  unsigned channels_;
  std::size_t warmWanted_;
  std::size_t runFrames_;
  SteppedLoudness stepped_;
  std::unique_ptr<LoudnessMeter> fallback_;  // a rate the stepped meter does not take
  std::unique_ptr<Run> current_;
  std::deque<std::unique_ptr<Run>> inFlight_;
  std::vector<std::unique_ptr<Run>> spare_;
  uint64_t position_ = 0;
  bool finished_ = false;
  LoudnessFigures figures_;
};

}  // namespace kestrova
