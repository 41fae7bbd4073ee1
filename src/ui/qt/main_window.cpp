/*
 * Implements the main window as the view of a MainWindowController: widgets pass the user's
 * actions to the controller, and the controller's view calls change the widgets. buildLayout()
 * files the widgets in maps by Field, ListKind and Level, so it has to run before the controller's
 * open(). The entries, their selection and the levels are read from the controller, and updates of
 * the lists, levels and sequence names block signals so that they do not come back as user input.
 * A timer drives tick(), and closing asks the controller first unless SORTIE has already done so.
 */
#include "ui/qt/main_window.h"

#include "resources/strings.h"
#include "ui/qt/delivery_settings_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "resources/strings.h"
#include "timeline/qt/timeline_render.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/entry_list_model.h"
#include "ui/qt/level_bar.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/waveform_widget.h"

namespace kestrova {

namespace {

// The main window's size as designed, in dialog units: its size at the
// start. It can be made as small as kSmallest* pixels: the rest scrolls.
constexpr int kDesignWidth = 492;
constexpr int kDesignHeight = 430;
constexpr int kSmallestWidth = 640;
constexpr int kSmallestHeight = 480;
// A level bar that has not moved for this long has stopped (PARAMS is
// written then).
constexpr int kLevelSettleMs = 400;

QLabel* centredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Kestrova"));
  // The callback reads controller_ when it is called, not here. Making the waveform first means
  // that waveform() has an object to return while the controller is being constructed.
  wave_ = new WaveformWidget([this]() -> const WavImage* { return &controller_->transport().image(); }, this);
  controller_ = std::make_unique<MainWindowController>(*this);
  buildLayout();
  // Connected before open(), like the plan picture's callbacks, so that no press on the waveform
  // finds an empty handler.
  wave_->onPress = [this](int x, int y) { controller_->clickWaveform(x, y); };
  connectPlanPicture();
  connect(&timer_, &QTimer::timeout, this, [this] { controller_->tick(); });
  // The layout must exist by now, because view calls such as setTotalText() and setLevel() use the
  // map entries without checking them. The timer starts afterwards, so that no tick comes before
  // open().
  controller_->open();
  timer_.start(PlaybackTransport::updatePeriodMs);
  setMinimumSize(kSmallestWidth, kSmallestHeight);
  // At its designed size, or the room its controls ask for, at the start.
  resize(dialogUnitsToPixels(kDesignWidth, kDesignHeight).expandedTo(content_->minimumSizeHint() + QSize(2, 2)));
}

// closeEvent() calls closing() too, so a window that is closed and then destroyed calls it twice.
// The timer stops first so that no tick can run during it.
MainWindow::~MainWindow() {
  timer_.stop();
  controller_->closing();
}

// Makes a button for a command without arguments. The command is a member pointer applied to the
// controller at the time of the click, and the button is kept in buttons_ so that button() can
// find it by its accessible name.
QPushButton* MainWindow::addButton(const QString& text, void (MainWindowController::*command)()) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  b->setAccessibleName(text);
  connect(b, &QPushButton::clicked, this, [this, command] { ((*controller_).*command)(); });
  buttons_.push_back(b);
  return b;
}

// As addButton(), for a command that needs to know which list it acts on.
QPushButton* MainWindow::addListButton(const QString& text, ListKind kind,
                                       void (MainWindowController::*command)(ListKind)) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  // Both lists have buttons with the same texts, so the accessible name tells them apart: "Jouer
  // (musiques)" finds the music list's button.
  b->setAccessibleName(
      text + (kind == ListKind::Comments ? QStringLiteral(" (commentaires)") : QStringLiteral(" (musiques)")));
  connect(b, &QPushButton::clicked, this, [this, command, kind] { ((*controller_).*command)(kind); });
  buttons_.push_back(b);
  return b;
}

