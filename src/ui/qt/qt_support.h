// What the Qt views share: text conversions, the message box, the folder
// chooser, the wait cursor and the dialog-unit sizes of the windows.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

inline QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string bytes(const QString& s) { return s.toUtf8().toStdString(); }

// A message of the application (caption "Kestrova", warning icon): OK, or
// Oui/Non (true for Oui).
void showMessageBox(QWidget* parent, const std::string& text);
bool askYesNoBox(QWidget* parent, const std::string& text);
// A question with the buttons `buttons`, Enter pressing `defaultButton` and
// Escape `escapeButton`; the index of the button pressed.
int askChoiceBox(QWidget* parent, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                 int escapeButton);

// The folder chooser, in French, opened in `start` (or the nearest folder
// above it that exists), showing the files of the filter string
// ("Description|*.WAV"). The folder chosen ends with "/".
std::optional<std::string> chooseFolderDialog(QWidget* parent, const std::string& start, int filterStringId);

// The name filter of the chooser for filter string `filterStringId`
// ("Description|*.WAV"): its pattern and every clip format Kestrova reads,
// in both cases.
QString chooserNameFilter(int filterStringId);

// The folder a chooser opens in for `start`: that folder if it exists, else
// the nearest one above it that does, else the root.
QString existingFolderFor(const std::string& start);

// The pixel size of cx x cy dialog units at the default font: the size the
// windows have always had at their default size.
QSize dialogUnitsToPixels(int cx, int cy);

// Runs `task` on the thread of `window`, from its event loop; from any
// thread. Dropped when the window is gone by then.
void postToWindow(QObject* window, std::function<void()> task);

// The wait cursor, counted.
void setWaitCursor(bool on);

}  // namespace kestrova
