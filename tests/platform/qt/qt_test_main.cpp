// The Qt backend tests run on Qt's offscreen platform, with a private
// runtime folder, inside one QApplication.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "qt_test_support.h"

namespace kestrova::qttest {

BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
  ON_BN_CLICKED(1006, On1006)
  ON_BN_CLICKED(1016, On1016)
  ON_BN_CLICKED(1021, On1021)
  ON_BN_CLICKED(1023, On1023)
  ON_LBN_SELCHANGE(1004, OnSelChange1004)
  ON_LBN_DBLCLK(1004, OnDblClk1004)
  ON_CBN_CLOSEUP(1022, OnCloseUp1022)
  ON_CBN_SELCHANGE(1022, OnSelChange1022)
  ON_CBN_EDITCHANGE(1022, OnEditChange1022)
  ON_EN_CHANGE(1000, OnChange1000)
  ON_WM_HSCROLL()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_SYSCOMMAND()
  ON_WM_TIMER()
  ON_WM_PAINT()
END_MESSAGE_MAP()

}  // namespace kestrova::qttest

namespace {

// The offscreen platform says what it cannot do (raise, grab the
// keyboard, ...) at every turn; those lines are dropped.
QtMessageHandler gQtDefault = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg && text.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (gQtDefault) {
    gQtDefault(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string runtime = (std::filesystem::temp_directory_path() / "kestrova-qt-XXXXXX").string();
  bool ownRuntime = mkdtemp(runtime.data()) != nullptr;  // made 0700
  if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  gQtDefault = qInstallMessageHandler(quietOffscreen);
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (ownRuntime) {
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
  return rc;
}
