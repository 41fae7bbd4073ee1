/*
 * Runs modal dialogs on a Backend. modalBegin builds the controls and pushes the dialog on
 * gModalStack, the backend's loop then runs, and modalFinish tears the window down. Messages enter
 * through SendMessage, and dispatch walks the maps from the most derived class up to CDialog's
 * own. EndDialog only records the result and sets ended_; the controls live on until
 * destroyWindow, so a handler may still use them after calling it.
 */
#include "platform/dialog.h"

#include <algorithm>

#include "platform/backend.h"

namespace kestrova {

namespace {

// Open dialogs, not owned; the last one becomes the owner of the next to open.
std::vector<CDialog*> gModalStack;

// Calls the virtual, so a derived OnOK runs without an entry in its own map.
void callOnOK(CDialog& d, const Message&) { d.OnOK(); }
void callOnCancel(CDialog& d, const Message&) { d.OnCancel(); }

const MessageMapEntry kDialogEntries[] = {
    {WM_COMMAND, BN_CLICKED, IDOK, &callOnOK},
    {WM_COMMAND, BN_CLICKED, IDCANCEL, &callOnCancel},
    {0u, 0u, 0, nullptr},
};
const MessageMap kDialogMap{nullptr, kDialogEntries};

std::unique_ptr<Control> makeControl(CDialog& dlg, const ControlTemplate& t, Rect r) {
  switch (t.cls) {
    case ControlClass::Button: return std::make_unique<Button>(dlg, t, r);
    case ControlClass::Edit: return std::make_unique<Edit>(dlg, t, r);
    case ControlClass::Static: return std::make_unique<Static>(dlg, t, r);
    case ControlClass::ListBox: return std::make_unique<ListBox>(dlg, t, r);
    case ControlClass::ComboBox: return std::make_unique<ComboBox>(dlg, t, r);
    case ControlClass::ScrollBar: return std::make_unique<ScrollBar>(dlg, t, r);
    case ControlClass::ProgressBar: return std::make_unique<ProgressBar>(dlg, t, r);
  }
  // Reached only by a class value outside the cases above.
  return std::make_unique<Static>(dlg, t, r);
}

}  // namespace

CDialog::CDialog(int templateId)
    : templateId_(templateId), template_(findDialogTemplate(templateId)) {
  if (template_) caption_ = template_->caption;
}

CDialog::~CDialog() {
  // The derived part is gone: no handler can run any more.
  if (open_) destroyWindow(false);
}

const std::vector<CDialog*>& CDialog::modalStack() { return gModalStack; }

const MessageMap* CDialog::GetMessageMap() const { return &kDialogMap; }
const MessageMap* CDialog::GetThisMessageMap() { return &kDialogMap; }

int CDialog::DoModal() {
  if (!modalBegin()) return -1;
  // OnInitDialog may already have called EndDialog; the loop is then skipped and its result
  // returned.
  if (open_ && !ended_) {
    running_ = true;
    backend_->runModal(*this);
    running_ = false;
  }
  // Read before modalFinish, whose WM_DESTROY handler could still call EndDialog and change
  // result_.
  int result = result_;
  modalFinish();
  return result;
}

bool CDialog::modalBegin() {
  if (open_ || !template_) return false;
  Backend* b = services().backend;
  if (!b) return false;
  backend_ = b;
  // Must precede the client size and buildControls, which both convert dialog units with it.
  baseUnits_ = b->baseUnits(*template_);
  owner_ = gModalStack.empty() ? nullptr : gModalStack.back();
  ended_ = false;
  running_ = false;
  result_ = 0;
  // Drops a caption set before opening or left from an earlier run.
  caption_ = template_->caption;
  focus_ = nullptr;
  timers_.clear();
  clientSize_ = {dluToPixelsX(template_->cx, baseUnits_), dluToPixelsY(template_->cy, baseUnits_)};
  buildControls();
  systemMenu_ = template_->has(style::kSysMenu) ? std::make_unique<Menu>(this) : nullptr;
  // Set only after the controls exist, so building them reports nothing to the backend, but before
  // OnInitDialog, whose UpdateData fails on a dialog that is not open.
  open_ = true;
  gModalStack.push_back(this);
  b->dialogCreated(*this);
  bool focusFirst = OnInitDialog();
  if (focusFirst && open_) focusFirstTabStop();
  return true;
}

void CDialog::modalFinish() {
  if (open_) destroyWindow(true);
}

void CDialog::destroyWindow(bool runHandlers) {
  if (runHandlers) {
    Message m = Message::plain(WM_DESTROY);
    // Uses dispatch directly because SendMessage drops everything once ended_ is set.
    dispatch(m);
  }
  Backend* b = backend_;
  if (b) {
    // Calls the backend rather than KillTimer, which would erase from timers_ during this loop.
    for (const auto& [id, period] : timers_) b->killTimer(*this, id);
  }
  timers_.clear();
  if (b) b->dialogDestroyed(*this);
  auto it = std::find(gModalStack.begin(), gModalStack.end(), this);
  if (it != gModalStack.end()) gModalStack.erase(it);
  // focus_ points into controls_, so it is cleared before they are destroyed. With open_ false,
  // controlChanged stays silent meanwhile.
  focus_ = nullptr;
  open_ = false;
  running_ = false;
  controls_.clear();
  systemMenu_.reset();
  backend_ = nullptr;
}

void CDialog::buildControls() {
  controls_.clear();
  for (const ControlTemplate& t : template_->controls) {
    Rect r = dluRectToPixels(t.x, t.y, t.cx, t.cy, baseUnits_);
    controls_.push_back(makeControl(*this, t, r));
  }
}

void CDialog::focusFirstTabStop() {
  for (const auto& c : controls_) {
    if (c->hasStyle(style::kTabStop) && c->IsWindowEnabled() && c->IsWindowVisible()) {
      GotoDlgCtrl(c.get());
      return;
    }
  }
}

// A second call replaces the result but does not notify the backend again: EndDialog(IDOK)
// followed by EndDialog(IDCANCEL) yields IDCANCEL.
void CDialog::EndDialog(int result) {
  if (!open_) return;
  result_ = result;
  if (ended_) return;
  ended_ = true;
  if (running_ && backend_) backend_->endModal(*this);
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // A failed exchange keeps the dialog open.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(DataExchange&) {}

bool CDialog::UpdateData(bool saveAndValidate) {
  if (!open_) return false;
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.failed();
}

Control* CDialog::GetDlgItem(int id) const {
  // Without this test the first control carrying kNoControlId would be returned.
  if (id == kNoControlId) return nullptr;
  for (const auto& c : controls_) {
    if (c->GetDlgCtrlID() == id) return c.get();
  }
  return nullptr;
}

bool CDialog::SetDlgItemText(int id, const std::string& text) {
  Control* c = GetDlgItem(id);
  if (!c) return false;
  c->SetWindowText(text);
  return true;
}

std::string CDialog::GetDlgItemText(int id) const {
  Control* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::string();
}

Button* CDialog::defaultButton() const {
  for (const auto& c : controls_) {
    if (c->controlClass() == ControlClass::Button && c->hasStyle(style::kDefaultButton)) {
      return static_cast<Button*>(c.get());
    }
  }
  return nullptr;
}

void CDialog::SetWindowText(const std::string& text) {
  caption_ = text;
  if (open_ && backend_) backend_->captionChanged(*this);
}

unsigned CDialog::SetTimer(unsigned id, unsigned periodMs) {
  if (!open_ || !backend_) return 0;
  // Reusing an id replaces its period.
  timers_[id] = periodMs;
  backend_->setTimer(*this, id, periodMs);
  return id;
}

bool CDialog::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  timers_.erase(it);
  if (backend_) backend_->killTimer(*this, id);
  return true;
}

void CDialog::GotoDlgCtrl(Control* control) {
  // A control of another dialog is ignored; null clears the focus.
  if (control && &control->GetParent() != this) return;
  focus_ = control;
  if (open_ && backend_) backend_->focusChanged(*this, control);
}

// With a client origin of (100, 50), the point (10, 20) becomes (110, 70). Without a backend the
// origin is (0, 0) and points pass unchanged.
Point CDialog::ClientToScreen(Point p) const {
  Point o = backend_ ? backend_->clientOrigin(*this) : Point{};
  return {p.x + o.x, p.y + o.y};
}

Point CDialog::ScreenToClient(Point p) const {
  Point o = backend_ ? backend_->clientOrigin(*this) : Point{};
  return {p.x - o.x, p.y - o.y};
}

bool CDialog::IsIconic() const { return backend_ && backend_->isIconic(*this); }

Menu* CDialog::GetSystemMenu() { return systemMenu_.get(); }

void CDialog::systemMenuChanged() {
  if (open_ && backend_) backend_->systemMenuChanged(*this);
}

void CDialog::SetIcon(int iconId, bool bigIcon) {
  (bigIcon ? bigIcon_ : smallIcon_) = iconId;
  if (open_ && backend_) backend_->iconChanged(*this);
}

bool CDialog::SendMessage(const Message& m) {
  if (!open_ || ended_) return false;
  if (dispatch(m)) return true;
  // OnSysCommand is not virtual, so a derived handler in a map replaces this call and must call
  // the base itself to keep SC_CLOSE working.
  if (m.message == WM_SYSCOMMAND) OnSysCommand(static_cast<unsigned>(m.id), m.lParam);
  return false;
}

bool CDialog::dispatch(const Message& m) {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const MessageMapEntry* e = map->entries; e->message != 0; ++e) {
      if (e->message != m.message) continue;
      // Other messages ignore code and id, so one WM_HSCROLL entry serves every scroll bar of the
      // dialog.
      if (m.message == WM_COMMAND && (e->code != m.code || e->id != m.id)) continue;
      e->thunk(*this, m);
      return true;
    }
  }
  return false;
}

