// Control objects: lists, the sorted combo box, scroll bars, the progress
// bar, and drawing on a control's surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/headless_platform.h"

namespace kestrova {
namespace {

using headless::HeadlessPlatform;

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hp.open(dlg)); }
  HeadlessPlatform hp;
  CDialog dlg{IDD_MAIN};
};

TEST_F(ControlsTest, ControlsStartAsTheTemplateSays) {
  EXPECT_EQ(dlg.controls().size(), findDialogTemplate(IDD_MAIN)->controls.size());
  EXPECT_FALSE(dlg.GetProgressBar(1020)->IsWindowVisible());
  EXPECT_FALSE(dlg.GetProgressBar(1020)->IsWindowEnabled());
  EXPECT_EQ(dlg.GetProgressBar(1020)->GetWindowText(), "Progress1");
  EXPECT_FALSE(dlg.GetListBox(1018)->IsWindowEnabled());
  EXPECT_TRUE(dlg.GetListBox(1018)->IsWindowVisible());
  EXPECT_EQ(dlg.GetDlgItemText(1032), "0s");
  EXPECT_TRUE(dlg.GetButton(1)->isDefault());
  EXPECT_EQ(dlg.defaultButton(), dlg.GetButton(1));
  // Typed access answers null for another class or a label's id.
  EXPECT_EQ(dlg.GetEdit(1004), nullptr);
  EXPECT_EQ(dlg.GetDlgItem(kNoControlId), nullptr);
  EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);

  ProgressBar* bar = dlg.GetProgressBar(1020);
  EXPECT_FALSE(bar->ShowWindow(SW_SHOWNORMAL));  // was hidden
  EXPECT_TRUE(bar->IsWindowVisible());
  bar->ShowWindow(SW_HIDE);
  EXPECT_FALSE(bar->IsWindowVisible());
  Button* build = dlg.GetButton(1016);
  EXPECT_FALSE(build->EnableWindow(false));  // was enabled
  EXPECT_TRUE(build->EnableWindow(true));    // was disabled
}

TEST_F(ControlsTest, ListBoxOperations) {
  ListBox* lb = dlg.GetListBox(1004);
  EXPECT_EQ(lb->GetCount(), 0);
  EXPECT_EQ(lb->GetCurSel(), LB_ERR);
  EXPECT_EQ(lb->AddString("b(2)"), 0);
  EXPECT_EQ(lb->AddString("a(1)"), 1);  // not sorted: appended
  EXPECT_EQ(lb->InsertString(0, "c(3)"), 0);
  EXPECT_EQ(lb->InsertString(-1, "d(4)"), 3);
  EXPECT_EQ(lb->InsertString(9, "x"), LB_ERR);
  EXPECT_EQ(lb->items(), (std::vector<std::string>{"c(3)", "b(2)", "a(1)", "d(4)"}));

  std::string text;
  EXPECT_EQ(lb->GetText(2, text), 4);
  EXPECT_EQ(text, "a(1)");
  EXPECT_EQ(lb->GetText(4, text), LB_ERR);
  EXPECT_EQ(text, "");
  EXPECT_EQ(lb->GetTextLen(0), 4);

  // The selected item follows insertions and deletions before it.
  EXPECT_EQ(lb->SetCurSel(2), 2);
  lb->InsertString(1, "e(5)");
  EXPECT_EQ(lb->GetCurSel(), 3);
  EXPECT_EQ(lb->GetText(lb->GetCurSel()), "a(1)");
  EXPECT_EQ(lb->DeleteString(0), 4);
  EXPECT_EQ(lb->GetCurSel(), 2);
  EXPECT_EQ(lb->DeleteString(2), 3);  // the selected one: nothing selected
  EXPECT_EQ(lb->GetCurSel(), LB_ERR);
  EXPECT_EQ(lb->DeleteString(3), LB_ERR);

  EXPECT_EQ(lb->SetCurSel(1), 1);
  EXPECT_EQ(lb->SetCurSel(7), LB_ERR);  // out of range: no selection
  EXPECT_EQ(lb->GetCurSel(), LB_ERR);
  lb->SetCurSel(0);
  EXPECT_EQ(lb->SetCurSel(-1), LB_ERR);
  EXPECT_EQ(lb->GetCurSel(), LB_ERR);

  EXPECT_EQ(lb->FindStringExact(-1, "D(4)"), 2);
  EXPECT_EQ(lb->FindString(-1, "B"), 1);
  lb->ResetContent();
  EXPECT_EQ(lb->GetCount(), 0);
  EXPECT_EQ(lb->GetCurSel(), LB_ERR);
}