void MainWindow::buildLayout() {
  // Everything in a scroll area: a window smaller than its controls scrolls.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the size of the window down to its own minimum; below that the scroll bars
  // appear.
  scroll->setWidgetResizable(true);
  // The controls take the focus, not the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  content_ = new QWidget(scroll);
  scroll->setWidget(content_);
  outer->addWidget(scroll);
  auto* layout = new QVBoxLayout(content_);

  // Undo and redo, for the window and in its menu.
  undo_ = new QAction(QString::fromUtf8(formatString(IDS_UNDO, "")).trimmed(), this);
  undo_->setShortcut(QKeySequence::Undo);
  redo_ = new QAction(QString::fromUtf8(formatString(IDS_REDO, "")).trimmed(), this);
  redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  // addAction() is what makes the shortcuts work in this window. Both actions start disabled,
  // until setUndoState() brings a text for them.
  for (QAction* a : {undo_, redo_}) {
    a->setShortcutContext(Qt::WindowShortcut);
    a->setEnabled(false);
    addAction(a);
  }
  connect(undo_, &QAction::triggered, this, [this] { controller_->undo(); });
  connect(redo_, &QAction::triggered, this, [this] { controller_->redo(); });

  // The sequences and SORTIE.
  auto* top = new QHBoxLayout;
  QPushButton* save = addButton(QStringLiteral("Sauver la séquence dans:"), &MainWindowController::saveSequence);
  sequence_ = new QComboBox(this);
  sequence_->setEditable(true);
  // Enter in the field adds no item; the names in the list come from setSequenceNames().
  sequence_->setInsertPolicy(QComboBox::NoInsert);
  sequence_->setAccessibleName(QStringLiteral("Nom de la séquence"));
  sequence_->setMinimumWidth(dialogUnitsToPixels(115, 14).width());
  QPushButton* recall = addButton(QStringLiteral("Rappeler la séquence"), &MainWindowController::recallSequence);
  auto* exit = new QPushButton(QStringLiteral("SORTIE"), this);
  exit->setAutoDefault(false);
  exit->setAccessibleName(exit->text());
  connect(exit, &QPushButton::clicked, this, &MainWindow::exitCommand);
  buttons_.push_back(exit);
  top->addWidget(save);
  top->addWidget(sequence_);
  top->addWidget(recall);
  top->addStretch(1);
  for (QAction* a : {undo_, redo_}) {
    auto* tool = new QToolButton(this);
    tool->setDefaultAction(a);
    tool->setAccessibleName(a->text());
    // setUndoState() changes the action's text, and the spoken name of its button has to follow.
    connect(a, &QAction::changed, tool, [tool, a] { tool->setAccessibleName(a->text()); });
    top->addWidget(tool);
  }
  top->addWidget(exit);
  // editing_ holds what setBuildRunning() disables during a build. SORTIE is not put there and
  // stays usable.
  editing_.insert(editing_.end(), {save, sequence_, recall});
  layout->addLayout(top);

  // The folders.
  auto addFolder = [&](const QString& title, Field f, void (MainWindowController::*change)()) {
    auto* row = new QGridLayout;
    auto* label = centredLabel(title, this);
    QPushButton* changeButton = addButton(QStringLiteral("Changer"), change);
    // The folder buttons all read "Changer", so the accessible name adds the folder's title.
    changeButton->setAccessibleName(QStringLiteral("Changer : ") + title);
    auto* edit = new QLineEdit(this);
    edit->setAccessibleName(title);
    label->setBuddy(edit);
    // Filed by key so that fieldText(), setFieldText() and focusField() reach it; a new field
    // needs such an entry as well.
    fields_[f] = edit;
    // Checked and kept as it is left or Enter is pressed in it.
    connect(edit, &QLineEdit::editingFinished, this, [this, f] { controller_->commitFolder(f); });
    editing_.insert(editing_.end(), {changeButton, edit});
    row->addWidget(label, 0, 0);
    row->addWidget(changeButton, 0, 1);
    row->addWidget(edit, 1, 0, 1, 2);
    row->setColumnStretch(0, 1);
    layout->addLayout(row);
  };
  addFolder(QStringLiteral("Dossier des commentaires"), Field::CommentsFolder,
            &MainWindowController::changeCommentsFolder);
  addFolder(QStringLiteral("Dossier des musiques"), Field::MusicFolder, &MainWindowController::changeMusicFolder);
  addFolder(QStringLiteral("Dossier des bandes sonores"), Field::SoundtrackFolder,
            &MainWindowController::changeSoundtrackFolder);
  fields_[Field::SoundtrackFolder]->setPlaceholderText(QStringLiteral("(le dossier des commentaires)"));

  // The two lists.
  auto* lists = new QHBoxLayout;
  auto addList = [&](ListKind kind, const QString& title) {
    auto* column = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    auto* total = new QLabel(QStringLiteral("0s"), this);
    total->setAccessibleName(QStringLiteral("Total : ") + title);
    totals_[kind] = total;
    auto* label = centredLabel(title, this);
    // Not added to editing_, unlike the four buttons below the list, so a clip can still be played
    // while a build runs.
    QPushButton* play = addListButton(QStringLiteral("Jouer"), kind, &MainWindowController::playSelection);
    head->addWidget(total);
    head->addWidget(label, 1);
    head->addWidget(play);
    column->addLayout(head);
    auto* view = new QListView(this);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setUniformItemSizes(true);
    view->setAccessibleName(title);
    label->setBuddy(view);
    auto* model = new EntryListModel([this, kind]() -> const EntryList& { return controller_->entries(kind); }, this);
    view->setModel(model);
    models_[kind] = model;
    lists_[kind] = view;
    // Follows both mouse and keyboard, and passes -1 when no row is current. Changes made by
    // setListSelection() do not arrive here, because it blocks the selection model's signals.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, kind](const QModelIndex& current) {
              controller_->selectEntry(kind, current.isValid() ? current.row() : -1);
              showPlanSelection();
            });
    // Needs models_[kind], which is set just above.
    wireList(kind, view);
    column->addWidget(view, 1);
    auto* edit = new QHBoxLayout;
    edit->setSpacing(0);
    for (QPushButton* b : {addListButton(QStringLiteral("Ajouter"), kind, &MainWindowController::addEntry),
                           addListButton(QStringLiteral("Insérer"), kind, &MainWindowController::insertEntry),
                           addListButton(QStringLiteral("Modifier"), kind, &MainWindowController::modifyEntry),
                           addListButton(QStringLiteral("Détruire"), kind, &MainWindowController::deleteEntry)}) {
      edit->addWidget(b);
      editing_.push_back(b);
    }
    // With the view disabled, its keys, drags and drops are off during a build too, not just the
    // buttons.
    editing_.push_back(view);
    column->addLayout(edit);
    if (kind == ListKind::Comments) {
      // The selected comment's chapter title, taken as it is left.
      auto* titleRow = new QHBoxLayout;
      const QString titleText = qstr(loadString(IDS_CHAPTER_TITLE));
      auto* titleLabel = new QLabel(titleText, this);
      auto* title = new QLineEdit(this);
      title->setAccessibleName(titleText);
      titleLabel->setBuddy(title);
      fields_[Field::ChapterTitle] = title;
      connect(title, &QLineEdit::editingFinished, this, [this] { controller_->commitChapterTitle(); });
      editing_.push_back(title);
      titleRow->addWidget(titleLabel);
      titleRow->addWidget(title, 1);
      column->addLayout(titleRow);
    } else {
      // The music list keeps the comments list's height: an empty place
      // of the title field's size.
      auto* place = new QLineEdit(this);
      QSizePolicy kept = place->sizePolicy();
      kept.setRetainSizeWhenHidden(true);
      place->setSizePolicy(kept);
      // Hidden and kept out of fields_ and editing_: it only takes up room.
      place->setVisible(false);
      column->addWidget(place);
    }
    lists->addLayout(column, 1);
  };
  addList(ListKind::Comments, QStringLiteral("Liste des commentaires"));
  lists->addSpacing(dialogUnitsToPixels(30, 0).width());
  addList(ListKind::Music, QStringLiteral("Liste des musiques"));
  layout->addLayout(lists, 3);

  // The levels and the slope.
  auto* levels = new QGridLayout;
  auto addLevel = [&](Level level, const QString& title, int column) {
    auto* label = centredLabel(title, this);
    auto* bar = new LevelBar(this);
    bar->setRange(0, 100);
    bar->setSingleStep(1);
    bar->setPageStep(10);
    // Scroll bars refuse the keyboard focus by default; without this the keys of LevelBar would
    // not reach it.
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setAccessibleName(title);
    label->setBuddy(bar);
    auto* percent = new QLabel(this);
    percent->setMinimumWidth(QFontMetrics(percent->font()).horizontalAdvance(QStringLiteral("-2147483648 %")) / 3);
    percent->setAccessibleName(title + QStringLiteral(" (pourcentage)"));
    bars_[level] = bar;
    levelTexts_[level] = percent;
    // One single-shot timer for each level. levelAction() restarts it at every step, so a held
    // arrow key gives many steps but a single End, sent once the bar has been still for the whole
    // interval.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kLevelSettleMs);
    settle_[level] = settle;
    connect(settle, &QTimer::timeout, this, [this, level] { controller_->scrollLevel(level, ScrollStep::End); });
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, level](int action) { levelAction(level, action); });
    // The end of a drag. The timer is stopped first, because one left running from an earlier step
    // would send a second End; then the final position is sent, followed by End at once.
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, level] {
      settle_[level]->stop();
      controller_->scrollLevel(level, ScrollStep::ThumbPosition, bars_[level]->sliderPosition());
      controller_->scrollLevel(level, ScrollStep::End);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(bar, 1);
    row->addWidget(percent);
    levels->addWidget(label, 0, column);
    levels->addLayout(row, 1, column);
  };
  addLevel(Level::Comment, QStringLiteral("Niveau commentaire"), 0);
  auto* slopeLabel = centredLabel(QStringLiteral("Pente"), this);
  auto* slope = new QLineEdit(this);
  slope->setAccessibleName(QStringLiteral("Pente"));
  slope->setMaximumWidth(dialogUnitsToPixels(50, 14).width());
  slopeLabel->setBuddy(slope);
  fields_[Field::Slope] = slope;
  // As with the folders, the text is handed over when the field is left or Enter is pressed, not
  // at each character.
  connect(slope, &QLineEdit::editingFinished, this, [this] { controller_->commitSlope(); });
  editing_.push_back(slope);
  levels->addWidget(slopeLabel, 0, 1);
  levels->addWidget(slope, 1, 1, Qt::AlignHCenter);
  addLevel(Level::Music, QStringLiteral("Niveau musique"), 2);
  levels->setColumnStretch(0, 3);
  levels->setColumnStretch(1, 1);
  levels->setColumnStretch(2, 3);
  layout->addLayout(levels);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Progression"));
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progress_, 1);
  // While a build runs: its percent and comment, and "Annuler".
  progressText_ = new QLabel(this);
  progressText_->setAccessibleName(QStringLiteral("Progression de la fabrication"));
  // Shown and hidden together with the cancel button by setBuildRunning(), apart from the progress
  // bar, which setProgressVisible() controls.
  progressText_->setVisible(false);
  progressRow->addWidget(progressText_);
  cancel_ = new QPushButton(QString::fromUtf8(loadString(IDS_CANCEL)), this);
  cancel_->setAutoDefault(false);
  cancel_->setAccessibleName(cancel_->text());
  cancel_->setVisible(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { controller_->cancelBuild(); });
  progressRow->addWidget(cancel_);
  // The delivery format beside it, with the button that changes it.
  delivery_ = new QLabel(this);
  delivery_->setAccessibleName(QString::fromUtf8(loadString(IDS_DELIVERY_CAPTION)));
  progressRow->addWidget(delivery_, 1, Qt::AlignRight);
  QPushButton* change =
      addButton(QString::fromUtf8(loadString(IDS_DELIVERY_CHANGE)), &MainWindowController::changeDelivery);
  progressRow->addWidget(change);
  editing_.push_back(change);
  layout->addLayout(progressRow);
  // The row keeps its room while the bar is hidden.
  QSizePolicy keep = progress_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(keep);

  // The build and playback row.
  auto* buildRow = new QHBoxLayout;
  // Kept in a member as well, because setBuildEnabled() switches this button on its own.
  build_ = addButton(QStringLiteral("Fabriquer la bande sonore"), &MainWindowController::buildSoundtrack);
  auto* under = new QLabel(QStringLiteral("sous:"), this);
  auto* output = new QLineEdit(this);
  output->setAccessibleName(QStringLiteral("sous:"));
  under->setBuddy(output);
  fields_[Field::OutputName] = output;
  buildRow->addWidget(build_);
  buildRow->addWidget(under);
  buildRow->addWidget(output, 1);
  editing_.insert(editing_.end(), {build_, output});
  // This button and the next two are not in editing_, so playback can be started and stopped while
  // a build runs.
  buildRow->addWidget(addButton(QStringLiteral("Jouer la bande sonore"), &MainWindowController::playSoundtrack));
  buildRow->addWidget(addButton(QString::fromUtf8(loadString(IDS_LIVE_LISTEN)), &MainWindowController::listen));
  buildRow->addWidget(addButton(QStringLiteral("Arrêter l'exécution"), &MainWindowController::stopPlayback));
  layout->addLayout(buildRow);

  status_ = new QLabel(this);
  status_->setAccessibleName(QStringLiteral("État"));
  layout->addWidget(status_);

  wave_->setAccessibleName(QStringLiteral("Forme d'onde"));
  wave_->setMinimumHeight(dialogUnitsToPixels(0, 85).height());
  layout->addWidget(wave_, 2);
}

