/*
 * Simulates a user and the system services for dialogs that run without a display. An input method
 * finds its target in the topmost dialog, changes the control's state, then sends the matching
 * notification through deliver, which lets settle destroy opened dialogs that have ended. A
 * handler that starts a modal dialog re-enters this class through runModal, whose script calls the
 * same input methods, so these calls nest. live_ holds a dialog from dialogCreated to
 * dialogDestroyed and links it to its entry in dialogLog_, which outlasts the dialog. Answers and
 * one-shot scripts must be queued before the input that needs them.
 */
#include "platform/headless/headless_platform.h"

#include <algorithm>

namespace kestrova::headless {

HeadlessPlatform::HeadlessPlatform(BaseUnits units) : units_(units) {
  Services s;
  s.backend = this;
  s.messageBox = this;
  s.folderChooser = this;
  s.waitCursor = this;
  s.clock = this;
  s.sound = this;
  // Keeps the services that were installed before, for the destructor to put back.
  previous_ = installServices(s);
}

HeadlessPlatform::~HeadlessPlatform() {
  // Dialogs still open (a test that did not close its own) are destroyed
  // properly, the last opened first.
  while (!live_.empty()) {
    CDialog* d = live_.back().dialog;
    std::size_t before = live_.size();
    d->modalFinish();
    // modalFinish normally removes the entry by way of dialogDestroyed. If the count did not drop,
    // the entry is removed here, so the loop always ends.
    if (live_.size() == before) live_.pop_back();
  }
  // Comes after the loop, so this object is still the installed backend while the remaining
  // dialogs are being finished.
  installServices(previous_);
}

// ------------------------------------------------------------------ scripts

void HeadlessPlatform::onDialog(int templateId, DialogScript script) {
  // Scripts for one template run in the order they were queued; those of different templates do
  // not hold each other up.
  once_.push_back({templateId, std::move(script)});
}

void HeadlessPlatform::onEveryDialog(int templateId, DialogScript script) {
  // The search in runModal stops at the first match, so the earliest registration for a template
  // is the one that runs.
  every_.push_back({templateId, std::move(script)});
}

int HeadlessPlatform::pendingScripts(int templateId) const {
  return static_cast<int>(std::count_if(once_.begin(), once_.end(), [&](const Script& s) {
    return s.templateId == templateId;
  }));
}

void HeadlessPlatform::answerMessageBox(int answer) { boxAnswers_.push_back(answer); }

void HeadlessPlatform::answerFolder(std::optional<std::string> folder) {
  folderAnswers_.push_back(std::move(folder));
}

// ------------------------------------------------------------------ running

bool HeadlessPlatform::open(CDialog& dlg) {
  if (!dlg.modalBegin()) return false;
  // The dialog ended itself during initialisation: it is finished here, before it is marked as
  // shown or put in opened_.
  if (dlg.isEnded()) {
    dlg.modalFinish();
    return false;
  }
  if (DialogRecord* r = recordOf(dlg)) r->shown = true;
  // From here on settle is responsible for finishing the dialog once it ends.
  opened_.push_back(&dlg);
  return true;
}

void HeadlessPlatform::runModal(CDialog& dlg) {
  if (DialogRecord* r = recordOf(dlg)) r->shown = true;
  int id = dlg.templateId();
  DialogScript script;
  auto once = std::find_if(once_.begin(), once_.end(),
                           [&](const Script& s) { return s.templateId == id; });
  if (once != once_.end()) {
    // The script is moved out and its entry erased before it runs, because it may queue more
    // scripts or open another dialog of the same template, which must then take the next entry.
    script = std::move(once->fn);
    once_.erase(once);
  } else {
    auto every = std::find_if(every_.begin(), every_.end(),
                              [&](const Script& s) { return s.templateId == id; });
    // Copied, not moved: the entry has to serve later dialogs, and the script itself may add to
    // every_ while it runs.
    if (every != every_.end()) script = every->fn;
  }
  if (script) {
    script(dlg);
    if (!dlg.isEnded()) error("the script of dialog " + std::to_string(id) + " left it open");
  } else {
    error("dialog " + std::to_string(id) + " opened with no script");
  }
  // Escape goes through the dialog's own handling, which may keep it open; EndDialog then makes
  // sure that the modal call can return.
  if (!dlg.isEnded()) dlg.handleEscapeKey();
  if (!dlg.isEnded()) dlg.EndDialog(IDCANCEL);
}

// Nothing to wake up: there is no message loop, and runModal and settle look at isEnded themselves
// once the handler has returned.
void HeadlessPlatform::endModal(CDialog&) {}

void HeadlessPlatform::dialogCreated(CDialog& dlg) {
  DialogRecord r;
  r.templateId = dlg.templateId();
  r.caption = dlg.GetWindowText();
  dialogLog_.push_back(r);
  // The record is kept as an index because dialogLog_ may reallocate as it grows, which would
  // leave a pointer dangling.
  live_.push_back({&dlg, dialogLog_.size() - 1, false});
}

void HeadlessPlatform::dialogDestroyed(CDialog& dlg) {
  // The result has to be stored before the erase below, since recordOf finds a record only through
  // live_.
  if (DialogRecord* r = recordOf(dlg)) {
    r->closed = true;
    r->result = dlg.modalResult();
  }
  live_.erase(std::remove_if(live_.begin(), live_.end(),
                             [&](const Live& l) { return l.dialog == &dlg; }),
              live_.end());
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.dialog == &dlg; }),
                timers_.end());
  // settle relies on this removal: its loop moves on to the next opened dialog only when the
  // finished one has left opened_.
  opened_.erase(std::remove(opened_.begin(), opened_.end(), &dlg), opened_.end());
}

