// CPreviewDlg: the clip preview (dialog template 131). It loads one clip of
// a folder, plays it at once, shows its waveform with the moving position
// line, restarts playback from a click in the view, and silences the
// program when it closes, whichever way it is closed.
//
//   CPreviewDlg dlg;
//   dlg.m_strFolder = folder;   // ends with "/"
//   dlg.m_strName = name;       // the clip as listed, without extension
//   dlg.DoModal();
//
// A clip that cannot be loaded closes the dialog before it is shown, with
// no message.
#pragma once

#include <string>

#include "platform/dialog.h"
#include "playback/wave_view.h"

namespace kestrova {

namespace preview {
inline constexpr int kStopSound = 1;  // "Arrêter le son", IDOK
inline constexpr int kView = kWaveViewId;
inline constexpr unsigned kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 100;
}  // namespace preview

class CPreviewDlg : public CDialog {
 public:
  CPreviewDlg();
  ~CPreviewDlg() override;

  std::string m_strFolder;  // folder of the clip
  std::string m_strName;    // name of the clip
  WaveView m_wave;          // the dialog's playback and view state

 protected:
  void DoDataExchange(DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;

  void OnPaint();
  void OnTimer(unsigned nIDEvent);
  void OnLButtonDown(unsigned nFlags, Point point);
  void OnRButtonDown(unsigned nFlags, Point point);
  void OnDestroy();

  DECLARE_MESSAGE_MAP()
};

// The "Jouer" button of the selection dialogs: with a valid selection in
// `list`, a preview of the selected clip of `folder` runs modally; without
// one nothing happens. Returns whether the preview was run.
bool previewListSelection(const ListBox* list, const std::string& folder);

}  // namespace kestrova
