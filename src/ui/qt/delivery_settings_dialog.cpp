#include "ui/qt/delivery_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/strings.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

namespace {

QString textOf(int id) { return QString::fromUtf8(loadString(id)); }

}  // namespace

void DeliverySettingsDialog::run(DeliverySettingsController& controller, QWidget* parent) {
  DeliverySettingsDialog dialog(controller, parent);
  controller.open(dialog);
  dialog.exec();
}

DeliverySettingsDialog::DeliverySettingsDialog(DeliverySettingsController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setWindowTitle(textOf(IDS_DELIVERY_CAPTION));
  auto* form = new QFormLayout;
  const auto addChoice = [&](DeliveryChoice which, int label) {
    auto* box = new QComboBox(this);
    box->setAccessibleName(textOf(label));
    choices_[which] = box;
    form->addRow(textOf(label), box);
    return box;
  };
  const auto addText = [&](DeliveryText which, int label) {
    auto* field = new QLineEdit(this);
    field->setAccessibleName(textOf(label));
    texts_[which] = field;
    form->addRow(textOf(label), field);
  };
  QComboBox* preset = addChoice(DeliveryChoice::Preset, IDS_DELIVERY_PRESET);
  QComboBox* format = addChoice(DeliveryChoice::Format, IDS_DELIVERY_FORMAT);
  addChoice(DeliveryChoice::Rate, IDS_DELIVERY_RATE);
  addChoice(DeliveryChoice::Channels, IDS_DELIVERY_CHANNELS);
  addText(DeliveryText::Bitrate, IDS_DELIVERY_BITRATE);
  addText(DeliveryText::Loudness, IDS_DELIVERY_LOUDNESS);
  addText(DeliveryText::Ceiling, IDS_DELIVERY_CEILING);
  levelClips_ = new QCheckBox(textOf(IDS_DELIVERY_LEVEL_CLIPS), this);
  levelClips_->setAccessibleName(levelClips_->text());
  form->addRow(QString(), levelClips_);
  addChoice(DeliveryChoice::Chapters, IDS_DELIVERY_CHAPTERS);
  addText(DeliveryText::Folder, IDS_DELIVERY_FOLDER);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
  ok->setAccessibleName(ok->text());
  cancel->setAccessibleName(cancel->text());
  connect(ok, &QPushButton::clicked, this, [this] { controller_.accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { controller_.cancel(); });
  connect(preset, &QComboBox::activated, this, [this](int i) { controller_.presetChosen(i); });
  connect(format, &QComboBox::activated, this, [this](int i) { controller_.formatChosen(i); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void DeliverySettingsDialog::setChoices(DeliveryChoice which, const std::vector<std::string>& texts) {
  QComboBox* box = choices_.at(which);
  box->clear();
  for (const std::string& t : texts) box->addItem(qstr(t));
}

void DeliverySettingsDialog::setChoice(DeliveryChoice which, int index) { choices_.at(which)->setCurrentIndex(index); }

int DeliverySettingsDialog::choice(DeliveryChoice which) const { return choices_.at(which)->currentIndex(); }

void DeliverySettingsDialog::setText(DeliveryText which, const std::string& text) {
  texts_.at(which)->setText(qstr(text));
}

std::string DeliverySettingsDialog::text(DeliveryText which) const { return bytes(texts_.at(which)->text()); }

void DeliverySettingsDialog::setLevelClips(bool on) { levelClips_->setChecked(on); }

bool DeliverySettingsDialog::levelClips() const { return levelClips_->isChecked(); }

void DeliverySettingsDialog::setEnabled(DeliveryControl which, bool enabled) {
  switch (which) {
    case DeliveryControl::Rate:
      choices_.at(DeliveryChoice::Rate)->setEnabled(enabled);
      break;
    case DeliveryControl::Channels:
      choices_.at(DeliveryChoice::Channels)->setEnabled(enabled);
      break;
    case DeliveryControl::Bitrate:
      texts_.at(DeliveryText::Bitrate)->setEnabled(enabled);
      break;
    case DeliveryControl::Loudness:
      texts_.at(DeliveryText::Loudness)->setEnabled(enabled);
      break;
    case DeliveryControl::Ceiling:
      texts_.at(DeliveryText::Ceiling)->setEnabled(enabled);
      break;
    case DeliveryControl::LevelClips:
      levelClips_->setEnabled(enabled);
      break;
  }
}

void DeliverySettingsDialog::showMessage(int, const std::string& text) { showMessageBox(this, text); }

void DeliverySettingsDialog::closeDialog(bool accepted) {
  if (accepted)
    accept();
  else
    reject();
}

}  // namespace kestrova
