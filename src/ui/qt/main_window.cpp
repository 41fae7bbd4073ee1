#include "ui/qt/main_window.h"

#include "resources/strings.h"
#include "ui/qt/delivery_settings_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "resources/strings.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/entry_list_model.h"
#include "ui/qt/level_bar.h"
#include "ui/qt/qt_support.h"
#include "timeline/qt/timeline_render.h"
#include "ui/qt/waveform_widget.h"

namespace kestrova {

namespace {

// The main window's size as designed, in dialog units: its minimum size.
constexpr int kDesignWidth = 492;
constexpr int kDesignHeight = 430;

QLabel* centredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Kestrova"));
  wave_ = new WaveformWidget(
      [this]() -> const WavImage* { return &controller_->transport().image(); }, this);
  controller_ = std::make_unique<MainWindowController>(*this);
  buildLayout();
  wave_->onPress = [this](int x, int y) { controller_->clickWaveform(x, y); };
  connectPlanPicture();
  connect(&timer_, &QTimer::timeout, this, [this] { controller_->tick(); });
  controller_->open();
  timer_.start(PlaybackTransport::updatePeriodMs);
  setMinimumSize(dialogUnitsToPixels(kDesignWidth, kDesignHeight).expandedTo(minimumSizeHint()));
  resize(minimumSize());
}

MainWindow::~MainWindow() {
  timer_.stop();
  controller_->closing();
}

QPushButton* MainWindow::addButton(const QString& text, void (MainWindowController::*command)()) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  b->setAccessibleName(text);
  connect(b, &QPushButton::clicked, this, [this, command] { ((*controller_).*command)(); });
  buttons_.push_back(b);
  return b;
}

QPushButton* MainWindow::addListButton(const QString& text, ListKind kind,
                                       void (MainWindowController::*command)(ListKind)) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  b->setAccessibleName(text + (kind == ListKind::Comments ? QStringLiteral(" (commentaires)")
                                                          : QStringLiteral(" (musiques)")));
  connect(b, &QPushButton::clicked, this, [this, command, kind] { ((*controller_).*command)(kind); });
  buttons_.push_back(b);
  return b;
}