void CDialog::handleEnterKey() {
  if (!open_ || ended_) return;
  // A focused push button takes the Enter key; otherwise the default
  // button does, or IDOK when the dialog has none.
  Control* target = nullptr;
  if (focus_ && focus_->controlClass() == ControlClass::Button) {
    target = focus_;
  } else {
    target = defaultButton();
  }
  if (!target) {
    SendMessage(Message::command(IDOK, BN_CLICKED));
    return;
  }
  // A disabled or hidden target swallows the key; there is no fallback to another button or to
  // IDOK.
  if (!target->IsWindowEnabled() || !target->IsWindowVisible()) return;
  SendMessage(Message::command(target->GetDlgCtrlID(), BN_CLICKED));
}

void CDialog::handleEscapeKey() { SendMessage(Message::command(IDCANCEL, BN_CLICKED)); }

void CDialog::handleCloseBox() { SendMessage(Message::command(IDCANCEL, BN_CLICKED)); }

void CDialog::OnSysCommand(unsigned nID, long) {
  // For example, 0xF063 masks to 0xF060 and closes the dialog.
  if ((nID & 0xFFF0u) == SC_CLOSE) handleCloseBox();
}

void CDialog::controlChanged(Control& control, ControlChange what) {
  // Changes made before the window opens or during teardown are not reported.
  if (open_ && backend_) backend_->controlChanged(*this, control, what);
}

}  // namespace kestrova