// Connects a list's drag and drop and its keys to the controller. The model must already be in
// models_.
void MainWindow::wireList(ListKind kind, QListView* view) {
  // Entries dragged within the list; clip files dropped from outside.
  view->setDragEnabled(true);
  view->setAcceptDrops(true);
  view->setDropIndicatorShown(true);
  view->setDragDropMode(QAbstractItemView::DragDrop);
  view->setDefaultDropAction(Qt::CopyAction);
  EntryListModel* model = models_[kind];
  // Turns the gap where the entry was dropped into the row it ends on. From row 2 to before row 5,
  // taking the entry out shifts the gap up, giving 4; from row 5 to before row 2 it stays 2. A
  // drop just before or just after the entry itself gives its own row.
  model->moved = [this, kind](int from, int before) {
    // Queued: the view finishes its drag before the list is shown again.
    QMetaObject::invokeMethod(
        this, [this, kind, from, before] { controller_->moveEntry(kind, from, before > from ? before - 1 : before); },
        Qt::QueuedConnection);
  };
  model->dropped = [this, kind](const std::vector<std::string>& paths, int before) {
    // Queued like the move. The paths are captured by value, because the vector passed in is gone
    // by the time the call runs. A `before` of -1 is passed on as it is.
    QMetaObject::invokeMethod(
        this, [this, kind, paths, before] { controller_->dropFiles(kind, paths, before); }, Qt::QueuedConnection);
  };
  // The keys of a list: Enter and a double click modify, Delete deletes,
  // Insert inserts, Ctrl+Up and Ctrl+Down move the entry.
  auto key = [this, view](QKeySequence seq, std::function<void()> act) {
    auto* shortcut = new QShortcut(seq, view);
    // Active only while the list itself has the focus. Delete in a text field still edits the
    // text, and the same keys on the two lists do not clash.
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(act));
  };
  // Return is the key of the main block and Enter that of the numeric keypad; Qt treats them as
  // two keys.
  key(QKeySequence(Qt::Key_Return), [this, kind] { controller_->modifyEntry(kind); });
  key(QKeySequence(Qt::Key_Enter), [this, kind] { controller_->modifyEntry(kind); });
  key(QKeySequence(Qt::Key_Delete), [this, kind] { controller_->deleteEntry(kind); });
  key(QKeySequence(Qt::Key_Insert), [this, kind] { controller_->insertEntry(kind); });
  key(QKeySequence(Qt::CTRL | Qt::Key_Up), [this, kind] { controller_->moveSelection(kind, -1); });
  key(QKeySequence(Qt::CTRL | Qt::Key_Down), [this, kind] { controller_->moveSelection(kind, +1); });
  connect(view, &QAbstractItemView::doubleClicked, this, [this, kind](const QModelIndex& at) {
    if (!at.isValid()) return;
    // modifyEntry() is told the list but not the row, so the clicked row is selected first.
    controller_->selectEntry(kind, at.row());
    controller_->modifyEntry(kind);
  });
}

