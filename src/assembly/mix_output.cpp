// The output image of a build that mixes the whole soundtrack in memory.
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly/build.h"
#include "audio/cores.h"

namespace kestrova {

namespace {

// Sets n bytes at p to 0, on several threads for a large image: writing the
// pages of a fresh block for the first time is what costs (the system
// gives each page as it is first touched), and the threads share that.
void clearInParallel(uint8_t* p, std::size_t n) {
  constexpr std::size_t kBytesPerThread = std::size_t{8} << 20;
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(usableCores(),
                                                     n / kBytesPerThread));
  const std::size_t per = (n / threads + 4095) / 4096 * 4096;
  std::vector<std::thread> workers;
  std::size_t from = 0;
  for (std::size_t t = 1; t < threads && from + per < n; ++t) {
    const std::size_t at = from + per;
    try {
      workers.emplace_back([p, at, per, n] { std::memset(p + at, 0, std::min(per, n - at)); });
    } catch (const std::system_error&) {
      break;
    }
    from = at;
  }
  // The calling thread: the first range, and whatever had no thread.
  std::memset(p, 0, std::min(per, n));
  const std::size_t covered = from + per;
  if (covered < n) std::memset(p + covered, 0, n - covered);
  for (std::thread& w : workers) w.join();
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
