// ui_responsiveness: how the window's event loop fares while it works.
// A measurement for the notes, not a test (no figure is asserted).
//
//   ui_responsiveness picker FOLDER
//       opens the music picker on FOLDER: the time until its names are on
//       screen, the time until every duration has arrived, and the longest
//       stall of the event loop meanwhile
//   ui_responsiveness build NAME SEQUENCE
//       in a project folder (the current directory), recalls SEQUENCE,
//       presses "Fabriquer la bande sonore" with NAME in "sous:" and
//       measures the longest stall of the event loop until the build has
//       ended
//
// Run it on the offscreen platform: QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/clip_picker_controller.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/main_window.h"

namespace {

using kestrova::ClipPickerDialog;
using kestrova::MusicPickerController;

// The longest gap between two ticks of a 1 ms timer: how long the loop
// was kept from its events.
class StallMeter {
 public:
  StallMeter() {
    clock_.start();
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

int measurePicker(const std::string& folder) {
  QElapsedTimer clock;
  clock.start();
  MusicPickerController picker(folder, "", 100, false);
  ClipPickerDialog dialog(picker, nullptr, nullptr);
  picker.open(dialog);
  double shownMs = -1;
  double filledMs = -1;
  StallMeter stalls;
  QTimer poll;
  QTimer::singleShot(0, &dialog, [&] { shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6; });
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const int rows = static_cast<int>(picker.clips().size());
    for (int row = 0; row < rows; ++row)
      if (!picker.clipInfo(row).known) return;
    filledMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    dialog.done(0);
  });
  poll.start(5);
  dialog.exec();
  picker.stopProbing();
  std::printf(
      "clips %zu\nnames shown after %.1f ms\nall durations after %.1f ms\n"
      "longest event-loop stall %.1f ms\n",
      picker.clips().size(), shownMs, filledMs, stalls.longestMs());
  return 0;
}

int measureBuild(const std::string& name, const std::string& sequence) {
  kestrova::MainWindow window;
  window.show();
  window.field(kestrova::Field::SequenceName)->setText(QString::fromStdString(sequence));
  window.button(QStringLiteral("Rappeler la séquence"))->click();
  window.field(kestrova::Field::OutputName)->setText(QString::fromStdString(name));
  QElapsedTimer clock;
  StallMeter* stalls = nullptr;
  double builtMs = -1;
  QTimer::singleShot(50, &window, [&] {
    stalls = new StallMeter;
    clock.start();
    window.button(QStringLiteral("Fabriquer la bande sonore"))->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (window.controller().building()) return;
      poll->stop();
      builtMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      QApplication::quit();
    });
    poll->start(10);
  });
  QApplication::exec();
  std::printf("build %.0f ms\nlongest event-loop stall %.1f ms\nstatus: %s\n", builtMs,
              stalls ? stalls->longestMs() : -1.0, window.statusLine()->text().toUtf8().constData());
  delete stalls;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "picker") return measurePicker(argv[2]);
  if (mode == "build" && argc > 3) return measureBuild(argv[2], argv[3]);
  std::fprintf(stderr, "usage: ui_responsiveness picker FOLDER | build NAME SEQUENCE\n");
  return 2;
}
