// CClipPickDlg: what the two clip selection dialogs (CCommentPickDlg and
// CMusicPickDlg) share: list 1024 of the clips of m_strFolder in name order
// with one preselected, the recorded duration of the selected clip, and
// button 1031 "Jouer", which previews it.
//
// Each dialog opens through initClipList, shows a newly selected clip in
// its own showSelectedClip and begins its "Valider" with takeSelectedClip.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

namespace kestrova {

class CClipPickDlg : public CDialog {
 public:
  ~CClipPickDlg() override;

  std::string m_strFolder;  // the folder whose clips are listed

 protected:
  explicit CClipPickDlg(int templateId) : CDialog(templateId) {}

  // The opening of either dialog: the base initialisation, list 1024 filled
  // with the clips of m_strFolder and `wanted` preselected (else the first
  // clip), members to controls, then OnSelChangeClip. Returns true, so the
  // focus goes to the first control.
  bool initClipList(const std::string& wanted);
  // The beginning of "Valider": controls to members (the result is not
  // consulted); without a valid selection in list 1024, message 102 and
  // false; otherwise `name` = the selected clip and true.
  bool takeSelectedClip(std::string& name);
  // The text of the selected entry of list 1024; false without a valid
  // selection.
  bool selectedClip(std::string& name) const;
  // The recorded duration of clip `name` of m_strFolder in ten-thousandths
  // of a second; 0 when it cannot be opened or measured.
  uint32_t clipDuration(const std::string& name) const;
  // What a dialog shows of the clip newly selected, from its recorded
  // duration (ten-thousandths of a second); called by OnSelChangeClip
  // between its two exchanges.
  virtual void showSelectedClip(uint32_t duration) = 0;

  // LBN_SELCHANGE of list 1024: controls to members; with a valid
  // selection, showSelectedClip with the clip's duration, then members to
  // controls. Without one nothing more happens.
  void OnSelChangeClip();
  // Only the platform's default handling.
  void OnDestroy();
  // The selected clip heard and seen in the preview dialog; without a valid
  // selection nothing happens.
  void OnPlayClip();

  DECLARE_MESSAGE_MAP()
};

}  // namespace kestrova
