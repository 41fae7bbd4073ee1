// CTrackApp: the application object. Its start-up shows the main window
// modally; the program ends when that window closes.
#pragma once

#include "platform/app.h"

namespace kestrova {

class CTrackApp : public CWinApp {
 public:
  CTrackApp();
  ~CTrackApp() override;

  // Runs the main window modally on the installed backend. Returns false:
  // the application does not enter a message loop of its own afterwards.
  bool InitInstance() override;
};

}  // namespace kestrova
