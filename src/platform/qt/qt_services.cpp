/*
 * Answers the program's modal questions with Qt. The message box and the folder chooser each run a
 * Qt dialog over the owner's window, found through the backend, and turn its outcome into the
 * layer's terms: IDYES, IDNO, IDOK, or a folder path. Texts are read as UTF-8, while paths pass
 * through QFile's file name encoding both ways. The wait cursor remembers whether it has pushed an
 * override, so that its pushes and pops stay paired.
 */
#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/qt/qt_backend.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

QString fromBytes(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The folder to open: the start folder if it exists, else the nearest one
// above it that does, else the root.
QString existingFolder(const std::string& start) {
  QString path = QFile::decodeName(QByteArray::fromStdString(start));
  if (path.isEmpty()) return QDir::rootPath();
  QFileInfo info(path);
  if (info.isRelative()) info.setFile(QDir::current().absoluteFilePath(path));
  QString dir = QDir::cleanPath(info.absoluteFilePath());
  // If only /a exists of /a/b/c, dir goes from /a/b/c to /a/b to /a and stops there. The root is
  // its own parent, so up == dir ends the walk.
  while (!dir.isEmpty()) {
    if (QFileInfo(dir).isDir()) return dir;
    QString up = QFileInfo(dir).absolutePath();
    if (up == dir) break;
    dir = up;
  }
  return QDir::rootPath();
}

}  // namespace

FolderFilter parseFolderFilter(const std::string& filter) {
  FolderFilter f;
  std::size_t bar = filter.find('|');
  f.description = filter.substr(0, bar);
  if (bar != std::string::npos) {
    std::size_t end = filter.find('|', bar + 1);
    // In "Clips|*.WAV|x", bar is 5 and end is 11, so the pattern is the 5 characters from index 6.
    // Without a second bar it runs to the end.
    f.pattern = filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  }
  return f;
}

int QtMessageBox::show(const MessageBoxRequest& request, CDialog* owner) {
  QWidget* parent = backend_.windowOf(owner);
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(fromBytes(request.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(fromBytes(request.text));
  if (request.buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (request.buttons == MessageButtons::YesNo) {
    return clicked == box.button(QMessageBox::Yes) ? IDYES : IDNO;
  }
  return IDOK;
}

std::optional<std::string> QtFolderChooser::chooseFolder(const FolderRequest& request,
                                                         CDialog* owner) {
  QWidget* parent = backend_.windowOf(owner);
  FolderFilter filter;
  if (request.filterStringId != 0) filter = parseFolderFilter(loadString(request.filterStringId));
  QFileDialog dialog(parent, fromBytes(filter.description), existingFolder(request.startFolder));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!filter.pattern.empty()) {
    // The patterns name the clips; shown whatever the case of their
    // extension.
    QString pattern = fromBytes(filter.pattern);
    QStringList patterns{pattern};
    // "*.WAV" gains only "*.wav", being upper case already; "*.Wav" gains both forms.
    if (pattern.toLower() != pattern) patterns << pattern.toLower();
    if (pattern.toUpper() != pattern) patterns << pattern.toUpper();
    dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(fromBytes(filter.description), patterns.join(' ')));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  std::string folder = QFile::encodeName(QDir::cleanPath(chosen.first())).toStdString();
  // cleanPath() drops a trailing slash except at the root, so "/" must not become "//".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

QtWaitCursor::~QtWaitCursor() {
  if (on_ && qApp) QApplication::restoreOverrideCursor();
}

void QtWaitCursor::setWaitCursor(bool on) {
  // Override cursors form a stack: a second push for the same state would need a second pop.
  if (on == on_ || !qApp) return;
  on_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace kestrova
