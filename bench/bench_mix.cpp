// The mixing of a 1-hour project and the whole build: 340 comment windows
// (16-bit 22 050 Hz comments, a few 8-bit 11 025 Hz stereo ones, silent
// comments now and then, pauses with ramps of 1 s) over four music pieces,
// either 16-bit stereo at 44 100 Hz (each loaded and averaged as the mix
// does) or already 22 050 Hz mono (the mixing loops with little loading).
// Items are output samples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/live_mix.h"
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

// --- The live mix -----------------------------------------------------------------

// The resident memory of the process in MB: now, or its peak (since the
// last reset).
double residentMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kb = 0;
  while (status >> key) {
    if (key == field) {
      status >> kb;
      break;
    }
  }
  return kb / 1024;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// From "play from sample S" of the hour's plan (made before) to the first
// block ready, S at 0, 30 and 55 minutes.
void BM_LiveMixFirstBlock(benchmark::State& state) {
  const Project& p = project(44100);
  const SoundtrackPlan plan = planWithoutChecks(p.state);
  const uint64_t start = static_cast<uint64_t>(state.range(0)) * 60 * 22050;
  std::vector<int16_t> block;
  std::unique_ptr<LiveMix> last;
  for (auto _ : state) {
    state.PauseTiming();  // the end of the one before (stopping its thread) is not counted
    last.reset();
    state.ResumeTiming();
    last = std::make_unique<LiveMix>(plan, start);
    if (!last->nextBlock(block)) state.SkipWithError("no block");
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_LiveMixFirstBlock)->Arg(0)->Arg(30)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole hour played live as fast as it renders (no sound device): how
// far ahead of playback it stays, and the peak resident memory while it
// plays (the process's, the bench's own data included: peak_MB; before:
// base_MB).
void BM_LiveMixPlayHour(benchmark::State& state) {
  const Project& p = project(44100);
  const SoundtrackPlan plan = planWithoutChecks(p.state);
  std::vector<int16_t> block;
  double peak = 0, base = 0;
  for (auto _ : state) {
    base = residentMb("VmRSS:");
    resetPeakResident();
    LiveMix mix(plan, 0);
    uint64_t got = 0;
    while (mix.nextBlock(block)) got += block.size();
    if (got != p.L) state.SkipWithError("short");
    peak = std::max(peak, residentMb("VmHWM:"));
  }
  state.counters["base_MB"] = base;
  state.counters["peak_MB"] = peak;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.L));
}
BENCHMARK(BM_LiveMixPlayHour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
