// The headless backend: every dialog runs with no display, driven by a test.
//
// Constructing a HeadlessPlatform installs it as the whole set of services
// (backend, message box, folder choice, wait cursor, clock, sound); its
// destructor puts the former set back. Declare it before the dialogs it
// runs, so that it outlives them.
//
// Two ways to run a dialog:
// - open(dlg): the test's own dialog (typically the main window). It is
//   created and initialised, then stays open while the test drives it with
//   the input methods below; when a handler calls EndDialog, the dialog is
//   destroyed (OnDestroy) as soon as that input has been handled.
// - a DoModal called by the program (a handler opening a picker, a picker
//   opening the preview): the dialog is created and initialised, then the
//   next script queued for its template runs with the dialog on top of the
//   modal stack. The script drives it like a user (click, typeText, ...) and
//   must end it; DoModal then returns. A dialog opened with no script queued,
//   or left open by its script, is recorded in errors() and closed with
//   Escape (then, if it still stays, with EndDialog(IDCANCEL)).
//   A dialog that calls EndDialog inside OnInitDialog is never shown and
//   does not take a script.
//
//     HeadlessPlatform hp;
//     CTrackDlg main;
//     hp.open(main);
//     hp.onDialog<CCommentPickDlg>(129, [&](CCommentPickDlg& dlg) {
//       hp.selectListItem(1024, 2);
//       hp.typeText(1025, "45");
//       hp.click(1);   // "Valider"
//     });
//     hp.click(1006);  // "Ajouter" opens the picker, which the script answers
//
// Input goes to the dialog on top of the modal stack, as a user can only
// reach that one; each input method returns false (and sends nothing) when
// there is no such control, or it is disabled or hidden, or cannot take that
// input. Timers tick only when the test calls tickTimers(); the clock moves
// only by setClock/advanceClock.
//
// Message boxes: a box with only OK is answered IDOK; a Yes/No box takes the
// next answer queued by answerMessageBox (none queued: IDNO, and an error is
// recorded). Every box shown is recorded. Folder choices take the answers
// queued by answerFolder (none: cancelled, and an error is recorded).
//
// Geometry: fixed base units (6, 13 unless given), so a control of cx by cy
// dialog units is dluToPixelsX(cx) by dluToPixelsY(cy) pixels; the client
// origin of every dialog is at screen point kClientOrigin.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/services.h"

