// The message map of the probe dialog the Qt backend tests drive.
#include "qt_test_support.h"

namespace kestrova::qttest {

BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
  ON_BN_CLICKED(1006, On1006)
  ON_BN_CLICKED(1016, On1016)
  ON_BN_CLICKED(1021, On1021)
  ON_BN_CLICKED(1023, On1023)
  ON_LBN_SELCHANGE(1004, OnSelChange1004)
  ON_LBN_DBLCLK(1004, OnDblClk1004)
  ON_CBN_CLOSEUP(1022, OnCloseUp1022)
  ON_CBN_SELCHANGE(1022, OnSelChange1022)
  ON_CBN_EDITCHANGE(1022, OnEditChange1022)
  ON_EN_CHANGE(1000, OnChange1000)
  ON_WM_HSCROLL()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_SYSCOMMAND()
  ON_WM_TIMER()
  ON_WM_PAINT()
END_MESSAGE_MAP()

}  // namespace kestrova::qttest
