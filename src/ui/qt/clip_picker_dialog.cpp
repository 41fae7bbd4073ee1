/*
 * Shows the clip picker as a Qt dialog in two variants, music and comments, chosen by whether a
 * CommentPickerController is passed. Widgets forward clicks, typing and row changes to the
 * controller, which drives the dialog back through its view methods: filling the list, setting
 * fields, showing messages, closing. Names are set together, while durations and formats come row
 * by row into ClipTableModel. run() builds the dialog, hands it to the controller, blocks in
 * exec() and then stops the probing before the dialog is destroyed.
 */
#include "ui/qt/clip_picker_dialog.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "resources/strings.h"
#include "ui/qt/preview_dialog.h"
#include "ui/qt/qt_support.h"

namespace kestrova {

// The clips: the name (its whole text as a tooltip; a long one is cut in
// the middle), the duration and the format, the last two as they arrive.
class ClipTableModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // Columns is not a column but the count of those before it, 3, so it must stay last.
  enum Column { Name, Duration, Format, Columns };

  // Replaces all rows at once. The three lists keep the same length, so a row checked against
  // names_ is valid in the other two; durations and formats stay blank until setInfo fills them.
  void setNames(QStringList names) {
    beginResetModel();
    names_ = std::move(names);
    durations_ = QStringList(names_.size(), QString());
    formats_ = QStringList(names_.size(), QString());
    endResetModel();
  }
  void setInfo(int row, const QString& duration, const QString& format) {
    // A row outside the current list is ignored, as indexing the lists with it would be out of
    // bounds.
    if (row < 0 || row >= names_.size()) return;
    durations_[row] = duration;
    formats_[row] = format;
    // Announces just the two changed cells, so the view need not lay out the whole list again.
    emit dataChanged(index(row, Duration), index(row, Format));
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // Rows exist only under the invisible root. A clip reports no children, which keeps the table
    // flat in a tree view.
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Columns; }
  QVariant data(const QModelIndex& at, int role) const override {
    if (!at.isValid() || at.row() >= names_.size()) return {};
    const int row = at.row();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
      switch (at.column()) {
        case Name:
          return names_[row];
        case Duration:
          return durations_[row];
        default:
          return formats_[row];
      }
    }
    if (role == Qt::TextAlignmentRole && at.column() == Duration)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const int id = section == Name ? IDS_PICKER_NAME : section == Duration ? IDS_PICKER_DURATION : IDS_PICKER_FORMAT;
    return qstr(loadString(id));
  }

 private:
  QStringList names_;
  QStringList durations_;
  QStringList formats_;
};

// Creates an edit and registers it under its key, which is how fieldText, setFieldText and
// focusField find it. A field that is not editable can still be filled by setFieldText.
QLineEdit* ClipPickerDialog::addField(Field f, bool editable) {
  auto* edit = new QLineEdit(this);
  edit->setEnabled(editable);
  fields_[f] = edit;
  return edit;
}

