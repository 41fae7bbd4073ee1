#include "pickers/comment_pick_dlg.h"

#include "audio/audio.h"
#include "pickers/clip_list.h"
#include "playback/preview_dlg.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr int kClipList = 1024;
constexpr int kTotalEdit = 1025;
constexpr int kEffectiveEdit = 1026;
constexpr int kMuteButton = 1027;
constexpr int kPlayButton = 1031;

// The recorded duration of a clip in ten-thousandths of a second; 0 when the
// clip cannot be opened or measured.
uint32_t clipDuration(const std::string& folder, const std::string& name) {
  int32_t d = 0;
  probeClipDuration(folder, name, d);
  return d > 0 ? static_cast<uint32_t>(d) : 0u;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCommentPickDlg, CDialog)
  ON_WM_DESTROY()
  ON_BN_CLICKED(kMuteButton, OnMuteComment)
  ON_LBN_SELCHANGE(kClipList, OnSelChangeClip)
  ON_BN_CLICKED(kPlayButton, OnPlayClip)
END_MESSAGE_MAP()

CCommentPickDlg::~CCommentPickDlg() = default;

void CCommentPickDlg::DoDataExchange(DataExchange& dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kTotalEdit, m_nTotal);
  DDX_Text(dx, kEffectiveEdit, m_nEffective);
}

bool CCommentPickDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (ListBox* list = GetListBox(kClipList)) fillClipList(*list, m_strFolder, m_strName);
  UpdateData(false);
  OnSelChangeClip();
  return true;
}

void CCommentPickDlg::OnSelChangeClip() {
  UpdateData(true);
  ListBox* list = GetListBox(kClipList);
  std::string name;
  if (!list || !selectedClipName(*list, name)) return;
  // Tenths of a second, rounded up.
  const uint32_t d = clipDuration(m_strFolder, name);
  m_nEffective = m_nTotal = static_cast<int32_t>((d + 999u) / 1000u);
  UpdateData(false);
}

void CCommentPickDlg::OnOK() {
  UpdateData(true);
  ListBox* list = GetListBox(kClipList);
  std::string name;
  if (!list || !selectedClipName(*list, name)) {
    appMessageBox(IDS_SELECT_COMMENT);
    return;
  }
  m_strName = name;
  const uint32_t d = clipDuration(m_strFolder, m_strName);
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

void CCommentPickDlg::OnDestroy() { CDialog::OnDestroy(); }

// The selected clip heard and seen in the preview dialog; without a valid
// selection nothing happens.
void CCommentPickDlg::OnPlayClip() { previewListSelection(GetListBox(kClipList), m_strFolder); }

}  // namespace kestrova