void MainWindow::buildLayout() {
  auto* layout = new QVBoxLayout(this);

  // The sequences and SORTIE.
  auto* top = new QHBoxLayout;
  QPushButton* save = addButton(QStringLiteral("Sauver la séquence dans:"),
                                &MainWindowController::saveSequence);
  sequence_ = new QComboBox(this);
  sequence_->setEditable(true);
  sequence_->setInsertPolicy(QComboBox::NoInsert);
  sequence_->setAccessibleName(QStringLiteral("Nom de la séquence"));
  sequence_->setMinimumWidth(dialogUnitsToPixels(115, 14).width());
  QPushButton* recall = addButton(QStringLiteral("Rappeler la séquence"),
                                  &MainWindowController::recallSequence);
  auto* exit = new QPushButton(QStringLiteral("SORTIE"), this);
  exit->setAutoDefault(false);
  exit->setAccessibleName(exit->text());
  connect(exit, &QPushButton::clicked, this, &MainWindow::exitCommand);
  buttons_.push_back(exit);
  top->addWidget(save);
  top->addWidget(sequence_);
  top->addWidget(recall);
  top->addStretch(1);
  top->addWidget(exit);
  layout->addLayout(top);

  // The folders.
  auto addFolder = [&](const QString& title, Field f, void (MainWindowController::*change)()) {
    auto* row = new QGridLayout;
    auto* label = centredLabel(title, this);
    QPushButton* changeButton = addButton(QStringLiteral("Changer"), change);
    changeButton->setAccessibleName(QStringLiteral("Changer : ") + title);
    auto* edit = new QLineEdit(this);
    edit->setAccessibleName(title);
    label->setBuddy(edit);
    fields_[f] = edit;
    row->addWidget(label, 0, 0);
    row->addWidget(changeButton, 0, 1);
    row->addWidget(edit, 1, 0, 1, 2);
    row->setColumnStretch(0, 1);
    layout->addLayout(row);
  };
  addFolder(QStringLiteral("Dossier des commentaires"), Field::CommentsFolder,
            &MainWindowController::changeCommentsFolder);
  addFolder(QStringLiteral("Dossier des musiques"), Field::MusicFolder,
            &MainWindowController::changeMusicFolder);
  addFolder(QStringLiteral("Dossier des bandes sonores"), Field::SoundtrackFolder,
            &MainWindowController::changeSoundtrackFolder);
  fields_[Field::SoundtrackFolder]->setPlaceholderText(
      QStringLiteral("(le dossier des commentaires)"));

  // The two lists.
  auto* lists = new QHBoxLayout;
  auto addList = [&](ListKind kind, const QString& title) {
    auto* column = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    auto* total = new QLabel(QStringLiteral("0s"), this);
    total->setAccessibleName(QStringLiteral("Total : ") + title);
    totals_[kind] = total;
    auto* label = centredLabel(title, this);
    QPushButton* play = addListButton(QStringLiteral("Jouer"), kind,
                                      &MainWindowController::playSelection);
    head->addWidget(total);
    head->addWidget(label, 1);
    head->addWidget(play);
    column->addLayout(head);
    auto* view = new QListView(this);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setUniformItemSizes(true);
    view->setAccessibleName(title);
    label->setBuddy(view);
    auto* model = new EntryListModel([this, kind]() -> const EntryList& {
      return controller_->entries(kind);
    }, this);
    view->setModel(model);
    models_[kind] = model;
    lists_[kind] = view;
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, kind](const QModelIndex& current) {
              controller_->selectEntry(kind, current.isValid() ? current.row() : -1);
              showPlanSelection();
            });
    column->addWidget(view, 1);
    auto* edit = new QHBoxLayout;
    edit->setSpacing(0);
    edit->addWidget(addListButton(QStringLiteral("Ajouter"), kind, &MainWindowController::addEntry));
    edit->addWidget(addListButton(QStringLiteral("Insérer"), kind, &MainWindowController::insertEntry));
    edit->addWidget(addListButton(QStringLiteral("Modifier"), kind, &MainWindowController::modifyEntry));
    edit->addWidget(addListButton(QStringLiteral("Détruire"), kind, &MainWindowController::deleteEntry));
    column->addLayout(edit);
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
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setAccessibleName(title);
    label->setBuddy(bar);
    auto* percent = new QLabel(this);
    percent->setMinimumWidth(QFontMetrics(percent->font()).horizontalAdvance(QStringLiteral("-2147483648 %")) / 3);
    percent->setAccessibleName(title + QStringLiteral(" (pourcentage)"));
    bars_[level] = bar;
    levelTexts_[level] = percent;
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, level](int action) { levelAction(level, action); });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, level] {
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
  // The delivery format beside it, with the button that changes it.
  delivery_ = new QLabel(this);
  delivery_->setAccessibleName(QString::fromUtf8(loadString(IDS_DELIVERY_CAPTION)));
  progressRow->addWidget(delivery_, 1, Qt::AlignRight);
  QPushButton* change = addButton(QString::fromUtf8(loadString(IDS_DELIVERY_CHANGE)),
                                  &MainWindowController::changeDelivery);
  progressRow->addWidget(change);
  layout->addLayout(progressRow);
  // The row keeps its room while the bar is hidden.
  QSizePolicy keep = progress_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(keep);

  // The build and playback row.
  auto* buildRow = new QHBoxLayout;
  build_ = addButton(QStringLiteral("Fabriquer la bande sonore"),
                     &MainWindowController::buildSoundtrack);
  auto* under = new QLabel(QStringLiteral("sous:"), this);
  auto* output = new QLineEdit(this);
  output->setAccessibleName(QStringLiteral("sous:"));
  under->setBuddy(output);
  fields_[Field::OutputName] = output;
  buildRow->addWidget(build_);
  buildRow->addWidget(under);
  buildRow->addWidget(output, 1);
  buildRow->addWidget(addButton(QStringLiteral("Jouer la bande sonore"),
                                &MainWindowController::playSoundtrack));
  buildRow->addWidget(addButton(QString::fromUtf8(loadString(IDS_LIVE_LISTEN)),
                                &MainWindowController::listen));
  buildRow->addWidget(addButton(QStringLiteral("Arrêter l'exécution"),
                                &MainWindowController::stopPlayback));
  layout->addLayout(buildRow);

  status_ = new QLabel(this);
  status_->setAccessibleName(QStringLiteral("État"));
  layout->addWidget(status_);

  wave_->setAccessibleName(QStringLiteral("Forme d'onde"));
  wave_->setMinimumHeight(dialogUnitsToPixels(0, 85).height());
  layout->addWidget(wave_, 2);
}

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
    case QAbstractSlider::SliderMove:
      controller_->scrollLevel(level, ScrollStep::ThumbTrack, bar->sliderPosition());
      return;
    default:
      return;
  }
  // Only the controller moves the thumb.
  const int32_t value = level == Level::Comment ? controller_->state().commentLevel
                                                : controller_->state().musicLevel;
  bar->setSliderPosition(std::clamp(value, 0, 100));
}