// Translates a slider action into the controller's scroll steps. Qt emits actionTriggered after
// moving the slider position but before changing the value, so the position set at the end of this
// method is the one the bar takes.
void MainWindow::levelAction(Level level, int action) {
  LevelBar* bar = bars_[level];
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      controller_->scrollLevel(level, ScrollStep::LineLeft);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      controller_->scrollLevel(level, ScrollStep::LineRight);
      break;
    case QAbstractSlider::SliderPageStepSub:
      controller_->scrollLevel(level, ScrollStep::PageLeft);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      controller_->scrollLevel(level, ScrollStep::PageRight);
      break;
    // While dragging, the position is read from the slider because the value may lag behind. It
    // returns early: the thumb stays under the mouse, and sliderReleased ends the movement instead
    // of the timer.
    case QAbstractSlider::SliderMove:
      controller_->scrollLevel(level, ScrollStep::ThumbTrack, bar->sliderPosition());
      return;
    default:
      return;
  }
  settle_[level]->start();  // restarted by every step: once it stops, PARAMS
  // Only the controller moves the thumb.
  const int32_t value = level == Level::Comment ? controller_->state().commentLevel : controller_->state().musicLevel;
  // The level may lie outside the bar's range: at 130 the thumb rests at 100.
  bar->setSliderPosition(std::clamp(value, 0, 100));
}

