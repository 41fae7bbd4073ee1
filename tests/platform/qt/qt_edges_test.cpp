// Edge runs of the Qt backend: dialogs that end while they are built,
// message boxes before a window is shown, nested runs ended out of order.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "qt_test_support.h"

namespace kestrova::qttest {
namespace {

class EndsInInit : public CDialog {
 public:
  explicit EndsInInit(bool ask) : CDialog(IDD_ABOUTBOX), ask_(ask) {}
  int answer = 0;
  int ticks = 0;
 protected:
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(1, 10);
    if (ask_) answer = appMessageBox(IDS_SEQUENCE_EXISTS, MessageButtons::YesNo);
    EndDialog(7);
    return true;
  }
  void OnTimer(unsigned) { ++ticks; }
  DECLARE_MESSAGE_MAP()
 private:
  bool ask_;
};

BEGIN_MESSAGE_MAP(EndsInInit, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class QtEdgesTest : public testing::Test {
 protected:
  QtServices qt;
  QtBackend& backend = qt.backend;
};

TEST_F(QtEdgesTest, ADialogEndedWhileItIsBuiltIsNeverShown) {
  for (bool ask : {false, true}) {
    EndsInInit dlg(ask);
    bool boxSeen = false;
    if (ask) {
      whenTopLevel<QMessageBox>([&](QMessageBox* box) {
        boxSeen = true;
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
      });
    }
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_EQ(backend.windowOf(&dlg), nullptr);
    EXPECT_EQ(boxSeen, ask);
    EXPECT_EQ(dlg.answer, ask ? IDYES : 0);
    // Its timer went with it (ticks may reach it only while its own message
    // box ran, as they reach any dialog during a message box).
    int ticks = dlg.ticks;
    QTest::qWait(50);
    EXPECT_EQ(dlg.ticks, ticks);
  }
}

TEST_F(QtEdgesTest, AnOwnerEndedFromItsNestedDialogReturnsAfterIt) {
  ProbeDlg dlg;
  std::vector<std::string> order;
  backend.whenShown(IDD_ABOUTBOX, [&](CDialog& about) {
    dlg.EndDialog(IDOK);
    // The nested dialog still runs: its button still ends it.
    QTimer::singleShot(30, [&] {
      order.push_back("about ends");
      QTest::mouseClick(static_cast<QPushButton*>(backend.widgetOf(about, 1)), Qt::LeftButton);
    });
  });
  int result = runScripted(backend, dlg, [&](CDialog& d) {
    QTest::mouseClick(static_cast<QPushButton*>(backend.widgetOf(d, 1023)), Qt::LeftButton);
    order.push_back("owner's handler returns");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.nestedResult, IDOK);
  EXPECT_EQ(order, (std::vector<std::string>{"about ends", "owner's handler returns"}));
  EXPECT_TRUE(CDialog::modalStack().empty());
}

}  // namespace
}  // namespace kestrova::qttest
