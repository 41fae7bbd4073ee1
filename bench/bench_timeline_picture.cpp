// The timeline picture of a 300-comment hour (made by hand: the plan's
// cost is bench_timeline's), laid out and painted at 1200 x 240, and the
// same as a PNG file's bytes. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "timeline/qt/timeline_painter.h"
#include "timeline/qt/timeline_render.h"
#include "timeline/timeline.h"

namespace kestrova::bench {
namespace {

// Windows and pieces must cover the same length: 300 windows of 12 s and 4 pieces of 15 min both
// end at sample 79 380 000, one hour at 22 050 Hz.
timeline::Timeline hour() {
  timeline::Timeline t;
  const uint64_t window = 120 * 2205;
  for (std::size_t j = 0; j < 300; ++j) {
    timeline::Window w;
    w.index = j;
    w.name = "commentaire " + std::to_string(j);
    w.silent = j % 25 == 24;
    w.start = j * window;
    // Speech lasts 3 to 9 s, so it ends inside its 12 s window: j = 8 gives 4 s, or 88 200
    // samples. A silent window has speechEnd equal to start.
    w.speechEnd = w.start + (w.silent ? 0 : 22050 * (3 + j % 7));
    w.end = w.start + window;
    t.windows.push_back(w);
  }
  t.totalSamples = 300 * window;
  for (std::size_t k = 0; k < 4; ++k) {
    timeline::Piece p;
    p.index = k;
    p.name = "musique " + std::to_string(k);
    p.amplification = 90;
    p.start = k * 22050ull * 60 * 15;
    p.end = p.start + 22050ull * 60 * 15;
    t.pieces.push_back(p);
  }
  t.rampSamples = 22050;
  t.musicLevel = 35;
  // Computed last, since it reads the windows, ramp and level set above.
  t.envelope = timeline::gainEnvelope(t.windows, t.rampSamples, t.musicLevel);
  return t;
}

void BM_PaintHour(benchmark::State& st) {
  const timeline::Timeline t = hour();
  QImage image(1200, 240, QImage::Format_RGB32);
  for (auto _ : st) {
    // Measure and layout are rebuilt on each pass so that their cost counts; only the image is
    // reused.
    const timeline::FontMeasure measure(timeline::pictureFont(), &image);
    const timeline::PictureLayout layout = timeline::layOutPicture(t, 1200, 240, measure);
    // Destroyed at the end of each pass, which frees the image for the next painter.
    QPainter painter(&image);
    timeline::paintTimeline(painter, layout);
  }
}
BENCHMARK(BM_PaintHour)->Unit(benchmark::kMillisecond);

void BM_PngOfHour(benchmark::State& st) {
  const timeline::Timeline t = hour();
  for (auto _ : st)
    benchmark::DoNotOptimize(timeline::renderTimeline(t, timeline::PictureFormat::Png, 1200, 240).size());
}
BENCHMARK(BM_PngOfHour)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform when constructed. The final 0
  // keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