void HeadlessPlatform::captionChanged(CDialog& dlg) {
  if (DialogRecord* r = recordOf(dlg)) r->caption = dlg.GetWindowText();
}

// Returns null for a dialog that is not live. The pointer is good only until the next
// dialogCreated, which may reallocate dialogLog_.
DialogRecord* HeadlessPlatform::recordOf(const CDialog& dlg) {
  for (Live& l : live_) {
    if (l.dialog == &dlg) return &dialogLog_[l.record];
  }
  return nullptr;
}

BaseUnits HeadlessPlatform::baseUnits(const DialogTemplate&) { return units_; }

Point HeadlessPlatform::clientOrigin(const CDialog&) { return kClientOrigin; }

bool HeadlessPlatform::isIconic(const CDialog& dlg) {
  for (const Live& l : live_) {
    if (l.dialog == &dlg) return l.iconic;
  }
  return false;
}

// ------------------------------------------------------------------ input

CDialog* HeadlessPlatform::top() const {
  const auto& stack = CDialog::modalStack();
  return stack.empty() ? nullptr : stack.back();
}

void HeadlessPlatform::settle() {
  // Dialogs opened by the test are destroyed once they have ended, from the
  // top down, as their modal loops would return.
  while (!opened_.empty()) {
    CDialog* d = opened_.back();
    // An ended dialog with another one still above it on the modal stack has to wait; a later
    // settle, once it is on top again, finishes it.
    if (!d->isEnded() || top() != d) break;
    d->modalFinish();
  }
}

bool HeadlessPlatform::deliver(CDialog& dlg, const Message& m) {
  // Read before sending, because the handler may end the dialog and settle may then destroy it.
  bool sent = dlg.isOpen() && !dlg.isEnded();
  dlg.SendMessage(m);
  settle();
  return sent;
}

Control* HeadlessPlatform::inputControl(int id) const {
  CDialog* d = top();
  if (!d || d->isEnded()) return nullptr;
  Control* c = d->GetDlgItem(id);
  if (!c || !c->IsWindowEnabled() || !c->IsWindowVisible()) return nullptr;
  return c;
}

bool HeadlessPlatform::click(int id) {
  Control* c = inputControl(id);
  if (!c || c->controlClass() != ControlClass::Button) return false;
  // A control was found, so top() is not null. The reference is taken now because handlers can
  // change which dialog is on top.
  CDialog& d = *top();
  d.GotoDlgCtrl(c);
  return deliver(d, Message::command(id, BN_CLICKED));
}

bool HeadlessPlatform::selectListItem(int id, int index) {
  // The cast gives null both for an unavailable control and for one of another class, so a single
  // test covers the two.
  auto* lb = dynamic_cast<ListBox*>(inputControl(id));
  if (!lb) return false;
  CDialog& d = *top();
  d.GotoDlgCtrl(lb);
  if (!lb->userSelect(index)) return false;
  // Without kNotify the selection still changes and the call still returns true, but the dialog
  // gets no message.
  if (lb->hasStyle(style::kNotify)) deliver(d, Message::command(id, LBN_SELCHANGE));
  return true;
}

