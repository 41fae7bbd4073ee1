#include "pickers/comment_pick_dlg.h"

#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr int kTotalEdit = 1025;
constexpr int kEffectiveEdit = 1026;
constexpr int kMuteButton = 1027;

}  // namespace

// List 1024, button 1031 and WM_DESTROY are routed by the map of
// CClipPickDlg.
BEGIN_MESSAGE_MAP(CCommentPickDlg, CClipPickDlg)
  ON_BN_CLICKED(kMuteButton, OnMuteComment)
END_MESSAGE_MAP()

CCommentPickDlg::~CCommentPickDlg() = default;

void CCommentPickDlg::DoDataExchange(DataExchange& dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kTotalEdit, m_nTotal);
  DDX_Text(dx, kEffectiveEdit, m_nEffective);
}

bool CCommentPickDlg::OnInitDialog() { return initClipList(m_strName); }

void CCommentPickDlg::showSelectedClip(uint32_t duration) {
  // Tenths of a second, rounded up.
  m_nEffective = m_nTotal = static_cast<int32_t>((duration + 999u) / 1000u);
}

void CCommentPickDlg::OnOK() {
  if (!takeSelectedClip(m_strName)) return;
  const uint32_t d = clipDuration(m_strName);
  // Compared in 64 bits, so a total too large for 32 bits does not wrap and
  // a negative total counts as shorter than any recording.
  if (static_cast<int64_t>(d) <= static_cast<int64_t>(m_nTotal) * 1000) {
    m_bAccepted = true;
    CDialog::OnOK();
    return;
  }
  appMessageBox(formatString(IDS_COMMENT_TOO_SHORT, m_strName), MessageButtons::Ok,
                IDS_COMMENT_TOO_SHORT);
}

void CCommentPickDlg::OnMuteComment() {
  UpdateData(true);
  if (m_nTotal == 0) {
    appMessageBox(IDS_MUTE_NEEDS_DURATION);
    return;
  }
  m_strName = loadString(IDS_MUTE);
  m_bAccepted = true;
  CDialog::OnOK();
}

void CCommentPickDlg::OnCancel() {
  m_bAccepted = false;
  CDialog::OnCancel();
}

}  // namespace kestrova
