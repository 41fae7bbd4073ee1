/*
 * Keeps the state of the controls in memory and reports changes to the owning dialog through
 * changed(). List boxes and combo boxes share ListItems, which handles order, search and the
 * selected index but notifies nobody; the wrappers compare the selection before and after a call
 * and send the events. A value is stored before its own event goes out, so a listener reading it
 * back sees the new one. Input from the user enters through the user* methods, which refuse a
 * disabled or hidden control before changing anything.
 */
#include "platform/controls.h"

#include <algorithm>
#include <string_view>

#include "platform/dialog.h"

namespace kestrova {

namespace {

// Only a to z are folded; accented letters and other bytes keep their value whatever the locale.
unsigned char upperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// ASCII letters folded to upper case, then bytes as unsigned values.
int compareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = upperAscii(static_cast<unsigned char>(a[i]));
    unsigned char cb = upperAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text begins the other, the shorter comes first: "Ab" sorts before "abc".
  return a.size() < b.size() ? -1 : 1;
}

bool beginsWithFolded(std::string_view item, std::string_view prefix) {
  return item.size() >= prefix.size() && compareFolded(item.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------- Control

Control::Control(CDialog& dialog, const ControlTemplate& t, Rect rectInDialog)
    : text_(t.text),
      dialog_(&dialog),
      template_(t),
      id_(t.id),
      cls_(t.cls),
      styles_(t.styles),
      rect_(rectInDialog),
      enabled_(!t.has(style::kDisabled)),
      visible_(!t.has(style::kHidden)) {}

Control::~Control() = default;

void Control::changed(ControlChange what) { dialog_->controlChanged(*this, what); }

void Control::SetWindowText(const std::string& text) {
  // An equal text sends no event, so writing the same value back cannot set off a chain of change
  // reports.
  if (text_ == text) return;
  text_ = text;
  changed(ControlChange::Text);
}

bool Control::EnableWindow(bool enable) {
  bool wasDisabled = !enabled_;
  if (enabled_ != enable) {
    enabled_ = enable;
    changed(ControlChange::Enabled);
  }
  // The result tells the earlier state, not success: true when the control was disabled before the
  // call.
  return wasDisabled;
}

bool Control::ShowWindow(int cmdShow) {
  bool wasVisible = visible_;
  // Any command other than SW_HIDE counts as showing.
  bool show = cmdShow != SW_HIDE;
  if (visible_ != show) {
    visible_ = show;
    changed(ControlChange::Visible);
  }
  return wasVisible;
}

Rect Control::GetWindowRect() const {
  // rect_ is relative to the dialog's client area, so adding the screen position of the client
  // origin gives screen coordinates.
  Point origin = dialog_->ClientToScreen({0, 0});
  return rect_.offset(origin.x, origin.y);
}

Rect Control::GetClientRect() const {
  // The border is taken off both sides; a control narrower than two borders gets a size of 0, not
  // a negative one.
  return {0, 0, std::max(rect_.Width() - 2 * kBorderWidth, 0),
          std::max(rect_.Height() - 2 * kBorderWidth, 0)};
}

void Control::SetFocus() { dialog_->GotoDlgCtrl(this); }

bool Control::HasFocus() const { return dialog_->GetFocus() == this; }

WindowDC Control::GetWindowDC() {
  // Called for its side effect: the surface exists before the WindowDC is constructed.
  surface();
  return WindowDC(*this);
}

Surface& Control::surface() {
  // Made on first use with the size of the whole control, border included; later calls return the
  // same surface with its contents.
  if (!surface_) surface_ = std::make_unique<Surface>(rect_.Width(), rect_.Height());
  return *surface_;
}

void Control::surfaceReleased() { changed(ControlChange::Surface); }

// ---------------------------------------------------------------- Edit

bool Edit::userType(const std::string& text) {
  if (!IsWindowEnabled() || !IsWindowVisible()) return false;
  SetWindowText(text);
  return true;
}

// ---------------------------------------------------------------- ListItems

int ListItems::sortedPlace(const std::string& text) const {
  // upper_bound puts a new text after those that compare equal, so "apple" added to a list holding
  // "Apple" lands behind it. The binary search needs the items to be in this order already.
  auto at = std::upper_bound(items_.begin(), items_.end(), text,
                             [](const std::string& a, const std::string& b) {
                               return compareFolded(a, b) < 0;
                             });
  return static_cast<int>(at - items_.begin());
}

int ListItems::findPrefix(int after, const std::string& prefix) const {
  int n = count();
  if (n == 0 || prefix.empty()) return kNone;
  // The search begins after the given entry and wraps round, trying that entry last: with 3 items
  // and after = 1 the order is 2, 0, 1. An index outside the list starts at 0.
  int start = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    if (beginsWithFolded(items_[static_cast<std::size_t>(i)], prefix)) return i;
  }
  return kNone;
}

int ListItems::findExact(int after, const std::string& text) const {
  int n = count();
  if (n == 0 || text.empty()) return kNone;
  int start = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    // Zero means equal length as well as equal letters, so a longer item that merely begins with
    // the text is passed over.
    if (compareFolded(items_[static_cast<std::size_t>(i)], text) == 0) return i;
  }
  return kNone;
}

int ListItems::insert(int index, const std::string& text) {
  // Both -1 and count() append; anything beyond these is refused and changes nothing.
  if (index < -1 || index > count()) return kNone;
  if (index == -1) index = count();
  items_.insert(items_.begin() + index, text);
  // The selection stays on the same entry, not the same index: with entry 2 selected, an insertion
  // at 1 moves it to 3, while one at 3 leaves it.
  if (cursel_ >= index) ++cursel_;
  return index;
}

int ListItems::erase(int index) {
  if (index < 0 || index >= count()) return kNone;
  items_.erase(items_.begin() + index);
  // Erasing the selected entry leaves nothing selected instead of passing the selection to a
  // neighbour. Erasing an earlier one shifts the index: selection 3 becomes 2 when entry 1 goes.
  if (cursel_ == index) {
    cursel_ = kNone;
  } else if (cursel_ > index) {
    --cursel_;
  }
  return count();
}

void ListItems::reset() {
  items_.clear();
  cursel_ = kNone;
}

bool ListItems::select(int index) {
  // An invalid index is not ignored: it clears the selection, so -1 is the way to deselect.
  if (index < 0 || index >= count()) {
    cursel_ = kNone;
    return false;
  }
  cursel_ = index;
  return true;
}

bool ListItems::text(int index, std::string& out) const {
  if (index < 0 || index >= count()) {
    // Cleared so that the caller's string does not keep an old text after a failure.
    out.clear();
    return false;
  }
  out = items_[static_cast<std::size_t>(index)];
  return true;
}

// ---------------------------------------------------------------- ListBox

int ListBox::SetCurSel(int index) {
  int before = items_.cursel();
  bool ok = items_.select(index);
  // Selecting the current entry again sends no event. A bad index returns LB_ERR, yet the event
  // still goes out if it cleared a selection.
  if (items_.cursel() != before) changed(ControlChange::Selection);
  return ok ? index : LB_ERR;
}

int ListBox::GetText(int index, std::string& out) const {
  return items_.text(index, out) ? static_cast<int>(out.size()) : LB_ERR;
}

std::string ListBox::GetText(int index) const {
  std::string out;
  // A bad index gives an empty string here, the same as an empty entry; the overload returning int
  // tells them apart.
  items_.text(index, out);
  return out;
}

int ListBox::GetTextLen(int index) const {
  std::string out;
  return items_.text(index, out) ? static_cast<int>(out.size()) : LB_ERR;
}

int ListBox::AddString(const std::string& text) {
  // Without the sorted style, -1 makes insert append.
  int at = hasStyle(style::kSorted) ? items_.sortedPlace(text) : -1;
  int index = items_.insert(at, text);
  changed(ControlChange::Items);
  return index;
}

int ListBox::InsertString(int index, const std::string& text) {
  // The given index is used even in a sorted list, so the caller must keep the order sortedPlace
  // relies on.
  int at = items_.insert(index, text);
  if (at == kNone) return LB_ERR;
  changed(ControlChange::Items);
  return at;
}

int ListBox::DeleteString(int index) {
  int before = items_.cursel();
  int left = items_.erase(index);
  if (left == kNone) return LB_ERR;
  changed(ControlChange::Items);
  // Also sent when an entry above the selected one goes, since the selected index has then moved
  // down.
  if (items_.cursel() != before) changed(ControlChange::Selection);
  return left;
}

void ListBox::ResetContent() {
  // Read before the reset, which erases the answer.
  bool hadSelection = items_.cursel() != kNone;
  items_.reset();
  changed(ControlChange::Items);
  if (hadSelection) changed(ControlChange::Selection);
}

int ListBox::SelectString(int startAfter, const std::string& prefix) {
  int i = items_.findPrefix(startAfter, prefix);
  // A failed search leaves the current selection alone.
  if (i == kNone) return LB_ERR;
  SetCurSel(i);
  return i;
}

int ListBox::FindString(int startAfter, const std::string& prefix) const {
  int i = items_.findPrefix(startAfter, prefix);
  return i == kNone ? LB_ERR : i;
}

int ListBox::FindStringExact(int startAfter, const std::string& text) const {
  int i = items_.findExact(startAfter, text);
  return i == kNone ? LB_ERR : i;
}

bool ListBox::userSelect(int index) {
  if (!IsWindowEnabled() || !IsWindowVisible()) return false;
  // Checked here because SetCurSel would clear the selection on a bad index.
  if (index < 0 || index >= GetCount()) return false;
  SetCurSel(index);
  return true;
}

// ---------------------------------------------------------------- ComboBox

int ComboBox::SetCurSel(int index) {
  int before = items_.cursel();
  bool ok = items_.select(index);
  if (items_.cursel() != before) changed(ControlChange::Selection);
  std::string text;
  if (ok) items_.text(index, text);
  // The text follows the selection, and a bad index empties it. The Selection event has already
  // gone out by now; a Text event follows only if the text differs.
  Control::SetWindowText(text);
  return ok ? index : CB_ERR;
}

int ComboBox::GetLBText(int index, std::string& out) const {
  return items_.text(index, out) ? static_cast<int>(out.size()) : CB_ERR;
}

std::string ComboBox::GetLBText(int index) const {
  std::string out;
  items_.text(index, out);
  return out;
}

int ComboBox::GetLBTextLen(int index) const {
  std::string out;
  return items_.text(index, out) ? static_cast<int>(out.size()) : CB_ERR;
}

int ComboBox::AddString(const std::string& text) {
  int at = hasStyle(style::kSorted) ? items_.sortedPlace(text) : -1;
  int index = items_.insert(at, text);
  changed(ControlChange::Items);
  return index;
}

int ComboBox::InsertString(int index, const std::string& text) {
  int at = items_.insert(index, text);
  if (at == kNone) return CB_ERR;
  changed(ControlChange::Items);
  return at;
}

int ComboBox::DeleteString(int index) {
  int before = items_.cursel();
  // Only the list changes: the combo's own text stays, even when the selected entry is the one
  // deleted.
  int left = items_.erase(index);
  if (left == kNone) return CB_ERR;
  changed(ControlChange::Items);
  if (items_.cursel() != before) changed(ControlChange::Selection);
  return left;
}

void ComboBox::ResetContent() {
  bool hadSelection = items_.cursel() != kNone;
  items_.reset();
  changed(ControlChange::Items);
  if (hadSelection) changed(ControlChange::Selection);
}

int ComboBox::SelectString(int startAfter, const std::string& prefix) {
  int i = items_.findPrefix(startAfter, prefix);
  if (i == kNone) return CB_ERR;
  SetCurSel(i);
  return i;
}

int ComboBox::FindString(int startAfter, const std::string& prefix) const {
  int i = items_.findPrefix(startAfter, prefix);
  return i == kNone ? CB_ERR : i;
}

int ComboBox::FindStringExact(int startAfter, const std::string& text) const {
  int i = items_.findExact(startAfter, text);
  return i == kNone ? CB_ERR : i;
}

bool ComboBox::userType(const std::string& text) {
  if (!IsWindowEnabled() || !IsWindowVisible()) return false;
  // The text first: a backend that shows the lost selection then already
  // has the typed text (and the place the user types at) to keep.
  Control::SetWindowText(text);
  if (items_.cursel() != kNone) {
    // Done on the items directly, because SetCurSel would replace the typed text with an empty
    // one.
    items_.select(kNone);
    changed(ControlChange::Selection);
  }
  return true;
}

bool ComboBox::userSelect(int index) {
  if (!IsWindowEnabled() || !IsWindowVisible()) return false;
  if (index < 0 || index >= GetCount()) return false;
  SetCurSel(index);
  return true;
}

// ---------------------------------------------------------------- ScrollBar

int ScrollBar::clamp(int pos) const {
  // A range may be given in reverse, but std::clamp is undefined when its lower bound exceeds the
  // upper, so the ends are ordered first.
  int lo = std::min(min_, max_);
  int hi = std::max(min_, max_);
  return std::clamp(pos, lo, hi);
}

void ScrollBar::SetScrollRange(int minPos, int maxPos, bool /*redraw*/) {
  min_ = minPos;
  max_ = maxPos;
  changed(ControlChange::Range);
  // The old position is pulled into the new range: 80 becomes 50 when the range shrinks to 0 to
  // 50, and Position is reported after Range.
  int p = clamp(pos_);
  if (p != pos_) {
    pos_ = p;
    changed(ControlChange::Position);
  }
}

void ScrollBar::GetScrollRange(int* minPos, int* maxPos) const {
  if (minPos) *minPos = min_;
  if (maxPos) *maxPos = max_;
}

int ScrollBar::SetScrollPos(int pos, bool /*redraw*/) {
  int old = pos_;
  pos_ = clamp(pos);
  if (pos_ != old) changed(ControlChange::Position);
  // Returns the position before the call, not the clamped new one.
  return old;
}

bool ScrollBar::EnableScrollBar(unsigned arrowFlags) {
  // Other bits are dropped before the comparison; false means the arrows were already in this
  // state.
  unsigned a = arrowFlags & ESB_DISABLE_BOTH;
  if (a == arrows_) return false;
  arrows_ = a;
  changed(ControlChange::Arrows);
  return true;
}

bool ScrollBar::userCanScroll(unsigned code) const {
  if (!IsWindowEnabled() || !IsWindowVisible()) return false;
  // Only the two line codes depend on the arrows; other scroll codes pass even when both arrows
  // are disabled.
  if (code == SB_LINELEFT) return leftArrowEnabled();
  if (code == SB_LINERIGHT) return rightArrowEnabled();
  return true;
}

// ---------------------------------------------------------------- ProgressBar

int ProgressBar::clamp(int pos) const {
  int lo = std::min(lower_, upper_);
  int hi = std::max(lower_, upper_);
  return std::clamp(pos, lo, hi);
}

void ProgressBar::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  changed(ControlChange::Range);
  int p = clamp(pos_);
  if (p != pos_) {
    pos_ = p;
    changed(ControlChange::Position);
  }
}

