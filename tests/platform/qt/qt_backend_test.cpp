// The Qt backend: widgets built from the templates at dialog-unit
// positions, user input reaching the dialogs' handlers, modal runs, the
// view's pixels and the synchronous repaints of a long handler.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "platform/qt/qt_widgets.h"
#include "qt_test_support.h"

namespace kestrova::qttest {
namespace {

class QtBackendTest : public testing::Test {
 protected:
  // Must stay declared before the reference below, which is bound to a member of this object when
  // the fixture is built.
  QtServices qt;
  QtBackend& backend = qt.backend;

  template <class W>
  W* widget(CDialog& dlg, int id) {
    // Looks a control's widget up by id and checks its class. A missing widget or one of another
    // class is reported as a failure with the id, and the caller gets null.
    QWidget* w = backend.widgetOf(dlg, id);
    EXPECT_NE(w, nullptr) << "no widget for control " << id;
    auto* typed = qobject_cast<W*>(w);
    // The class name is read only when there is a widget, so the message can also be built for a
    // null one.
    EXPECT_NE(typed, nullptr) << "control " << id << " is a " << (w ? w->metaObject()->className() : "null");
    return typed;
  }
  // The point of a widget in its dialog's client coordinates.
  static QPoint inDialog(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
};

// ---------------------------------------------------------------- geometry

TEST_F(QtBackendTest, BaseUnitsComeFromTheDialogFont) {
  const DialogTemplate* t = findDialogTemplate(IDD_MAIN);
  ASSERT_NE(t, nullptr);
  QFont f = QtBackend::dialogFont(*t);
  EXPECT_EQ(f.pointSize(), 8);
  BaseUnits u = backend.baseUnits(*t);
  QFontMetrics fm(f);
  // The 52 letters give the average character width, rounded to the nearest pixel by the integer
  // arithmetic below. A width of 312 gives 312 / 26 = 12, and (12 + 1) / 2 = 6.
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(u.bx, (width / 26 + 1) / 2);
  EXPECT_EQ(u.by, fm.height());
  // Lower limits that do not depend on the font actually installed; they catch a font that yields
  // no usable measures.
  EXPECT_GE(u.bx, 3);
  EXPECT_GE(u.by, 8);
}

TEST_F(QtBackendTest, WidgetsStandAtTheirDialogUnitRectangles) {
  // Every template goes through the same checks, run on a plain CDialog because only the layout
  // matters here and no handler is needed.
  for (int id : {IDD_ABOUTBOX, IDD_MAIN, IDD_COMMENT_PICK, IDD_MUSIC_PICK, IDD_PREVIEW}) {
    SCOPED_TRACE(id);
    const DialogTemplate* t = findDialogTemplate(id);
    ASSERT_NE(t, nullptr);
    BaseUnits u = backend.baseUnits(*t);
    CDialog dlg(id);
    runScripted(backend, dlg, [&](CDialog& d) {
      QDialog* win = backend.windowOf(&d);
      ASSERT_NE(win, nullptr);
      EXPECT_EQ(win->size(), QSize(dluToPixelsX(t->cx, u), dluToPixelsY(t->cy, u)));
      EXPECT_EQ(win->windowTitle(), QString::fromUtf8(t->caption));
      EXPECT_EQ(d.baseUnits(), u);
      // The dialog's controls stand in the order of the template's list, and the loop pairs them
      // by index. An id would not do, since some labels have none.
      ASSERT_EQ(d.controls().size(), t->controls.size());
      for (std::size_t i = 0; i < t->controls.size(); ++i) {
        const ControlTemplate& c = t->controls[i];
        SCOPED_TRACE(c.id);
        QWidget* w = backend.widgetOf(*d.controls()[i]);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), win);
        QRect g = w->geometry();
        // Works the pixels out again without the layer's own conversion, rounding halves away from
        // zero in the same way. At a base of 6, 470 units become 470 * 6 / 4 = 705.
        auto px = [](int units, int base, double per) { return static_cast<int>(std::lround(units * base / per)); };
        EXPECT_EQ(g.x(), px(c.x, u.bx, 4));
        EXPECT_EQ(g.y(), px(c.y, u.by, 8));
        if (c.cls == ControlClass::Static && !c.has(style::kIcon)) {
          // Labels may grow to the right to show their whole text.
          EXPECT_GE(g.width(), px(c.cx, u.bx, 4));
          EXPECT_GE(g.width(), QFontMetrics(w->font()).horizontalAdvance(QString::fromUtf8(c.text)));
        } else {
          EXPECT_EQ(g.width(), px(c.cx, u.bx, 4));
        }
        if (c.cls == ControlClass::ComboBox) {
          // The field only; the template's height includes the list.
          EXPECT_EQ(g.height(), px(14, u.by, 8));
        } else {
          // Apart from the combo boxes, the height follows the template exactly, labels included:
          // they may only grow in width.
          EXPECT_EQ(g.height(), px(c.cy, u.by, 8));
        }
        // Asks for the widget's own hidden state relative to the window, so the answer does not
        // depend on whether the window itself is on the screen yet.
        EXPECT_EQ(w->isVisibleTo(win), !c.has(style::kHidden));
        // The progress bar (created disabled) is drawn as an enabled one.
        EXPECT_EQ(w->isEnabled(), !c.has(style::kDisabled) || c.cls == ControlClass::ProgressBar);
      }
      d.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(QtBackendTest, ControlsBecomeTheirWidgets) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* ok = widget<QPushButton>(d, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), "SORTIE");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(widget<QPushButton>(d, 1007)->text(), QString::fromUtf8("Insérer"));
    EXPECT_FALSE(widget<QPushButton>(d, 1007)->isDefault());
    EXPECT_TRUE(widget<QLineEdit>(d, 1000));
    EXPECT_TRUE(widget<QListWidget>(d, 1004));
    EXPECT_TRUE(widget<QComboBox>(d, 1022));
    EXPECT_TRUE(widget<QScrollBar>(d, 1013));
    EXPECT_TRUE(widget<QProgressBar>(d, 1020));
    EXPECT_TRUE(widget<QLabel>(d, 1032));
    EXPECT_EQ(widget<QLabel>(d, 1032)->text(), "0s");
    // The view is the one control here without a stock Qt class, so it is checked against the
    // backend's own widget type.
    EXPECT_NE(dynamic_cast<qt::SurfaceView*>(backend.widgetOf(d, 1018)), nullptr);
    // Labels without an id are there too, with their texts.
    bool found = false;
    // These labels cannot be looked up by id, so all the labels of the window are searched for the
    // text.
    for (QLabel* l : backend.windowOf(&d)->findChildren<QLabel*>()) {
      if (l->text() == "Dossier des commentaires") found = true;
    }
    EXPECT_TRUE(found);
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- input

TEST_F(QtBackendTest, AClickOnAButtonReachesItsHandler) {
  ProbeDlg dlg;
  // The script runs while the dialog is in its modal loop, and the value returned is the dialog's
  // result. The last click closes the dialog itself, so no EndDialog is needed.
  int result = runScripted(backend, dlg, [&](CDialog& d) {
    QTest::mouseClick(widget<QPushButton>(d, 1006), Qt::LeftButton);
    EXPECT_EQ(dlg.clicks, std::vector<int>{1006});
    // A disabled button takes no click.
    d.GetButton(1006)->EnableWindow(false);
    EXPECT_FALSE(widget<QPushButton>(d, 1006)->isEnabled());
    // The click is sent to the widget all the same. The count staying at 1 shows that nothing came
    // through to the dialog.
    QTest::mouseClick(widget<QPushButton>(d, 1006), Qt::LeftButton);
    EXPECT_EQ(dlg.clicks.size(), 1u);
    QTest::mouseClick(widget<QPushButton>(d, 1), Qt::LeftButton);  // SORTIE: OnOK
  });
  EXPECT_EQ(result, IDOK);
}

TEST_F(QtBackendTest, EnterEscapeAndTheCloseBoxGoToTheDialogManager) {
  // Each case acts on a fresh dialog and must also bring it to an end. The result tells which way
  // it closed, and the clicks tell which button handlers ran.
  struct Case {
    const char* name;
    std::function<void(CDialog&, QtBackend&)> act;
    int result;
    std::vector<int> clicks;
  };
  const Case cases[] = {
      {"Enter in an edit clicks the default button",
       [](CDialog& d, QtBackend& b) { QTest::keyClick(b.widgetOf(d, 1000), Qt::Key_Return); }, IDOK, {}},
      {"Enter on a focused button clicks that button",
       [](CDialog& d, QtBackend& b) {
         // Button 1006 does not close the dialog, so the script ends it with 42, a value that
         // neither OK nor Cancel gives. Had Enter gone to the default button, the result would
         // have been IDOK.
         d.GotoDlgCtrl(d.GetDlgItem(1006));
         QTest::keyClick(b.widgetOf(d, 1006), Qt::Key_Return);
         d.EndDialog(42);
       },
       42, {1006}},
      {"Enter in a list clicks the default button",
       [](CDialog& d, QtBackend& b) { QTest::keyClick(b.widgetOf(d, 1004), Qt::Key_Return); }, IDOK, {}},
      {"Enter in the combo's field clicks the default button",
       [](CDialog& d, QtBackend& b) {
         // The key goes to the line edit inside the combo, which is what holds the keyboard when a
         // user types there. Key_Enter with the keypad modifier is the Enter of the numeric
         // keypad, so that key is covered as well.
         QTest::keyClick(static_cast<QComboBox*>(b.widgetOf(d, 1022))->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
       },
       IDOK, {}},
      {"Escape cancels", [](CDialog& d, QtBackend& b) { QTest::keyClick(b.widgetOf(d, 1000), Qt::Key_Escape); },
       IDCANCEL, {}},
      {"the close box cancels", [](CDialog& d, QtBackend& b) { b.windowOf(&d)->close(); }, IDCANCEL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeDlg dlg;
    int result = runScripted(backend, dlg, [&](CDialog& d) { c.act(d, backend); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dlg.clicks, c.clicks);
  }
}

TEST_F(QtBackendTest, TypedTextWithAccentsReachesTheMembers) {
  ProbeDlg dlg;
  int result = runScripted(backend, dlg, [&](CDialog& d) {
    auto* folder = widget<QLineEdit>(d, 1000);
    folder->setFocus();
    QTest::keyClicks(folder, "/sons/");
    // The accented letters are sent as key events that carry their text. The ü has no known key
    // code, so the field can only take it from that text.
    QTest::sendKeyEvent(QTest::Click, folder, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
    QTest::keyClicks(folder, "t");
    QTest::sendKeyEvent(QTest::Click, folder, Qt::Key_unknown, QString::fromUtf8("ü"), Qt::NoModifier);
    // The layer holds UTF-8 while Qt holds UTF-16: é must arrive as the bytes C3 A9 and ü as C3
    // BC.
    EXPECT_EQ(d.GetEdit(1000)->GetWindowText(), "/sons/\xc3\xa9t\xc3\xbc");
    EXPECT_EQ(dlg.events.back(), "change 1000");
    // Replacing the text at once (a paste) is typing as well.
    auto* slope = widget<QLineEdit>(d, 1015);
    // Selecting everything first makes the insertion replace the text the exchange wrote at
    // opening, so the field holds just "12".
    slope->selectAll();
    slope->insert("12");
    auto* combo = widget<QComboBox>(d, 1022);
    combo->lineEdit()->selectAll();
    combo->lineEdit()->insert(QString::fromUtf8("Séquence ô"));
    EXPECT_EQ(dlg.events.back(), "editchange 1022");
    // Enter reaches the default button, whose OK handling reads the controls into the members.
    // They are therefore compared only after the run.
    QTest::keyClick(slope, Qt::Key_Return);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.m_strFolder, "/sons/\xc3\xa9t\xc3\xbc");
  EXPECT_EQ(dlg.m_nSlope, 12);
  EXPECT_EQ(dlg.m_strSequence, "S\xc3\xa9quence \xc3\xb4");
}

TEST_F(QtBackendTest, TextSetByTheDialogIsShownAndTypingKeepsTheCursor) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    d.SetDlgItemText(1019, "bande \xc3\xa0 deux");
    EXPECT_EQ(widget<QLineEdit>(d, 1019)->text(), QString::fromUtf8("bande à deux"));
    d.SetDlgItemText(1032, "17s");
    EXPECT_EQ(widget<QLabel>(d, 1032)->text(), "17s");
    auto* e = widget<QLineEdit>(d, 1019);
    e->setFocus();
    // The cursor is put after "bande". Typing one letter must leave it at 6; if the layer's update
    // wrote the text back with setText, Qt would move it to the end.
    e->setCursorPosition(5);
    QTest::keyClicks(e, "s");
    EXPECT_EQ(d.GetEdit(1019)->GetWindowText(), "bandes \xc3\xa0 deux");
    EXPECT_EQ(e->cursorPosition(), 6);
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(QtBackendTest, ListItemsAndSelectionFollowBothWays) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* list = widget<QListWidget>(d, 1004);
    ListBox* lb = d.GetListBox(1004);
    // The four items come from the probe dialog, and the indices used below count on them.
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("école (45)"));
    // A click selects and notifies.
    QRect r = list->visualItemRect(list->item(2));
    // Item views receive the mouse on their viewport, so the click is sent there and not to the
    // list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(lb->GetCurSel(), 2);
    EXPECT_EQ(dlg.events, std::vector<std::string>{"selchange 1004"});
    // The keyboard moves the selection too.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(lb->GetCurSel(), 3);
    EXPECT_EQ(dlg.events.size(), 2u);
    // Changes by the dialog, each shown as it happens.
    lb->InsertString(0, "avant (1)");
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(0)->text(), "avant (1)");
    EXPECT_EQ(list->currentRow(), 4);
    lb->DeleteString(4);
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    lb->SetCurSel(1);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(list->item(1)->isSelected());
    lb->ResetContent();
    EXPECT_EQ(list->count(), 0);
    // Still the two notifications of the click and the key: changes made by the program must not
    // call the handlers, or a handler that updates the list would call itself.
    EXPECT_EQ(dlg.events.size(), 2u);  // none of these is a notification
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(QtBackendTest, TheComboShowsTheLayersOrderAndReportsItsChoices) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* combo = widget<QComboBox>(d, 1022);
    ComboBox* cb = d.GetComboBox(1022);
    // The sorted style is the layer's: Qt shows the items in its order.
    ASSERT_EQ(combo->count(), cb->GetCount());
    for (int i = 0; i < cb->GetCount(); ++i) EXPECT_EQ(combo->itemText(i).toStdString(), cb->GetLBText(i));
    EXPECT_EQ(combo->itemText(0), "alpha");
    // Choosing from the dropped-down list.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QRect r = view->visualRect(combo->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(cb->GetCurSel(), 1);
    EXPECT_EQ(cb->GetWindowText(), "beta");
    EXPECT_EQ(combo->currentText(), "beta");
    // The list closes before the new choice is reported, and the test holds the backend to that
    // order.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"closeup 1022", "selchange 1022"}));
    // A drop-down closed without a choice closes up only.
    dlg.events.clear();
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(dlg.events, std::vector<std::string>{"closeup 1022"});
    // Typing over a chosen item leaves no item chosen.
    combo->lineEdit()->setFocus();
    // Moves the cursor to the end without selecting, so the letter is added to "beta" instead of
    // replacing it.
    combo->lineEdit()->end(false);
    QTest::keyClicks(combo->lineEdit(), "x");
    EXPECT_EQ(cb->GetCurSel(), kNone);
    EXPECT_EQ(cb->GetWindowText(), "betax");
    EXPECT_EQ(combo->currentText(), "betax");
    EXPECT_EQ(combo->lineEdit()->cursorPosition(), 5);
    // Typing inside a chosen item's text: the cursor stays where the user
    // types.
    combo->showPopup();
    r = view->visualRect(combo->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(cb->GetCurSel(), 0);
    // The cursor stands after "al", so "y" turns "alpha" into "alypha" and must leave the cursor
    // at 3. Dropping the chosen item must not reset the text or the cursor.
    combo->lineEdit()->setCursorPosition(2);
    QTest::keyClicks(combo->lineEdit(), "y");
    EXPECT_EQ(cb->GetCurSel(), kNone);
    EXPECT_EQ(cb->GetWindowText(), "alypha");
    EXPECT_EQ(combo->currentText(), "alypha");
    EXPECT_EQ(combo->lineEdit()->cursorPosition(), 3);
    // Enter in the field inserts nothing.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    // By default an editable QComboBox adds the typed text to its list on Enter. The count must
    // stay at 4, or Qt's indices would no longer match the layer's.
    EXPECT_EQ(combo->count(), 4);
    // Enter also goes to the default button, which may already have ended the dialog, so it is
    // ended here only if it is still running.
    if (!d.isEnded()) d.EndDialog(IDCANCEL);
  });
  // The controls exist only while the dialog is open; after the run the lookup gives null.
  EXPECT_EQ(dlg.GetComboBox(1022), nullptr);
}

// ---------------------------------------------------------------- scroll bars

class ScrollBarTest : public QtBackendTest {
 protected:
  // Clicks the middle of a part of the bar, at the place the current style gives it. An empty
  // rectangle means that the style draws no such part, which is reported instead of clicking at a
  // meaningless point.
  static void click(qt::ScrollBarWidget* sb, QStyle::SubControl part) {
    QRect r = sb->subControlRect(part);
    ASSERT_FALSE(r.isEmpty()) << "no such part of the bar";
    QTest::mouseClick(sb, Qt::LeftButton, {}, r.center());
  }
};

// A line moves the level by 1 and a page by 10. Every case has its own dialog, so each starts
// again from 80.
TEST_F(ScrollBarTest, ArrowsAndPagesMoveTheLevelTheRightWay) {
  struct Case {
    QStyle::SubControl part;
    unsigned code;
    int expected;  // from 80
  };
  const Case cases[] = {
      {QStyle::SC_ScrollBarSubLine, SB_LINELEFT, 79},
      {QStyle::SC_ScrollBarAddLine, SB_LINERIGHT, 81},
      {QStyle::SC_ScrollBarSubPage, SB_PAGELEFT, 70},
      {QStyle::SC_ScrollBarAddPage, SB_PAGERIGHT, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ProbeDlg dlg;
    runScripted(backend, dlg, [&](CDialog& d) {
      auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1013));
      EXPECT_EQ(sb->minimum(), 0);
      EXPECT_EQ(sb->maximum(), 100);
      EXPECT_EQ(sb->value(), 80);
      click(sb, c.part);
      // A click sends its action and then SB_ENDSCROLL. The position is 0 in both, since only the
      // thumb codes carry one; the handler has to work from its own level.
      EXPECT_EQ(dlg.scrolls, (std::vector<Scroll>{{1013, c.code, 0}, {1013, SB_ENDSCROLL, 0}}));
      // The level kept by the dialog, the position in the layer and the value of the widget must
      // agree. levels[0] belongs to bar 1013 and levels[1] to 1014.
      EXPECT_EQ(dlg.levels[0], c.expected);
      EXPECT_EQ(d.GetScrollBar(1013)->GetScrollPos(), c.expected);
      EXPECT_EQ(sb->value(), c.expected);
      d.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(ScrollBarTest, OnlyTheLayerMovesTheThumb) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1013));
    d.GetScrollBar(1013)->SetScrollPos(100);
    // The probe computes the next position from its own level, so that has to be set along with
    // the bar. Otherwise the click would start from 80 and not from the end.
    dlg.levels[0] = 100;
    EXPECT_EQ(sb->value(), 100);
    // At the end, a handler that leaves the position leaves the thumb.
    click(sb, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(sb->value(), 100);
    d.GetScrollBar(1013)->SetScrollPos(30);
    EXPECT_EQ(sb->value(), 30);
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(ScrollBarTest, ADisabledLeftArrowRefusesItsSteps) {
  ProbeDlg dlg;
  // Bar 1014 has to start at 0, which is when its left arrow is disabled.
  dlg.levels[1] = 0;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1014));
    ScrollBar* bar = d.GetScrollBar(1014);
    ASSERT_FALSE(bar->leftArrowEnabled());
    // It looks disabled: enabling it changes the left arrow and nothing else.
    QImage disabledLook = sb->grab().toImage();
    // The bar is pictured disabled, enabled and disabled again. The third picture must equal the
    // first, so switching back and forth leaves no trace.
    bar->EnableScrollBar(ESB_ENABLE_BOTH);
    QImage enabledLook = sb->grab().toImage();
    bar->EnableScrollBar(ESB_DISABLE_LTUP);
    EXPECT_EQ(sb->grab().toImage(), disabledLook);
    QRect arrow = sb->subControlRect(QStyle::SC_ScrollBarSubLine);
    int inside = 0, outside = 0;
    for (int y = 0; y < enabledLook.height(); ++y) {
      for (int x = 0; x < enabledLook.width(); ++x) {
        // Counts each differing pixel as lying inside or outside the arrow: there must be some
        // inside and none outside.
        if (enabledLook.pixel(x, y) != disabledLook.pixel(x, y)) ++(arrow.contains(x, y) ? inside : outside);
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    // Leaves room for a step to the left, so the refusal below comes from the disabled arrow and
    // not from the end of the range. Setting the position does not enable the arrow again.
    bar->SetScrollPos(5);
    dlg.levels[1] = 5;
    click(sb, QStyle::SC_ScrollBarSubLine);
    // A refused step sends nothing at all, not even SB_ENDSCROLL.
    EXPECT_TRUE(dlg.scrolls.empty());
    EXPECT_EQ(sb->value(), 5);
    EXPECT_EQ(bar->GetScrollPos(), 5);
    // A page to the left is still taken, and so is the right arrow.
    click(sb, QStyle::SC_ScrollBarSubPage);
    // A page from 5 would give -5 and is held at 0; the right arrow then takes the level to 1.
    EXPECT_EQ(dlg.levels[1], 0);
    click(sb, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(dlg.levels[1], 1);
    EXPECT_EQ(sb->value(), 1);
    d.EndDialog(IDCANCEL);
  });
}

// Home and End send their codes, but the probe does not change its level for them, so 80 is
// expected. This also shows that the widget does not move the thumb by itself.
TEST_F(ScrollBarTest, KeysLowerToTheLeftAndRaiseToTheRight) {
  struct Case {
    Qt::Key key;
    unsigned code;
    int expected;  // from 80
  };
  const Case cases[] = {
      {Qt::Key_Left, SB_LINELEFT, 79},   {Qt::Key_Right, SB_LINERIGHT, 81},
      {Qt::Key_PageUp, SB_PAGELEFT, 70}, {Qt::Key_PageDown, SB_PAGERIGHT, 90},
      {Qt::Key_Home, SB_LEFT, 80},       {Qt::Key_End, SB_RIGHT, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ProbeDlg dlg;
    runScripted(backend, dlg, [&](CDialog& d) {
      auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1013));
      QTest::keyClick(sb, c.key);
      EXPECT_EQ(dlg.scrolls, (std::vector<Scroll>{{1013, c.code, 0}, {1013, SB_ENDSCROLL, 0}}));
      EXPECT_EQ(dlg.levels[0], c.expected);
      EXPECT_EQ(sb->value(), c.expected);
      d.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(ScrollBarTest, TheWheelStepsLeftWhenTurnedUp) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1013));
    // Sends one wheel event to the middle of the bar. Qt counts 120 units of angle per notch, and
    // a positive value means turning away from the user.
    auto turn = [&](int delta) {
      QPoint at = sb->rect().center();
      QWheelEvent e(at, sb->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(sb, &e);
    };
    // 240 units make two line steps, from 80 to 78, within one event, so a single SB_ENDSCROLL
    // follows both of them.
    turn(240);  // two notches up
    EXPECT_EQ(dlg.levels[0], 78);
    turn(-120);
    EXPECT_EQ(dlg.levels[0], 79);
    turn(-60);  // half a notch: nothing yet
    EXPECT_EQ(dlg.levels[0], 79);
    // The backend keeps the remainder: this second -60 completes a notch of -120 and gives one
    // step to the right.
    turn(-60);
    EXPECT_EQ(dlg.levels[0], 80);
    EXPECT_EQ(sb->value(), 80);
    // The half notch has no entry here, neither a step nor an end.
    EXPECT_EQ(dlg.scrolls, (std::vector<Scroll>{{1013, SB_LINELEFT, 0},
                                                {1013, SB_LINELEFT, 0},
                                                {1013, SB_ENDSCROLL, 0},
                                                {1013, SB_LINERIGHT, 0},
                                                {1013, SB_ENDSCROLL, 0},
                                                {1013, SB_LINERIGHT, 0},
                                                {1013, SB_ENDSCROLL, 0}}));
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* sb = static_cast<qt::ScrollBarWidget*>(backend.widgetOf(d, 1013));
    QRect thumb = sb->subControlRect(QStyle::SC_ScrollBarSlider);
    QRect groove = sb->subControlRect(QStyle::SC_ScrollBarGroove);
    QPoint start = thumb.center();
    QTest::mousePress(sb, Qt::LeftButton, {}, start);
    // Two pixels into the groove is far to the left of the thumb, so the final position must lie
    // below the starting 80.
    QPoint to(groove.left() + 2, start.y());
    // Built by hand so that it carries the left button as held down, which is what makes the move
    // a drag.
    QMouseEvent move(QEvent::MouseMove, to, sb->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sb, &move);
    QTest::mouseRelease(sb, Qt::LeftButton, {}, to);
    ASSERT_GE(dlg.scrolls.size(), 3u);
    // All entries but the last two must be tracking codes; their number depends on how many moves
    // Qt reports. Writing i + 2 keeps the unsigned size from being subtracted from.
    for (std::size_t i = 0; i + 2 < dlg.scrolls.size(); ++i) EXPECT_EQ(dlg.scrolls[i].code, SB_THUMBTRACK);
    Scroll last = dlg.scrolls[dlg.scrolls.size() - 2];
    EXPECT_EQ(last.code, SB_THUMBPOSITION);
    EXPECT_LT(last.pos, 80u);
    EXPECT_EQ(dlg.scrolls.back().code, SB_ENDSCROLL);
    EXPECT_EQ(dlg.levels[0], static_cast<int>(last.pos));
    EXPECT_EQ(sb->value(), static_cast<int>(last.pos));
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- modal runs

TEST_F(QtBackendTest, AMessageBoxIsAnsweredByItsButtons) {
  for (QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No}) {
    ProbeDlg dlg;
    runScripted(backend, dlg, [&](CDialog& d) {
      // Has to be set up before the click: the handler of 1021 opens the box and does not return
      // until it is answered, so the answer must come from within the box's own loop.
      whenTopLevel<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Kestrova");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text().toStdString(), loadString(IDS_SEQUENCE_EXISTS));
        EXPECT_EQ(box->parentWidget(), backend.windowOf(&d));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        QTest::mouseClick(box->button(button), Qt::LeftButton);
      });
      QTest::mouseClick(widget<QPushButton>(d, 1021), Qt::LeftButton);
      d.EndDialog(IDCANCEL);
    });
    // The probe stores what appMessageBox returned, so this checks the way back from the Qt button
    // to the layer's id.
    EXPECT_EQ(dlg.answer, button == QMessageBox::Yes ? IDYES : IDNO);
  }
}

TEST_F(QtBackendTest, AnOkMessageBoxWithoutOwner) {
  int answer = 0;
  whenTopLevel<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // Escape on a box with only an OK button must count as OK, since the caller has no other
    // answer to expect.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  answer = appMessageBox(IDS_NO_MEMORY);
  EXPECT_EQ(answer, IDOK);
}

TEST_F(QtBackendTest, ANestedModalDialogRunsOverItsOwner) {
  ProbeDlg dlg;
  // Registered before the click that opens the dialog, because that click returns only after the
  // nested run is over.
  backend.whenShown(IDD_ABOUTBOX, [&](CDialog& about) {
    QDialog* win = backend.windowOf(&about);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->parentWidget(), backend.windowOf(&dlg));
    EXPECT_EQ(win->windowTitle(), "A propos de Kestrova");
    EXPECT_TRUE(win->isModal());
    EXPECT_EQ(about.owner(), &dlg);
    QTest::mouseClick(static_cast<QPushButton*>(backend.widgetOf(about, 1)), Qt::LeftButton);
  });
  runScripted(backend, dlg, [&](CDialog& d) {
    QTest::mouseClick(widget<QPushButton>(d, 1023), Qt::LeftButton);
    // The click has already returned here, so the nested dialog has ended and its result is
    // stored.
    EXPECT_EQ(dlg.nestedResult, IDOK);
    // The nested dialog's window is gone.
    EXPECT_EQ(findTopLevel<QDialog>(), backend.windowOf(&d));
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- the view

TEST_F(QtBackendTest, TheViewShowsTheSurfaceWithItsXorLine) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    QWidget* view = backend.widgetOf(d, 1018);
    ASSERT_NE(view, nullptr);
    Control* c = d.GetDlgItem(1018);
    // The outer size of the view, border included. The grabbed picture must have exactly this
    // size.
    int wo = c->rectInDialog().Width();
    int ho = c->rectInDialog().Height();
    // Before any drawing: a blank view with its border.
    QImage blank = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(blank.size(), QSize(wo, ho));
    // The mask drops the alpha byte, which Qt sets to FF in this format, so that the colours
    // compare as plain RGB values.
    EXPECT_EQ(blank.pixel(5, 5) & 0xFFFFFF, kWhite);
    EXPECT_EQ(blank.pixel(0, 0) & 0xFFFFFF, kBorderColour);
    {
      WindowDC dc = c->GetWindowDC();
      // Filled four pixels beyond the view on purpose: whatever lies outside must be cut off
      // without harm.
      dc.FillRect({0, 0, wo + 4, ho + 4}, kWhite);
      dc.MoveTo(0, ho / 2);
      dc.LineTo(wo, ho / 2);  // a black waveform line
      dc.SelectPen(Pen{makeRgb(0, 255, 255)});
      // The line combines with what is already there: 00FFFF over white FFFFFF gives red FF0000,
      // and over black it gives 00FFFF itself. Column 39 next to it must stay as it was, so the
      // line is one pixel wide.
      dc.SetROP2(R2_XORPEN);
      dc.MoveTo(40, 0);
      dc.LineTo(40, ho);
    }
    QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(40, 3) & 0xFFFFFF, makeRgb(255, 0, 0));        // over white
    EXPECT_EQ(img.pixel(40, ho / 2) & 0xFFFFFF, makeRgb(0, 255, 255));  // over black
    EXPECT_EQ(img.pixel(39, 3) & 0xFFFFFF, kWhite);
    EXPECT_EQ(img.pixel(39, ho / 2) & 0xFFFFFF, kBlack);
    {
      WindowDC dc = c->GetWindowDC();
      dc.SelectPen(Pen{makeRgb(0, 255, 255)});
      // The same stroke undoes itself: FF0000 xor 00FFFF is FFFFFF again. That is how the line can
      // be moved without redrawing the waveform.
      dc.SetROP2(R2_XORPEN);
      dc.MoveTo(40, 0);
      dc.LineTo(40, ho);  // stroked twice: gone
    }
    img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(40, 3) & 0xFFFFFF, kWhite);
    // The whole dialog's picture shows the same pixels at the view's place.
    QImage whole = backend.windowOf(&d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPoint at = view->geometry().topLeft();
    // The crossing of the two lines, black again now that the second stroke has removed the first,
    // read at the view's offset within the window.
    EXPECT_EQ(whole.pixel(at + QPoint(40, ho / 2)) & 0xFFFFFF, kBlack);
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(QtBackendTest, PressesOverTheDisabledViewReachTheDialog) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    QWidget* view = backend.widgetOf(d, 1018);
    Rect r = d.GetDlgItem(1018)->rectInDialog();
    // The point is relative to the view, but the dialog must get it in its own client coordinates,
    // hence the view's corner added in the check below.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 5));
    // The last pixel of the view, whose right and bottom edges are exclusive: a width of 705 ends
    // at 704, which is r.right - 1 in the dialog.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(r.Width() - 1, r.Height() - 1));
    ASSERT_EQ(dlg.leftDowns.size(), 1u);
    EXPECT_EQ(dlg.leftDowns[0], (Point{r.left + 10, r.top + 5}));
    ASSERT_EQ(dlg.rightDowns.size(), 1u);
    EXPECT_EQ(dlg.rightDowns[0], (Point{r.right - 1, r.bottom - 1}));
    // The layer maps the point onto the view through the screen.
    Point screen = d.ClientToScreen(dlg.leftDowns[0]);
    Rect wr = d.GetDlgItem(1018)->GetWindowRect();
    // Going through the screen must give back the 10 and 5 of the click, so a handler can find the
    // place pressed within the view.
    EXPECT_EQ(screen.x - wr.left, 10);
    EXPECT_EQ(screen.y - wr.top, 5);
    // A press over a label reaches the dialog as well; over a button not.
    QTest::mouseClick(widget<QLabel>(d, 1032), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(dlg.leftDowns.size(), 2u);
    QTest::mouseClick(widget<QPushButton>(d, 1006), Qt::LeftButton);
    EXPECT_EQ(dlg.leftDowns.size(), 2u);
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(QtBackendTest, TheSystemMenuItemsAreOfferedByAContextMenuAndF1) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    QDialog* win = backend.windowOf(&d);
    // F1, wherever the focus is.
    QTest::keyClick(widget<QLineEdit>(d, 1000), Qt::Key_F1);
    EXPECT_EQ(dlg.sysCommands, std::vector<unsigned>{16});
    // The context menu on the background offers the item.
    QPoint bg(2, dluToPixelsY(20, d.baseUnits()));
    bool offered = false;
    // The menu runs its own loop inside the sendEvent below, so the check is queued first and
    // fires while the menu is open.
    QTimer::singleShot(0, [&] {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      QList<QAction*> actions = menu->actions();
      ASSERT_EQ(actions.size(), 1);
      EXPECT_EQ(actions[0]->text().toStdString(), loadString(IDS_ABOUTBOX));
      offered = true;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, bg, win->mapToGlobal(bg));
    QApplication::sendEvent(win, &menuEvent);
    // An ASSERT in the timer's function leaves only that function, so this flag proves that it ran
    // past its checks.
    EXPECT_TRUE(offered);
    EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{16, 16}));
    // Over the view there is no menu.
    QWidget* view = backend.widgetOf(d, 1018);
    QPoint inView = view->geometry().center();
    QContextMenuEvent viewEvent(QContextMenuEvent::Mouse, inView, win->mapToGlobal(inView));
    // No click is queued this time, because no menu is expected to open; the number of commands
    // must stay at 2.
    QApplication::sendEvent(win, &viewEvent);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(dlg.sysCommands.size(), 2u);
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- a long handler

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Watches the widget through an event filter, so no subclass is needed. Qt removes the filter
  // when the counter is destroyed.
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    // Lets the event go on to the widget; returning true would suppress the painting that is being
    // counted.
    return false;
  }
};

TEST_F(QtBackendTest, TheProgressBarAndTheSelectionRepaintDuringALongHandler) {
  ProbeDlg dlg;
  std::vector<int> barPaints, listPaints, values;
  std::vector<bool> shown;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* bar = widget<QProgressBar>(d, 1020);
    auto* list = widget<QListWidget>(d, 1004);
    EXPECT_FALSE(bar->isVisible());
    // Qt paints only windows that are exposed, so without this wait the counts could stay at 0 for
    // the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(backend.windowOf(&d)));
    PaintCounter barCounter(bar);
    // A list paints its items on the viewport, so that is the widget to watch.
    PaintCounter listCounter(list->viewport());
    // Runs inside the click handler, where no event loop turns. A paint counted between two lines
    // must therefore have been made synchronously by the call between them.
    dlg.onClick1016 = [&] {
      // As the build does: busy, then a step per comment, no event loop.
      WaitCursor busy;
      d.GetButton(1016)->EnableWindow(false);
      ProgressBar* pb = d.GetProgressBar(1020);
      pb->ShowWindow(SW_SHOWNORMAL);
      pb->SetRange(0, 100);
      pb->SetStep(1);
      pb->SetPos(0);
      shown.push_back(bar->isVisible());
      for (int j = 0; j < 4; ++j) {
        // Each change is painted as it is made.
        int before = listCounter.count;
        d.GetListBox(1004)->SetCurSel(j);
        listPaints.push_back(listCounter.count - before);
        before = barCounter.count;
        pb->SetPos(25 * (j + 1));
        barPaints.push_back(barCounter.count - before);
        values.push_back(bar->value());
      }
      // Without an override cursor Qt returns null; the arrow then stands in for it, so the check
      // fails instead of reading through a null pointer.
      EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                Qt::WaitCursor);
      pb->ShowWindow(SW_HIDE);
      d.GetButton(1016)->EnableWindow(true);
      shown.push_back(bar->isVisible());
    };
    QTest::mouseClick(widget<QPushButton>(d, 1016), Qt::LeftButton);
    // The WaitCursor object was destroyed at the end of the handler, which must take the override
    // cursor away again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    d.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
  ASSERT_EQ(barPaints.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Only more than zero is required, since one change may be painted in several passes.
    EXPECT_GT(barPaints[i], 0) << "step " << i;
    EXPECT_GT(listPaints[i], 0) << "step " << i;
  }
}

TEST_F(QtBackendTest, TheProgressBarMirrorsTheLayer) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    auto* bar = widget<QProgressBar>(d, 1020);
    ProgressBar* pb = d.GetProgressBar(1020);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_FALSE(bar->isTextVisible());
    // Disabled in the layer, it still shows its progress in full colour.
    ASSERT_FALSE(pb->IsWindowEnabled());
    EXPECT_TRUE(bar->isEnabled());
    // Changing the state in the layer must not grey the widget either, so both directions are
    // tried.
    pb->EnableWindow(true);
    pb->EnableWindow(false);
    EXPECT_TRUE(bar->isEnabled());
    pb->SetRange(10, 60);
    // 70 lies above the new range of 10 to 60, so the widget must show 60.
    pb->SetPos(70);  // kept in the range
    EXPECT_EQ(bar->minimum(), 10);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 60);
    pb->SetStep(5);
    pb->SetPos(20);
    // One step of 5 from 20 gives 25.
    pb->StepIt();
    EXPECT_EQ(bar->value(), 25);
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- timers, paint

TEST_F(QtBackendTest, TimersSendWmTimerUntilKilled) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    EXPECT_EQ(d.SetTimer(1, 10), 1u);
    // Waits for the third tick rather than for a fixed time. The five seconds are only an upper
    // limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.ticks >= 3; }, 5000));
    d.KillTimer(1);
    int ticks = dlg.ticks;
    // Ten periods of the killed timer; a tick that still came through would change the count.
    QTest::qWait(100);
    EXPECT_EQ(dlg.ticks, ticks);
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(QtBackendTest, ShowingTheWindowSendsWmPaint) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.paints >= 1; }, 5000));
    d.EndDialog(IDCANCEL);
  });
}

