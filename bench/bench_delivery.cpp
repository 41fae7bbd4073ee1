// The delivery build's stages on synthetic data: the delivery mix of a
// project at 44 100 and 48 000 Hz stereo, the true-peak limiter, the
// true-peak meter, the loudness meter (libebur128), the loudness measured in
// runs on the worker pool as the build measures, the TPDF quantizer, and
// a whole FLAC delivery. The project: comment windows of 16-bit 22 050 Hz
// mono clips (3 to 9 s, pauses now and then, ramps of 1 s) over 44 100 Hz
// stereo music pieces of 5 min 10 s listed one after the other. The stages
// after the mix take a 10-second stereo signal (speech-like bursts over a
// tone bed, peaks near full scale) over and over, in the build's blocks of
// 8 192 frames. Items are frames (stereo pairs) of output, except for the
// quantizer (samples).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/delivery/deliver.h"
#include "assembly/delivery/delivery_mix.h"
#include "assembly/delivery/limiter.h"
#include "assembly/delivery/measure_runs.h"
#include "assembly/delivery/quantizer.h"
#include "assembly/plan.h"
#include "audio/dsp/loudness.h"
#include "audio/dsp/true_peak.h"
#include "bench_files.h"
#include "project/output_settings.h"
#include "project/project_state.h"

namespace kestrova::bench {
namespace {

constexpr int kComments = 8;
constexpr int kPieces = 3;
constexpr int64_t kPieceTenths = 3100;  // 5 min 10 s
constexpr std::size_t kBlockFrames = 8192;
constexpr int64_t kHourTenths = 36000;
constexpr int64_t kTenMinutesTenths = 6000;

// The clips, written once.
void writeClips() {
  static const bool written = [] {
    const BenchDir& dir = BenchDir::get();
    std::filesystem::create_directories(dir / "comments");
    std::filesystem::create_directories(dir / "music");
    for (int c = 0; c < kComments; ++c) {
      writePcmFile(dir / (numbered("comments/c", c) + ".wav"), 22050ull * (3 + c % 7), 1, 22050, 16, 100 + c);
    }
    for (int k = 0; k < kPieces; ++k) {
      writePcmFile(dir / (numbered("music/m", k) + ".wav"), static_cast<uint64_t>(kPieceTenths) * 4410, 2, 44100, 16,
                   200 + k);
    }
    return true;
  }();
  (void)written;
}

// Where the soundtrack of a project `tenths` tenths long goes.
SoundtrackOutput output(int64_t tenths) {
  SoundtrackOutput out;
  out.folder = BenchDir::get() / "comments/";
  out.name = numbered("bande", tenths);
  out.path = out.folder + out.name + ".wav";
  return out;
}

// The plan of a project `tenths` tenths long, made once per length.
const SoundtrackPlan& plan(int64_t tenths) {
  static SoundtrackPlan hour, tenMinutes;
  SoundtrackPlan& p = tenths == kHourTenths ? hour : tenMinutes;
  if (!p.comments.empty()) return p;
  writeClips();
  const BenchDir& dir = BenchDir::get();
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = numbered("bande", tenths);
  state.commentLevel = 90;
  state.musicLevel = 35;
  state.slope = 10;
  static const char* const kAmplification[] = {"(80)", "", "(120)", "(90)"};
  for (int64_t m = 0; m * kPieceTenths < tenths; ++m) {
    state.musicList.entries.push_back(numbered("m", m % kPieces) + kAmplification[m % 4]);
  }
  state.commentList.entries = commentWindows(kComments, tenths);
  PlanResult made = makeSoundtrackPlan(state);
  if (!made.ok) std::abort();
  p = std::move(made.plan);
  return p;
}

// 10 s of interleaved stereo at `rate`: bursts of two partials and noise
// (syllables of about 0.2 s) over a quieter bed, peaks close to full scale
// with inter-sample overs for the limiter to take.
const std::vector<float>& signal(uint32_t rate) {
  static std::vector<float> at44, at48;
  std::vector<float>& s = rate == 44100 ? at44 : at48;
  if (!s.empty()) return s;
  const std::size_t frames = 10ull * rate;
  s.resize(2 * frames);
  uint32_t state = 12345;
  for (std::size_t t = 0; t < frames; ++t) {
    const double x = static_cast<double>(t) / rate;
    const double syllable = std::max(0.0, std::sin(2 * M_PI * 2.4 * x)) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.13 * x));
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
      const double voice = 0.55 * std::sin(2 * M_PI * (180 + 40 * c) * x) + 0.3 * std::sin(2 * M_PI * 2900 * x);
      const double bed = 0.12 * std::sin(2 * M_PI * 110 * x + c);
      s[2 * t + c] = static_cast<float>(syllable * (voice + 0.12 * noise) + bed);
    }
  }
  return s;
}

// Calls f(block, frames) over an hour of the signal at `rate`, in blocks of
// at most kBlockFrames frames; returns the frames handed out.
template <typename F>
uint64_t overAnHour(uint32_t rate, F&& f) {
  const std::vector<float>& s = signal(rate);
  const std::size_t frames = s.size() / 2;
  uint64_t done = 0;
  for (int pass = 0; pass < 360; ++pass) {
    for (std::size_t at = 0; at < frames; at += kBlockFrames) {
      const std::size_t n = std::min(kBlockFrames, frames - at);
      f(s.data() + 2 * at, n);
      done += n;
    }
  }
  return done;
}

