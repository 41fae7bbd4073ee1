/*
 * Builds the modal window through which a DeliverySettingsController shows its settings and reads
 * them back. The constructor makes the widgets and files the choices and text fields in maps under
 * their enum values; the setters and getters then look them up there, so a key has to be
 * registered before the controller uses it. OK, Annuler, the cover button and the preset and
 * format boxes only notify the controller. A click on OK or Annuler leaves the window open until
 * closeDialog() is called, which ends the exec() that run() is waiting in.
 */
#include "ui/qt/delivery_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/strings.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

namespace {

// UTF-8 resource text as a QString, for the labels made here.
QString textOf(int id) { return QString::fromUtf8(loadString(id)); }

}  // namespace

// The dialog is a local object, so a reference to it that outlives this call would dangle.
void DeliverySettingsDialog::run(DeliverySettingsController& controller, QWidget* parent) {
  DeliverySettingsDialog dialog(controller, parent);
  // After the constructor, so that the view calls find their widgets in the maps, and before
  // exec(), so that what they set is there when the window first appears.
  controller.open(dialog);
  dialog.exec();
}

DeliverySettingsDialog::DeliverySettingsDialog(DeliverySettingsController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setWindowTitle(textOf(IDS_DELIVERY_CAPTION));
  auto* form = new QFormLayout;
  auto* tagsForm = new QFormLayout;
  // Files the box under `which`, because the accessors use at(), which throws for a missing key.
  // The box is returned for the two callers that connect a signal to it.
  const auto addChoice = [&](DeliveryChoice which, int label) {
    auto* box = new QComboBox(this);
    box->setAccessibleName(textOf(label));
    choices_[which] = box;
    form->addRow(textOf(label), box);
    return box;
  };
  // Takes the form as a parameter because it fills both columns, and the label as text because
  // some labels are one piece of a longer string.
  const auto addTextTo = [&](QFormLayout* to, DeliveryText which, const QString& label) {
    auto* field = new QLineEdit(this);
    field->setAccessibleName(label);
    texts_[which] = field;
    to->addRow(label, field);
    return field;
  };
  const auto addText = [&](DeliveryText which, int label) { addTextTo(form, which, textOf(label)); };
  // Several labels share one string resource: piece 0 of the room tone string labels the head
  // field, piece 1 the tail field.
  const auto part = [](int id, int index) { return qstr(stringPart(id, index)); };
  QComboBox* preset = addChoice(DeliveryChoice::Preset, IDS_DELIVERY_PRESET);
  QComboBox* format = addChoice(DeliveryChoice::Format, IDS_DELIVERY_FORMAT);
  addChoice(DeliveryChoice::Rate, IDS_DELIVERY_RATE);
  addChoice(DeliveryChoice::Channels, IDS_DELIVERY_CHANNELS);
  addText(DeliveryText::Bitrate, IDS_DELIVERY_BITRATE);
  addText(DeliveryText::Loudness, IDS_DELIVERY_LOUDNESS);
  addText(DeliveryText::Ceiling, IDS_DELIVERY_CEILING);
  levelClips_ = new QCheckBox(textOf(IDS_DELIVERY_LEVEL_CLIPS), this);
  levelClips_->setAccessibleName(levelClips_->text());
  // The empty label keeps the check box in the field column; its own text serves as the label.
  form->addRow(QString(), levelClips_);
  addTextTo(form, DeliveryText::RoomToneHead, part(IDS_DELIVERY_ROOM_TONE, 0));
  addTextTo(form, DeliveryText::RoomToneTail, part(IDS_DELIVERY_ROOM_TONE, 1));
  addChoice(DeliveryChoice::Chapters, IDS_DELIVERY_CHAPTERS);
  splitChapters_ = new QCheckBox(textOf(IDS_DELIVERY_SPLIT), this);
  splitChapters_->setAccessibleName(splitChapters_->text());
  form->addRow(QString(), splitChapters_);
  addText(DeliveryText::Folder, IDS_DELIVERY_FOLDER);

  // The episode's tags and its cover, with the button that chooses it.
  int index = 0;
  // Shared by the tag fields and the cover row: with a width of 300 pixels and a button asking for
  // 90, the cover field gets a minimum of 210.
  const int tagWidth = dialogUnitsToPixels(150, 0).width();
  // index advances with kTagFields, so the pieces of the string must stand in the same order as
  // the fields.
  for (DeliveryText which : kTagFields)
    addTextTo(tagsForm, which, part(IDS_DELIVERY_TAGS, index++))->setMinimumWidth(tagWidth);
  auto* coverRow = new QHBoxLayout;
  auto* cover = new QLineEdit(this);
  cover->setAccessibleName(textOf(IDS_DELIVERY_COVER));
  // Registered by hand, since the field shares its row with a button and does not go through
  // addTextTo(); text() and setText() need the entry.
  texts_[DeliveryText::Cover] = cover;
  coverButton_ = new QPushButton(textOf(IDS_DELIVERY_CHANGE), this);
  // Push buttons in a QDialog are auto-default, which could make this the button that Enter
  // presses.
  coverButton_->setAutoDefault(false);
  // The button's own text does not say what it changes, so the spoken name adds the cover label.
  coverButton_->setAccessibleName(textOf(IDS_DELIVERY_CHANGE) + QStringLiteral(" : ") + textOf(IDS_DELIVERY_COVER));
  cover->setMinimumWidth(tagWidth - coverButton_->sizeHint().width());
  coverRow->addWidget(cover, 1);
  coverRow->addWidget(coverButton_);
  tagsForm->addRow(textOf(IDS_DELIVERY_COVER), coverRow);
  connect(coverButton_, &QPushButton::clicked, this, [this] { controller_.chooseCover(); });

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
  ok->setAccessibleName(ok->text());
  cancel->setAccessibleName(cancel->text());
  connect(ok, &QPushButton::clicked, this, [this] { controller_.accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { controller_.cancel(); });
  // activated comes from the user's choice, not from setCurrentIndex(), so a setChoice() made by
  // the controller does not return to it as a new choice.
  connect(preset, &QComboBox::activated, this, [this](int i) { controller_.presetChosen(i); });
  connect(format, &QComboBox::activated, this, [this](int i) { controller_.formatChosen(i); });

  auto* columns = new QHBoxLayout;
  columns->addLayout(form, 1);
  columns->addSpacing(dialogUnitsToPixels(12, 0).width());
  columns->addLayout(tagsForm, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
}

// Refilling loses the old selection: Qt makes the first item current when it is added to an empty
// box. Call setChoice() afterwards to select another one.
void DeliverySettingsDialog::setChoices(DeliveryChoice which, const std::vector<std::string>& texts) {
  QComboBox* box = choices_.at(which);
  box->clear();
  for (const std::string& t : texts) box->addItem(qstr(t));
}

void DeliverySettingsDialog::setChoice(DeliveryChoice which, int index) { choices_.at(which)->setCurrentIndex(index); }

int DeliverySettingsDialog::choice(DeliveryChoice which) const { return choices_.at(which)->currentIndex(); }

void DeliverySettingsDialog::setText(DeliveryText which, const std::string& text) {
  QLineEdit* field = texts_.at(which);
  field->setText(qstr(text));
  field->setCursorPosition(0);  // a long text shown from its start
}

std::string DeliverySettingsDialog::text(DeliveryText which) const { return bytes(texts_.at(which)->text()); }

void DeliverySettingsDialog::setLevelClips(bool on) { levelClips_->setChecked(on); }

bool DeliverySettingsDialog::levelClips() const { return levelClips_->isChecked(); }

void DeliverySettingsDialog::setSplitChapters(bool on) { splitChapters_->setChecked(on); }

bool DeliverySettingsDialog::splitChapters() const { return splitChapters_->isChecked(); }

// This overload hides QWidget::setEnabled(bool) for callers using this type. RoomTone switches the
// head and tail fields together.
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
    case DeliveryControl::SplitChapters:
      splitChapters_->setEnabled(enabled);
      break;
    case DeliveryControl::RoomTone:
      texts_.at(DeliveryText::RoomToneHead)->setEnabled(enabled);
      texts_.at(DeliveryText::RoomToneTail)->setEnabled(enabled);
      break;
  }
}

void DeliverySettingsDialog::showMessage(int, const std::string& text) { showMessageBox(this, text); }

// Returns nothing when the user cancels or no name comes back.
std::optional<std::string> DeliverySettingsDialog::chooseCoverFile(const std::string& start) {
  QFileDialog dialog(this, textOf(IDS_DELIVERY_COVER), qstr(start));
  // Qt's own dialog applies the two button labels set below; a platform dialog may keep its own.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
  dialog.setNameFilter(textOf(IDS_DELIVERY_COVER_FILTER));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  // The path goes back in the encoding of file names, so it can be used to open the file.
  return QFile::encodeName(chosen.first()).toStdString();
}

// Both calls hide the window and let run() return; run() does not look at the result.
void DeliverySettingsDialog::closeDialog(bool accepted) {
  if (accepted)
    accept();
  else
    reject();
}

}  // namespace kestrova
