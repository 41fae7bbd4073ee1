/*
 * Turns clip durations and file names into short texts, and runs the worker threads that probe a
 * list of clips. Each worker loops over take, which picks an index under the mutex and marks it
 * taken, so that no clip is probed twice; probing and reporting happen outside the lock. Raising
 * stopped_ ends each loop after the clip in hand, and stop then joins the threads.
 */
#include "ui/clip_info_prober.h"

#include <algorithm>
#include <system_error>

#include "audio/audio.h"
#include "audio/clip_path.h"

namespace kestrova {

std::string clipDurationText(int32_t tenThousandths) {
  const uint32_t tenths = tenThousandths > 0 ? static_cast<uint32_t>(tenThousandths) / 1000u : 0u;
  const uint32_t seconds = tenths / 10u;
  const uint32_t hours = seconds / 3600u;
  const uint32_t minutes = seconds / 60u % 60u;
  const auto two = [](uint32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  // Minutes are padded only behind hours: 1852999 gives 1852 tenths, so 185 seconds and "3:05,2";
  // 37234000 gives "1:02:03,4".
  std::string text = hours ? std::to_string(hours) + ":" + two(minutes) : std::to_string(minutes);
  return text + ":" + two(seconds % 60u) + "," + std::to_string(tenths % 10u);
}

std::string clipFormatOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/clip" has no format.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (ext == "AIF") ext = "AIFF";
  if (ext == "OGA") ext = "OGG";
  if (ext == "OPUS") ext = "Opus";
  return ext;
}

ClipInfoProber::ClipInfoProber(std::string folder, std::vector<std::string> names, Report report, unsigned threads)
    : folder_(std::move(folder)), names_(std::move(names)), report_(std::move(report)), taken_(names_.size(), false) {
  // Three names and eight threads start three; the floor of one covers a request for 0.
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(names_.size())));
  if (names_.empty()) return;
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones started do all the clips
    }
  }
}

ClipInfoProber::~ClipInfoProber() { stop(); }

void ClipInfoProber::stop() {
  stopped_ = true;
  // A report must not call stop: it runs on one of these threads, and a thread cannot join itself.
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void ClipInfoProber::prefer(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index may be queued twice; take skips entries already taken.
  if (index < taken_.size() && !taken_[index]) preferred_.push_back(index);
}

std::size_t ClipInfoProber::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!preferred_.empty()) {
    const std::size_t i = preferred_.back();
    preferred_.pop_back();
    if (!taken_[i]) {
      taken_[i] = true;
      return i;
    }
  }
  while (next_ < taken_.size() && taken_[next_]) ++next_;
  if (next_ == taken_.size()) return names_.size();
  taken_[next_] = true;
  return next_++;
}

void ClipInfoProber::run() {
  // Each thread lists the folder once for all the names it looks up.
  ClipFolder folder(folder_);
  while (!stopped_) {
    const std::size_t i = take();
    if (i >= names_.size()) return;
    ClipInfo info;
    info.known = true;
    info.format = clipFormatOf(folder.clipFile(names_[i]));
    int32_t d = 0;
    info.readable = probeClip(folder, names_[i], d).ok();
    info.duration = info.readable ? d : 0;
    if (stopped_) return;
    report_(i, info);
  }
}

}  // namespace kestrova
