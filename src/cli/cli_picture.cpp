#include "cli/cli_picture.h"

#ifdef KESTROVA_HAVE_PICTURES
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "timeline/qt/timeline_render.h"
#endif

namespace kestrova::cli {

#ifdef KESTROVA_HAVE_PICTURES

namespace {

// Qt says it makes up a runtime folder when XDG_RUNTIME_DIR is unset; the
// offscreen platform needs none, so that line is dropped.
QtMessageHandler gQtDefault = nullptr;
void quietRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR")))
    return;
  if (gQtDefault) gQtDefault(type, context, text);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

std::string draw(const timeline::Timeline& timeline, bool svg, int width, int height) {
  return timeline::renderTimeline(
      timeline, svg ? timeline::PictureFormat::Svg : timeline::PictureFormat::Png, width, height);
}

}  // namespace

bool picturesAvailable() { return true; }

std::string renderPicture(const timeline::Timeline& timeline, bool svg, int width, int height) {
  // Fonts and painting need an application object for the time of the
  // drawing; no window is shown, so no display is needed either.
  if (QGuiApplication::instance()) return draw(timeline, svg, width, height);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gQtDefault = qInstallMessageHandler(quietRuntimeFolder);
  int argc = 1;
  char name[] = "kestrova-cli";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  return draw(timeline, svg, width, height);
}

#else

bool picturesAvailable() { return false; }

std::string renderPicture(const timeline::Timeline&, bool, int, int) { return std::string(); }

#endif

}  // namespace kestrova::cli
