// Shared pieces of the Qt backend tests: the services of a test, a probe
// dialog on the main window's template that records what reaches it, and
// helpers to run a dialog with a script and to find Qt's top-level windows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_services.h"
#include "platform/services.h"
#include "resources/strings.h"

namespace kestrova::qttest {

struct Scroll {
  int bar;
  unsigned code;
  unsigned pos;
  bool operator==(const Scroll&) const = default;
};

// A dialog on template 102 that records its messages. Its scroll handler
// moves the level bars as the main window does (steps of 1, pages of 10,
// the thumb taken as it is, kept within 0..100).
class ProbeDlg : public CDialog {
 public:
  ProbeDlg() : CDialog(IDD_MAIN) {}

  std::string m_strFolder;
  int32_t m_nSlope = 5;
  std::string m_strSequence;
  int levels[2] = {80, 0};  // 1013, 1014

  std::vector<int> clicks;
  std::vector<Scroll> scrolls;
  std::vector<Point> leftDowns, rightDowns;
  std::vector<unsigned> sysCommands;
  std::vector<std::string> events;  // "selchange 1004", "closeup", ...
  int ticks = 0;
  int paints = 0;
  int answer = 0;
  int nestedResult = 0;
  std::function<void()> onClick1016;  // what "Fabriquer" does in a test

 protected:
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1000, m_strFolder);
    DDX_Text(dx, 1015, m_nSlope);
    DDX_CBString(dx, 1022, m_strSequence);
  }
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    if (Menu* m = GetSystemMenu()) {
      m->AppendMenu(MF_SEPARATOR);
      m->AppendMenu(MF_STRING, 16, loadString(IDS_ABOUTBOX));
    }
    for (int i = 0; i < 2; ++i) {
      ScrollBar* sb = GetScrollBar(1013 + i);
      sb->EnableScrollBar(ESB_DISABLE_LTUP);
      sb->SetScrollRange(0, 100);
      sb->SetScrollPos(levels[i]);
      if (levels[i] != 0) sb->EnableScrollBar(ESB_ENABLE_BOTH);
    }
    ListBox* lb = GetListBox(1004);
    for (const char* s : {"bonjour (30)", "école (45)", "merci (12)", "zèbre (8)"}) lb->AddString(s);
    ComboBox* cb = GetComboBox(1022);
    for (const char* s : {"Zoo", "alpha", "Été", "beta"}) cb->AddString(s);
    return true;
  }
  void OnClicked(int id) {
    clicks.push_back(id);
  }
  void On1006() { OnClicked(1006); }
  void On1016() {
    OnClicked(1016);
    if (onClick1016) onClick1016();
  }
  void On1021() {
    OnClicked(1021);
    answer = appMessageBox(IDS_SEQUENCE_EXISTS, MessageButtons::YesNo);
  }
  void On1023() {
    OnClicked(1023);
    CDialog about(IDD_ABOUTBOX);
    nestedResult = about.DoModal();
  }
  void OnSelChange1004() { events.push_back("selchange 1004"); }
  void OnDblClk1004() { events.push_back("dblclk 1004"); }
  void OnCloseUp1022() { events.push_back("closeup 1022"); }
  void OnSelChange1022() { events.push_back("selchange 1022"); }
  void OnEditChange1022() { events.push_back("editchange 1022"); }
  void OnChange1000() { events.push_back("change 1000"); }
  void OnHScroll(unsigned code, unsigned pos, int bar) {
    scrolls.push_back({bar, code, pos});
    int& level = levels[bar == 1013 ? 0 : 1];
    switch (code) {
      case SB_LINELEFT: level = std::max(0, level - 1); break;
      case SB_LINERIGHT: level = std::min(100, level + 1); break;
      case SB_PAGELEFT: level = std::max(0, level - 10); break;
      case SB_PAGERIGHT: level = std::min(100, level + 10); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: level = static_cast<int>(pos); break;
      default: return;
    }
    GetScrollBar(bar)->SetScrollPos(level);
  }
  void OnLButtonDown(unsigned, Point p) { leftDowns.push_back(p); }
  void OnRButtonDown(unsigned, Point p) { rightDowns.push_back(p); }
  void OnSysCommand(unsigned id, long lParam) {
    sysCommands.push_back(id);
    CDialog::OnSysCommand(id, lParam);
  }
  void OnTimer(unsigned) { ++ticks; }
  void OnPaint() { ++paints; }
  DECLARE_MESSAGE_MAP()
};

// The Qt services of one test, installed for its life.
class QtServices {
 public:
  QtServices()
      : box_(backend), folders_(backend), scoped_(Services{&backend, &box_, &folders_, &wait_, &clock_, nullptr}) {}
  QtBackend backend;

 private:
  QtMessageBox box_;
  QtFolderChooser folders_;
  QtWaitCursor wait_;
  SteadyClock clock_;
  ScopedServices scoped_;
};

// Runs dlg modally; script runs once it is shown. A dialog the script left
// open is cancelled (a test fault), and a watchdog cancels every dialog
// still open after 20 seconds, so that a test never hangs.
inline int runScripted(QtBackend& backend, CDialog& dlg, const std::function<void(CDialog&)>& script) {
  backend.whenShown(dlg.templateId(), [script](CDialog& d) {
    script(d);
    if (!d.isEnded()) {
      ADD_FAILURE() << "the script left dialog " << d.templateId() << " open";
      d.EndDialog(IDCANCEL);
    }
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "watchdog: dialogs still open";
    std::vector<CDialog*> open = CDialog::modalStack();
    for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->EndDialog(IDCANCEL);
  });
  watchdog.start(20000);
  return dlg.DoModal();
}

// The first visible top-level widget of class T, or null.
template <class T>
T* findTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  }
  return nullptr;
}

// Runs fn from the event loop as soon as a visible top-level widget of class
// T exists (polling every 10 ms, for at most 10 seconds).
template <class T>
void whenTopLevel(std::function<void(T*)> fn) {
  auto* poll = new QTimer;
  auto started = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, fn, started] {
    if (T* t = findTopLevel<T>()) {
      poll->stop();
      poll->deleteLater();
      fn(t);
      return;
    }
    if (++*started > 1000) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "no such window appeared";
    }
  });
  poll->start(10);
}

}  // namespace kestrova::qttest