// ------------------------------------------------------------ MainWindowView

QLineEdit* MainWindow::field(Field f) const {
  // The sequence name is typed in the combo box's own edit field, which is not in fields_.
  if (f == Field::SequenceName) return sequence_->lineEdit();
  // find() rather than [], which would add a null entry; callers get null for a field that was not
  // made and check for it.
  auto it = fields_.find(f);
  return it == fields_.end() ? nullptr : it->second;
}

// `nth` counts from 0, in order of creation, among the buttons with this accessible name. It goes
// down only on a match, since the name is compared first. Null when there are too few.
QPushButton* MainWindow::button(const QString& name, int nth) const {
  for (QPushButton* b : buttons_) {
    if (b->accessibleName() == name && nth-- == 0) return b;
  }
  return nullptr;
}

// A field that was not made reads as empty text.
std::string MainWindow::fieldText(Field f) const {
  QLineEdit* e = field(f);
  return e ? bytes(e->text()) : std::string();
}

// setText() does not emit editingFinished, so a text set by the controller is not committed again.
void MainWindow::setFieldText(Field f, const std::string& text) {
  if (QLineEdit* e = field(f)) e->setText(qstr(text));
}

void MainWindow::focusField(Field f) {
  if (QLineEdit* e = field(f)) {
    e->setFocus(Qt::OtherFocusReason);
    // The whole text is selected so that typing replaces it.
    e->selectAll();
  }
}

