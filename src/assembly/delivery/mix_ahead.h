// The delivery mix made on a thread of its own, a few blocks ahead of the
// caller, who measures, limits and encodes the blocks meanwhile: the mix
// (resampling included) and the rest of the build take turns on two cores
// instead of one. Without a thread the blocks are mixed when taken.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "assembly/delivery/delivery_mix.h"

namespace kestrova {

class MixAhead {
 public:
  MixAhead(DeliveryMix& mix, unsigned channels, std::size_t blockFrames);
  ~MixAhead();
  MixAhead(const MixAhead&) = delete;
  MixAhead& operator=(const MixAhead&) = delete;

  // The next block (interleaved frames); empty at the end or on a failure
  // (then the mix's failed() tells). `window` gets the window it ends in.
  const std::vector<float>& next(int& window);

 private:
  struct Block {
    std::vector<float> frames;
    int window = -1;
  };
  void run();
  bool produce(Block& block);

  static constexpr std::size_t kAhead = 8;

  DeliveryMix& mix_;
  unsigned channels_;
  std::size_t blockFrames_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;
  std::vector<Block> spare_;
  Block taken_;
  bool done_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrova
