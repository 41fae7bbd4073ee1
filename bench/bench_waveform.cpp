// The waveform's column extremes of a 1-hour and a 10-minute sound (the
// soundtrack as played back: 22 050 Hz mono 16-bit), for a view of the main
// window's size and for a wide one: what the view computes once per sound
// and width before it paints.
#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "ui/waveform.h"

namespace kestrova::bench {
namespace {

const WavImage& sound(uint64_t frames) {
  static const WavImage hour = pcm16Image(kOneHour, 1, 22050, 3);
  static const WavImage tenMinutes = pcm16Image(kTenMinutes, 1, 22050, 4);
  return frames == kOneHour ? hour : tenMinutes;
}

void BM_DrawWaveform(benchmark::State& state) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const WavImage& image = sound(frames);
  for (auto _ : state) {
    WaveColumns columns = computeWaveColumns(image, width);
    benchmark::DoNotOptimize(columns.columns.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_DrawWaveform)
    ->Args({static_cast<int64_t>(kOneHour), 702})
    ->Args({static_cast<int64_t>(kTenMinutes), 702})
    ->Args({static_cast<int64_t>(kOneHour), 1922})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench
