// A step of a level bar on long lists, as the window takes it: the main
// window's controller (on the fake view of the tests: no toolkit, no
// drawing) moves the music bar by one step, which makes the plan of the
// lists again and hands it to the waveform area. The clip durations are
// those kept from the plan before: a step probes no clip again, it only
// looks at each file's status. The project is 300 windows an hour (12 s
// each: 3 to 9 s of speech, a silent comment every 25th), every window its
// own clip file, over four music pieces; the clips are WAV files whose
// samples are holes. Items are comment windows. The counter `recall_ms`
// is the first plan of the same lists (every clip probed), for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "ui/fake_views.h"
#include "ui/main_window_controller.h"

namespace kestrova::bench {
namespace {

// The project folder of `hours` hours, made once: PARAMS, the clips and
// the sequence "long" of its lists.
std::string levelProject(int hours) {
  const std::string dir = BenchDir::get() / ("window" + std::to_string(hours));
  if (std::filesystem::exists(dir + "/PARAMS")) return dir;
  std::filesystem::create_directories(dir + "/comments");
  std::filesystem::create_directories(dir + "/music");
  std::filesystem::create_directories(dir + "/SEQUENCES");
  std::string sequence;
  for (int w = 0; w < 300 * hours; ++w) {
    if (w % 25 == 24) {
      sequence += "MUET(120)\n";
      continue;
    }
    writeSparseClip(dir + "/comments/" + numbered("c", w) + ".wav", 22050ull * (3 + w % 7), 1, 22050);
    sequence += numbered("c", w) + "(120)\n";
  }
  sequence += "/\n";
  for (int k = 0; k < 4; ++k) {
    // 151 minutes each: the four pieces outlast ten hours.
    writeSparseClip(dir + "/music/" + numbered("m", k) + ".wav", 44100ull * 60 * 151, 2, 44100);
    sequence += numbered("m", k) + "(90)\n";
  }
  std::ofstream(dir + "/SEQUENCES/long.seq") << sequence;
  std::ofstream(dir + "/PARAMS") << dir << "/comments/\n" << dir << "/music/\n90 35 10";
  return dir;
}

void BM_LevelStep(benchmark::State& st) {
  const int hours = static_cast<int>(st.range(0));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(levelProject(hours));
  {
    uitest::FakeServices services;
    uitest::FakeMainView view;
    MainWindowController ctl(view);
    ctl.open();
    view.type(Field::SequenceName, "long");
    const auto t0 = std::chrono::steady_clock::now();
    ctl.recallSequence();
    const double recallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::size_t windows = ctl.shownPlan() ? ctl.shownPlan()->comments.size() : 0;
    if (windows != static_cast<std::size_t>(300 * hours)) {
      st.SkipWithError("the lists were not planned");
    } else {
      int k = 0;
      for (auto _ : st) ctl.scrollLevel(Level::Music, k++ % 2 ? ScrollStep::LineLeft : ScrollStep::LineRight);
      ctl.scrollLevel(Level::Music, ScrollStep::End);  // PARAMS written once, untimed
      if (!ctl.shownPlan() || ctl.shownPlan()->comments.size() != windows) st.SkipWithError("a step lost the plan");
    }
    st.counters["recall_ms"] = recallMs;
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(windows));
  }
  std::filesystem::current_path(before);
}
BENCHMARK(BM_LevelStep)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench
