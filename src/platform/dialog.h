// CDialog: a modal dialog on a dialog template, with message routing by a
// per-class message map, data exchange, controls by id, caption, timers and
// the view's geometry.
//
// A dialog class is written like this:
//
//   class CCommentPickDlg : public CDialog {
//    public:
//     CCommentPickDlg() : CDialog(IDD_COMMENT_PICK) {}
//     std::string m_strFolder;
//     ...
//    protected:
//     void DoDataExchange(DataExchange& dx) override;
//     bool OnInitDialog() override;
//     void OnOK() override;
//     void OnCancel() override;
//     void OnDestroy();
//     void OnMuteComment();
//     void OnSelChangeClip();
//     void OnPlayClip();
//     DECLARE_MESSAGE_MAP()
//   };
//
//   BEGIN_MESSAGE_MAP(CCommentPickDlg, CDialog)
//     ON_WM_DESTROY()
//     ON_BN_CLICKED(1027, OnMuteComment)
//     ON_LBN_SELCHANGE(1024, OnSelChangeClip)
//     ON_BN_CLICKED(1031, OnPlayClip)
//   END_MESSAGE_MAP()
//
// Handler signatures (a wrong one does not compile):
//   ON_BN_CLICKED / ON_LBN_SELCHANGE / ON_CBN_CLOSEUP / ON_CBN_SELCHANGE /
//   ON_EN_CHANGE / ON_CBN_EDITCHANGE / ON_COMMAND(id, fn):     void fn()
//   ON_WM_TIMER():        void OnTimer(unsigned nIDEvent)
//   ON_WM_PAINT():        void OnPaint()
//   ON_WM_DESTROY():      void OnDestroy()
//   ON_WM_LBUTTONDOWN():  void OnLButtonDown(unsigned nFlags, Point point)
//   ON_WM_RBUTTONDOWN():  void OnRButtonDown(unsigned nFlags, Point point)
//   ON_WM_HSCROLL():      void OnHScroll(unsigned nSBCode, unsigned nPos, int scrollBarId)
//   ON_WM_SYSCOMMAND():   void OnSysCommand(unsigned nID, long lParam)
// Mouse points are in the dialog's client coordinates.
//
// Routing: SendMessage looks the message up in the class's map, then in its
// base classes' maps; the first entry that matches runs (WM_COMMAND entries
// match on notification code and control id, the others on the message
// alone). CDialog's own map routes BN_CLICKED of IDOK to the virtual OnOK and
// of IDCANCEL to the virtual OnCancel. A message no map takes gets the
// default handling, which does nothing (the base handlers CDialog::OnPaint,
// CDialog::OnDestroy, ... are that default handling, for handlers that
// "first let the base dialog handle it").
//
// Keys and the frame, as the dialog manager handles them (handleEnterKey
// etc.): Enter clicks the default push button if it is enabled (IDOK when the
// dialog has no default button); Escape and the close box send BN_CLICKED of
// IDCANCEL.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/controls.h"
#include "platform/data_exchange.h"
#include "platform/geometry.h"
#include "platform/services.h"
#include "resources/dialog_templates.h"

namespace kestrova {

// Messages.
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_HSCROLL = 0x0114;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;

// Notification codes of WM_COMMAND.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned LBN_SELCHANGE = 1;
inline constexpr unsigned LBN_DBLCLK = 2;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned CBN_EDITCHANGE = 5;
inline constexpr unsigned CBN_CLOSEUP = 8;
inline constexpr unsigned EN_CHANGE = 0x0300;

// Mouse key flags.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;

// System commands.
inline constexpr unsigned SC_CLOSE = 0xF060;

struct Message {
  unsigned message = 0;
  int id = 0;          // WM_COMMAND: control; WM_HSCROLL: scroll bar; WM_TIMER: timer;
                       // WM_SYSCOMMAND: command
  unsigned code = 0;   // WM_COMMAND: notification; WM_HSCROLL: scroll code
  unsigned pos = 0;    // WM_HSCROLL: thumb position
  unsigned flags = 0;  // mouse: MK_* keys
  Point point{};       // mouse: client coordinates of the dialog
  long lParam = 0;     // WM_SYSCOMMAND

  static Message command(int controlId, unsigned notification) {
    Message m;
    m.message = WM_COMMAND;
    m.id = controlId;
    m.code = notification;
    return m;
  }
  static Message hscroll(int scrollBarId, unsigned scrollCode, unsigned thumbPos) {
    Message m;
    m.message = WM_HSCROLL;
    m.id = scrollBarId;
    m.code = scrollCode;
    m.pos = thumbPos;
    return m;
  }
  static Message timer(unsigned timerId) {
    Message m;
    m.message = WM_TIMER;
    m.id = static_cast<int>(timerId);
    return m;
  }
  static Message mouse(unsigned msg, Point clientPoint, unsigned keyFlags) {
    Message m;
    m.message = msg;
    m.point = clientPoint;
    m.flags = keyFlags;
    return m;
  }
  static Message plain(unsigned msg) {
    Message m;
    m.message = msg;
    return m;
  }
  static Message sysCommand(unsigned commandId, long lParam = 0) {
    Message m;
    m.message = WM_SYSCOMMAND;
    m.id = static_cast<int>(commandId);
    m.lParam = lParam;
    return m;
  }
};

class Backend;
class CDialog;
using MessageThunk = void (*)(CDialog&, const Message&);

struct MessageMapEntry {
  unsigned message;  // 0 ends the table
  unsigned code;     // WM_COMMAND only
  int id;            // WM_COMMAND only
  MessageThunk thunk;
};

struct MessageMap {
  const MessageMap* (*base)();  // null for CDialog
  const MessageMapEntry* entries;
};

class CDialog {
 public:
  explicit CDialog(int templateId);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  int templateId() const { return templateId_; }
  const DialogTemplate* dialogTemplate() const { return template_; }

  // Runs the dialog modally (see backend.h for the sequence) and returns the
  // value given to EndDialog; -1 when the dialog is already open, its
  // template is unknown or no backend is installed.
  virtual int DoModal();
  // Ends the modal run with this result once the current handler returns.
  void EndDialog(int result);

  bool isOpen() const { return open_; }     // the window exists
  bool isEnded() const { return ended_; }   // EndDialog called since it opened
  int modalResult() const { return result_; }
  // The dialog that was on top when this one opened (null for the first).
  CDialog* owner() const { return owner_; }
  // The dialogs now running modally, the first opened first.
  static const std::vector<CDialog*>& modalStack();

  // WM_INITDIALOG. The base exchanges members -> controls and returns true
  // (the layer then puts the focus on the first tab stop).
  virtual bool OnInitDialog();
  // The base OnOK: controls -> members; only when that succeeds,
  // EndDialog(IDOK).
  virtual void OnOK();
  // The base OnCancel: EndDialog(IDCANCEL).
  virtual void OnCancel();
  virtual void DoDataExchange(DataExchange& dx);
  // false when the exchange failed (controls -> members only).
  bool UpdateData(bool saveAndValidate = true);

