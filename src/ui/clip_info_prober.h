// The durations and formats of a folder's clips, probed on threads of
// their own in list order and handed back one by one as each is known, so
// that a picker opens at once and fills its duration column while the user
// looks and types.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {

struct ClipInfo {
  bool known = false;     // probed (successfully or not)
  bool readable = false;  // the probe measured it
  int32_t duration = 0;   // ten-thousandths of a second
  std::string format;     // "WAV", "MP3", "FLAC"...
};

// "3:05,2" (minutes, seconds, tenths truncated), "1:02:03,4" past an hour.
std::string clipDurationText(int32_t tenThousandths);

// The format a clip file's name says ("MP3" for x.mp3, "AIFF" for x.aif).
std::string clipFormatOf(const std::string& path);

class ClipInfoProber {
 public:
  // Called on a prober thread with a clip's index in `names` and what was
  // found; it must hand the result over to its window (WindowThread).
  using Report = std::function<void(std::size_t index, const ClipInfo& info)>;

  // Starts `threads` threads (at least one) probing the clips `names` of
  // `folder`.
  ClipInfoProber(std::string folder, std::vector<std::string> names, Report report, unsigned threads);
  // stop().
  ~ClipInfoProber();
  ClipInfoProber(const ClipInfoProber&) = delete;
  ClipInfoProber& operator=(const ClipInfoProber&) = delete;

  // Clip `index` is probed next (the clip the user selected), unless it is
  // under way or done.
  void prefer(std::size_t index);

  // No clip is started after this; returns once the probes under way have
  // ended: no report comes after it.
  void stop();

 private:
  void run();
  // The next clip to probe, or names_.size() when none is left.
  std::size_t take();

  std::string folder_;
  std::vector<std::string> names_;
  Report report_;
  std::mutex mutex_;
  std::vector<bool> taken_;             // under mutex_
  std::size_t next_ = 0;                // under mutex_: the first clip not taken in order
  std::vector<std::size_t> preferred_;  // under mutex_: taken first, newest first
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> threads_;
};

}  // namespace kestrova
