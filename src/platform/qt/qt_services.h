// The platform services of the window program on Qt: the application's
// message box, the folder chooser and the wait cursor.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"

namespace kestrova {

class QtBackend;

// A modal QMessageBox over the owner's window: the application's name as
// caption, the exclamation (warning) icon, OK or Yes and No (Yes is the
// default button; Escape or the close box answer No).
class QtMessageBox final : public MessageBoxService {
 public:
  explicit QtMessageBox(QtBackend& backend) : backend_(backend) {}
  int show(const MessageBoxRequest& request, CDialog* owner) override;

 private:
  QtBackend& backend_;
};

// A folder chooser that picks a folder directly. It opens in the request's
// start folder, or in the nearest folder above it that exists; the files
// the request's filter string names are shown (not chosen) to help find the
// right place; its title is the filter's description ("Dossier des
// commentaires"). The answer ends with "/".
class QtFolderChooser final : public FolderChooser {
 public:
  explicit QtFolderChooser(QtBackend& backend) : backend_(backend) {}
  std::optional<std::string> chooseFolder(const FolderRequest& request, CDialog* owner) override;

 private:
  QtBackend& backend_;
};

// The application's wait cursor (QApplication's override cursor).
class QtWaitCursor final : public WaitCursorService {
 public:
  ~QtWaitCursor() override;
  void setWaitCursor(bool on) override;

 private:
  bool on_ = false;
};

// The description and the pattern of a filter string "Description|*.WAV"
// (a string without "|" is all description, with no pattern).
struct FolderFilter {
  std::string description;
  std::string pattern;
};
FolderFilter parseFolderFilter(const std::string& filter);

}  // namespace kestrova