bool HeadlessPlatform::selectComboItem(int id, int index) {
  auto* cb = dynamic_cast<ComboBox*>(inputControl(id));
  if (!cb) return false;
  CDialog& d = *top();
  d.GotoDlgCtrl(cb);
  if (!cb->userSelect(index)) return false;
  deliver(d, Message::command(id, CBN_CLOSEUP));
  // The CBN_CLOSEUP handler may already have ended the dialog, in which case the second
  // notification is dropped.
  if (d.isOpen() && !d.isEnded()) deliver(d, Message::command(id, CBN_SELCHANGE));
  return true;
}

bool HeadlessPlatform::typeText(int id, const std::string& text) {
  Control* c = inputControl(id);
  if (!c) return false;
  CDialog& d = *top();
  if (auto* e = dynamic_cast<Edit*>(c)) {
    d.GotoDlgCtrl(e);
    if (!e->userType(text)) return false;
    deliver(d, Message::command(id, EN_CHANGE));
    return true;
  }
  if (auto* cb = dynamic_cast<ComboBox*>(c)) {
    d.GotoDlgCtrl(cb);
    if (!cb->userType(text)) return false;
    deliver(d, Message::command(id, CBN_EDITCHANGE));
    return true;
  }
  // Neither an edit nor a combo box, so it takes no text.
  return false;
}

bool HeadlessPlatform::scroll(int id, unsigned code, unsigned pos) {
  auto* sb = dynamic_cast<ScrollBar*>(inputControl(id));
  if (!sb || !sb->userCanScroll(code)) return false;
  return deliver(*top(), Message::hscroll(id, code, pos));
}

bool HeadlessPlatform::mouseDown(Point clientPoint, bool rightButton) {
  CDialog* d = top();
  if (!d || d->isEnded()) return false;
  // An enabled, visible control other than a label takes the click itself;
  // disabled controls (the view) and labels leave it to the dialog.
  for (const auto& c : d->controls()) {
    if (c->controlClass() == ControlClass::Static) continue;
    if (!c->IsWindowEnabled() || !c->IsWindowVisible()) continue;
    // The right and bottom edges are exclusive: with a button spanning x from 10 to 50, a click at
    // x = 49 is the button's and one at x = 50 goes on to the dialog.
    if (c->rectInDialog().contains(clientPoint)) return false;
  }
  unsigned msg = rightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
  unsigned flags = rightButton ? MK_RBUTTON : MK_LBUTTON;
  return deliver(*d, Message::mouse(msg, clientPoint, flags));
}

bool HeadlessPlatform::pressEnter() {
  CDialog* d = top();
  if (!d || d->isEnded()) return false;
  d->handleEnterKey();
  // The key handlers do not pass through deliver, so ended dialogs have to be settled here.
  settle();
  return true;
}

bool HeadlessPlatform::pressEscape() {
  CDialog* d = top();
  if (!d || d->isEnded()) return false;
  d->handleEscapeKey();
  settle();
  return true;
}

bool HeadlessPlatform::closeBox() {
  CDialog* d = top();
  if (!d || d->isEnded()) return false;
  d->handleCloseBox();
  settle();
  return true;
}

bool HeadlessPlatform::sysCommand(unsigned commandId) {
  CDialog* d = top();
  if (!d || d->isEnded()) return false;
  return deliver(*d, Message::sysCommand(commandId));
}

bool HeadlessPlatform::repaint() {
  CDialog* d = top();
  return d ? repaint(*d) : false;
}

bool HeadlessPlatform::repaint(CDialog& dlg) { return deliver(dlg, Message::plain(WM_PAINT)); }

void HeadlessPlatform::minimize(CDialog& dlg) {
  for (Live& l : live_) {
    if (l.dialog == &dlg) l.iconic = true;
  }
}

void HeadlessPlatform::restore(CDialog& dlg) {
  bool was = false;
  for (Live& l : live_) {
    if (l.dialog == &dlg) {
      was = l.iconic;
      // Cleared before the repaint, so that a paint handler asking isIconic gets false.
      l.iconic = false;
    }
  }
  // A dialog that was not minimised gets no WM_PAINT.
  if (was) repaint(dlg);
}

// ------------------------------------------------------------------ timers