TEST_F(ControlsTest, SortedComboInsertsAtItsPlaceAndSelectsByPrefix) {
  ComboBox* cb = dlg.GetComboBox(1022);
  for (const char* name : {"piste10", "Piste2", "intro", "Zebra", "_x", "abc", "ABC", "été"}) {
    cb->AddString(name);
  }
  // Case-insensitive order of bytes; equal names after those already there;
  // "_" after the letters; UTF-8 lead bytes after ASCII.
  EXPECT_EQ(cb->items(), (std::vector<std::string>{"abc", "ABC", "intro", "piste10", "Piste2",
                                                   "Zebra", "_x", "été"}));
  // InsertString is never sorted.
  EXPECT_EQ(cb->InsertString(0, "zz"), 0);
  EXPECT_EQ(cb->GetLBText(0), "zz");
  cb->DeleteString(0);

  cb->SetWindowText("typed");
  EXPECT_EQ(cb->SelectString(-1, "PIS"), 3);
  EXPECT_EQ(cb->GetCurSel(), 3);
  EXPECT_EQ(cb->GetWindowText(), "piste10");
  EXPECT_EQ(cb->SelectString(3, "pis"), 4);  // searching after index 3
  EXPECT_EQ(cb->GetWindowText(), "Piste2");
  EXPECT_EQ(cb->SelectString(4, "abc"), 0);  // wraps round
  EXPECT_EQ(cb->SelectString(-1, "nothing"), CB_ERR);
  EXPECT_EQ(cb->GetCurSel(), 0);  // unchanged
  EXPECT_EQ(cb->GetWindowText(), "abc");
  // The empty text begins no item and equals none.
  EXPECT_EQ(cb->SelectString(-1, ""), CB_ERR);
  EXPECT_EQ(cb->FindString(-1, ""), CB_ERR);
  EXPECT_EQ(cb->FindStringExact(-1, ""), CB_ERR);
  EXPECT_EQ(cb->GetWindowText(), "abc");

  EXPECT_EQ(cb->SetCurSel(5), 5);
  EXPECT_EQ(cb->GetWindowText(), "Zebra");
  EXPECT_EQ(cb->SetCurSel(-1), CB_ERR);
  EXPECT_EQ(cb->GetWindowText(), "");

  // The user typing leaves no selection; choosing from the list copies.
  cb->SetCurSel(2);
  EXPECT_TRUE(hp.typeText(1022, "nouvelle"));
  EXPECT_EQ(cb->GetCurSel(), CB_ERR);
  EXPECT_EQ(cb->GetWindowText(), "nouvelle");
  EXPECT_TRUE(hp.selectComboItem(1022, 2));
  EXPECT_EQ(cb->GetWindowText(), "intro");

  cb->ResetContent();  // the typed name survives a refill
  EXPECT_EQ(cb->GetCount(), 0);
  EXPECT_EQ(cb->GetCurSel(), CB_ERR);
  EXPECT_EQ(cb->GetWindowText(), "intro");
}

TEST_F(ControlsTest, ScrollBarClampsAndKeepsItsArrows) {
  ScrollBar* sb = dlg.GetScrollBar(1013);
  sb->EnableScrollBar(ESB_DISABLE_LTUP);
  sb->SetScrollRange(0, 100);
  EXPECT_EQ(sb->SetScrollPos(80), 0);
  EXPECT_EQ(sb->GetScrollPos(), 80);
  EXPECT_FALSE(sb->leftArrowEnabled());
  EXPECT_TRUE(sb->rightArrowEnabled());
  // The range and position do not touch the arrows.
  EXPECT_FALSE(sb->leftArrowEnabled());
  EXPECT_TRUE(sb->EnableScrollBar(ESB_ENABLE_BOTH));
  EXPECT_FALSE(sb->EnableScrollBar(ESB_ENABLE_BOTH));
  EXPECT_TRUE(sb->leftArrowEnabled());

  // Outside the range the thumb stands at the nearest end.
  EXPECT_EQ(sb->SetScrollPos(150), 80);
  EXPECT_EQ(sb->GetScrollPos(), 100);
  sb->SetScrollPos(-3);
  EXPECT_EQ(sb->GetScrollPos(), 0);
  int lo = -1, hi = -1;
  sb->GetScrollRange(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);

  // A disabled arrow cannot be clicked; pages and the thumb still work.
  sb->EnableScrollBar(ESB_DISABLE_LTUP);
  EXPECT_FALSE(hp.scroll(1013, SB_LINELEFT));
  EXPECT_TRUE(hp.scroll(1013, SB_PAGELEFT));
  EXPECT_TRUE(hp.scroll(1013, SB_LINERIGHT));
  sb->EnableScrollBar(ESB_DISABLE_BOTH);
  EXPECT_FALSE(hp.scroll(1013, SB_LINERIGHT));
  sb->EnableWindow(false);
  EXPECT_FALSE(hp.scroll(1013, SB_THUMBTRACK, 4));
}

TEST_F(ControlsTest, ProgressBarRangeStepAndPosition) {
  ProgressBar* pb = dlg.GetProgressBar(1020);
  EXPECT_EQ(pb->lower(), 0);
  EXPECT_EQ(pb->upper(), 100);
  pb->SetRange(0, 100);
  EXPECT_EQ(pb->SetStep(1), 10);
  EXPECT_EQ(pb->SetPos(0), 0);
  EXPECT_EQ(pb->SetPos(42), 0);
  EXPECT_EQ(pb->GetPos(), 42);
  EXPECT_EQ(pb->StepIt(), 42);
  EXPECT_EQ(pb->GetPos(), 43);
  pb->SetPos(250);
  EXPECT_EQ(pb->GetPos(), 100);
  pb->SetRange(0, 50);  // the position follows a smaller range
  EXPECT_EQ(pb->GetPos(), 50);
  pb->SetPos(-1);
  EXPECT_EQ(pb->GetPos(), 0);
}

