// The window's own costs, on Qt's offscreen platform: the main window built,
// initialised from the demo project and drawn once; a comment picker opened
// on a folder of 20 000 clips (listing, the first clip probed, the list
// shown and drawn). The waveform of an hour is bench_waveform's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "support/wav_bytes.h"
#include "ui/clip_picker_controller.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/main_window.h"

namespace kestrova::bench {
namespace {

namespace fs = std::filesystem;

// The demo project, copied once into the benchmark's folder.
const std::string& demoFolder() {
  static const std::string folder = [] {
    const std::string to = BenchDir::get() / "demo";
    fs::copy(KESTROVA_DEMO_DIR, to, fs::copy_options::recursive);
    return to;
  }();
  return folder;
}

// 20 000 short clips: 0.1 s of 8-bit mono silence each.
const std::string& bigFolder() {
  static const std::string folder = [] {
    const std::string to = BenchDir::get() / "big/";
    fs::create_directories(to);
    const auto bytes = testsupport::wavBytes(1, 8, 11025, std::vector<uint8_t>(1102, 0x80));
    for (int i = 0; i < 20000; ++i) {
      std::ofstream out(to + "clip" + std::to_string(i * 7919 % 20000) + ".wav", std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return to;
  }();
  return folder;
}

void BM_MainWindowStartup(benchmark::State& state) {
  const fs::path saved = fs::current_path();
  fs::current_path(demoFolder());
  for (auto _ : state) {
    MainWindow window;
    window.show();
    QPixmap drawn = window.grab();
    benchmark::DoNotOptimize(drawn.width());
  }
  fs::current_path(saved);
}
BENCHMARK(BM_MainWindowStartup)->Unit(benchmark::kMillisecond);

void BM_CommentPickerOn20000Clips(benchmark::State& state) {
  const std::string folder = bigFolder();
  for (auto _ : state) {
    CommentPickerController picker(folder, "", 0, false);
    ClipPickerDialog dialog(picker, &picker, nullptr);
    picker.open(dialog);
    dialog.show();
    QPixmap drawn = dialog.grab();
    benchmark::DoNotOptimize(drawn.width());
  }
}
BENCHMARK(BM_CommentPickerOn20000Clips)->Unit(benchmark::kMillisecond);

// The same picker without its widgets: what the listing and the probe cost.
class NoPickerView final : public ClipPickerView {
 public:
  std::string fieldText(Field) const override { return {}; }
  void setFieldText(Field, const std::string&) override {}
  void focusField(Field) override {}
  void showMessage(int, const std::string&) override {}
  bool askYesNo(int, const std::string&) override { return false; }
  void setClips(const std::vector<std::string>& names, int) override { shown = names.size(); }
  void focusMuteButton() override {}
  void closePicker() override {}
  void runPreview(PreviewController&) override {}
  // The durations probed behind the listing are not waited for.
  void post(std::function<void()>) override {}
  std::size_t shown = 0;
};

void BM_CommentPickerListingOf20000Clips(benchmark::State& state) {
  const std::string folder = bigFolder();
  for (auto _ : state) {
    CommentPickerController picker(folder, "", 0, false);
    NoPickerView view;
    picker.open(view);
    benchmark::DoNotOptimize(view.shown);
  }
}
BENCHMARK(BM_CommentPickerListingOf20000Clips)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
