// The output image of a build that mixes the whole soundtrack in memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "assembly/build.h"
#include "base/cores.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

// Sets n bytes at p to 0, in parts on the worker pool for a large image:
// writing the pages of a fresh block for the first time is what costs (the
// system gives each page as it is first touched), and the workers share
// that.
void clearInParallel(uint8_t* p, std::size_t n) {
  constexpr std::size_t kBytesPerPart = std::size_t{8} << 20;
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(usableCores(), n / kBytesPerPart));
  const std::size_t per = (n / parts + 4095) / 4096 * 4096;
  std::vector<WorkerPool::Task> tasks;
  for (std::size_t at = per; at < n; at += per) {
    tasks.push_back(WorkerPool::shared().submit([p, at, per, n] { std::memset(p + at, 0, std::min(per, n - at)); }));
  }
  // The calling thread: the first part; then every part no worker started.
  std::memset(p, 0, std::min(per, n));
  for (WorkerPool::Task& task : tasks) task.wait();
}

}  // namespace

WavImage makeOutputImage(uint64_t L) {
  if (L > kMaxOutputSamples) return WavImage();
  const uint32_t dataSize = static_cast<uint32_t>(2 * L);
  WavImage image = WavImage::allocate(kWavHeaderSize + static_cast<std::size_t>(dataSize));
  if (image.empty()) return image;
  image.setHeader(WavHeader::workingForm(dataSize));
  clearInParallel(image.samples(), dataSize);
  return image;
}

}  // namespace kestrova
