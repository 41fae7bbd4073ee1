/*
 * Shows clips in a list and forwards row changes and button presses to a controller, which answers
 * through the view overrides. One class serves both pickers: a non-null comment controller selects
 * the comment texts, fields and mute button, a null one the music variant. The static run
 * functions build the dialog, let the controller fill it, and only then enter the modal loop. The
 * controller ends that loop through closePicker, and a rejection by the user is turned into an
 * abandon first.
 */
#include "ui/qt/clip_picker_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/qt/preview_dialog.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

namespace {

// The clip names, each with its whole name as a tooltip (a long one is cut
// in the middle in the list).
class ClipNamesModel final : public QStringListModel {
 public:
  using QStringListModel::QStringListModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // QStringListModel has no answer for the tooltip role, so that role is answered with the
    // display text; other roles pass through unchanged.
    return QStringListModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
  }
};

}  // namespace

// Creates the edit and registers it under its key, which is how fieldText, setFieldText and
// focusField find it. A disabled field refuses typing but can still be filled by setFieldText.
QLineEdit* ClipPickerDialog::addField(Field f, bool editable) {
  auto* edit = new QLineEdit(this);
  edit->setEnabled(editable);
  fields_[f] = edit;
  return edit;
}

ClipPickerDialog::ClipPickerDialog(ClipPickerController& controller,
                                   CommentPickerController* comment, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  const bool comments = comment != nullptr;
  setWindowTitle(comments ? QStringLiteral("Sélection de commentaire")
                          : QStringLiteral("Sélection de musique"));
  auto* layout = new QVBoxLayout(this);

  // The title of the list and "Jouer" over its right end.
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(comments ? QStringLiteral("Liste de commentaires enregistrés")
                                    : QStringLiteral("Liste de musiques"),
                           this);
  play_ = new QPushButton(QStringLiteral("Jouer"), this);
  // Push buttons in a QDialog are auto-default, so this one would take over Enter when focused.
  // Turning that off here and on the other buttons leaves Enter to "Valider".
  play_->setAutoDefault(false);
  top->addStretch(1);
  top->addWidget(title);
  top->addStretch(1);
  top->addWidget(play_);
  layout->addLayout(top);

  list_ = new QListView(this);
  clips_ = new ClipNamesModel(this);
  list_->setModel(clips_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the same height: a folder of thousands of clips is laid
  // out at once.
  list_->setUniformItemSizes(true);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setAccessibleName(title->text());
  title->setBuddy(list_);
  layout->addWidget(list_, 1);

  auto* grid = new QGridLayout;
  auto addRow = [&](int row, const QString& text, QLineEdit* edit, const QString& unit = {}) {
    auto* label = new QLabel(text, this);
    label->setBuddy(edit);
    edit->setAccessibleName(text);
    grid->addWidget(label, row, 0, Qt::AlignRight);
    grid->addWidget(edit, row, 1);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, this), row, 2);
  };
  if (comments) {
    addRow(0, QStringLiteral("Durée effective du son (dixièmes de seconde):"),
           addField(Field::CommentEffective, false));
    addRow(1, QStringLiteral("Durée totale du son (dixièmes de seconde):"),
           addField(Field::CommentTotal, true));
  } else {
    addRow(0, QStringLiteral("Durée du son (secondes):"), addField(Field::MusicSeconds, false));
    addRow(1, QStringLiteral("Amplification:"), addField(Field::Amplification, true),
           QStringLiteral("%"));
  }
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  abandon_ = new QPushButton(QStringLiteral("Abandonner"), this);
  abandon_->setAutoDefault(false);
  validate_ = new QPushButton(QStringLiteral("Valider"), this);
  validate_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(abandon_);
  buttons->addStretch(1);
  buttons->addWidget(validate_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  if (comments) {
    mute_ = new QPushButton(QStringLiteral("Rentrer un commentaire muet"), this);
    mute_->setAutoDefault(false);
    layout->addWidget(mute_, 0, Qt::AlignHCenter);
    // The pointer is copied into the lambda, so the comment controller has to outlive the dialog;
    // in run it belongs to the caller, who waits for exec to return.
    connect(mute_, &QPushButton::clicked, this, [comment] { comment->muteComment(); });
  }
  for (QPushButton* b : {play_, abandon_, validate_, mute_}) {
    // The mute button is null in a music picker, hence the test.
    if (b) b->setAccessibleName(b->text());
  }

  // Connected after setModel, because setModel gives the view a new selection model and a
  // connection to the earlier one would hear nothing. An invalid index, meaning no current row, is
  // passed on as -1.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            controller_.selectClip(current.isValid() ? current.row() : -1);
          });
  connect(play_, &QPushButton::clicked, this, [this] { controller_.playClip(); });
  connect(validate_, &QPushButton::clicked, this, [this] { controller_.validate(); });
  connect(abandon_, &QPushButton::clicked, this, [this] { controller_.abandon(); });

  const QSize size = dialogUnitsToPixels(352, comments ? 311 : 276);
  setMinimumSize(size.expandedTo(minimumSizeHint()));
  resize(minimumSize());
}

