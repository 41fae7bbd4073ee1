/*
 * Moves clip names from a folder listing into a list box and reads the chosen one back; listClips
 * decides the preselection.
 */
#include "pickers/clip_list.h"

#include "project/listing.h"

namespace kestrova {

void fillClipList(ListBox& list, const std::string& folder, const std::string& wanted) {
  list.ResetContent();
  const ClipListing listing = listClips(folder, wanted);
  for (const std::string& name : listing.names) list.AddString(name);
  // A negative index means nothing to preselect.
  if (listing.selected >= 0) list.SetCurSel(listing.selected);
}

bool selectedClipName(const ListBox& list, std::string& name) {
  const int sel = list.GetCurSel();
  if (sel < 0 || sel >= list.GetCount()) return false;
  return list.GetText(sel, name) != LB_ERR;
}

}  // namespace kestrova
