/*
 * Runs the shared part of a clip selection dialog. A selection change reads the controls into the
 * members, lets showSelectedClip alter some of them, then writes them all back, so values typed in
 * other controls survive.
 */
#include "pickers/clip_pick_dlg.h"

#include "audio/audio.h"
#include "pickers/clip_list.h"
#include "playback/preview_dlg.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr int kClipList = 1024;
constexpr int kPlayButton = 1031;

}  // namespace

BEGIN_MESSAGE_MAP(CClipPickDlg, CDialog)
  ON_WM_DESTROY()
  ON_LBN_SELCHANGE(kClipList, OnSelChangeClip)
  ON_BN_CLICKED(kPlayButton, OnPlayClip)
END_MESSAGE_MAP()

CClipPickDlg::~CClipPickDlg() = default;

bool CClipPickDlg::initClipList(const std::string& wanted) {
  CDialog::OnInitDialog();
  if (ListBox* list = GetListBox(kClipList)) fillClipList(*list, m_strFolder, wanted);
  // The members go out first because OnSelChangeClip begins by reading the controls back into
  // them.
  UpdateData(false);
  OnSelChangeClip();
  return true;
}

bool CClipPickDlg::takeSelectedClip(std::string& name) {
  UpdateData(true);
  std::string selected;
  if (!selectedClip(selected)) {
    appMessageBox(IDS_SELECT_COMMENT);
    return false;
  }
  // Written only on success, so a refused choice leaves the caller's name as it was.
  name = selected;
  return true;
}

bool CClipPickDlg::selectedClip(std::string& name) const {
  const ListBox* list = GetListBox(kClipList);
  return list && selectedClipName(*list, name);
}

uint32_t CClipPickDlg::clipDuration(const std::string& name) const {
  int32_t d = 0;
  probeClipDuration(m_strFolder, name, d);
  // A negative duration would turn into a huge unsigned value, so it becomes 0.
  return d > 0 ? static_cast<uint32_t>(d) : 0u;
}

void CClipPickDlg::OnSelChangeClip() {
  UpdateData(true);
  std::string name;
  if (!selectedClip(name)) return;
  showSelectedClip(clipDuration(name));
  UpdateData(false);
}

void CClipPickDlg::OnDestroy() { CDialog::OnDestroy(); }

void CClipPickDlg::OnPlayClip() { previewListSelection(GetListBox(kClipList), m_strFolder); }

}  // namespace kestrova
