// CCommentPickDlg: the choice of a comment clip of the comments folder with
// its total duration (recorded sound plus the silence after it), or of a
// silent comment "MUET" of a given duration. Dialog template 129.
//
// The caller sets m_strFolder, m_strName ("" for a new comment) and m_nTotal,
// runs DoModal, and reads m_strName and m_nTotal when m_bAccepted is true.
#pragma once

#include <cstdint>
#include <string>

#include "pickers/clip_pick_dlg.h"

namespace kestrova {

class CCommentPickDlg : public CClipPickDlg {
 public:
  CCommentPickDlg() : CClipPickDlg(IDD_COMMENT_PICK) {}
  ~CCommentPickDlg() override;

  // m_strFolder (CClipPickDlg): the folder whose clips are listed
  bool m_bAccepted = false;  // the dialog ended by acceptance
  std::string m_strName;     // in: clip to preselect; out: the clip or "MUET"
  int32_t m_nTotal = 0;      // total duration, tenths of a second (edit 1025)
  int32_t m_nEffective = 0;  // recorded duration, tenths rounded up (edit 1026)

 protected:
  void DoDataExchange(DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void showSelectedClip(uint32_t duration) override;

  void OnMuteComment();

  DECLARE_MESSAGE_MAP()
};

}  // namespace kestrova
