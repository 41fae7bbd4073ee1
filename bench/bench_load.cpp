// loadClip on clips of realistic sizes: a 15-minute music piece in 16-bit
// stereo at 44 100 Hz (as stored, and averaged to mono as the mix loads
// it), 8-bit comments at 11 025 Hz, 16-bit comments at 22 050 Hz, G.711
// clips, and IMA ADPCM: a 15-minute stereo piece and the 1-hour soundtrack
// as playback loads it. Items are the frames of the file, per second of
// wall time (large clips are read on several threads).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_files.h"

namespace kestrova::bench {
namespace {

struct ClipFile {
  const char* name;
  uint64_t frames;
};

// Makes the files once, on first use.
const std::string& clipFolder() {
  static const std::string folder = [] {
    const BenchDir& dir = BenchDir::get();
    writePcmFile(dir / "music44.wav", 15 * 60 * 44100ull, 2, 44100, 16, 11);
    writePcmFile(dir / "comment8.wav", 5 * 60 * 11025ull, 2, 11025, 8, 12);
    writePcmFile(dir / "comment8mono.wav", 5 * 60 * 11025ull, 1, 11025, 8, 13);
    writePcmFile(dir / "comment16.wav", 5 * 60 * 22050ull, 1, 22050, 16, 14);
    writeG711File(dir / "mulaw.wav", 5 * 60 * 22050ull, 2, 22050, kFormatMuLaw);
    writeG711File(dir / "alaw.wav", 5 * 60 * 8000ull, 1, 8000, kFormatALaw);
    writeImaFile(dir / "ima44.wav", 15 * 60 * 44100ull, 2, 44100);
    writeImaFile(dir / "soundtrack.wav", kOneHour, 1, 22050);
    return dir.path() + "/";
  }();
  return folder;
}

void loadBench(benchmark::State& state, const char* name, uint64_t frames, int mode) {
  const std::string& folder = clipFolder();
  for (auto _ : state) {
    WavImage image;
    if (loadClip(folder, name, image, mode) < 0) state.SkipWithError("loadClip failed");
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

void BM_LoadPcm16Stereo44100_AsStored(benchmark::State& s) { loadBench(s, "music44", 15 * 60 * 44100ull, 1); }
void BM_LoadPcm16Stereo44100_Average(benchmark::State& s) { loadBench(s, "music44", 15 * 60 * 44100ull, 3); }
void BM_LoadPcm8Stereo11025_Left(benchmark::State& s) { loadBench(s, "comment8", 5 * 60 * 11025ull, 2); }
void BM_LoadPcm8Mono11025(benchmark::State& s) { loadBench(s, "comment8mono", 5 * 60 * 11025ull, 2); }
void BM_LoadPcm16Mono22050(benchmark::State& s) { loadBench(s, "comment16", 5 * 60 * 22050ull, 2); }
void BM_LoadMuLawStereo_AsStored(benchmark::State& s) { loadBench(s, "mulaw", 5 * 60 * 22050ull, 1); }
void BM_LoadMuLawStereo_Average(benchmark::State& s) { loadBench(s, "mulaw", 5 * 60 * 22050ull, 3); }
void BM_LoadALawMono8000(benchmark::State& s) { loadBench(s, "alaw", 5 * 60 * 8000ull, 1); }
void BM_LoadImaStereo44100_Average(benchmark::State& s) { loadBench(s, "ima44", 15 * 60 * 44100ull, 3); }
void BM_LoadImaSoundtrackHour(benchmark::State& s) { loadBench(s, "soundtrack", kOneHour, 1); }

BENCHMARK(BM_LoadPcm16Stereo44100_AsStored)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPcm16Stereo44100_Average)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPcm8Stereo11025_Left)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPcm8Mono11025)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPcm16Mono22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadMuLawStereo_AsStored)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadMuLawStereo_Average)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadALawMono8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadImaStereo44100_Average)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadImaSoundtrackHour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
