// The application object: one instance whose start-up hook runs the
// program.
//
// A backend's program entry makes its toolkit ready, installs its services,
// then calls InitInstance of the one application object; the program's own
// work is done there (showing the main dialog modally). InitInstance returns
// false to say that no further message loop is to run, and the entry then
// returns.
#pragma once

namespace kestrova {

class CDialog;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual bool InitInstance() = 0;

  // The main window while it runs (set by InitInstance).
  CDialog* m_pMainWnd = nullptr;

  // The one application object, or null before it is built.
  static CWinApp* instance();
};

}  // namespace kestrova