// ---------------------------------------------------------------- focus

TEST_F(QtBackendTest, FocusFollowsBothWays) {
  ProbeDlg dlg;
  runScripted(backend, dlg, [&](CDialog& d) {
    QDialog* win = backend.windowOf(&d);
    // QApplication::focusWidget() reports a widget only when a window of the program is active, so
    // the checks below need this.
    win->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(win));
    // The first tab stop has the focus from the start.
    EXPECT_EQ(d.GetFocusId(), 1);
    EXPECT_EQ(win->focusWidget(), backend.widgetOf(d, 1));
    d.GotoDlgCtrl(d.GetDlgItem(1002));
    EXPECT_EQ(QApplication::focusWidget(), backend.widgetOf(d, 1002));
    // The reverse direction: the click gives the list the focus in Qt, and the layer must follow.
    QTest::mouseClick(widget<QListWidget>(d, 1005)->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(d.GetFocusId(), 1005);
    // A button disabled while it has the focus (1016 during a build) keeps
    // it, and has it again in the window once it is enabled.
    dlg.onClick1016 = [&] {
      // Qt takes the focus away from a widget that is disabled. The layer keeps 1016 as its focus,
      // and enabling the button lets the backend give it back.
      d.GetButton(1016)->EnableWindow(false);
      EXPECT_EQ(d.GetFocusId(), 1016);
      d.GetButton(1016)->EnableWindow(true);
    };
    QTest::mouseClick(widget<QPushButton>(d, 1016), Qt::LeftButton);
    EXPECT_EQ(d.GetFocusId(), 1016);
    EXPECT_EQ(QApplication::focusWidget(), backend.widgetOf(d, 1016));
    d.EndDialog(IDCANCEL);
  });
}

}  // namespace
}  // namespace kestrova::qttest
