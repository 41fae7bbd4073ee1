// The main of the Qt test programs: the tests run on Qt's offscreen
// platform, with a private runtime folder, inside one QApplication.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
  const bool ownRuntime = mkdtemp(runtime.data()) != nullptr;  // made 0700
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
