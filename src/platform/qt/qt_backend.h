// The Qt 6 Widgets backend of the window layer: the real windows.
//
// Every CDialog becomes a QDialog whose child widgets are built from the
// dialog's controls, placed at the pixel rectangles the layer computed from
// the dialog units and this backend's base units. The layer's controls keep
// the state; the widgets mirror each change as it is reported, and the
// user's input comes back as the control's user* call followed by the
// notification (BN_CLICKED, EN_CHANGE, LBN_SELCHANGE, CBN_CLOSEUP,
// CBN_SELCHANGE, CBN_EDITCHANGE, WM_HSCROLL with its SB_* code, the mouse
// button-down messages, WM_TIMER, WM_PAINT, WM_SYSCOMMAND).
//
// Controls and widgets:
//   button       QPushButton (the template's default button is Qt's default)
//   edit         QLineEdit (a disabled edit is a disabled field)
//   static       QLabel (an icon static shows the application icon)
//   list box     QListWidget, single selection, never sorted by Qt; a list
//                box created disabled is a drawing view (the waveform area):
//                it shows the control's pixel surface and lets mouse presses
//                through to the dialog
//   combo box    editable QComboBox; its items are those the layer holds
//   scroll bar   horizontal QScrollBar moved only by the layer; a disabled
//                arrow is drawn disabled and refuses its line steps
//   progress bar QProgressBar, drawn alike enabled or disabled
//
// Changes of the progress bar, of a list selection, of enabled and visible
// states are painted at once (repaint), so a long handler that runs without
// returning to the event loop (the build) still shows them.
//
// The system menu has no portable counterpart: its items are offered by a
// context menu of the dialog (anywhere outside a drawing view), and F1
// chooses the first of them.
//
// Modal dialogs run with QDialog::exec(). A QApplication must exist before
// the backend is used.
#pragma once

#include <QFont>
#include <QIcon>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"

class QDialog;
class QObject;
class QTimer;
class QWidget;

namespace kestrova {

class QtBackend final : public Backend {
 public:
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The font of a dialog of this template: the platform's default UI font
  // at the template's point size (8 when it gives none).
  static QFont dialogFont(const DialogTemplate& t);
  // The base units of a font: bx is the average width of "A".."Z" and
  // "a".."z" rounded to the nearest pixel, by the height of a line.
  static BaseUnits baseUnitsOf(const QFont& font);

  // The window of an open dialog, the widget of one of its controls, and
  // the widget of a control by id; null when there is none.
  QDialog* windowOf(const CDialog* dlg) const;
  QWidget* widgetOf(const Control& control) const;
  QWidget* widgetOf(const CDialog& dlg, int controlId) const;

  // The application icon: window icons and icon statics. Until one is set,
  // the icon theme's "kestrova" icon, or a drawn stand-in.
  void setApplicationIcon(const QIcon& icon);
  QIcon applicationIcon() const;

  // Hooks run once a dialog is shown and its modal loop runs (from a
  // zero-time timer started by runModal), for a template id or for any
  // dialog (templateId 0). whenShown: the next such dialog only (one hook
  // per dialog, the first queued first); wheneverShown: every such dialog.
  using DialogHook = std::function<void(CDialog&)>;
  void whenShown(int templateId, DialogHook hook);
  void wheneverShown(int templateId, DialogHook hook);

  // A screenshot: the first dialog of templateId that is shown is rendered
  // to the PNG file pngPath and then ended with EndDialog(IDCANCEL).
  // grabResult(): nothing until it was taken, then whether the file was
  // written.
  void grabWhenShown(int templateId, const std::string& pngPath);
  std::optional<bool> grabResult() const { return grabResult_; }

  // Backend
  BaseUnits baseUnits(const DialogTemplate& t) override;
  void dialogCreated(CDialog& dlg) override;
  void runModal(CDialog& dlg) override;
  void endModal(CDialog& dlg) override;
  void dialogDestroyed(CDialog& dlg) override;
  void controlChanged(CDialog& dlg, Control& control, ControlChange what) override;
  void captionChanged(CDialog& dlg) override;
  void focusChanged(CDialog& dlg, Control* focus) override;
  void iconChanged(CDialog& dlg) override;
  void setTimer(CDialog& dlg, unsigned id, unsigned periodMs) override;
  void killTimer(CDialog& dlg, unsigned id) override;
  Point clientOrigin(const CDialog& dlg) override;
  bool isIconic(const CDialog& dlg) override;

 private:
  enum class Kind { Button, Edit, Label, Icon, List, View, Combo, ScrollBar, Progress };
  struct Item {
    Control* control = nullptr;
    QWidget* widget = nullptr;
    Kind kind = Kind::Label;
    std::vector<std::string> shownItems;  // list and combo: what the widget holds
  };
  struct Window;
  struct Hook {
    int templateId;
    DialogHook fn;
    bool once;
  };
  // Widgets changed by the backend itself: their signals are not input.
  class Mirroring;

  Window* find(const CDialog& dlg) const;
  Item* find(const Control& control) const;
  void makeWidget(Window& w, Item& item);
  void connectInput(Window& w, Item& item);
  void mirrorAll(Item& item);
  void mirrorEnabled(Item& item);
  void mirrorText(Item& item);
  void mirrorItems(Item& item);
  void mirrorSelection(Item& item);
  void mirrorRange(Item& item);
  void paintNow(Item& item);
  void showIcon(Item& item);
  void showContextMenu(Window& w, const QPoint& globalPos, const QPoint& clientPos);
  void helpKey(Window& w);
  void runShownHooks(CDialog& dlg);
  void userFocus(QWidget* now);

  std::map<const CDialog*, std::unique_ptr<Window>> windows_;
  std::map<const Control*, Item*> items_;
  std::map<const QWidget*, Item*> itemOfWidget_;
  std::map<int, BaseUnits> unitsCache_;
  std::vector<Hook> hooks_;
  std::unique_ptr<QObject> context_;  // receiver of application-wide signals
  mutable QIcon icon_;
  std::optional<bool> grabResult_;
  int mirroring_ = 0;
};

// Renders the window of an open dialog of the installed Qt backend to a PNG
// file; false when the dialog has no window or the file cannot be written.
bool grabDialog(CDialog& dlg, const std::string& pngPath);

// The Qt backend installed among the services, or null.
QtBackend* installedQtBackend();

}  // namespace kestrova
