#include "mainwindow/track_app.h"

#include "mainwindow/track_dlg.h"

namespace kestrova {

CTrackApp::CTrackApp() = default;

CTrackApp::~CTrackApp() = default;

bool CTrackApp::InitInstance() {
  // The platform's controls need no switching on here.
  CTrackDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

}  // namespace kestrova