TEST_F(ControlsTest, DrawingOnTheViewSurface) {
  Control* view = dlg.GetDlgItem(1018);
  Rect client = view->GetClientRect();
  int W = client.Width();
  int H = client.Height();
  int Wo = view->rectInDialog().Width();
  int Ho = view->rectInDialog().Height();
  ASSERT_EQ(Wo, W + 2);
  ASSERT_EQ(Ho, H + 2);

  Surface& s = view->surface();
  EXPECT_EQ(s.width(), Wo);
  EXPECT_EQ(s.height(), Ho);
  EXPECT_EQ(s.pixel(0, 0), kBorderColour);
  EXPECT_EQ(s.pixel(1, 1), kWhite);
  EXPECT_EQ(s.pixel(Wo, 0), 0u);  // outside

  {
    WindowDC dc = view->GetWindowDC();
    dc.FillRect({0, 0, W + 4, H + 4}, kWhite);  // covers the border too, clipped
    dc.SelectPen(kBlackPen);
    dc.SetROP2(R2_COPYPEN);
    dc.MoveTo(5, 10);
    dc.LineTo(5, 20 + 1);  // last pixel painted is y = 20
  }
  EXPECT_EQ(s.pixel(0, 0), kWhite);
  EXPECT_EQ(s.pixel(Wo - 1, Ho - 1), kWhite);
  EXPECT_EQ(s.pixel(5, 9), kWhite);
  EXPECT_EQ(s.pixel(5, 10), kBlack);
  EXPECT_EQ(s.pixel(5, 20), kBlack);
  EXPECT_EQ(s.pixel(5, 21), kWhite);
  EXPECT_EQ(s.pixel(4, 15), kWhite);

  // A cyan XOR line shows red on white and cyan on black, over the whole
  // outer height; stroking it again restores every pixel.
  std::vector<Rgb> before = s.pixels();
  auto stroke = [&](int x) {
    WindowDC dc = view->GetWindowDC();
    Pen old = dc.SelectPen(Pen{makeRgb(0, 255, 255)});
    dc.SetROP2(R2_XORPEN);
    dc.MoveTo(x, 0);
    dc.LineTo(x, Ho);
    dc.SelectPen(old);
  };
  stroke(5);
  EXPECT_EQ(s.pixel(5, 0), makeRgb(255, 0, 0));
  EXPECT_EQ(s.pixel(5, 15), makeRgb(0, 255, 255));
  EXPECT_EQ(s.pixel(5, Ho - 1), makeRgb(255, 0, 0));
  EXPECT_EQ(s.pixel(6, 15), kWhite);
  stroke(5);
  EXPECT_EQ(s.pixels(), before);
  // A line on the right edge (x = Wo) lies outside: nothing changes.
  stroke(Wo);
  EXPECT_EQ(s.pixels(), before);
  // Far-away end points are clipped without walking them.
  {
    WindowDC dc = view->GetWindowDC();
    dc.MoveTo(-2000000000, 3);
    dc.LineTo(2000000000, 3);
  }
  EXPECT_EQ(s.pixel(0, 3), kBlack);
  EXPECT_EQ(s.pixel(Wo - 1, 3), kBlack);
  // Rectangles off the surface, or empty, fill nothing (the address of a
  // row past the right edge is never formed).
  before = s.pixels();
  for (Rect r : {Rect{Wo + 10, 0, Wo + 20, Ho}, Rect{0, Ho, Wo, Ho + 5}, Rect{-20, 0, -5, Ho},
                 Rect{30, 10, 20, 20}, Rect{2000000000, -2000000000, 2147483647, 2147483647}}) {
    WindowDC dc = view->GetWindowDC();
    dc.FillRect(r, kBlack);
  }
  EXPECT_EQ(s.pixels(), before);
}

TEST(Surface, DiagonalLinesLeaveOutTheirEndPoint) {
  Surface s(10, 10);
  s.fillRect({0, 0, 10, 10}, kWhite);
  s.line({1, 1}, {4, 4}, kBlack, RasterOp::CopyPen);
  EXPECT_EQ(s.pixel(1, 1), kBlack);
  EXPECT_EQ(s.pixel(3, 3), kBlack);
  EXPECT_EQ(s.pixel(4, 4), kWhite);
  s.line({8, 2}, {2, 5}, kBlack, RasterOp::CopyPen);  // x-major, leftwards
  int painted = 0;
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 10; ++y) painted += s.pixel(x, y) == kBlack;
  }
  EXPECT_EQ(painted, 3 + 6);
  EXPECT_EQ(s.pixel(8, 2), kBlack);
  EXPECT_EQ(s.pixel(2, 5), kWhite);
}

}  // namespace
}  // namespace kestrova
