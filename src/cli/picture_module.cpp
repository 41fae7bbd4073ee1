// The timeline picture drawn by Qt, built as a module of its own
// (kestrova-picture.so) that kestrova-cli loads only for `plan --png` and
// `plan --svg`: linked in, Qt's libraries would cost every other command
// their loading at start.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "timeline/qt/timeline_render.h"
#include "timeline/timeline.h"

namespace {

// Qt says it makes up a runtime folder when XDG_RUNTIME_DIR is unset; the
// offscreen platform needs none, so that line is dropped.
QtMessageHandler gQtDefault = nullptr;
void quietRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR"))) return;
  if (gQtDefault)
    gQtDefault(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

std::string draw(const kestrova::timeline::Timeline& timeline, bool svg, int width, int height) {
  return kestrova::timeline::renderTimeline(
      timeline, svg ? kestrova::timeline::PictureFormat::Svg : kestrova::timeline::PictureFormat::Png, width, height);
}

}  // namespace

// The module's entry point, looked up by name: the picture's bytes into
// `out` (empty on failure).
extern "C" __attribute__((visibility("default"))) void kestrova_picture_render(
    const kestrova::timeline::Timeline* timeline, int svg, int width, int height, std::string* out) {
  // Fonts and painting need an application object for the time of the
  // drawing; no window is shown, so no display is needed either.
  if (QGuiApplication::instance()) {
    *out = draw(*timeline, svg != 0, width, height);
    return;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gQtDefault = qInstallMessageHandler(quietRuntimeFolder);
  int argc = 1;
  char name[] = "kestrova-cli";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  *out = draw(*timeline, svg != 0, width, height);
}
