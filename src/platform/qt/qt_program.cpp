#include "platform/qt/qt_program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrova_version.h"
#include "platform/qt/qt_services.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Messages Qt gives while the application starts are held back: if the
// display cannot be opened, Qt ends the process with a fatal message, and
// the user gets one clear line instead of Qt's several.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage>* gHeld = nullptr;

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (gHeld) gHeld->push_back({type, context.category ? context.category : "", text});
}

}  // namespace

bool displayAvailable() {
  return envSet("QT_QPA_PLATFORM") || envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

int runQtProgram(int& argc, char** argv, const std::function<int(QtBackend&)>& body,
                 SoundService* sound) {
  if (!displayAvailable()) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    return 1;
  }
  std::vector<HeldMessage> held;
  gHeld = &held;
  QtMessageHandler previous = qInstallMessageHandler(startupHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  gHeld = nullptr;
  for (const HeldMessage& m : held) {
    QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
    qt_message_output(m.type, context, m.text);
  }

  QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
  // Window titles are exactly the dialogs' captions: no application name
  // added to them by the platform.
  QApplication::setApplicationDisplayName(QString());
  // The installed desktop entry, by which Wayland finds the window's icon.
  QApplication::setDesktopFileName(QStringLiteral(KESTROVA_APP_ID));
  // The program ends when its main dialog returns, not when a window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  // The program speaks French: so do the texts the toolkit shows itself
  // (Oui/Non in message boxes, the folder chooser, edit menus), when its
  // French translation is installed.
  QTranslator toolkitFrench;
  if (toolkitFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkitFrench);
  }

  QtBackend backend;
  QApplication::setWindowIcon(backend.applicationIcon());
  QtMessageBox messageBox(backend);
  QtFolderChooser folderChooser(backend);
  QtWaitCursor waitCursor;
  SteadyClock clock;
  Services s;
  s.backend = &backend;
  s.messageBox = &messageBox;
  s.folderChooser = &folderChooser;
  s.waitCursor = &waitCursor;
  s.clock = &clock;
  s.sound = sound;
  ScopedServices installed(s);
  return body(backend);
}

}  // namespace kestrova