// ------------------------------------------------------------ MainWindowView

QLineEdit* MainWindow::field(Field f) const {
  if (f == Field::SequenceName) return sequence_->lineEdit();
  auto it = fields_.find(f);
  return it == fields_.end() ? nullptr : it->second;
}

QPushButton* MainWindow::button(const QString& name, int nth) const {
  for (QPushButton* b : buttons_) {
    if (b->accessibleName() == name && nth-- == 0) return b;
  }
  return nullptr;
}

std::string MainWindow::fieldText(Field f) const {
  QLineEdit* e = field(f);
  return e ? bytes(e->text()) : std::string();
}

void MainWindow::setFieldText(Field f, const std::string& text) {
  if (QLineEdit* e = field(f)) e->setText(qstr(text));
}

void MainWindow::focusField(Field f) {
  if (QLineEdit* e = field(f)) {
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
  }
}

void MainWindow::showMessage(int, const std::string& text) { showMessageBox(this, text); }

bool MainWindow::askYesNo(int, const std::string& text) { return askYesNoBox(this, text); }

void MainWindow::listChanged(ListKind kind) {
  models_[kind]->reload();
  setListSelection(kind, controller_->entries(kind).selected);
}

void MainWindow::setListSelection(ListKind kind, int index) {
  QListView* view = lists_[kind];
  const QSignalBlocker blocker(view->selectionModel());
  if (index < 0) {
    view->selectionModel()->clearCurrentIndex();
    view->clearSelection();
  } else {
    const QModelIndex at = models_[kind]->index(index);
    view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(at);
  }
  // Shown as it moves, even inside a build that dispatches no input.
  view->viewport()->repaint();
  showPlanSelection();
}

void MainWindow::setTotalText(ListKind kind, const std::string& text) {
  totals_[kind]->setText(qstr(text));
}

void MainWindow::setLevel(Level level, int32_t value) {
  LevelBar* bar = bars_[level];
  const QSignalBlocker blocker(bar);
  bar->setValue(std::clamp(value, 0, 100));
  bar->setSliderPosition(std::clamp(value, 0, 100));
  levelTexts_[level]->setText(QStringLiteral("%1 %").arg(value));
}

void MainWindow::setSequenceNames(const std::vector<std::string>& names) {
  const QString text = sequence_->currentText();
  const QSignalBlocker blocker(sequence_);
  sequence_->clear();
  for (const std::string& n : names) sequence_->addItem(qstr(n));
  sequence_->setCurrentIndex(-1);
  sequence_->setEditText(text);
}

