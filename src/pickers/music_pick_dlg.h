// CMusicPickDlg: the choice of a music clip of the music folder with its
// amplification in percent. Dialog template 130.
//
// The caller sets m_strFolder, m_strName and m_nAmplification, runs DoModal,
// and reads m_strName and m_nAmplification when m_bAccepted is true.
#pragma once

#include <cstdint>
#include <string>

#include "pickers/clip_pick_dlg.h"

namespace kestrova {

class CMusicPickDlg : public CClipPickDlg {
 public:
  CMusicPickDlg() : CClipPickDlg(IDD_MUSIC_PICK) {}
  ~CMusicPickDlg() override;

  // m_strFolder (CClipPickDlg): the folder whose clips are listed
  std::string m_strName;         // in: clip to preselect; out: the chosen clip
  bool m_bAccepted = false;      // the dialog ended by acceptance
  int32_t m_nSeconds = 0;        // the selected clip's duration, whole seconds (edit 1028)
  int32_t m_nAmplification = 100;  // percent (edit 1034)

 protected:
  void DoDataExchange(DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void showSelectedClip(uint32_t duration) override;

  // Its messages (list 1024, button 1031, WM_DESTROY) are all routed by the
  // message map of CClipPickDlg.
};

}  // namespace kestrova