void HeadlessPlatform::setTimer(CDialog& dlg, unsigned id, unsigned periodMs) {
  // Setting a running timer again changes its period and keeps its place, so a dialog has at most
  // one timer per id and gets one tick for it.
  for (Timer& t : timers_) {
    if (t.dialog == &dlg && t.id == id) {
      t.period = periodMs;
      return;
    }
  }
  timers_.push_back({&dlg, id, periodMs});
}

void HeadlessPlatform::killTimer(CDialog& dlg, unsigned id) {
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.dialog == &dlg && t.id == id; }),
                timers_.end());
}

bool HeadlessPlatform::timerRunning(const CDialog& dlg, unsigned id) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.dialog == &dlg && t.id == id; });
}

int HeadlessPlatform::tickTimers() {
  // Handlers may open or close dialogs and set or kill timers: tick a copy,
  // checking that each timer still runs when its turn comes.
  std::vector<Timer> due;
  // Going through live_ first puts dialogs in opening order, even if a later dialog set its timer
  // earlier. Periods and the clock play no part: each call ticks a running timer once. Timers set
  // by a handler during this call wait for the next one.
  for (const Live& l : live_) {
    for (const Timer& t : timers_) {
      if (t.dialog == l.dialog) due.push_back(t);
    }
  }
  int sent = 0;
  for (const Timer& t : due) {
    if (!timerRunning(*t.dialog, t.id)) continue;
    if (deliver(*t.dialog, Message::timer(t.id))) ++sent;
  }
  return sent;
}

// ------------------------------------------------------------------ services

int HeadlessPlatform::show(const MessageBoxRequest& request, CDialog* owner) {
  MessageBoxRecord r;
  r.stringId = request.stringId;
  r.text = request.text;
  r.caption = request.caption;
  r.buttons = request.buttons;
  r.ownerTemplateId = owner ? owner->templateId() : 0;
  // An OK box leaves the queue alone, so a queued answer stays available for the next Yes/No box.
  if (request.buttons == MessageButtons::Ok) {
    r.answer = IDOK;
  } else if (!boxAnswers_.empty()) {
    r.answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    // An unsuitable answer is reported but still returned to the caller.
    if (r.answer != IDYES && r.answer != IDNO) {
      error("answer " + std::to_string(r.answer) + " given to a Yes/No message box");
    }
  } else {
    r.answer = IDNO;
    error("Yes/No message box " + std::to_string(request.stringId) + " with no answer queued");
  }
  boxes_.push_back(r);
  return r.answer;
}

std::vector<int> HeadlessPlatform::messageBoxIds() const {
  std::vector<int> ids;
  for (const MessageBoxRecord& r : boxes_) ids.push_back(r.stringId);
  return ids;
}

std::optional<std::string> HeadlessPlatform::chooseFolder(const FolderRequest& request, CDialog*) {
  FolderRecord r;
  r.request = request;
  if (!folderAnswers_.empty()) {
    // A queued nullopt and an empty queue both return no folder; only the empty queue counts as an
    // error.
    r.answer = folderAnswers_.front();
    folderAnswers_.pop_front();
  } else {
    error("folder choice with no answer queued");
  }
  folders_.push_back(r);
  return r.answer;
}

void HeadlessPlatform::setWaitCursor(bool on) {
  // Counts changes from off to on: on, on, off, on gives 2. Calls do not nest, so one off hides
  // the cursor whatever the number of ons.
  if (on && !waitCursorOn_) ++waitCursorShows_;
  waitCursorOn_ = on;
}

bool HeadlessPlatform::play(const uint8_t* image, std::size_t size) {
  SoundRecord r;
  r.data = image;
  r.size = size;
  r.bytes.assign(image, image + size);
  r.accepted = soundAccepts_;
  sounds_.push_back(std::move(r));
  // A new play replaces the sound playing, accepted or not.
  playingIndex_ = soundAccepts_ ? static_cast<int>(sounds_.size()) - 1 : -1;
  return soundAccepts_;
}

void HeadlessPlatform::stop() {
  // Counted even when no sound is playing.
  ++stops_;
  playingIndex_ = -1;
}

const SoundRecord* HeadlessPlatform::playing() const {
  // The pointer leads into sounds_, so it must not be kept across another play.
  return playingIndex_ < 0 ? nullptr : &sounds_[static_cast<std::size_t>(playingIndex_)];
}

}  // namespace kestrova::headless
