#include "pickers/music_pick_dlg.h"

#include "audio/audio.h"
#include "pickers/clip_list.h"
#include "playback/preview_dlg.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr int kClipList = 1024;
constexpr int kSecondsEdit = 1028;
constexpr int kPlayButton = 1031;
constexpr int kAmplificationEdit = 1034;

}  // namespace

BEGIN_MESSAGE_MAP(CMusicPickDlg, CDialog)
  ON_WM_DESTROY()
  ON_LBN_SELCHANGE(kClipList, OnSelChangeClip)
  ON_BN_CLICKED(kPlayButton, OnPlayClip)
END_MESSAGE_MAP()

CMusicPickDlg::~CMusicPickDlg() = default;

void CMusicPickDlg::DoDataExchange(DataExchange& dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kSecondsEdit, m_nSeconds);
  DDX_Text(dx, kAmplificationEdit, m_nAmplification);
}

bool CMusicPickDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (ListBox* list = GetListBox(kClipList)) fillClipList(*list, m_strFolder, m_strName);
  UpdateData(false);
  OnSelChangeClip();
  return true;
}

void CMusicPickDlg::OnSelChangeClip() {
  UpdateData(true);
  ListBox* list = GetListBox(kClipList);
  std::string name;
  if (!list || !selectedClipName(*list, name)) return;
  int32_t d = 0;
  probeClipDuration(m_strFolder, name, d);
  m_nSeconds = d > 0 ? d / 10000 : 0;
  m_nAmplification = 100;
  UpdateData(false);
}

void CMusicPickDlg::OnOK() {
  UpdateData(true);
  ListBox* list = GetListBox(kClipList);
  std::string name;
  if (!list || !selectedClipName(*list, name)) {
    appMessageBox(IDS_SELECT_COMMENT);
    return;
  }
  m_strName = name;
  m_bAccepted = true;
  CDialog::OnOK();
}

void CMusicPickDlg::OnCancel() {
  m_bAccepted = false;
  CDialog::OnCancel();
}

void CMusicPickDlg::OnDestroy() { CDialog::OnDestroy(); }

// The selected clip heard and seen in the preview dialog; without a valid
// selection nothing happens.
void CMusicPickDlg::OnPlayClip() { previewListSelection(GetListBox(kClipList), m_strFolder); }

}  // namespace kestrova
