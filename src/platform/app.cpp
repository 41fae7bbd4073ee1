/*
 * Keeps the first CWinApp built as the instance until it is destroyed.
 */
#include "platform/app.h"

namespace kestrova {

namespace {
CWinApp* gApp = nullptr;
}

CWinApp::CWinApp() {
  if (!gApp) gApp = this;
}

CWinApp::~CWinApp() {
  if (gApp == this) gApp = nullptr;
}

CWinApp* CWinApp::instance() { return gApp; }

}  // namespace kestrova
