// The encoder on a thread of its own, a few blocks behind the caller: the
// coding (FLAC, MP3, Opus) runs beside the mix and the loudness steps
// instead of after them. Without a thread, each block is coded when given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/encode/encode.h"

namespace kestrova {

class EncodeBehind {
 public:
  EncodeBehind(SoundEncoder& encoder, unsigned channels);
  ~EncodeBehind();  // waits for the blocks given
  EncodeBehind(const EncodeBehind&) = delete;
  EncodeBehind& operator=(const EncodeBehind&) = delete;

  // Codes `frames` interleaved frames; false once a write has failed.
  bool write(const float* frames, std::size_t n);
  // Waits until every block is coded; false when a write failed.
  bool drain();

 private:
  void run();

  static constexpr std::size_t kBehind = 8;

  SoundEncoder& encoder_;
  unsigned channels_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;
  std::vector<std::vector<float>> spare_;
  bool busy_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrova
