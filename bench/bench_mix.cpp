// The mixing of a 1-hour project and the whole build: 340 comment windows
// (16-bit 22 050 Hz comments, a few 8-bit 11 025 Hz stereo ones, silent
// comments now and then, pauses with ramps of 1 s) over four music pieces,
// either 16-bit stereo at 44 100 Hz (each loaded and averaged as the mix
// does) or already 22 050 Hz mono (the mixing loops with little loading).
// Items are output samples.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/mixing.h"
#include "bench_files.h"

namespace kestrova::bench {
namespace {

constexpr int kComments = 40;

struct Project {
  ProjectState state;
  uint64_t L = 0;
};

// The project with music at `musicRate` (44 100: stereo, 22 050: mono),
// made once per rate.
const Project& project(uint32_t musicRate) {
  static const std::string comments = [] {
    const BenchDir& dir = BenchDir::get();
    std::filesystem::create_directories(dir / "comments");
    for (int c = 0; c < kComments; ++c) {
      const uint64_t frames = 22050ull * (3 + c % 7);
      if (c % 10 == 9) {
        writePcmFile(dir / ("comments/c" + std::to_string(c) + ".wav"), frames / 2, 2, 11025, 8, 100 + c);
      } else {
        writePcmFile(dir / ("comments/c" + std::to_string(c) + ".wav"), frames, 1, 22050, 16, 100 + c);
      }
    }
    return dir / "comments/";
  }();
  static Project stereo, mono;
  Project& p = musicRate == 44100 ? stereo : mono;
  if (!p.state.commentList.entries.empty()) return p;

  const BenchDir& dir = BenchDir::get();
  const std::string music = dir / (musicRate == 44100 ? "music44/" : "music22/");
  std::filesystem::create_directories(music);
  const uint64_t pieceSeconds = 15 * 60 + 30;
  for (int k = 1; k <= 4; ++k) {
    writePcmFile(music + "m" + std::to_string(k) + ".wav", pieceSeconds * musicRate, musicRate == 44100 ? 2 : 1,
                 musicRate, 16, 200 + k);
  }
  p.state = ProjectState::startupValues();
  p.state.commentsFolder = comments;
  p.state.musicFolder = music;
  p.state.outputName = musicRate == 44100 ? "bande44" : "bande22";
  p.state.commentLevel = 90;
  p.state.musicLevel = 35;
  p.state.slope = 10;
  p.state.musicList.entries = {"m1(80)", "m2", "m3(120)", "m4(90)"};
  p.state.commentList.entries = commentWindows(kComments, 36000);
  p.L = 36000ull * 2205;
  return p;
}

void BM_MixSoundtrackHour(benchmark::State& state) {
  const Project& p = project(static_cast<uint32_t>(state.range(0)));
  WavImage output = makeOutputImage(p.L);
  BuildObserver observer;
  for (auto _ : state) {
    const BuildOutcome out = mixSoundtrack(p.state, output, p.L, observer);
    if (!out.ok) state.SkipWithError(out.message().c_str());
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.L));
}
BENCHMARK(BM_MixSoundtrackHour)->Arg(44100)->Arg(22050)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole build: checks, output image, mixing, writing (flushed to disk).
void BM_BuildSoundtrackHour(benchmark::State& state) {
  const Project& p = project(static_cast<uint32_t>(state.range(0)));
  BuildObserver observer;
  for (auto _ : state) {
    const BuildOutcome out = buildSoundtrack(p.state, observer);
    if (!out.ok) state.SkipWithError(out.message().c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.L));
}
BENCHMARK(BM_BuildSoundtrackHour)->Arg(44100)->Arg(22050)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