void ClipPickerDialog::run(CommentPickerController& picker, QWidget* parent) {
  // The same picker is passed twice: as the general controller, and as the comment controller that
  // selects the comment variant and serves the mute button.
  ClipPickerDialog dialog(picker, &picker, parent);
  picker.open(dialog);
  dialog.exec();
}

void ClipPickerDialog::run(MusicPickerController& picker, QWidget* parent) {
  ClipPickerDialog dialog(picker, nullptr, parent);
  picker.open(dialog);
  dialog.exec();
}

std::string ClipPickerDialog::fieldText(Field f) const {
  auto it = fields_.find(f);
  // A field that this variant did not create reads as empty text; writing to it or focusing it
  // does nothing.
  return it == fields_.end() ? std::string() : bytes(it->second->text());
}

void ClipPickerDialog::setFieldText(Field f, const std::string& text) {
  auto it = fields_.find(f);
  if (it != fields_.end()) it->second->setText(qstr(text));
}

void ClipPickerDialog::focusField(Field f) {
  auto it = fields_.find(f);
  if (it == fields_.end()) return;
  it->second->setFocus(Qt::OtherFocusReason);
  it->second->selectAll();
}

void ClipPickerDialog::showMessage(int, const std::string& text) { showMessageBox(this, text); }

bool ClipPickerDialog::askYesNo(int, const std::string& text) { return askYesNoBox(this, text); }

void ClipPickerDialog::setClips(const std::vector<std::string>& names, int selected) {
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) rows.push_back(qstr(name));
  // The selection model is muted while the rows and the current row are set, otherwise
  // currentRowChanged would send the controller's own choice back to it as a selectClip.
  const QSignalBlocker blocker(list_->selectionModel());
  clips_->setStringList(rows);
  // A negative value leaves the list with no current row after the reset; 2 makes the third name
  // current and scrolls it into view.
  if (selected >= 0) {
    const QModelIndex at = clips_->index(selected);
    list_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(at);
  }
}

void ClipPickerDialog::focusMuteButton() {
  if (mute_) mute_->setFocus(Qt::OtherFocusReason);
}

void ClipPickerDialog::closePicker() {
  // Set before done, so that a reject arriving from here on goes to QDialog instead of abandoning
  // once more.
  closing_ = true;
  done(controller_.accepted() ? QDialog::Accepted : QDialog::Rejected);
}

void ClipPickerDialog::reject() {
  // Escape and the close box abandon; the controller closes the dialog.
  if (closing_) {
    QDialog::reject();
    return;
  }
  controller_.abandon();
}

void ClipPickerDialog::runPreview(PreviewController& preview) { PreviewDialog::run(preview, this); }

}  // namespace kestrova