void MainWindow::setBuildEnabled(bool enabled) {
  build_->setEnabled(enabled);
  build_->repaint();
}

void MainWindow::setProgressVisible(bool visible) { progress_->setVisible(visible); }

void MainWindow::setProgress(int percent) {
  progress_->setValue(percent);
  if (progress_->isVisible()) progress_->repaint();
}

void MainWindow::setBusy(bool busy) { setWaitCursor(busy); }

void MainWindow::setDeliveryText(const std::string& text) { delivery_->setText(qstr(text)); }

void MainWindow::runDeliverySettings(DeliverySettingsController& dialog) {
  DeliverySettingsDialog::run(dialog, this);
}

void MainWindow::setStatus(const std::string& text) {
  status_->setText(qstr(text));
  status_->repaint();
}

std::optional<std::string> MainWindow::chooseFolder(const std::string& start, int filterStringId) {
  return chooseFolderDialog(this, start, filterStringId);
}

void MainWindow::runCommentPicker(CommentPickerController& picker) {
  ClipPickerDialog::run(picker, this);
}

void MainWindow::runMusicPicker(MusicPickerController& picker) { ClipPickerDialog::run(picker, this); }

void MainWindow::showAbout() {
  AboutDialog about(this);
  about.exec();
}

WaveformView& MainWindow::waveform() { return *wave_; }

// ------------------------------------------------------------ the plan picture

void MainWindow::connectPlanPicture() {
  PlanPicture& plan = wave_->planPicture();
  plan.onPress = [this](uint64_t sample) { controller_->clickPlan(sample); };
  plan.onStep = [this](int64_t delta) { controller_->stepPlanLine(delta); };
  plan.onListen = [this] { controller_->listen(); };
  plan.onActivate = [this](const timeline::PictureHit& hit) {
    const ListKind kind = hit.kind == timeline::PictureHit::Kind::Window ? ListKind::Comments : ListKind::Music;
    controller_->selectFromPlan(kind, static_cast<int>(hit.index));
    lists_[kind]->setFocus(Qt::OtherFocusReason);  // Enter on it then modifies it
  };
  plan.onSave = [this] { savePlanPicture(); };
}

void MainWindow::showPlanSelection() {
  wave_->planPicture().setSelection(controller_->entries(ListKind::Comments).selected,
                                    controller_->entries(ListKind::Music).selected);
}

void MainWindow::savePlanPicture() {
  const std::optional<timeline::Timeline>& plan = wave_->planPicture().plan();
  if (!plan) return;
  QString selected;
  QString path = QFileDialog::getSaveFileName(this, qstr(loadString(IDS_PLAN_SAVE)), QStringLiteral("plan.png"),
                                              qstr(loadString(IDS_PLAN_FILTER)), &selected);
  if (path.isEmpty()) return;
  const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
                   (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) && selected.contains(QStringLiteral("svg")));
  if (QFileInfo(path).suffix().isEmpty()) path += svg ? QStringLiteral(".svg") : QStringLiteral(".png");
  // The picture as the window lays it out, at least as large as the
  // command line's.
  const int width = std::clamp(static_cast<int>(wave_->planPicture().zoom().pictureWidth(wave_->width())),
                               timeline::kDefaultPictureWidth, 16384);
  const int height = std::max(timeline::kDefaultPictureHeight, wave_->height());
  controller_->savePlanPicture(bytes(path), timeline::renderTimeline(*plan, svg ? timeline::PictureFormat::Svg
                                                                              : timeline::PictureFormat::Png,
                                                                     width, height));
}

// ------------------------------------------------------------ the window

void MainWindow::exitCommand() {
  if (!controller_->exitRequested()) return;
  closingAccepted_ = true;
  close();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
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
  QAction* about = menu.addAction(qstr(loadString(IDS_ABOUTBOX)));
  if (menu.exec(event->globalPos()) == about) controller_->showAbout();
}

}  // namespace kestrova
