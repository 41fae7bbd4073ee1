// The main window "Kestrova": the view of MainWindowController. It shows
// what the controller sets, forwards what the user does, and holds no
// behaviour of its own.
#pragma once

#include <QTimer>
#include <QWidget>

#include <map>

#include "ui/qt/qt_support.h"

#include "ui/main_window_controller.h"

// Forward declarations are enough, since the header only stores and returns pointers to these
// classes; code that uses a returned widget must include its Qt header itself.
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

namespace kestrova {

class EntryListModel;
class LevelBar;
class WaveformWidget;

// There is no Q_OBJECT macro, so the class can declare no signals or slots of its own; events
// reach it through the virtual handlers it overrides.
class MainWindow final : public QWidget, public MainWindowView {
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Dereferences controller_ without a check, and the reference ends with the window.
  MainWindowController& controller() { return *controller_; }

  // MainWindowView
  std::string fieldText(Field field) const override;
  void setFieldText(Field field, const std::string& text) override;
  void focusField(Field field) override;
  void showMessage(int stringId, const std::string& text) override;
  bool askYesNo(int stringId, const std::string& text) override;
  void listChanged(ListKind list) override;
  void setListSelection(ListKind list, int index) override;
  void setTotalText(ListKind list, const std::string& text) override;
  void setLevel(Level level, int32_t value) override;
  void setSequenceNames(const std::vector<std::string>& names) override;
  void setBuildEnabled(bool enabled) override;
  void setProgressVisible(bool visible) override;
  void setProgress(int percent) override;
  void setBusy(bool busy) override;
  void setStatus(const std::string& text) override;
  void setStatusDetail(const std::string& text) override;
  void setChapterTitleHint(const std::string& placeholder, bool editable) override;
  // An empty optional can say that no folder was chosen, which an empty string would blur with a
  // path.
  std::optional<std::string> chooseFolder(const std::string& startFolder, int filterStringId) override;
  // The pickers and dialogs borrow their controller by reference: the caller keeps it, and it must
  // outlive the call.
  void runCommentPicker(CommentPickerController& picker) override;
  void runMusicPicker(MusicPickerController& picker) override;
  void showAbout() override;
  WaveformView& waveform() override;
  void setDeliveryText(const std::string& text) override;
  void runDeliverySettings(DeliverySettingsController& dialog) override;
  // The task is taken by value and moved on, so a caller handing over a temporary pays for no copy
  // of its captures.
  void post(std::function<void()> task) override { postToWindow(this, std::move(task)); }
  int askChoice(int stringId, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                int escapeButton) override;
  void setUndoState(const std::string& undoText, const std::string& redoText) override;
  void setBuildRunning(bool running) override;
  void setProgressText(const std::string& text) override;
  // The answer can come back through text, a non-const reference, as the return value has room
  // only for a yes or no.
  bool askDropNumber(ListKind list, std::string& text) override;
  QLabel* deliveryLine() const { return delivery_; }

  // The widgets, for the tests of the wiring.
  QLineEdit* field(Field f) const;
  QPushButton* button(const QString& accessibleName, int nth = 0) const;
  // The map lookups use at(), which throws std::out_of_range for a key that was not filled in;
  // operator[] would insert a null and cannot be called in a const method.
  QListView* list(ListKind kind) const { return lists_.at(kind); }
  LevelBar* levelBar(Level level) const { return bars_.at(level); }
  QLabel* levelText(Level level) const { return levelTexts_.at(level); }
  QLabel* totalLabel(ListKind kind) const { return totals_.at(kind); }
  // Unlike the map lookups, these plain getters do not throw: they return null until the member is
  // set.
  QLabel* statusLine() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }
  QComboBox* sequenceCombo() const { return sequence_; }
  WaveformWidget* waveformWidget() const { return wave_; }
  QAction* undoAction() const { return undo_; }
  QAction* redoAction() const { return redo_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* progressLabel() const { return progressText_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Qt closes the window when the event comes back accepted; ignoring the event keeps it open.
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPushButton* addButton(const QString& text, void (MainWindowController::*command)());
  // The kind is stored apart from the command, so one controller method can serve the same button
  // on several lists.
  QPushButton* addListButton(const QString& text, ListKind kind, void (MainWindowController::*command)(ListKind));
  void buildLayout();
  void exitCommand();
  void levelAction(Level level, int action);
  // The plan picture: its hooks into the controller, the selection it
  // outlines, and its file saved.
  void connectPlanPicture();
  void showPlanSelection();
  void savePlanPicture();
  // The list views' keys, drags and drops.
  void wireList(ListKind kind, QListView* view);

  // Members go in reverse order, so timer_ is destroyed before the controller, and the QWidget
  // base deletes its remaining children only after both.
  std::unique_ptr<MainWindowController> controller_;
  // The pointers in these maps own nothing: erasing an entry does not delete the widget.
  std::map<Field, QLineEdit*> fields_;
  QComboBox* sequence_ = nullptr;
  std::map<ListKind, QListView*> lists_;
  std::map<ListKind, EntryListModel*> models_;
  std::map<ListKind, QLabel*> totals_;
  std::map<Level, LevelBar*> bars_;
  std::map<Level, QLabel*> levelTexts_;
  QProgressBar* progress_ = nullptr;
  QPushButton* build_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* delivery_ = nullptr;
  WaveformWidget* wave_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // What a running build disables (the playback and the progress stay).
  std::vector<QWidget*> editing_;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* progressText_ = nullptr;
  // A level bar that has not moved for a moment has stopped.
  std::map<Level, QTimer*> settle_;
  // Held by value, so its destructor stops it with the window; the settle_ timers are plain
  // pointers and get no such cleanup from their map.
  QTimer timer_;
  QWidget* content_ = nullptr;
  std::string undoText_;
  std::string redoText_;
  bool closingAccepted_ = false;
};

}  // namespace kestrova
