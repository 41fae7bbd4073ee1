// "Sélection de commentaire" and "Sélection de musique": the search field,
// the list of clips with their durations and formats, "Jouer", the
// duration fields, "Valider" and "Abandonner" (and, for the comments,
// "Rentrer un commentaire muet"). The focus starts in the list; a double
// click is "Valider".
#pragma once

#include <QDialog>

#include <map>

#include "ui/qt/qt_support.h"

#include "ui/clip_picker_controller.h"

class QLineEdit;
class QTreeView;
class QPushButton;

namespace kestrova {

class ClipPickerDialog final : public QDialog, public ClipPickerView {
 public:
  // A comment picker when `comment` is given, else a music picker.
  ClipPickerDialog(ClipPickerController& controller, CommentPickerController* comment, QWidget* parent);

  static void run(CommentPickerController& picker, QWidget* parent);
  static void run(MusicPickerController& picker, QWidget* parent);

  std::string fieldText(Field field) const override;
  void setFieldText(Field field, const std::string& text) override;
  void focusField(Field field) override;
  void showMessage(int stringId, const std::string& text) override;
  bool askYesNo(int stringId, const std::string& text) override;
  void setClips(const std::vector<std::string>& names, int selected) override;
  void focusMuteButton() override;
  void closePicker() override;
  void runPreview(PreviewController& preview) override;
  void setClipInfo(int row, const std::string& duration, const std::string& format) override;
  void focusList() override;
  void post(std::function<void()> task) override { postToWindow(this, std::move(task)); }

  QTreeView* clipList() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QLineEdit* field(Field f) const { return fields_.at(f); }
  QPushButton* playButton() const { return play_; }
  QPushButton* validateButton() const { return validate_; }
  QPushButton* abandonButton() const { return abandon_; }
  QPushButton* muteButton() const { return mute_; }

 protected:
  void reject() override;

 private:
  QLineEdit* addField(Field f, bool editable);

  ClipPickerController& controller_;
  QTreeView* list_ = nullptr;
  class ClipTableModel* clips_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* play_ = nullptr;
  QPushButton* validate_ = nullptr;
  QPushButton* abandon_ = nullptr;
  QPushButton* mute_ = nullptr;
  std::map<Field, QLineEdit*> fields_;
  bool closing_ = false;
};

}  // namespace kestrova