  // Controls by id; null when there is none (or not of that class).
  Control* GetDlgItem(int id) const;
  template <class T>
  T* GetDlgItemAs(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  Button* GetButton(int id) const { return GetDlgItemAs<Button>(id); }
  Static* GetStatic(int id) const { return GetDlgItemAs<Static>(id); }
  Edit* GetEdit(int id) const { return GetDlgItemAs<Edit>(id); }
  ListBox* GetListBox(int id) const { return GetDlgItemAs<ListBox>(id); }
  ComboBox* GetComboBox(int id) const { return GetDlgItemAs<ComboBox>(id); }
  ScrollBar* GetScrollBar(int id) const { return GetDlgItemAs<ScrollBar>(id); }
  ProgressBar* GetProgressBar(int id) const { return GetDlgItemAs<ProgressBar>(id); }
  // Every control in template order, labels included.
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  bool SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;  // "" when there is no such control
  // The enabled default push button, or null.
  Button* defaultButton() const;

  // The caption.
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const { return caption_; }

  // Timers: WM_TIMER with nIDEvent every periodMs until killed or the
  // dialog is destroyed. SetTimer returns the id (0 when the dialog is not
  // open); KillTimer false when no such timer runs.
  unsigned SetTimer(unsigned id, unsigned periodMs);
  bool KillTimer(unsigned id);
  const std::map<unsigned, unsigned>& timers() const { return timers_; }  // id -> period

  // Focus.
  void GotoDlgCtrl(Control* control);
  Control* GetFocus() const { return focus_; }
  int GetFocusId() const { return focus_ ? focus_->GetDlgCtrlID() : 0; }

  // Geometry, in pixels. The client rectangle is the template size.
  Rect GetClientRect() const { return {0, 0, clientSize_.x, clientSize_.y}; }
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;
  BaseUnits baseUnits() const { return baseUnits_; }
  bool IsIconic() const;

  // The system menu (null when the template has no system menu). The
  // backend offers the items the program appends (on Linux in a context
  // menu and, for the first item, the F1 key); choosing one sends
  // WM_SYSCOMMAND with the item's id.
  Menu* GetSystemMenu();
  void systemMenuChanged();

  // The window's icons (resource ids; 0 none).
  void SetIcon(int iconId, bool bigIcon);
  int GetIcon(bool bigIcon) const { return bigIcon ? bigIcon_ : smallIcon_; }

  void BeginWaitCursor() { beginWaitCursor(); }
  void EndWaitCursor() { endWaitCursor(); }

  // Routes a message through the message maps; false when no map took it
  // (the default handling then ran: for WM_SYSCOMMAND, CDialog::
  // OnSysCommand). Messages to a dialog that is not open, or whose
  // EndDialog has been called, are dropped (false).
  bool SendMessage(const Message& m);

  // What the dialog manager does for keys and the frame.
  void handleEnterKey();
  void handleEscapeKey();
  void handleCloseBox();

  // Default handling; derived handlers call these as CDialog::OnX(...).
  void OnPaint() {}
  void OnDestroy() {}
  void OnTimer(unsigned /*nIDEvent*/) {}
  void OnHScroll(unsigned /*nSBCode*/, unsigned /*nPos*/, int /*scrollBarId*/) {}
  void OnLButtonDown(unsigned /*nFlags*/, Point /*point*/) {}
  void OnRButtonDown(unsigned /*nFlags*/, Point /*point*/) {}
  // SC_CLOSE (low four bits ignored) acts as the close box; others nothing.
  void OnSysCommand(unsigned nID, long lParam);

  // Backend side of the modal sequence: DoModal is modalBegin (steps 1-3),
  // the backend's runModal, then modalFinish (steps 5-6). A backend that
  // drives a dialog without blocking (the headless one) calls these itself.
  bool modalBegin();
  void modalFinish();
  bool modalRunning() const { return running_; }

  // Called by controls.
  void controlChanged(Control& control, ControlChange what);

 protected:
  virtual const MessageMap* GetMessageMap() const;
  static const MessageMap* GetThisMessageMap();

 private:
  bool dispatch(const Message& m);
  void buildControls();
  void destroyWindow(bool runHandlers);
  void focusFirstTabStop();

  int templateId_;
  const DialogTemplate* template_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::string caption_;
  std::map<unsigned, unsigned> timers_;
  Control* focus_ = nullptr;
  Point clientSize_{};
  BaseUnits baseUnits_{};
  std::unique_ptr<Menu> systemMenu_;
  CDialog* owner_ = nullptr;
  int bigIcon_ = 0;
  int smallIcon_ = 0;
  Backend* backend_ = nullptr;  // the backend the dialog was opened on
  bool open_ = false;
  bool ended_ = false;
  bool running_ = false;
  int result_ = 0;
};

namespace detail {

template <class T>
struct MemberClass;
template <class C, class R, class... A>
struct MemberClass<R (C::*)(A...)> {
  using type = C;
};

template <auto Fn>
void voidThunk(CDialog& d, const Message&) {
  using C = typename MemberClass<decltype(Fn)>::type;
  static_assert(std::is_same_v<decltype(Fn), void (C::*)()>, "handler must be void fn()");
  (static_cast<C&>(d).*Fn)();
}
template <auto Fn>
void timerThunk(CDialog& d, const Message& m) {
  using C = typename MemberClass<decltype(Fn)>::type;
  static_assert(std::is_same_v<decltype(Fn), void (C::*)(unsigned)>,
                "handler must be void OnTimer(unsigned)");
  (static_cast<C&>(d).*Fn)(static_cast<unsigned>(m.id));
}
template <auto Fn>
void mouseThunk(CDialog& d, const Message& m) {
  using C = typename MemberClass<decltype(Fn)>::type;
  static_assert(std::is_same_v<decltype(Fn), void (C::*)(unsigned, Point)>,
                "handler must be void OnXButtonDown(unsigned, Point)");
  (static_cast<C&>(d).*Fn)(m.flags, m.point);
}
template <auto Fn>
void hscrollThunk(CDialog& d, const Message& m) {
  using C = typename MemberClass<decltype(Fn)>::type;
  static_assert(std::is_same_v<decltype(Fn), void (C::*)(unsigned, unsigned, int)>,
                "handler must be void OnHScroll(unsigned, unsigned, int)");
  (static_cast<C&>(d).*Fn)(m.code, m.pos, m.id);
}
template <auto Fn>
void sysCommandThunk(CDialog& d, const Message& m) {
  using C = typename MemberClass<decltype(Fn)>::type;
  static_assert(std::is_same_v<decltype(Fn), void (C::*)(unsigned, long)>,
                "handler must be void OnSysCommand(unsigned, long)");
  (static_cast<C&>(d).*Fn)(static_cast<unsigned>(m.id), m.lParam);
}

}  // namespace detail

}  // namespace kestrova

// The message map of a dialog class: DECLARE_MESSAGE_MAP() in the class
// (it leaves the access at protected), BEGIN_MESSAGE_MAP(Class, Base) ...
// END_MESSAGE_MAP() in its source file.
#define DECLARE_MESSAGE_MAP()                                          \
 protected:                                                            \
  const ::kestrova::MessageMap* GetMessageMap() const override;        \
  static const ::kestrova::MessageMap* GetThisMessageMap();

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
  const ::kestrova::MessageMap* theClass::GetMessageMap() const {                        \
    return GetThisMessageMap();                                                          \
  }                                                                                      \
  const ::kestrova::MessageMap* theClass::GetThisMessageMap() {                          \
    using ThisClass [[maybe_unused]] = theClass; /* unused by an empty map */            \
    using TheBaseClass = baseClass;                                                      \
    static const ::kestrova::MessageMapEntry kEntries[] = {

#define END_MESSAGE_MAP()                                                       \
  {0u, 0u, 0, nullptr}};                                                        \
  static const ::kestrova::MessageMap kMap{&TheBaseClass::GetThisMessageMap, kEntries}; \
  return &kMap;                                                                 \
  }

#define KESTROVA_ON_NOTIFY_(code, id, fn)                     \
  {::kestrova::WM_COMMAND, (code), (id), &::kestrova::detail::voidThunk<&ThisClass::fn>},

#define ON_COMMAND(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::BN_CLICKED, id, fn)
#define ON_BN_CLICKED(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::BN_CLICKED, id, fn)
#define ON_LBN_SELCHANGE(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::LBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::CBN_SELCHANGE, id, fn)
#define ON_CBN_CLOSEUP(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::CBN_CLOSEUP, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::CBN_EDITCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) KESTROVA_ON_NOTIFY_(::kestrova::EN_CHANGE, id, fn)

#define ON_WM_PAINT() \
  {::kestrova::WM_PAINT, 0u, 0, &::kestrova::detail::voidThunk<&ThisClass::OnPaint>},
#define ON_WM_DESTROY() \
  {::kestrova::WM_DESTROY, 0u, 0, &::kestrova::detail::voidThunk<&ThisClass::OnDestroy>},
#define ON_WM_TIMER() \
  {::kestrova::WM_TIMER, 0u, 0, &::kestrova::detail::timerThunk<&ThisClass::OnTimer>},
#define ON_WM_LBUTTONDOWN()                        \
  {::kestrova::WM_LBUTTONDOWN, 0u, 0,              \
   &::kestrova::detail::mouseThunk<&ThisClass::OnLButtonDown>},
#define ON_WM_RBUTTONDOWN()                        \
  {::kestrova::WM_RBUTTONDOWN, 0u, 0,              \
   &::kestrova::detail::mouseThunk<&ThisClass::OnRButtonDown>},
#define ON_WM_HSCROLL() \
  {::kestrova::WM_HSCROLL, 0u, 0, &::kestrova::detail::hscrollThunk<&ThisClass::OnHScroll>},
#define ON_WM_SYSCOMMAND()                         \
  {::kestrova::WM_SYSCOMMAND, 0u, 0,               \
   &::kestrova::detail::sysCommandThunk<&ThisClass::OnSysCommand>},
