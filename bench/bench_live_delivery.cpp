// The delivery mix played live against the file the build writes, on a
// long project:
//
//   bench_live_delivery PROJECT [PRESET [TARGET]]
//
// PROJECT made by make_project.sh (e.g. 60 minutes); PRESET a delivery
// preset's id (podcast by default); TARGET another loudness target in
// LUFS (e.g. -9, loud enough to set the limiter to work). The preset is delivered as a 16-bit
// WAV at its rate and channels (the live play's own sample format), built
// once; then, with the build's gain, live play from several points: the
// time to its first block, and how its samples differ from the file's over
// the next 10 s (exits 1 when one does, or a first block takes 150 ms).
// Before the build: the first block with an estimated gain (as before any
// build; from the very start that is the room tone, if any), and the whole
// soundtrack played live from the start with the process's peak resident
// memory meanwhile.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembly/delivery/deliver.h"
#include "assembly/delivery/live_delivery.h"
#include "assembly/produce.h"
#include "base/byteio.h"
#include "project/project_state.h"
#include "project/sequence_file.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using Clock = std::chrono::steady_clock;

long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The data chunk's 16-bit samples of a WAV file, frames [first, first + n).
std::vector<int16_t> wavStretch(const std::string& path, uint64_t firstSample, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  char head[12];
  in.read(head, 12);
  for (;;) {
    uint8_t chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return {};
    const uint32_t size = getU32(chunk + 4);
    if (std::string(reinterpret_cast<char*>(chunk), 4) == "data") break;
    in.seekg(size + (size & 1), std::ios::cur);
  }
  in.seekg(static_cast<std::streamoff>(firstSample * 2), std::ios::cur);
  std::vector<uint8_t> bytes(n * 2);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::vector<int16_t> out(static_cast<std::size_t>(in.gcount()) / 2);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = getI16(bytes.data() + 2 * k);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_live_delivery PROJECT [PRESET [TARGET]]\n");
    return 2;
  }
  const fs::path project = fs::absolute(argv[1]);
  std::optional<OutputSettings> preset = findPreset(argc > 2 ? argv[2] : "podcast");
  if (!preset || preset->isOriginal()) {
    std::fprintf(stderr, "bench_live_delivery: not a delivery preset\n");
    return 2;
  }
  OutputSettings settings = *preset;
  settings.format = OutputFormat::Wav;
  settings.bits = 16;
  settings.chapters = ChapterMode::Off;
  settings.chaptersJson = false;
  settings.tags = EpisodeTags();
  if (argc > 3) settings.loudnessLufs = std::strtod(argv[3], nullptr);

  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = (project / "comments").string() + "/";
  state.musicFolder = (project / "music").string() + "/";
  {
    std::ifstream in(project / "levels");
    in >> state.commentLevel >> state.musicLevel >> state.slope;
  }
  if (!readSequenceFile((project / "projet.seq").string(), state.commentList.entries, state.musicList.entries)) {
    std::fprintf(stderr, "bench_live_delivery: no projet.seq in %s\n", project.c_str());
    return 1;
  }
  const PlanResult made = makeSoundtrackPlan(state, planOptionsFor(settings));
  if (!made.ok) {
    std::fprintf(stderr, "bench_live_delivery: the plan is refused (%s)\n", made.message().c_str());
    return 1;
  }
  const SoundtrackPlan& plan = made.plan;
  const uint32_t R = settings.rate;
  const unsigned C = settings.channels;
  Clock::time_point t0;
  for (double minute : {0.0, 30.0, 59.5}) {
    t0 = Clock::now();
    LiveDelivery live(plan, settings, static_cast<uint64_t>(minute * 60 * 22050));
    std::vector<int16_t> block;
    live.nextBlock(block);
    const double ms = msSince(t0);
    if (live.gainDb())
      std::printf("first block with an estimated gain from minute %.1f: %.1f ms (gain %+.2f dB)\n", minute, ms,
                  *live.gainDb());
    else
      std::printf("first block with an estimated gain from minute %.1f: %.1f ms (room tone; gain not settled yet)\n",
                  minute, ms);
  }
  t0 = Clock::now();
  {
    LiveDelivery live(plan, settings, 0);
    std::vector<int16_t> block;
    while (live.nextBlock(block)) {}
  }
  std::printf("the whole soundtrack played live as fast as it renders: %.1f s; peak resident memory %.1f MB\n",
              msSince(t0) / 1000, static_cast<double>(peakResidentKb()) / 1024);
  const fs::path out = fs::temp_directory_path() / ("kestrova-bench-live-delivery-" + std::to_string(getpid()));
  fs::create_directories(out);
  SoundtrackOutput output;
  output.folder = out.string() + "/";
  output.name = "bande";
  BuildObserver quiet;
  t0 = Clock::now();
  const DeliveryOutcome built = deliverSoundtrack(plan, output, settings, quiet);
  if (!built.build.ok) {
    std::fprintf(stderr, "bench_live_delivery: the build failed (%s)\n", built.build.message().c_str());
    return 1;
  }
  std::printf("%s as a 16-bit WAV (%s): %.1f min built in %.1f s, gain %+.2f dB, limiter %s (lowest %.2f dB)\n",
              settings.preset.c_str(), settings.describe().c_str(),
              static_cast<double>(plan.outputSamples) / 22050 / 60, msSince(t0) / 1000, built.gainDb,
              built.limited ? "at work" : "idle", built.lowestLimiterGainDb);

  int status = 0;  // 1: a sample differs, or a first block came too late
  const uint64_t head = static_cast<uint64_t>(std::max(0, settings.roomToneHeadMs)) * R / 1000;
  double worstFirst = 0;
  std::printf("from   first block (ms)   samples differing from the file over 10 s (largest, in steps)\n");
  for (double minute : {0.0, 0.5, 1.0, 2.0, 5.0, 30.0, 59.5}) {
    const uint64_t at = std::min<uint64_t>(static_cast<uint64_t>(minute * 60 * 22050), plan.outputSamples);
    t0 = Clock::now();
    LiveDelivery live(plan, settings, at, builtGainOf(built));
    std::vector<int16_t> got, block;
    if (!live.nextBlock(block)) break;
    const double first = msSince(t0);
    worstFirst = std::max(worstFirst, first);
    got = block;
    while (got.size() < std::size_t{10} * R * C && live.nextBlock(block))
      got.insert(got.end(), block.begin(), block.end());
    const uint64_t fileFrame = (at == 0 ? 0 : head) + samplesAtRate(at, R);
    const std::vector<int16_t> file = wavStretch(built.build.path, fileFrame * C, got.size());
    std::size_t differ = 0;
    int largest = 0;
    for (std::size_t k = 0; k < std::min(file.size(), got.size()); ++k)
      if (file[k] != got[k]) {
        ++differ;
        largest = std::max(largest, std::abs(file[k] - got[k]));
      }
    std::printf("%5.1f min   %6.1f          %zu of %zu (%d)\n", minute, first, differ, got.size(), largest);
    if (differ > 0 || got.size() != file.size()) status = 1;
  }
  std::printf("worst first block with the build's gain: %.1f ms (must stay under 150)\n", worstFirst);
  if (worstFirst >= 150) status = 1;
  std::error_code ec;
  fs::remove_all(out, ec);
  return status;
}
