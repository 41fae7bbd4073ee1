// The loudness measure of the default build and its parts, over an hour:
// the meter of the IMA soundtrack as the writer calls it (runs of 256
// blocks of 505 frames, 22 050 Hz mono, each with its 10 warm-up blocks),
// with and without the true peak; SteppedLoudness at the delivery rates;
// libebur128 on the same hour for comparison; the K-weighting lanes alone.
// One thread, runs in order. The signal: syllable-like bursts over a quiet
// bed of tones, 16-bit, a minute of it over and over. Items are frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dsp/k_weighting.h"
#include "audio/dsp/loudness.h"
#include "audio/dsp/stepped_loudness.h"
#include "audio/wav/adpcm.h"
#include "support/speech_like.h"

namespace kestrova::bench {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kRunFrames = 256 * kAdpcmMonoSamplesPerBlock;
constexpr std::size_t kWarmFrames = ImaSoundtrackMeter::kWarmBlocks * kAdpcmMonoSamplesPerBlock;

double sampleAt(uint64_t f, unsigned c, double rate) {
  const double t = static_cast<double>(f) / rate;
  const double speech = test::speechLike(f, 0, rate);
  const double bed = 0.04 * std::sin(2 * kPi * 220 * t + c) + 0.03 * std::sin(2 * kPi * 331 * t);
  return 1.2 * speech + bed;
}

// A minute and a run (the warm-up of the first) at `rate`, interleaved.
template <typename T>
const std::vector<T>& minute(uint32_t rate, unsigned channels) {
  static std::vector<T> x[2][3];
  std::vector<T>& v = x[channels - 1][rate == 22050 ? 0 : rate == 44100 ? 1 : 2];
  if (v.empty()) {
    const uint64_t frames = 60ull * rate + kRunFrames;
    v.resize(frames * channels);
    for (uint64_t f = 0; f < frames; ++f)
      for (unsigned c = 0; c < channels; ++c) {
        const double s = sampleAt(f, c, rate);
        if constexpr (sizeof(T) == 2) {
          v[f * channels + c] = static_cast<T>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
        } else {
          v[f * channels + c] = static_cast<T>(s);
        }
      }
  }
  return v;
}

// Calls run(firstFrame, samples, warm, frames, last) over an hour at
// `rate`, the samples taken from the minute over and over.
template <typename T, typename Run>
uint64_t overAnHour(uint32_t rate, unsigned channels, std::size_t runFrames, std::size_t warmFrames, Run run) {
  const std::vector<T>& x = minute<T>(rate, channels);
  const uint64_t hour = 3600ull * rate;
  const uint64_t loop = 60ull * rate - runFrames;
  uint64_t done = 0;
  for (uint64_t first = 0; first < hour; first += runFrames) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(runFrames, hour - first));
    const std::size_t warm = static_cast<std::size_t>(std::min<uint64_t>(first, warmFrames));
    const uint64_t at = kRunFrames + first % loop;  // where the run's frames are taken
    run(first, x.data() + (at - warm) * channels, warm, n, first + n == hour);
    done += n;
  }
  return done;
}

void BM_ImaMeterHour(benchmark::State& state) {
  uint64_t frames = 0;
  LoudnessFigures f;
  for (auto _ : state) {
    ImaSoundtrackMeter meter(3600ull * 22050);
    frames += overAnHour<int16_t>(22050, 1, kRunFrames, kWarmFrames,
                                  [&](uint64_t first, const int16_t* x, std::size_t warm, std::size_t n, bool last) {
                                    meter.measureDecoded(first, x, warm, n, last);
                                  });
    meter.figures(f);
  }
  state.counters["lufs"] = f.integratedLufs;
  state.counters["dbtp"] = f.truePeakDbtp;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_ImaMeterHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: rate, channels, true peak (0 or 1). Runs of 6 s.
void BM_SteppedLoudnessHour(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const unsigned channels = static_cast<unsigned>(state.range(1));
  uint64_t frames = 0;
  LoudnessFigures f;
  for (auto _ : state) {
    SteppedLoudness meter(rate, channels, false, state.range(2) != 0);
    frames += overAnHour<float>(rate, channels, 6 * rate, SteppedLoudness::warmFramesFor(rate),
                                [&](uint64_t first, const float* x, std::size_t warm, std::size_t n, bool last) {
                                  meter.measureRun(first, x, warm, n, last);
                                });
    f = meter.figures();
  }
  state.counters["lufs"] = f.integratedLufs;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_SteppedLoudnessHour)
    ->Args({22050, 1, 0})
    ->Args({22050, 1, 1})
    ->Args({44100, 2, 0})
    ->Args({48000, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libebur128 (integrated and range, no true peak) over the same hour of
// 22 050 Hz mono, in one pass.
void BM_LibraryLoudnessHour(benchmark::State& state) {
  uint64_t frames = 0;
  LoudnessFigures f;
  for (auto _ : state) {
    LoudnessMeter meter(22050, 1, false, false);
    if (!meter.ok()) state.SkipWithError("libebur128 could not be set up");
    frames += overAnHour<float>(22050, 1, kRunFrames, 0,
                                [&](uint64_t, const float* x, std::size_t, std::size_t n, bool) { meter.add(x, n); });
    f = meter.figures();
  }
  state.counters["lufs"] = f.integratedLufs;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_LibraryLoudnessHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The K-weighting lanes alone: an hour of 22 050 Hz in 8 lanes (items:
// lane frames, that is 8 per frame of the lanes).
void BM_KWeightingLanes(benchmark::State& state) {
  std::vector<float> lanes(4096 * kKWeightingLanes);
  for (std::size_t k = 0; k < lanes.size(); ++k) lanes[k] = static_cast<float>(sampleAt(k, 0, 22050));
  uint64_t frames = 0;
  std::vector<double> sums(kKWeightingLanes);
  for (auto _ : state) {
    KWeightingLanes filter(22050);
    for (uint64_t done = 0; done < 3600ull * 22050 / kKWeightingLanes; done += 4096)
      filter.addSquares(lanes.data(), 4096, sums.data());
    frames += 3600ull * 22050;
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_KWeightingLanes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