void MainWindow::showMessage(int, const std::string& text) { showMessageBox(this, text); }

bool MainWindow::askYesNo(int, const std::string& text) { return askYesNoBox(this, text); }

// The reload clears the view's selection without a signal, so it is put back from the selected row
// the controller holds.
void MainWindow::listChanged(ListKind kind) {
  models_[kind]->reload();
  setListSelection(kind, controller_->entries(kind).selected);
}

void MainWindow::setListSelection(ListKind kind, int index) {
  QListView* view = lists_[kind];
  // Without the blocker, setting the current row would call selectEntry() in the middle of the
  // controller's own update.
  const QSignalBlocker blocker(view->selectionModel());
  if (index < 0) {
    view->selectionModel()->clearCurrentIndex();
    view->clearSelection();
  } else {
    const QModelIndex at = models_[kind]->index(index);
    view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(at);
  }
  // The blocked signal would have refreshed the marks in the plan picture, so this is done
  // directly.
  showPlanSelection();
}

void MainWindow::setTotalText(ListKind kind, const std::string& text) { totals_[kind]->setText(qstr(text)); }

// The bar shows the level clamped to its range, the label the real number: 250 puts the thumb at
// 100 beside "250 %", and -5 puts it at 0 beside "-5 %".
void MainWindow::setLevel(Level level, int32_t value) {
  LevelBar* bar = bars_[level];
  const QSignalBlocker blocker(bar);
  bar->setValue(std::clamp(value, 0, 100));
  bar->setSliderPosition(std::clamp(value, 0, 100));
  levelTexts_[level]->setText(QStringLiteral("%1 %").arg(value));
}

void MainWindow::setSequenceNames(const std::vector<std::string>& names) {
  // Clearing and refilling the box changes the text in its edit field, so what the user typed is
  // saved here. It is put back last, because setting the index to -1 empties the field again.
  const QString text = sequence_->currentText();
  const QSignalBlocker blocker(sequence_);
  sequence_->clear();
  for (const std::string& n : names) sequence_->addItem(qstr(n));
  sequence_->setCurrentIndex(-1);
  sequence_->setEditText(text);
}

void MainWindow::setBuildEnabled(bool enabled) { build_->setEnabled(enabled); }

void MainWindow::setProgressVisible(bool visible) { progress_->setVisible(visible); }

void MainWindow::setProgress(int percent) { progress_->setValue(percent); }

void MainWindow::setBusy(bool busy) { setWaitCursor(busy); }

void MainWindow::setDeliveryText(const std::string& text) { delivery_->setText(qstr(text)); }

void MainWindow::runDeliverySettings(DeliverySettingsController& dialog) { DeliverySettingsDialog::run(dialog, this); }

// Also removes the tooltip of the previous status, so setStatusDetail() has to be called after
// this, not before.
void MainWindow::setStatus(const std::string& text) {
  status_->setText(qstr(text));
  status_->setToolTip(QString());
}