namespace kestrova::headless {

inline constexpr Point kClientOrigin{40, 30};

struct MessageBoxRecord {
  int stringId = 0;
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  int answer = 0;
  int ownerTemplateId = 0;  // 0 without owner
};

struct FolderRecord {
  FolderRequest request;
  std::optional<std::string> answer;
};

struct DialogRecord {
  int templateId = 0;
  std::string caption;  // as last shown
  bool shown = false;   // false when it ended during its initialisation
  bool closed = false;
  int result = 0;
};

struct SoundRecord {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::vector<uint8_t> bytes;  // a copy of the image as it was given
  bool accepted = false;
};

class HeadlessPlatform final : private Backend,
                               private MessageBoxService,
                               private FolderChooser,
                               private WaitCursorService,
                               private ClockService,
                               private SoundService {
 public:
  explicit HeadlessPlatform(BaseUnits units = {});
  ~HeadlessPlatform() override;
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

  // ---- scripts
  using DialogScript = std::function<void(CDialog&)>;
  // The next dialog of this template that is shown runs this script.
  void onDialog(int templateId, DialogScript script);
  // Every dialog of this template shown while no one-shot script is queued.
  void onEveryDialog(int templateId, DialogScript script);
  // Typed form: the dialog is cast to D (an error is recorded if it is not one).
  template <class D, class F>
  void onDialog(int templateId, F script) {
    onDialog(templateId, typedScript<D>(templateId, std::function<void(D&)>(std::move(script))));
  }
  template <class D, class F>
  void onEveryDialog(int templateId, F script) {
    onEveryDialog(templateId,
                  typedScript<D>(templateId, std::function<void(D&)>(std::move(script))));
  }
  int pendingScripts(int templateId) const;

  void answerMessageBox(int answer);                   // IDYES or IDNO
  void answerFolder(std::optional<std::string> folder);  // nullopt: cancel

  // ---- the test's own dialog
  // Opens dlg without blocking; false when it could not be opened or ended
  // (and was destroyed) during its initialisation.
  bool open(CDialog& dlg);

  // ---- input to the top dialog
  CDialog* top() const;
  bool click(int id);                            // BN_CLICKED of a button
  bool selectListItem(int id, int index);        // LBN_SELCHANGE (list boxes with kNotify)
  bool selectComboItem(int id, int index);       // CBN_CLOSEUP, then CBN_SELCHANGE
  bool typeText(int id, const std::string& text);  // EN_CHANGE / CBN_EDITCHANGE
  bool scroll(int id, unsigned code, unsigned pos = 0);  // WM_HSCROLL
  bool mouseDown(Point clientPoint, bool rightButton = false);
  bool pressEnter();
  bool pressEscape();
  bool closeBox();
  bool sysCommand(unsigned commandId);
  // WM_PAINT to the top dialog / to a given open dialog.
  bool repaint();
  bool repaint(CDialog& dlg);
  // Minimising sends nothing; restoring sends WM_PAINT.
  void minimize(CDialog& dlg);
  void restore(CDialog& dlg);

  // ---- timers and clock
  // One WM_TIMER for every running timer of every open dialog, the first
  // opened first; returns how many were sent.
  int tickTimers();
  bool timerRunning(const CDialog& dlg, unsigned id) const;
  void setClock(uint32_t ms) { now_ = ms; }
  void advanceClock(uint32_t ms) { now_ += ms; }  // wraps
  uint32_t clockNow() const { return now_; }

  // ---- sound
  void setSoundAccepts(bool accepts) { soundAccepts_ = accepts; }
  const std::vector<SoundRecord>& sounds() const { return sounds_; }
  int stopCount() const { return stops_; }
  // The image now playing (the last accepted one, not stopped since).
  const SoundRecord* playing() const;

  // ---- records
  const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
  std::vector<int> messageBoxIds() const;
  void clearMessageBoxes() { boxes_.clear(); }
  const std::vector<FolderRecord>& folderRequests() const { return folders_; }
  const std::vector<DialogRecord>& dialogs() const { return dialogLog_; }
  bool waitCursorShown() const { return waitCursorOn_; }
  int waitCursorShows() const { return waitCursorShows_; }
  // Faults of the script: unexpected dialogs, unanswered questions, ...
  const std::vector<std::string>& errors() const { return errors_; }
  void clearErrors() { errors_.clear(); }

 private:
  template <class D>
  DialogScript typedScript(int templateId, std::function<void(D&)> fn) {
    return [this, templateId, fn = std::move(fn)](CDialog& dlg) {
      if (D* d = dynamic_cast<D*>(&dlg)) {
        fn(*d);
      } else {
        error("dialog " + std::to_string(templateId) + " is not of the scripted class");
      }
    };
  }

  struct Timer {
    CDialog* dialog;
    unsigned id;
    unsigned period;
  };

  void error(const std::string& text) { errors_.push_back(text); }
  DialogRecord* recordOf(const CDialog& dlg);
  // Input goes through here: sends m to dlg, then destroys opened dialogs
  // that have ended.
  bool deliver(CDialog& dlg, const Message& m);
  void settle();
  Control* inputControl(int id) const;

  // Backend
  BaseUnits baseUnits(const DialogTemplate& t) override;
  void dialogCreated(CDialog& dlg) override;
  void runModal(CDialog& dlg) override;
  void endModal(CDialog& dlg) override;
  void dialogDestroyed(CDialog& dlg) override;
  void captionChanged(CDialog& dlg) override;
  void setTimer(CDialog& dlg, unsigned id, unsigned periodMs) override;
  void killTimer(CDialog& dlg, unsigned id) override;
  Point clientOrigin(const CDialog& dlg) override;
  bool isIconic(const CDialog& dlg) override;
  // MessageBoxService
  int show(const MessageBoxRequest& request, CDialog* owner) override;
  // FolderChooser
  std::optional<std::string> chooseFolder(const FolderRequest& request, CDialog* owner) override;
  // WaitCursorService
  void setWaitCursor(bool on) override;
  // ClockService
  uint32_t milliseconds() override { return now_; }
  // SoundService
  bool play(const uint8_t* image, std::size_t size) override;
  void stop() override;

  BaseUnits units_;
  Services previous_;
  struct Script {
    int templateId;
    DialogScript fn;
  };
  std::deque<Script> once_;
  std::vector<Script> every_;
  std::deque<int> boxAnswers_;
  std::deque<std::optional<std::string>> folderAnswers_;
  std::vector<CDialog*> opened_;  // dialogs opened by open(), still open
  struct Live {
    CDialog* dialog;
    std::size_t record;
    bool iconic;
  };
  std::vector<Live> live_;
  std::vector<Timer> timers_;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<FolderRecord> folders_;
  std::vector<DialogRecord> dialogLog_;
  std::vector<SoundRecord> sounds_;
  std::vector<std::string> errors_;
  int playingIndex_ = -1;
  int stops_ = 0;
  uint32_t now_ = 0;
  bool soundAccepts_ = true;
  bool waitCursorOn_ = false;
  int waitCursorShows_ = 0;
};

}  // namespace kestrova::headless
