// Listening to a long plan live in the window, on Qt's offscreen platform
// and SDL's dummy audio driver (which takes samples in real time):
//
//   bench_live PROJECT [PRESET]
//
// PROJECT made by make_project.sh (e.g. 60 minutes); PRESET a delivery
// preset's id (podcast, livre-audio, ebu-r128, streaming, podcast-aac):
// the live play is then that preset's delivery mix, its gain estimated as
// before any build (origine, or none: the specified mix).
//
// Prints three figures: from the press on the plan picture to the first
// samples the sound device took, at several points of the soundtrack; the
// event loop's longest stall during ten seconds of play with a level
// change every half second (each one a new plan, its picture and a new
// mix from the position reached); the process's peak resident memory.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_sound.h"
#include "project/output_settings.h"
#include "ui/qt/main_window.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Runs the event loop until `done` or `limitMs`.
bool spinUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_live PROJECT [PRESET] (PROJECT made by bench/make_project.sh)\n");
    return 2;
  }
  std::optional<OutputSettings> preset = findPreset(argc > 2 ? argv[2] : "origine");
  if (!preset) {
    std::fprintf(stderr, "bench_live: no preset %s\n", argv[2]);
    return 2;
  }
  const fs::path project = fs::absolute(argv[1]);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The window reads PARAMS and SEQUENCES in its current directory: a
  // folder of the bench's own beside the project's clips.
  const fs::path work = fs::temp_directory_path() / ("kestrova-bench-live-" + std::to_string(getpid()));
  fs::create_directories(work / "SEQUENCES");
  fs::copy_file(project / "projet.seq", work / "SEQUENCES/projet.seq");
  {
    std::ifstream in(project / "levels");
    int comment = 90, music = 35, slope = 10;
    in >> comment >> music >> slope;
    std::ofstream(work / "PARAMS") << (project / "comments").string() << "/\n"
                                   << (project / "music").string() << "/\n"
                                   << comment << " " << music << " " << slope;
  }
  {
    std::map<std::string, std::string> keys;
    outputSettingsToKeys(*preset, keys);
    std::ofstream settings(work / "SETTINGS");
    for (const auto& [key, value] : keys) settings << key << "=" << value << "\n";
  }
  fs::current_path(work);

  QApplication app(argc, argv);
  SteadyClock clock;
  SdlSoundService sound;
  Services services;
  services.clock = &clock;
  services.sound = &sound;
  ScopedServices installed(services);

  int status = 0;
  {
    MainWindow window;
    window.show();
    window.field(Field::SequenceName)->setText(QStringLiteral("projet"));
    QElapsedTimer recall;
    recall.start();
    window.button(QStringLiteral("Rappeler la séquence"))->click();
    MainWindowController& ctl = window.controller();
    if (!ctl.shownPlan()) {
      std::fprintf(stderr, "bench_live: the project's plan is refused\n");
      return 1;
    }
    const uint64_t length = ctl.shownPlan()->outputSamples;
    std::printf("plan: %.1f min, %zu windows, recalled and drawn in %lld ms; played as %s (%s)\n",
                static_cast<double>(length) / kBaseRate / 60, ctl.shownPlan()->comments.size(),
                static_cast<long long>(recall.elapsed()), ctl.delivery().preset.c_str(),
                ctl.delivery().describe().c_str());

    // 1. From the press to the first samples the device took.
    std::printf("press to first sound (ms): ");
    double worst = 0;
    for (double at : {0.0, 0.25, 0.5, 0.75, 0.999}) {
      ctl.stopPlayback();
      const auto t0 = std::chrono::steady_clock::now();
      ctl.clickPlan(static_cast<uint64_t>(at * static_cast<double>(length)));
      const auto t1 = std::chrono::steady_clock::now();
      if (!spinUntil([&] { return ctl.live().firstSoundMicros() > 0; }, 5000)) {
        std::fprintf(stderr, "\nbench_live: no sound within 5 s at %.0f %%\n", at * 100);
        return 1;
      }
      // The press's own time plus the play's start to the first samples
      // taken (measured from inside the press: an upper bound).
      const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() +
                        static_cast<double>(ctl.live().firstSoundMicros()) / 1000.0;
      worst = std::max(worst, ms);
      std::printf("%.0f%%: %.1f  ", at * 100, ms);
    }
    std::printf("\nworst: %.1f ms (must stay under 150)\n", worst);
    if (worst >= 150) status = 1;

    // 2. The event loop's stalls during play, with level changes.
    ctl.stopPlayback();
    ctl.clickPlan(length / 3);
    QElapsedTimer loop;
    loop.start();
    qint64 last = 0, longest = 0;
    std::vector<qint64> gaps;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = loop.nsecsElapsed();
      if (last != 0) {
        gaps.push_back(now - last);
        longest = std::max(longest, now - last);
      }
      last = now;
    });
    beat.start(1);
    int changes = 0;
    QTimer level;
    QObject::connect(&level, &QTimer::timeout, [&] {
      ctl.scrollLevel(Level::Music, changes++ % 2 ? ScrollStep::LineLeft : ScrollStep::LineRight);
    });
    level.start(500);
    spinUntil([] { return false; }, 10000);
    beat.stop();
    level.stop();
    const bool playing = ctl.live().playing();
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0 : static_cast<double>(gaps[gaps.size() * 99 / 100]) / 1e6;
    std::printf(
        "10 s of play, %d level changes: longest stall %.1f ms, 99th percentile %.1f ms "
        "(must stay under 50); still playing: %s\n",
        changes, static_cast<double>(longest) / 1e6, p99, playing ? "yes" : "no");
    if (longest >= 50'000'000 || !playing) status = 1;
    ctl.stopPlayback();
  }
  const long peak = peakResidentKb();
  std::printf("peak resident memory: %.1f MB (must stay under 200)\n", static_cast<double>(peak) / 1024);
  if (peak >= 200 * 1024) status = 1;
  std::error_code ec;
  fs::current_path(project, ec);
  fs::remove_all(work, ec);
  return status;
}
