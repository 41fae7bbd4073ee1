// The IMA ADPCM codec and the soundtrack writer on one hour of audio.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/wav/adpcm.h"
#include "bench_files.h"

namespace kestrova::bench {
namespace {

// One hour of 22 050 Hz mono samples, as 16-bit values and as an image.
const std::vector<int16_t>& hourSamples() {
  static const std::vector<int16_t> samples = [] {
    std::vector<int16_t> s(kOneHour);
    Signal signal(1);
    for (int16_t& v : s) v = signal.next();
    return s;
  }();
  return samples;
}

const WavImage& hourImage() {
  static const WavImage image = pcm16Image(kOneHour, 1, 22050, 1);
  return image;
}

// Block after block on one thread: the encoder's own speed.
void BM_AdpcmEncodeBlocks(benchmark::State& state) {
  const std::vector<int16_t>& s = hourSamples();
  const std::size_t blocks = s.size() / kAdpcmMonoSamplesPerBlock;
  std::vector<uint8_t> out(blocks * kAdpcmWriteBlockBytes);
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks; ++b)
      adpcmEncodeBlock(s.data() + b * kAdpcmMonoSamplesPerBlock, 1, out.data() + b * kAdpcmWriteBlockBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks * kAdpcmMonoSamplesPerBlock));
}
BENCHMARK(BM_AdpcmEncodeBlocks)->Unit(benchmark::kMillisecond);

// Several blocks side by side on one thread, from the bytes of an image
// (the writer's inner step).
void BM_AdpcmEncodeMonoBlocks(benchmark::State& state) {
  const WavImage& image = hourImage();
  const std::size_t blocks = kOneHour / kAdpcmMonoSamplesPerBlock;
  std::vector<uint8_t> out(blocks * kAdpcmWriteBlockBytes);
  for (auto _ : state) {
    adpcmEncodeMonoBlocks(image.samples(), blocks, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks * kAdpcmMonoSamplesPerBlock));
}
BENCHMARK(BM_AdpcmEncodeMonoBlocks)->Unit(benchmark::kMillisecond);

// The same, also giving the samples the blocks decode to (what the writer
// measures), 256 blocks at a time as the writer codes them; the argument
// is the widest vector path allowed (0 portable, 1 AVX2, 2 AVX-512: the
// processor's own when it has less).
void BM_AdpcmEncodeMonoBlocksDecoded(benchmark::State& state) {
  const WavImage& image = hourImage();
  const Simd widest = static_cast<Simd>(state.range(0));
  constexpr std::size_t kChunk = 256;
  const std::size_t blocks = kOneHour / kAdpcmMonoSamplesPerBlock / kChunk * kChunk;
  std::vector<uint8_t> out(blocks * kAdpcmWriteBlockBytes);
  std::vector<int16_t> decoded(kChunk * kAdpcmMonoSamplesPerBlock);
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks; b += kChunk)
      adpcmEncodeMonoBlocksWith(widest, image.samples() + 2 * b * kAdpcmMonoSamplesPerBlock, kChunk,
                                out.data() + b * kAdpcmWriteBlockBytes, decoded.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks * kAdpcmMonoSamplesPerBlock));
}
BENCHMARK(BM_AdpcmEncodeMonoBlocksDecoded)
    ->Arg(static_cast<int>(Simd::Portable))
    ->Arg(static_cast<int>(Simd::Avx2))
    ->Arg(static_cast<int>(Simd::Avx512))
    ->Unit(benchmark::kMillisecond);

void BM_AdpcmDecodeBlocks(benchmark::State& state) {
  const std::vector<int16_t>& s = hourSamples();
  const std::size_t blocks = s.size() / kAdpcmMonoSamplesPerBlock;
  std::vector<uint8_t> coded(blocks * kAdpcmWriteBlockBytes);
  for (std::size_t b = 0; b < blocks; ++b)
    adpcmEncodeBlock(s.data() + b * kAdpcmMonoSamplesPerBlock, 1, coded.data() + b * kAdpcmWriteBlockBytes);
  std::vector<int16_t> decoded(kAdpcmMonoSamplesPerBlock);
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks; ++b) {
      adpcmDecodeBlock(coded.data() + b * kAdpcmWriteBlockBytes, kAdpcmWriteBlockBytes, 1, decoded.data());
      benchmark::DoNotOptimize(decoded.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks * kAdpcmMonoSamplesPerBlock));
}
BENCHMARK(BM_AdpcmDecodeBlocks)->Unit(benchmark::kMillisecond);

// The whole writer: coding on every core, the file replaced atomically
// (written, flushed to the disk, renamed).
void BM_WriteWavHour(benchmark::State& state) {
  const WavImage& image = hourImage();
  const std::string path = BenchDir::get() / "soundtrack.wav";
  for (auto _ : state) {
    if (writeWav("=", path, &image, kFormatImaAdpcm) < 0) state.SkipWithError("writeWav failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOneHour));
}
BENCHMARK(BM_WriteWavHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into memory (/dev/shm, where the flush to disk costs nothing):
// the coding and the ordered writes alone.
void BM_WriteWavHourToMemory(benchmark::State& state) {
  if (!std::filesystem::is_directory("/dev/shm")) {
    state.SkipWithError("no /dev/shm");
    return;
  }
  const WavImage& image = hourImage();
  const std::string path = "/dev/shm/kestrova-bench-soundtrack.wav";
  for (auto _ : state) {
    if (writeWav("=", path, &image, kFormatImaAdpcm) < 0) state.SkipWithError("writeWav failed");
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOneHour));
}
BENCHMARK(BM_WriteWavHourToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
