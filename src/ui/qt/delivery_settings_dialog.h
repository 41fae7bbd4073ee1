// The delivery settings dialog: the controller's choices and fields (the
// sound on the left, the episode's tags and cover on the right), OK and
// Annuler. It holds no behaviour of its own.
#pragma once

#include <QDialog>

#include <map>

#include "ui/delivery_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrova {

// The widgets are children of the dialog, which deletes them; the pointers kept here do not own
// anything.
class DeliverySettingsDialog final : public QDialog, public DeliverySettingsView {
 public:
  // Blocks until the window has closed.
  static void run(DeliverySettingsController& controller, QWidget* parent);

  DeliverySettingsDialog(DeliverySettingsController& controller, QWidget* parent);

  void setChoices(DeliveryChoice which, const std::vector<std::string>& texts) override;
  void setChoice(DeliveryChoice which, int index) override;
  // The row in the box, or -1 when nothing is selected, as in an empty box.
  int choice(DeliveryChoice which) const override;
  void setText(DeliveryText which, const std::string& text) override;
  std::string text(DeliveryText which) const override;
  void setLevelClips(bool on) override;
  bool levelClips() const override;
  void setSplitChapters(bool on) override;
  bool splitChapters() const override;
  void setEnabled(DeliveryControl which, bool enabled) override;
  void showMessage(int stringId, const std::string& text) override;
  // `start` is where the file dialog opens; an empty result means that no file was chosen.
  std::optional<std::string> chooseCoverFile(const std::string& start) override;
  void closeDialog(bool accepted) override;

  QComboBox* choiceBox(DeliveryChoice which) const { return choices_.at(which); }
  // Covers the cover field and the tags as well, since they are filed in the same map.
  QLineEdit* textField(DeliveryText which) const { return texts_.at(which); }
  QPushButton* coverButton() const { return coverButton_; }
  QCheckBox* splitChaptersBox() const { return splitChapters_; }

 private:
  // Held by reference: the controller must outlive the dialog.
  DeliverySettingsController& controller_;
  // Filled by the constructor and only looked up afterwards, so the pointers stay valid as long as
  // the dialog.
  std::map<DeliveryChoice, QComboBox*> choices_;
  std::map<DeliveryText, QLineEdit*> texts_;
  QCheckBox* levelClips_ = nullptr;
  QCheckBox* splitChapters_ = nullptr;
  QPushButton* coverButton_ = nullptr;
};

}  // namespace kestrova
