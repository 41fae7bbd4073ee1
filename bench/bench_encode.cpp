// The FLAC encoder alone: an hour of 48 kHz stereo (one minute of a
// music-like signal given 60 times, in the delivery build's blocks of 8192
// frames) coded to a file, by libsndfile on one thread (arg 0, how the
// soundtracks were written before) and in segments on the worker pool
// (arg 1; the pool's workers are the machine's cores).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_flac.h"
#include "audio/encode/encode_parts.h"
#include "base/worker_pool.h"

namespace {

using namespace kestrova;

constexpr uint32_t kRate = 48000;
constexpr unsigned kChannels = 2;

// A minute of chords under a little noise, slowly swelling: not so plain
// that FLAC's predictors code it in no time.
const std::vector<float>& minute() {
  static const std::vector<float> frames = [] {
    std::vector<float> f(std::size_t{60} * kRate * kChannels);
    uint32_t seed = 1;
    for (std::size_t k = 0; k < f.size() / kChannels; ++k) {
      const double t = static_cast<double>(k) / kRate;
      const double swell = 0.5 + 0.4 * std::sin(0.7 * t);
      for (unsigned c = 0; c < kChannels; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        const double chord = std::sin(2 * M_PI * 220.0 * t) + 0.6 * std::sin(2 * M_PI * (277.2 + c) * t) +
                             0.4 * std::sin(2 * M_PI * 329.6 * t + c);
        f[k * kChannels + c] = static_cast<float>(0.25 * swell * chord + 0.01 * noise);
      }
    }
    return f;
  }();
  return frames;
}

void BM_FlacEncodeHour(benchmark::State& state) {
  const bool segmented = state.range(0) == 1;
  char folder[] = "/tmp/kestrova-bench-flac-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/hour.flac";
  EncodeRequest request;
  request.format = EncodeFormat::Flac;
  request.rate = kRate;
  request.channels = kChannels;
  request.bits = 16;
  request.title = "hour";
  request.encoder = "Kestrova (bench)";
  const std::vector<float>& m = minute();
  constexpr std::size_t kBlock = 8192;
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto encoder = segmented ? openFlacEncoder(path, request, WorkerPool::shared()) : openSndfileEncoder(path, request);
    bool ok = encoder != nullptr;
    for (int rep = 0; rep < 60 && ok; ++rep)
      for (std::size_t at = 0; at < m.size() && ok; at += kBlock * kChannels)
        ok = encoder->write(m.data() + at, std::min(kBlock, (m.size() - at) / kChannels));
    if (!ok || !encoder->finish()) {
      state.SkipWithError("the encoder failed");
      break;
    }
    bytes = std::filesystem::file_size(path);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["workers"] = static_cast<double>(WorkerPool::shared().workers());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FlacEncodeHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
