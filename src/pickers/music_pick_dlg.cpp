/*
 * Picks a music clip, showing its length and amplification; the base class fills the list and
 * reads the selection.
 */
#include "pickers/music_pick_dlg.h"

#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr int kSecondsEdit = 1028;
constexpr int kAmplificationEdit = 1034;

}  // namespace

CMusicPickDlg::~CMusicPickDlg() = default;

void CMusicPickDlg::DoDataExchange(DataExchange& dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kSecondsEdit, m_nSeconds);
  DDX_Text(dx, kAmplificationEdit, m_nAmplification);
}

bool CMusicPickDlg::OnInitDialog() { return initClipList(m_strName); }

void CMusicPickDlg::showSelectedClip(uint32_t duration) {
  // Whole seconds, rounded down: 59999 gives 5.
  m_nSeconds = static_cast<int32_t>(duration / 10000u);
  m_nAmplification = 100;
}

void CMusicPickDlg::OnOK() {
  // This also reads the edits into the members, so an accepted amplification is the typed one.
  if (!takeSelectedClip(m_strName)) return;
  m_bAccepted = true;
  CDialog::OnOK();
}

void CMusicPickDlg::OnCancel() {
  m_bAccepted = false;
  CDialog::OnCancel();
}

}  // namespace kestrova
