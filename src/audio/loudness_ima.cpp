// The loudness of the historic soundtrack (IMA ADPCM, 22 050 Hz mono, in
// 256-byte blocks that each start afresh): its blocks decoded and measured
// on several threads at once, each over its own stretch of the file, the
// stretches' loudness combined as one (libebur128's *_multiple). The
// gating blocks that straddle two stretches are left out, a few 400 ms
// blocks in an hour: well under 0.01 LU. So measuring an hour costs about
// what building it does, instead of ten times more on one thread.
#include <ebur128.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/adpcm.h"
#include "audio/byteio.h"
#include "audio/cores.h"
#include "audio/loudness.h"
#include "audio/true_peak.h"

namespace kestrova {

namespace {

constexpr std::size_t kHeader = 48;
constexpr std::size_t kBlock = 256;
constexpr uint32_t kRate = 22050;

// A stretch after the first starts this many blocks early (0.46 s) on the
// true-peak meter only: its interpolator then has the real signal before
// the stretch instead of silence, which would make a jump and an overshoot.
constexpr uint64_t kWarmBlocks = 20;

struct Stretch {
  uint64_t firstBlock = 0, blocks = 0;
  uint64_t warm = 0;  // blocks before firstBlock fed to the peak meter only
  ebur128_state* meter = nullptr;
  std::unique_ptr<TruePeakMeter> peak;
  bool failed = false;
};

void measureStretch(int fd, uint64_t dataBytes, Stretch& s) {
  constexpr std::size_t kChunkBlocks = 256;
  std::vector<uint8_t> bytes(kChunkBlocks * kBlock);
  std::vector<int16_t> pcm(1024);
  std::vector<float> frames;
  frames.reserve(kChunkBlocks * 512);
  const uint64_t start = s.firstBlock - s.warm;
  for (uint64_t b = 0; b < s.blocks + s.warm; b += kChunkBlocks) {
    const uint64_t at = (start + b) * kBlock;
    const uint64_t stretchEnd = (s.firstBlock + s.blocks) * kBlock;  // never into the next stretch
    const std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>({kChunkBlocks * kBlock, std::min(stretchEnd, dataBytes) - at}));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd, bytes.data() + got, want - got, static_cast<off_t>(kHeader + at + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < want) {
      s.failed = true;
      return;
    }
    frames.clear();
    std::size_t warmFrames = 0;
    for (std::size_t off = 0; off < got; off += kBlock) {
      const std::size_t len = std::min(kBlock, got - off);
      if (len < 4) break;
      const uint32_t n = adpcmDecodeBlock(bytes.data() + off, len, 1, pcm.data());
      for (uint32_t k = 0; k < n; ++k) frames.push_back(static_cast<float>(pcm[k]) / 32768.0f);
      if (b + off / kBlock < s.warm) warmFrames = frames.size();
    }
    if (warmFrames > 0) {
      s.peak->add(frames.data(), warmFrames);
      s.peak->forgetPeak();
    }
    ebur128_add_frames_float(s.meter, frames.data() + warmFrames, frames.size() - warmFrames);
    s.peak->add(frames.data() + warmFrames, frames.size() - warmFrames);
  }
}

}  // namespace

bool measureImaSoundtrack(const std::string& path, LoudnessFigures& figures) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t h[kHeader];
  const bool headerRead = ::pread(fd, h, kHeader, 0) == static_cast<ssize_t>(kHeader);
  const bool ours = headerRead && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                    getU32(h + 16) == 20 && getU16(h + 20) == 17 && getU16(h + 22) == 1 &&
                    getU32(h + 24) == kRate && getU16(h + 32) == kBlock && getU16(h + 38) == 505 &&
                    std::memcmp(h + 40, "data", 4) == 0;
  if (!ours) {
    ::close(fd);
    return false;
  }
  const uint64_t dataBytes = getU32(h + 44);
  const uint64_t blocks = (dataBytes + kBlock - 1) / kBlock;
  const std::size_t threads = static_cast<std::size_t>(
      std::clamp<uint64_t>(blocks / 2048, 1, std::min<uint64_t>(8, std::max<unsigned>(1, usableCores()))));
  std::vector<Stretch> stretches(threads);
  bool ok = true;
  for (std::size_t t = 0; t < threads; ++t) {
    stretches[t].firstBlock = blocks * t / threads;
    stretches[t].blocks = blocks * (t + 1) / threads - stretches[t].firstBlock;
    stretches[t].warm = std::min(stretches[t].firstBlock, kWarmBlocks);
    stretches[t].meter = ebur128_init(1, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    stretches[t].peak = std::make_unique<TruePeakMeter>(1);
    ok = ok && stretches[t].meter;
  }
  if (ok) {
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        workers.emplace_back([&, t] { measureStretch(fd, dataBytes, stretches[t]); });
      } catch (const std::system_error&) {
        measureStretch(fd, dataBytes, stretches[t]);  // no thread: measured here
      }
    }
    measureStretch(fd, dataBytes, stretches[0]);
    for (std::thread& w : workers) w.join();
  }
  ::close(fd);
  std::vector<ebur128_state*> states;
  double peak = 0;
  uint64_t frames = 0;
  for (Stretch& s : stretches) {
    ok = ok && !s.failed;
    if (s.meter) states.push_back(s.meter);
    peak = std::max(peak, s.peak->peak());
  }
  if (ok) {
    LoudnessFigures f;
    double v = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &v) == EBUR128_SUCCESS) f.integratedLufs = v;
    if (ebur128_loudness_range_multiple(states.data(), states.size(), &v) == EBUR128_SUCCESS && std::isfinite(v))
      f.rangeLu = v;
    f.truePeakDbtp = peak > 0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    for (Stretch& s : stretches) frames += s.blocks;
    f.frames = frames * 505;
    figures = f;
  }
  for (ebur128_state* st : states) ebur128_destroy(&st);
  return ok;
}

}  // namespace kestrova