void MainWindow::setStatusDetail(const std::string& text) {
  status_->setToolTip(qstr(text));
  status_->setAccessibleDescription(qstr(text));
}

// Uses at(), so the field must exist: buildLayout() makes it with the comments list.
void MainWindow::setChapterTitleHint(const std::string& placeholder, bool editable) {
  QLineEdit* title = fields_.at(Field::ChapterTitle);
  title->setPlaceholderText(qstr(placeholder));
  title->setEnabled(editable);
}

std::optional<std::string> MainWindow::chooseFolder(const std::string& start, int filterStringId) {
  // Here the string id is passed on, since the folder dialog takes it as its filter; the message
  // calls above drop theirs.
  return chooseFolderDialog(this, start, filterStringId);
}

void MainWindow::runCommentPicker(CommentPickerController& picker) { ClipPickerDialog::run(picker, this); }

void MainWindow::runMusicPicker(MusicPickerController& picker) { ClipPickerDialog::run(picker, this); }

void MainWindow::showAbout() {
  AboutDialog about(this);
  about.exec();
}

WaveformView& MainWindow::waveform() { return *wave_; }

// ------------------------------------------------------------ the plan picture

void MainWindow::connectPlanPicture() {
  // Connects the plan picture's callbacks to the controller. They look controller_ up when they
  // run.
  PlanPicture& plan = wave_->planPicture();
  plan.onPress = [this](uint64_t sample) { controller_->clickPlan(sample); };
  plan.onStep = [this](int64_t delta) { controller_->stepPlanLine(delta); };
  plan.onListen = [this] { controller_->listen(); };
  plan.onActivate = [this](const timeline::PictureHit& hit) {
    // A window in the picture belongs to a comment; a hit of another kind is taken as music.
    const ListKind kind = hit.kind == timeline::PictureHit::Kind::Window ? ListKind::Comments : ListKind::Music;
    controller_->selectFromPlan(kind, static_cast<int>(hit.index));
    lists_[kind]->setFocus(Qt::OtherFocusReason);  // Enter on it then modifies it
  };
  plan.onSave = [this] { savePlanPicture(); };
}

// Called after selections made by the user and by the controller alike, so that the picture marks
// the same entries as the two lists.
void MainWindow::showPlanSelection() {
  wave_->planPicture().setSelection(controller_->entries(ListKind::Comments).selected,
                                    controller_->entries(ListKind::Music).selected);
}

void MainWindow::savePlanPicture() {
  const std::optional<timeline::Timeline>& plan = wave_->planPicture().plan();
  // Without a plan there is nothing to draw, and no file name is asked for.
  if (!plan) return;
  QString selected;
  QString path = QFileDialog::getSaveFileName(this, qstr(loadString(IDS_PLAN_SAVE)), QStringLiteral("plan.png"),
                                              qstr(loadString(IDS_PLAN_FILTER)), &selected);
  if (path.isEmpty()) return;
  // The typed extension wins over the chosen filter: "a.svg" gives SVG and "a.png" gives PNG. With
  // another extension or none, the filter decides.
  const bool svg =
      path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
      (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) && selected.contains(QStringLiteral("svg")));
  // Only a bare name is completed, so "plan" becomes "plan.svg" or "plan.png", while "plan.txt"
  // keeps its name.
  if (QFileInfo(path).suffix().isEmpty()) path += svg ? QStringLiteral(".svg") : QStringLiteral(".png");
  // The picture as the window lays it out, at least as large as the
  // command line's.
  const int width = std::clamp(static_cast<int>(wave_->planPicture().zoom().pictureWidth(wave_->width())),
                               timeline::kDefaultPictureWidth, 16384);
  const int height = std::max(timeline::kDefaultPictureHeight, wave_->height());
  controller_->savePlanPicture(
      bytes(path), timeline::renderTimeline(*plan, svg ? timeline::PictureFormat::Svg : timeline::PictureFormat::Png,
                                            width, height));
}

int MainWindow::askChoice(int, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                          int escapeButton) {
  return askChoiceBox(this, text, buttons, defaultButton, escapeButton);
}

