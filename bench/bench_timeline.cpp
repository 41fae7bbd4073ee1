// The plan and the timeline of long projects, made from probes alone: a
// 300-comment hour and ten hours of 3 000 comments (the hour's clips over
// again), over four music pieces each. The clips are full-size WAV files
// whose samples are left as holes of the file (the probe reads headers
// only, never samples). Items are comment windows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "assembly/plan.h"
#include "audio/wav_image.h"
#include "bench_files.h"
#include "timeline/timeline.h"
#include "timeline/timeline_json.h"

namespace kestrova::bench {
namespace {

// A project of `hours` hours of 300 windows each (12 s on average: 3 to 9 s
// of speech, the rest silence, a silent comment every 25th window).
ProjectState longProject(int hours) {
  static bool made = false;
  const BenchDir& dir = BenchDir::get();
  if (!made) {
    std::filesystem::create_directories(dir / "comments");
    std::filesystem::create_directories(dir / "music");
    for (int c = 0; c < 300; ++c)
      writeSparseClip(dir / ("comments/c" + std::to_string(c) + ".wav"), 22050ull * (3 + c % 7), 1, 22050);
    for (int k = 0; k < 4; ++k)
      writeSparseClip(dir / ("music/m" + std::to_string(k) + ".wav"), 44100ull * 60 * 151, 2, 44100);
    made = true;
  }
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = "bande";
  for (int h = 0; h < hours; ++h) {
    for (int c = 0; c < 300; ++c) {
      state.commentList.entries.push_back(c % 25 == 24 ? "MUET(120)" : numbered("c", c) + "(120)");
    }
  }
  for (int k = 0; k < 4; ++k) state.musicList.entries.push_back(numbered("m", k) + "(90)");
  return state;
}

void BM_PlanAndTimeline(benchmark::State& st) {
  const ProjectState state = longProject(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    const PlanResult made = makeSoundtrackPlan(state);
    if (!made.ok) {
      st.SkipWithError("plan refused");
      break;
    }
    const timeline::Timeline t = timeline::makeTimeline(made.plan);
    benchmark::DoNotOptimize(t.envelope.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(state.commentList.entries.size()));
}
BENCHMARK(BM_PlanAndTimeline)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_TimelineJson(benchmark::State& st) {
  const PlanResult made = makeSoundtrackPlan(longProject(static_cast<int>(st.range(0))));
  const timeline::Timeline t = timeline::makeTimeline(made.plan);
  for (auto _ : st) benchmark::DoNotOptimize(timeline::timelineJson(made.plan, t).size());
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(t.windows.size()));
}
BENCHMARK(BM_TimelineJson)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench
