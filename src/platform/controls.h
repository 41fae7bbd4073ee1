// The controls of a dialog as objects of the window layer.
//
// Each control is built from its ControlTemplate when its dialog opens and
// holds its whole state here: text, enabled and visible flags, items and
// selection, range and position. The dialogs change that state only through
// these methods; every change is reported to the backend (Backend::
// controlChanged), which mirrors it into a real widget or, headless, does
// nothing. Input from the user reaches the controls through the backend's
// calls of the user* methods, which change the state as the user did and
// return whether the control could take the input; the backend then sends
// the notification to the dialog.
//
// Indexes are 0-based; -1 (kNone) means "no item" or an error, as the list
// messages of the classic controls answer LB_ERR / CB_ERR.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/surface.h"
#include "resources/dialog_templates.h"

namespace kestrova {

class CDialog;

inline constexpr int kNone = -1;
inline constexpr int LB_ERR = -1;
inline constexpr int CB_ERR = -1;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// What changed in a control, for the backend.
enum class ControlChange : uint8_t {
  Text,       // window text (an edit's text, a combo's edit field, a caption)
  Enabled,
  Visible,
  Items,      // list items added, inserted, deleted or reset
  Selection,  // current selection of a list or combo
  Range,      // scroll bar or progress bar range / step
  Position,   // scroll bar thumb or progress position
  Arrows,     // scroll bar arrows enabled state
  Surface,    // pixels drawn through a WindowDC
};

class Control {
 public:
  Control(CDialog& dialog, const ControlTemplate& t, Rect rectInDialog);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int GetDlgCtrlID() const { return id_; }
  ControlClass controlClass() const { return cls_; }
  uint32_t styles() const { return styles_; }
  bool hasStyle(uint32_t bits) const { return (styles_ & bits) == bits; }
  const ControlTemplate& controlTemplate() const { return template_; }
  CDialog& GetParent() const { return *dialog_; }

  virtual std::string GetWindowText() const { return text_; }
  virtual void SetWindowText(const std::string& text);

  bool IsWindowEnabled() const { return enabled_; }
  // Returns whether the control was disabled before.
  bool EnableWindow(bool enable = true);
  bool IsWindowVisible() const { return visible_; }
  // SW_HIDE hides, any other command shows. Returns whether it was visible.
  bool ShowWindow(int cmdShow);

  // The control's rectangle in the client coordinates of its dialog.
  Rect rectInDialog() const { return rect_; }
  // The window rectangle (border included) in screen coordinates.
  Rect GetWindowRect() const;
  // (0, 0, W, H): the window size less the border on each side.
  Rect GetClientRect() const;

  void SetFocus();
  bool HasFocus() const;

  // The whole-window drawing context; coordinates from the outer corner.
  WindowDC GetWindowDC();
  // The picture drawn on the control; created (blank) on first use, sized
  // to the window rectangle.
  Surface& surface();
  bool hasSurface() const { return surface_ != nullptr; }

  // Called by WindowDC when it is released.
  void surfaceReleased();

 protected:
  void changed(ControlChange what);

  std::string text_;

 private:
  CDialog* dialog_;
  ControlTemplate template_;
  int id_;
  ControlClass cls_;
  uint32_t styles_;
  Rect rect_;
  bool enabled_;
  bool visible_;
  std::unique_ptr<Surface> surface_;
};

class Button : public Control {
 public:
  using Control::Control;
  bool isDefault() const { return hasStyle(style::kDefaultButton); }
};

class Static : public Control {
 public:
  using Control::Control;
  // The icon resource shown by an icon static, else 0.
  int iconId() const { return controlTemplate().iconId; }
};

class Edit : public Control {
 public:
  using Control::Control;
  // User input: the whole text replaced by typing (false when disabled or
  // hidden).
  bool userType(const std::string& text);
};

// The items and the single selection shared by list boxes and combo boxes.
class ListItems {
 public:
  int count() const { return static_cast<int>(items_.size()); }
  int cursel() const { return cursel_; }
  const std::vector<std::string>& items() const { return items_; }
  // The index where a sorted control puts text: after every item that is
  // not greater than it in the case-insensitive order (ASCII letters folded
  // to upper case, then bytes compared as unsigned values).
  int sortedPlace(const std::string& text) const;
  // The first item from the start that begins with prefix, ignoring the case
  // of ASCII letters. Searching starts after index `after` (-1: from the
  // first item) and wraps round. As with the classic list and combo boxes,
  // an empty prefix finds nothing (so a combo given an empty name by the
  // data exchange is left empty, not filled with its first item).
  int findPrefix(int after, const std::string& prefix) const;
  // The first item equal to text ignoring case, searched as findPrefix (the
  // empty text finds nothing).
  int findExact(int after, const std::string& text) const;

  int insert(int index, const std::string& text);  // -1: at the end; kNone if past it
  int erase(int index);                            // the new count, or kNone
  void reset();
  bool select(int index);  // false (and no selection) for an index out of range
  bool text(int index, std::string& out) const;

 private:
  std::vector<std::string> items_;
  int cursel_ = kNone;
};

class ListBox : public Control {
 public:
  using Control::Control;

  int GetCount() const { return items_.count(); }
  int GetCurSel() const { return items_.cursel(); }
  // Selects index; -1 or an index out of range removes the selection and
  // returns LB_ERR.
  int SetCurSel(int index);
  // The text of an item: its length, or LB_ERR (out left empty).
  int GetText(int index, std::string& out) const;
  std::string GetText(int index) const;
  int GetTextLen(int index) const;
  // Appends (or, with the sorted style, inserts at the sorted place); the
  // index of the new item.
  int AddString(const std::string& text);
  // Inserts at index (-1: at the end), never sorted; LB_ERR past the end.
  // The selected item stays selected.
  int InsertString(int index, const std::string& text);
  // Removes one item: the remaining count, or LB_ERR. Removing the
  // selected item leaves nothing selected.
  int DeleteString(int index);
  void ResetContent();
  // The first item beginning with prefix (ignoring case) after `startAfter`;
  // selects it and returns its index, or LB_ERR and the selection unchanged.
  int SelectString(int startAfter, const std::string& prefix);
  int FindString(int startAfter, const std::string& prefix) const;
  int FindStringExact(int startAfter, const std::string& text) const;
  const std::vector<std::string>& items() const { return items_.items(); }

  // User input: a click on item index (false when disabled, hidden or out
  // of range).
  bool userSelect(int index);

 private:
  ListItems items_;
};

// A combo box: a list with an edit field (style kDropDown). The window text
// is the edit field's text.
class ComboBox : public Control {
 public:
  using Control::Control;

  int GetCount() const { return items_.count(); }
  int GetCurSel() const { return items_.cursel(); }
  // Selects index and puts its text into the edit field; -1 or an index out
  // of range removes the selection, empties the edit field and returns
  // CB_ERR.
  int SetCurSel(int index);
  int GetLBText(int index, std::string& out) const;
  std::string GetLBText(int index) const;
  int GetLBTextLen(int index) const;
  // With the sorted style (1022 has it) the string goes to its sorted place
  // (ListItems::sortedPlace); the index of the new item.
  int AddString(const std::string& text);
  // At index (-1: at the end), never sorted; CB_ERR past the end.
  int InsertString(int index, const std::string& text);
  int DeleteString(int index);
  // Removes every item and the selection. The edit field keeps its text, so
  // a listing that refills the combo leaves the name typed there alone.
  void ResetContent();
  // Selects the first item that begins with prefix ignoring case (searching
  // after startAfter, -1 from the first) and puts that item's text into the
  // edit field; its index. With no match: CB_ERR, nothing changed.
  int SelectString(int startAfter, const std::string& prefix);
  int FindString(int startAfter, const std::string& prefix) const;
  int FindStringExact(int startAfter, const std::string& text) const;
  const std::vector<std::string>& items() const { return items_.items(); }

  // User input: typing replaces the edit field's text (the list selection is
  // removed, as the typed text no longer names an item); choosing item index
  // from the drop-down list selects it and copies its text.
  bool userType(const std::string& text);
  bool userSelect(int index);

 private:
  ListItems items_;
};

// Scroll codes of WM_HSCROLL.
inline constexpr unsigned SB_LINELEFT = 0;
inline constexpr unsigned SB_LINERIGHT = 1;
inline constexpr unsigned SB_PAGELEFT = 2;
inline constexpr unsigned SB_PAGERIGHT = 3;
inline constexpr unsigned SB_THUMBPOSITION = 4;
inline constexpr unsigned SB_THUMBTRACK = 5;
inline constexpr unsigned SB_LEFT = 6;
inline constexpr unsigned SB_RIGHT = 7;
inline constexpr unsigned SB_TOP = SB_LEFT;
inline constexpr unsigned SB_BOTTOM = SB_RIGHT;
inline constexpr unsigned SB_ENDSCROLL = 8;

// EnableScrollBar arguments: which arrows are disabled.
inline constexpr unsigned ESB_ENABLE_BOTH = 0;
inline constexpr unsigned ESB_DISABLE_LTUP = 1;
inline constexpr unsigned ESB_DISABLE_RTDN = 2;
inline constexpr unsigned ESB_DISABLE_BOTH = 3;
inline constexpr unsigned ESB_DISABLE_LEFT = ESB_DISABLE_LTUP;
inline constexpr unsigned ESB_DISABLE_RIGHT = ESB_DISABLE_RTDN;

// A horizontal scroll bar control. The thumb position is always shown
// inside the range: SetScrollPos with a value outside it puts the thumb at
// the nearest end, and GetScrollPos answers that clamped position. The
// arrows' enabled state changes only through EnableScrollBar.
class ScrollBar : public Control {
 public:
  using Control::Control;

  void SetScrollRange(int minPos, int maxPos, bool redraw = true);
  void GetScrollRange(int* minPos, int* maxPos) const;
  int minPos() const { return min_; }
  int maxPos() const { return max_; }
  // Returns the previous position.
  int SetScrollPos(int pos, bool redraw = true);
  int GetScrollPos() const { return pos_; }
  // ESB_* value; returns false when nothing changed.
  bool EnableScrollBar(unsigned arrowFlags);
  unsigned arrows() const { return arrows_; }
  bool leftArrowEnabled() const { return (arrows_ & ESB_DISABLE_LTUP) == 0; }
  bool rightArrowEnabled() const { return (arrows_ & ESB_DISABLE_RTDN) == 0; }

  // Whether the user can cause this scroll code: not when the bar is
  // disabled or hidden, nor a line step towards a disabled arrow.
  bool userCanScroll(unsigned code) const;

 private:
  int clamp(int pos) const;

  int min_ = 0;
  int max_ = 0;
  int pos_ = 0;
  unsigned arrows_ = ESB_ENABLE_BOTH;
};

// The progress bar "msctls_progress32": range lower..upper (0..100 when
// created), step, position kept inside the range.
class ProgressBar : public Control {
 public:
  using Control::Control;

  void SetRange(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int SetStep(int step);  // returns the previous step
  int step() const { return step_; }
  int SetPos(int pos);    // returns the previous position
  int GetPos() const { return pos_; }
  int StepIt();           // advances by the step; returns the previous position

 private:
  int clamp(int pos) const;

  int lower_ = 0;
  int upper_ = 100;
  int step_ = 10;
  int pos_ = 0;
};

// A menu (the dialog's system menu): the items the program appends.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

class Menu {
 public:
  struct Item {
    bool separator = false;
    unsigned id = 0;
    std::string text;
  };
  // A menu of dialog owner (null: of nothing); appending reports the change
  // to the owner's backend.
  explicit Menu(CDialog* owner = nullptr) : owner_(owner) {}
  bool AppendMenu(unsigned flags, unsigned id = 0, const std::string& text = {});
  const std::vector<Item>& items() const { return items_; }

 private:
  CDialog* owner_;
  std::vector<Item> items_;
};

}  // namespace kestrova