void MainWindow::setUndoState(const std::string& undoText, const std::string& redoText) {
  // Kept because setBuildRunning() needs them at the end of a build to know which of the two
  // actions to enable again.
  undoText_ = undoText;
  redoText_ = redoText;
  // controller_ is still null while the controller is being constructed, which counts as idle
  // here.
  const bool idle = !controller_ || !controller_->building();
  // An empty text means that there is nothing to undo: the short name is shown and the action is
  // disabled below. Redo works the same way.
  undo_->setText(undoText.empty() ? qstr(formatString(IDS_UNDO, "")).trimmed() : qstr(undoText));
  redo_->setText(redoText.empty() ? qstr(formatString(IDS_REDO, "")).trimmed() : qstr(redoText));
  // The buttons keep their short names; the whole text is their tooltip.
  undo_->setIconText(qstr(formatString(IDS_UNDO, "")).trimmed());
  redo_->setIconText(qstr(formatString(IDS_REDO, "")).trimmed());
  undo_->setToolTip(undo_->text());
  redo_->setToolTip(redo_->text());
  undo_->setEnabled(idle && !undoText.empty());
  redo_->setEnabled(idle && !redoText.empty());
}

void MainWindow::setBuildRunning(bool running) {
  // Disabled, not queued: nothing typed or clicked meanwhile is replayed.
  for (QWidget* w : editing_) w->setEnabled(!running);
  // The two actions are not in editing_, because after a build they come back only if there is
  // something to undo or redo.
  undo_->setEnabled(!running && !undoText_.empty());
  redo_->setEnabled(!running && !redoText_.empty());
  cancel_->setVisible(running);
  progressText_->setVisible(running);
  if (running) {
    cancel_->setEnabled(true);
    // The widget that had the focus may just have been disabled. From here Space cancels the
    // build.
    cancel_->setFocus(Qt::OtherFocusReason);
  } else {
    progressText_->clear();
  }
}

void MainWindow::setProgressText(const std::string& text) { progressText_->setText(qstr(text)); }

// `text` goes in as the proposed value and is replaced only on "Valider"; after "Abandonner" it is
// unchanged and the result is false. The comments list asks for a total, the music list for an
// amplification.
bool MainWindow::askDropNumber(ListKind kind, std::string& text) {
  const bool comments = kind == ListKind::Comments;
  QInputDialog dialog(this);
  dialog.setWindowTitle(qstr(loadString(comments ? IDS_DROP_CAPTION_COMMENTS : IDS_DROP_CAPTION_MUSIC)));
  dialog.setLabelText(qstr(loadString(comments ? IDS_DROP_TOTAL : IDS_DROP_AMPLIFICATION)));
  dialog.setTextValue(qstr(text));
  dialog.setOkButtonText(QStringLiteral("Valider"));
  dialog.setCancelButtonText(QStringLiteral("Abandonner"));
  if (dialog.exec() != QDialog::Accepted) return false;
  text = bytes(dialog.textValue());
  return true;
}

// ------------------------------------------------------------ the window

void MainWindow::exitCommand() {
  if (!controller_->exitRequested()) return;
  closingAccepted_ = true;
  close();
}

// Keys arrive here when the focused widget has not used them, so Space in a text field still types
// a space.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // During a build Escape is "Annuler"; otherwise it closes.
      if (controller_->building()) {
        controller_->cancelBuild();
      } else {
        // Goes through closeEvent(), so the controller can still refuse.
        close();
      }
      return;
    case Qt::Key_F1:
      controller_->showAbout();
      return;
    case Qt::Key_Space:
      // Space where no field or button takes it: the plan heard live.
      controller_->listen();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter never closes the window: the focus and the text stay.
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Reached from the window's frame, Escape and SORTIE. A refusal leaves the window open with its
// timer running; once accepted, the flag spares a later close the question, and the timer stops
// before closing().
void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closingAccepted_ && !controller_->closeRequested()) {
    event->ignore();
    return;
  }
  closingAccepted_ = true;
  timer_.stop();
  controller_->closing();
  event->accept();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The system menu's "A propos de Kestrova..." has no portable place: a
  // context menu outside the waveform offers it.
  event->accept();
  QMenu menu(this);
  // The same action objects as in the top row, so their texts and enabled state agree with it;
  // they run through their own triggered signal.
  menu.addAction(undo_);
  menu.addAction(redo_);
  menu.addSeparator();
  QAction* about = menu.addAction(qstr(loadString(IDS_ABOUTBOX)));
  // exec() returns null when the menu is dismissed, which does not match `about`.
  if (menu.exec(event->globalPos()) == about) controller_->showAbout();
}

}  // namespace kestrova
