// DrawWaveform of a 1-hour and a 10-minute sound (the soundtrack as played
// back: 22 050 Hz mono 16-bit), on the headless window layer, into a view
// of the main window's size and into a wide one.
#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/headless/headless_platform.h"
#include "playback/wave_view.h"
#include "resources/dialog_templates.h"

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
  headless::HeadlessPlatform platform;
  CDialog dialog(IDD_PREVIEW);
  ListBox view(dialog, *findDialogTemplate(IDD_PREVIEW)->findControl(kWaveViewId),
               Rect{10, 20, 10 + width, 20 + 102});
  const WavImage& image = sound(frames);
  WaveView v;
  v.m_pImage = WavImage::allocate(image.blockSize());
  std::copy(image.data(), image.data() + image.blockSize(), v.m_pImage.data());
  for (auto _ : state) {
    DrawWaveform(v, &view);
    benchmark::DoNotOptimize(v.m_nLength);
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
