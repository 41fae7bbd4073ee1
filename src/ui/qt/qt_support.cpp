/*
 * Builds the modal boxes and the folder chooser, with helpers for dialog-unit sizes, tasks posted
 * to a window and the wait cursor. The plain messages go through box(), while askChoiceBox() maps
 * its buttons to their indexes. chooseFolderDialog() takes its start folder from
 * existingFolderFor() and its name filter from chooserNameFilter(). The only state kept between
 * calls is waitDepth.
 */
#include "ui/qt/qt_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

#include "audio/clip_path.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

// Returns 1 for Yes alone. Escape counts as No, and the OK form gives 0 because it has no Yes
// button to match.
int box(QWidget* parent, const std::string& text, bool yesNo) {
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromUtf8(kApplicationName));
  box.setTextFormat(Qt::PlainText);
  box.setText(qstr(text));
  if (yesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes) ? 1 : 0;
}

int waitDepth = 0;

}  // namespace

QString existingFolderFor(const std::string& start) {
  QString path = QFile::decodeName(QByteArray::fromStdString(start));
  if (path.isEmpty()) return QDir::rootPath();
  QFileInfo info(path);
  // A relative path is resolved against the current folder first, so that the climb below has real
  // parents to go through.
  if (info.isRelative()) info.setFile(QDir::current().absoluteFilePath(path));
  QString dir = QDir::cleanPath(info.absoluteFilePath());
  // Climbs one level at a time: for /a/b/c where only /a exists, it tries /a/b/c, /a/b, then
  // returns /a. The root is its own parent, which ends the loop.
  while (!dir.isEmpty()) {
    if (QFileInfo(dir).isDir()) return dir;
    const QString up = QFileInfo(dir).absolutePath();
    if (up == dir) break;
    dir = up;
  }
  return QDir::rootPath();
}

void showMessageBox(QWidget* parent, const std::string& text) { box(parent, text, false); }

bool askYesNoBox(QWidget* parent, const std::string& text) { return box(parent, text, true) == 1; }

int askChoiceBox(QWidget* parent, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                 int escapeButton) {
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromUtf8(kApplicationName));
  box.setTextFormat(Qt::PlainText);
  box.setText(qstr(text));
  std::vector<QPushButton*> pushed;
  for (const std::string& b : buttons) pushed.push_back(box.addButton(qstr(b), QMessageBox::ActionRole));
  // An index outside the list gives nullptr, so a caller can pass -1 to set no default or escape
  // button.
  const auto at = [&](int i) {
    return i >= 0 && i < static_cast<int>(pushed.size()) ? pushed[static_cast<std::size_t>(i)] : nullptr;
  };
  if (QPushButton* d = at(defaultButton)) box.setDefaultButton(d);
  if (QPushButton* e = at(escapeButton)) box.setEscapeButton(e);
  box.exec();
  for (std::size_t i = 0; i < pushed.size(); ++i)
    if (box.clickedButton() == pushed[i]) return static_cast<int>(i);
  // Reached when no button of the list was clicked; the caller's index comes back unchanged, even
  // if it names no button.
  return escapeButton;
}

QString chooserNameFilter(int filterStringId) {
  const std::string filter = loadString(filterStringId);
  const std::size_t bar = filter.find('|');
  if (bar == std::string::npos) return qstr(filter);
  // The filter's own pattern, then every other format Kestrova reads.
  const QString pattern = qstr(filter.substr(bar + 1));
  // Both cases are listed for file systems that tell them apart: "*.WAV" gives "*.WAV *.wav", then
  // each other extension as written and in capitals. A pattern already present is dropped below.
  QStringList patterns = {pattern, pattern.toLower()};
  for (const char* ext : kOtherClipExtensions) {
    const QString p = QStringLiteral("*.") + QString::fromLatin1(ext);
    patterns << p << p.toUpper();
  }
  patterns.removeDuplicates();
  return QStringLiteral("%1 (%2)").arg(qstr(filter.substr(0, bar)), patterns.join(QLatin1Char(' ')));
}

std::optional<std::string> chooseFolderDialog(QWidget* parent, const std::string& start, int filterStringId) {
  const std::string filter = loadString(filterStringId);
  const std::size_t bar = filter.find('|');
  // Without a bar, substr() takes the whole string as the title, and no name filter is set further
  // down.
  const QString description = qstr(filter.substr(0, bar));
  QFileDialog dialog(parent, description, existingFolderFor(start));
  // The toolkit's own dialog: the same in every desktop, in French with the
  // toolkit's translation, and sized so that its columns are not cut.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Regarder dans :"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Dossier :"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Fichiers :"));
  if (bar != std::string::npos) dialog.setNameFilter(chooserNameFilter(filterStringId));
  dialog.resize(std::max(dialog.sizeHint().width(), 860), std::max(dialog.sizeHint().height(), 520));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  std::string folder = QFile::encodeName(QDir::cleanPath(chosen.first())).toStdString();
  // cleanPath() strips a trailing slash except from the root, so "/home/x" becomes "/home/x/"
  // while "/" stays as it is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

QSize dialogUnitsToPixels(int cx, int cy) {
  QFont font = QApplication::font();
  font.setPointSize(8);
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Average letter width, rounded: the 52 letters over 26 give twice the average, then adding 1
  // and halving rounds it. A width of 364 gives 14, then 15 / 2 = 7.
  const int bx = std::max(1, (width / 26 + 1) / 2);
  const int by = std::max(1, fm.height());
  // A unit is a quarter of the average width across and an eighth of the font height down, rounded
  // to nearest. With bx 7 and by 13, 215 x 14 units make 376 x 23 pixels.
  return {(cx * bx + 2) / 4, (cy * by + 4) / 8};
}

void postToWindow(QObject* window, std::function<void()> task) {
  // Queued even when called from the window's own thread, so the task never runs inside the
  // caller.
  QMetaObject::invokeMethod(window, std::move(task), Qt::QueuedConnection);
}

void setWaitCursor(bool on) {
  if (on) {
    // Qt stacks override cursors, so only the outermost pair of calls touches it; an "off" without
    // its "on" is ignored.
    if (waitDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth > 0 && --waitDepth == 0) {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace kestrova