// In the comment variant both controller arguments are the same object, as run() passes it twice;
// `comment` adds access to muteComment(). The dialog keeps references to them, so they must
// outlive it.
ClipPickerDialog::ClipPickerDialog(ClipPickerController& controller, CommentPickerController* comment, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  const bool comments = comment != nullptr;
  setWindowTitle(comments ? QStringLiteral("Sélection de commentaire") : QStringLiteral("Sélection de musique"));
  auto* layout = new QVBoxLayout(this);

  // The title of the list and "Jouer" over its right end.
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(
      comments ? QStringLiteral("Liste de commentaires enregistrés") : QStringLiteral("Liste de musiques"), this);
  play_ = new QPushButton(QStringLiteral("Jouer"), this);
  // In a QDialog, an auto-default button with the focus takes the Enter key. Turning this off here
  // and on the other buttons leaves Enter to "Valider".
  play_->setAutoDefault(false);
  top->addStretch(1);
  top->addWidget(title);
  top->addStretch(1);
  top->addWidget(play_);
  layout->addLayout(top);

  // The search, filtering the names as they are typed.
  auto* searchRow = new QHBoxLayout;
  auto* searchLabel = new QLabel(qstr(loadString(IDS_PICKER_SEARCH)), this);
  search_ = addField(Field::ClipSearch, true);
  search_->setClearButtonEnabled(true);
  search_->setAccessibleName(searchLabel->text());
  searchLabel->setBuddy(search_);
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(search_, 1);
  layout->addLayout(searchRow);
  connect(search_, &QLineEdit::textChanged, this, [this] { controller_.searchChanged(); });

  list_ = new QTreeView(this);
  clips_ = new ClipTableModel(this);
  list_->setModel(clips_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the same height: a folder of thousands of clips is laid
  // out at once.
  list_->setUniformRowHeights(true);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(ClipTableModel::Name, QHeaderView::Stretch);
  // The duration and format columns have the width of their widest text:
  // sized to their contents, every duration arriving would measure every row.
  const QFontMetrics metrics(list_->font());
  const int margin = 3 * list_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list_);
  list_->header()->setSectionResizeMode(ClipTableModel::Duration, QHeaderView::Fixed);
  list_->header()->setSectionResizeMode(ClipTableModel::Format, QHeaderView::Fixed);
  // The wider of a sample duration and the heading, plus the margin: 60 and 48 pixels with a
  // margin of 12 give 72.
  list_->header()->resizeSection(ClipTableModel::Duration,
                                 std::max(metrics.horizontalAdvance(QStringLiteral("00:00:00,0")),
                                          metrics.horizontalAdvance(qstr(loadString(IDS_PICKER_DURATION)))) +
                                     margin);
  list_->header()->resizeSection(ClipTableModel::Format,
                                 std::max(metrics.horizontalAdvance(QStringLiteral("AIFF WWW")),
                                          metrics.horizontalAdvance(qstr(loadString(IDS_PICKER_FORMAT)))) +
                                     margin);
  list_->setAccessibleName(title->text());
  title->setBuddy(list_);
  layout->addWidget(list_, 1);
  // A double click does the same as "Valider"; the row is already current by then.
  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
    if (at.isValid()) controller_.validate();
  });

  auto* grid = new QGridLayout;
  // Adds one labelled line to the grid: label, edit and, if given, the unit in a third column. The
  // label text also serves as the accessible name.
  auto addRow = [&](int row, const QString& text, QLineEdit* edit, const QString& unit = {}) {
    auto* label = new QLabel(text, this);
    label->setBuddy(edit);
    edit->setAccessibleName(text);
    grid->addWidget(label, row, 0, Qt::AlignRight);
    grid->addWidget(edit, row, 1);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, this), row, 2);
  };
  // Only the fields of the chosen variant are created. For the others fieldText returns an empty
  // string, and setFieldText and focusField do nothing.
  if (comments) {
    addRow(0, QStringLiteral("Durée effective du son (dixièmes de seconde):"),
           addField(Field::CommentEffective, false));
    addRow(1, QStringLiteral("Durée totale du son (dixièmes de seconde):"), addField(Field::CommentTotal, true));
  } else {
    addRow(0, QStringLiteral("Durée du son (secondes):"), addField(Field::MusicSeconds, false));
    addRow(1, QStringLiteral("Amplification:"), addField(Field::Amplification, true), QStringLiteral("%"));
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
    // The pointer is captured by value, since the parameter itself is gone once the constructor
    // returns.
    connect(mute_, &QPushButton::clicked, this, [comment] { comment->muteComment(); });
  }
  // The music variant has no mute button, hence the null check.
  for (QPushButton* b : {play_, abandon_, validate_, mute_}) {
    if (b) b->setAccessibleName(b->text());
  }

  // Must come after setModel, which gives the list a new selection model; a connection made
  // earlier would be to the old one. The controller gets -1 when no row is current.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { controller_.selectClip(current.isValid() ? current.row() : -1); });
  connect(play_, &QPushButton::clicked, this, [this] { controller_.playClip(); });
  connect(validate_, &QPushButton::clicked, this, [this] { controller_.validate(); });
  connect(abandon_, &QPushButton::clicked, this, [this] { controller_.abandon(); });

  const QSize size = dialogUnitsToPixels(352, comments ? 311 : 276);
  // Takes the larger value in each direction, so that large fonts are not cut: 500x400 with a hint
  // of 450x430 gives 500x430.
  setMinimumSize(size.expandedTo(minimumSizeHint()));
  resize(minimumSize());
}

void ClipPickerDialog::run(CommentPickerController& picker, QWidget* parent) {
  ClipPickerDialog dialog(picker, &picker, parent);
  // Set before open(), so that a focus the controller asks for while opening wins.
  dialog.list_->setFocus(Qt::OtherFocusReason);
  picker.open(dialog);
  dialog.exec();
  picker.stopProbing();  // no result comes back to the dialog once it is gone
}

void ClipPickerDialog::run(MusicPickerController& picker, QWidget* parent) {
  ClipPickerDialog dialog(picker, nullptr, parent);
  dialog.list_->setFocus(Qt::OtherFocusReason);
  picker.open(dialog);
  dialog.exec();
  // As for comments, probing ends while the dialog still exists.
  picker.stopProbing();
}

std::string ClipPickerDialog::fieldText(Field f) const {
  auto it = fields_.find(f);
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
  // With the whole text selected, typing replaces the old value.
  it->second->selectAll();
}

void ClipPickerDialog::showMessage(int, const std::string& text) { showMessageBox(this, text); }

bool ClipPickerDialog::askYesNo(int, const std::string& text) { return askYesNoBox(this, text); }

void ClipPickerDialog::setClips(const std::vector<std::string>& names, int selected) {
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) rows.push_back(qstr(name));
  // Blocks currentRowChanged until the method returns, so that refilling the list does not call
  // selectClip back into the controller that asked for it. The view misses the signal too, so the
  // scroll to the current row is made explicitly below.
  const QSignalBlocker blocker(list_->selectionModel());
  clips_->setNames(rows);
  // A negative index leaves the list without a current row, as the model reset cleared it.
  if (selected >= 0) {
    const QModelIndex at = clips_->index(selected, 0);
    list_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(at);
  }
}

void ClipPickerDialog::setClipInfo(int row, const std::string& duration, const std::string& format) {
  clips_->setInfo(row, qstr(duration), qstr(format));
}

void ClipPickerDialog::focusList() { list_->setFocus(Qt::OtherFocusReason); }

void ClipPickerDialog::focusMuteButton() {
  if (mute_) mute_->setFocus(Qt::OtherFocusReason);
}

void ClipPickerDialog::closePicker() {
  // Set before done(), so that a reject() arriving during the close goes to QDialog and does not
  // abandon a second time.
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
