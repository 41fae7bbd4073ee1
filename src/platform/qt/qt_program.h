// Starting the window program on Qt.
//
//   int main(int argc, char** argv) {
//     SdlSound sound;                      // the caller's sound service
//     return runQtProgram(argc, argv, [&](QtBackend& backend) {
//       if (screenshot) backend.grabWhenShown(IDD_MAIN, path);
//       CTrackDlg dlg;
//       dlg.DoModal();
//       return 0;
//     }, &sound);
//   }
#pragma once

#include <functional>

#include "platform/qt/qt_backend.h"
#include "platform/services.h"

namespace kestrova {

// The line said when no window can be shown.
inline constexpr const char* kNoDisplayMessage =
    "kestrova: no display available; use kestrova-cli to build soundtracks without a window";

// Whether a window can be shown: a Qt platform chosen by QT_QPA_PLATFORM, or
// an X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY) display named.
bool displayAvailable();

// Runs the window program. Without a display (displayAvailable(), or a
// display that cannot be opened) it prints kNoDisplayMessage on stderr and
// returns 1. Otherwise it creates the QApplication (which takes its own
// options out of argc/argv), installs the Qt services (backend, message box,
// folder chooser, wait cursor, steady clock, and the caller's sound service,
// which may be null), runs body with the backend and returns its result.
// The services are put back as they were before it returns.
int runQtProgram(int& argc, char** argv, const std::function<int(QtBackend&)>& body,
                 SoundService* sound = nullptr);

}  // namespace kestrova