void ProgressBar::GetRange(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

int ProgressBar::SetStep(int step) {
  int old = step_;
  step_ = step;
  // A new step is reported as a Range change; the position does not move.
  if (old != step) changed(ControlChange::Range);
  return old;
}

int ProgressBar::SetPos(int pos) {
  int old = pos_;
  pos_ = clamp(pos);
  if (pos_ != old) changed(ControlChange::Position);
  return old;
}

int ProgressBar::StepIt() {
  int old = pos_;
  // Past the upper end the bar starts again from the lower one.
  int64_t next = static_cast<int64_t>(pos_) + step_;
  // The sum is held in 64 bits, so a position and step near the int limit do not overflow before
  // being brought into range.
  int lo = std::min(lower_, upper_);
  int hi = std::max(lower_, upper_);
  // The overshoot is carried on from the lower end: in 0 to 100, position 95 with step 10 gives
  // 105, then 5.
  if (next > hi) next = lo + (next - hi);
  // A negative step stops at the lower end and does not wrap.
  if (next < lo) next = lo;
  // A step larger than the range can still overshoot after the wrap: 95 + 250 gives 345, then 245,
  // held at 100.
  if (next > hi) next = hi;
  pos_ = static_cast<int>(next);
  if (pos_ != old) changed(ControlChange::Position);
  return old;
}

// ---------------------------------------------------------------- Menu

bool Menu::AppendMenu(unsigned flags, unsigned id, const std::string& text) {
  Item item;
  item.separator = (flags & MF_SEPARATOR) != 0;
  // A separator drops any id and text passed with it.
  item.id = item.separator ? 0 : id;
  item.text = item.separator ? std::string() : text;
  items_.push_back(std::move(item));
  // A menu without an owner only stores its items.
  if (owner_) owner_->systemMenuChanged();
  return true;
}

}  // namespace kestrova
