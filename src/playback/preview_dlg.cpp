/*
 * Runs a modal window that plays one clip, passing its messages on to the wave_view functions,
 * which share m_wave. Opening loads and starts the clip; the first timer tick draws it and turns
 * tracking on, so clicks before that tick do nothing. Destroying the window stops the timer and
 * the sound.
 */
#include "playback/preview_dlg.h"

#include "audio/audio.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace kestrova {

BEGIN_MESSAGE_MAP(CPreviewDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPreviewDlg::CPreviewDlg() : CDialog(IDD_PREVIEW) {}

CPreviewDlg::~CPreviewDlg() {
  // OnDestroy has normally freed both images; a dialog that never opened
  // may still hold none, but stop before freeing whatever is left.
  if (!m_wave.m_pImage.empty() || !m_wave.m_pSeekImage.empty()) releaseSound(m_wave);
}

void CPreviewDlg::DoDataExchange(DataExchange&) {}

bool CPreviewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  WavImage image;
  if (loadClip(m_strFolder, m_strName, image, kModeAsStored) < 0 || image.empty() ||
      image.blockSize() < kWavHeaderSize) {
    OnOK();  // closes before it is ever shown
    return false;
  }
  // The sound service reads the image while it plays, so it must live in m_wave, not in this
  // function's local.
  m_wave.m_pImage = std::move(image);
  SetWindowText(formatString(IDS_PLAY_CLIP_CAPTION, m_strName));
  startSound(m_wave);
  SetTimer(preview::kTimerId, preview::kTimerPeriodMs);
  return true;
}

void CPreviewDlg::OnOK() { CDialog::OnOK(); }

void CPreviewDlg::OnPaint() {
  CDialog::OnPaint();
  wavePainted(m_wave);
}

void CPreviewDlg::OnTimer(unsigned) { waveTimerTick(m_wave, waveViewOf(*this)); }

void CPreviewDlg::OnLButtonDown(unsigned, Point point) {
  waveClick(m_wave, waveViewOf(*this), point);
}

void CPreviewDlg::OnRButtonDown(unsigned, Point point) {
  waveClick(m_wave, waveViewOf(*this), point);
}

void CPreviewDlg::OnDestroy() {
  CDialog::OnDestroy();
  KillTimer(preview::kTimerId);
  releaseSound(m_wave);
}

bool previewListSelection(const ListBox* list, const std::string& folder) {
  if (!list) return false;
  const int sel = list->GetCurSel();
  if (sel < 0 || sel >= list->GetCount()) return false;
  CPreviewDlg dlg;
  dlg.m_strFolder = folder;
  // The text is taken whole as the clip name, so "air(2)" is not cut at its parenthesis.
  dlg.m_strName = list->GetText(sel);
  dlg.DoModal();
  // Also true when the clip failed to load and the dialog closed unseen.
  return true;
}

}  // namespace kestrova