// The delivery mix of the hour, rendered a block at a time (what each pass
// of a delivery build does before the loudness gain).
void BM_DeliveryMixHour(benchmark::State& state) {
  const SoundtrackPlan& p = plan(kHourTenths);
  DeliveryMixOptions options;
  options.rate = static_cast<uint32_t>(state.range(0));
  options.channels = 2;
  std::vector<float> block(2 * kBlockFrames);
  uint64_t frames = 0;
  for (auto _ : state) {
    DeliveryMix mix(p, options);
    while (std::size_t n = mix.render(block.data(), kBlockFrames)) {
      frames += n;
      benchmark::DoNotOptimize(block.data());
    }
    if (mix.failed()) state.SkipWithError(mix.failure().message().c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_DeliveryMixHour)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The true-peak limiter (ceiling -1.2 dBTP) over an hour of 48 kHz stereo.
void BM_TruePeakLimiterHour(benchmark::State& state) {
  std::vector<float> out;
  out.reserve(4 * kBlockFrames);
  uint64_t frames = 0;
  double lowest = 1.0;
  for (auto _ : state) {
    TruePeakLimiter limiter(48000, 2, -1.2);
    frames += overAnHour(48000, [&](const float* in, std::size_t n) {
      out.clear();
      limiter.process(in, n, out);
      benchmark::DoNotOptimize(out.data());
    });
    out.clear();
    limiter.flush(out);
    lowest = limiter.lowestGain();
  }
  state.counters["lowest_gain_db"] = 20 * std::log10(lowest);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_TruePeakLimiterHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The true-peak meter (4x oversampling, stretches that cannot reach the
// peak found skipped) over an hour of 48 kHz stereo.
void BM_TruePeakMeterHour(benchmark::State& state) {
  uint64_t frames = 0;
  double peak = 0.0;
  for (auto _ : state) {
    TruePeakMeter meter(2);
    frames += overAnHour(48000, [&](const float* in, std::size_t n) { meter.add(in, n); });
    peak = meter.peakDbtp();
  }
  state.counters["dbtp"] = peak;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_TruePeakMeterHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// libebur128's integrated loudness and range (the build's LoudnessMeter
// without its true peak) over an hour of stereo at 44 100 and 48 000 Hz.
void BM_LoudnessHour(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  uint64_t frames = 0;
  double lufs = 0.0;
  for (auto _ : state) {
    LoudnessMeter meter(rate, 2, false, false);
    if (!meter.ok()) state.SkipWithError("libebur128 could not be set up");
    frames += overAnHour(rate, [&](const float* in, std::size_t n) { meter.add(in, n); });
    lufs = meter.figures().integratedLufs;
  }
  state.counters["lufs"] = lufs;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_LoudnessHour)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the delivery build measures now: loudness, range and true peak in
// runs of 2.7 s on the worker pool (MeasureRuns), fed in the build's
// blocks over an hour of 48 kHz stereo.
void BM_MeasureRunsHour(benchmark::State& state) {
  uint64_t frames = 0;
  LoudnessFigures figures;
  for (auto _ : state) {
    MeasureRuns meter(48000, 2, false);
    frames += overAnHour(48000, [&](const float* in, std::size_t n) { meter.add(in, n); });
    figures = meter.figures();
  }
  state.counters["lufs"] = figures.integratedLufs;
  state.counters["dbtp"] = figures.truePeakDbtp;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_MeasureRunsHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 16-bit TPDF quantizer over an hour of 48 kHz stereo, in place on a
// copy of each block. Items are samples.
void BM_QuantizerHour(benchmark::State& state) {
  std::vector<float> block(2 * kBlockFrames);
  uint64_t samples = 0;
  for (auto _ : state) {
    Quantizer quantizer(16, true);
    samples += 2 * overAnHour(48000, [&](const float* in, std::size_t n) {
                 std::copy_n(in, 2 * n, block.data());
                 quantizer.apply(block.data(), 2 * n);
                 benchmark::DoNotOptimize(block.data());
               });
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}
BENCHMARK(BM_QuantizerHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole delivery of ten minutes as "Streaming" has it: FLAC 16 bit,
// 44 100 Hz stereo, -14 LUFS, -1 dBTP: mix measured, mixed again with the
// gain and the limiter, dithered, coded and written.
void BM_DeliverFlacTenMinutes(benchmark::State& state) {
  const SoundtrackPlan& p = plan(kTenMinutesTenths);
  const std::optional<OutputSettings> streaming = findPreset("Streaming");
  if (!streaming || streaming->format != OutputFormat::Flac || streaming->rate != 44100 || streaming->channels != 2 ||
      streaming->bits != 16) {
    state.SkipWithError("no \"Streaming\" preset of FLAC 16 bit 44 100 Hz stereo");
    return;
  }
  BuildObserver observer;
  uint64_t frames = 0;
  for (auto _ : state) {
    const DeliveryOutcome out = deliverSoundtrack(p, output(kTenMinutesTenths), *streaming, observer);
    if (!out.build.ok) state.SkipWithError(out.build.message().c_str());
    frames += out.frames;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_DeliverFlacTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrova::bench
