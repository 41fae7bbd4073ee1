/*
 * Runs the dialogs that choose a clip and one number for a list entry. The base class keeps the
 * folder's clips, the selection and the closing of the view, while the derived classes fill their
 * own fields and check them. open() must come first because it sets the view the other actions
 * use. The entry's name and number are replaced only when a choice passes its checks, just before
 * accept(), so abandoning leaves them as given.
 */
#include "ui/clip_picker_controller.h"

#include "audio/audio.h"
#include "project/listing.h"
#include "project/name_order.h"
#include "resources/strings.h"
#include "ui/preview_controller.h"

namespace kestrova {

// ---------------------------------------------------------------- both

void ClipPickerController::fillList(const std::string& wanted) {
  ClipListing listing = listClips(folder_, wanted);
  clips_ = std::move(listing.names);
  selected_ = listing.selected;
  view_->setClips(clips_, selected_);
}

void ClipPickerController::selectClip(int index) {
  // Stored before the range test, so an index such as -1 clears the selection while the fields
  // keep their text.
  selected_ = index;
  if (!hasSelection()) return;
  showSelectedClip(clipDuration(clips_[static_cast<std::size_t>(selected_)]));
}

void ClipPickerController::playClip() {
  if (!hasSelection()) return;
  // The preview lives on the stack, so it ends when this call returns.
  PreviewController preview(folder_, clips_[static_cast<std::size_t>(selected_)]);
  view_->runPreview(preview);
}

void ClipPickerController::abandon() {
  accepted_ = false;
  view_->closePicker();
}

bool ClipPickerController::takeSelectedClip(std::string& name) {
  if (!hasSelection()) {
    showStringMessage(*view_, IDS_SELECT_COMMENT);
    return false;
  }
  name = clips_[static_cast<std::size_t>(selected_)];
  return true;
}

uint32_t ClipPickerController::clipDuration(const std::string& name) const {
  // A probe that leaves d at zero or below counts as no duration.
  int32_t d = 0;
  probeClipDuration(folder_, name, d);
  return d > 0 ? static_cast<uint32_t>(d) : 0u;
}

void ClipPickerController::accept() {
  accepted_ = true;
  view_->closePicker();
}

namespace {

// Whether the list opened on the entry's own clip (not on the first clip
// for want of it).
bool openedOnOwnClip(const std::vector<std::string>& clips, int selected, const std::string& name) {
  // The range test comes first, since an empty list has no name to compare.
  return selected >= 0 && selected < static_cast<int>(clips.size()) &&
         compareNames(clips[static_cast<std::size_t>(selected)], name) == 0;
}

}  // namespace

// ---------------------------------------------------------------- comments

void CommentPickerController::open(ClipPickerView& view) {
  view_ = &view;
  fillList(name_);
  view.setFieldText(Field::CommentTotal, std::to_string(number_));
  view.setFieldText(Field::CommentEffective, "0");
  if (existing_ && name_ == loadString(IDS_MUTE)) {
    // A silent entry opens on its own length, ready for the silent button.
    view.focusMuteButton();
    // Returning here keeps the preselected clip's length from replacing the entry's total.
    return;
  }
  if (!hasSelection()) return;
  // This overwrites the total set above, which is why an existing entry's own total is written
  // again below.
  showSelectedClip(clipDuration(clips_[static_cast<std::size_t>(selected_)]));
  // An entry being modified keeps its own total.
  if (existing_ && openedOnOwnClip(clips_, selected_, name_)) {
    view.setFieldText(Field::CommentTotal, std::to_string(number_));
  }
}

// A duration of 12 345 gives (12 345 + 999) / 1000 = 13 tenths. Rounding down to 12 would propose
// a total that validate() refuses.
void CommentPickerController::showSelectedClip(uint32_t duration) {
  // Tenths of a second, rounded up.
  const std::string tenths = std::to_string((duration + 999u) / 1000u);
  view_->setFieldText(Field::CommentTotal, tenths);
  view_->setFieldText(Field::CommentEffective, tenths);
}

void CommentPickerController::validate() {
  int32_t total = number_;
  if (!readIntegerField(*view_, Field::CommentTotal, total)) return;
  std::string clip;
  if (!takeSelectedClip(clip)) return;
  const uint32_t d = clipDuration(clip);
  // Compared in 64 bits, so a total too large for 32 bits does not wrap and
  // a negative total counts as shorter than any recording.
  if (static_cast<int64_t>(d) > static_cast<int64_t>(total) * 1000) {
    // A recording of 12 345 is refused with a total of 12 (12 000) and accepted with 13 (13 000).
    showStringMessage(*view_, IDS_COMMENT_TOO_SHORT, clip);
    return;
  }
  name_ = clip;
  number_ = total;
  accept();
}

void CommentPickerController::muteComment() {
  int32_t total = number_;
  if (!readIntegerField(*view_, Field::CommentTotal, total)) return;
  // A silent comment has no recording to give it a length, so zero is refused. No clip needs to be
  // selected.
  if (total == 0) {
    showStringMessage(*view_, IDS_MUTE_NEEDS_DURATION);
    return;
  }
  // The same string that open() compares with to recognise a silent entry.
  name_ = loadString(IDS_MUTE);
  number_ = total;
  accept();
}

// ---------------------------------------------------------------- music

void MusicPickerController::open(ClipPickerView& view) {
  view_ = &view;
  fillList(name_);
  view.setFieldText(Field::MusicSeconds, "0");
  view.setFieldText(Field::Amplification, std::to_string(number_));
  if (!hasSelection()) return;
  showSelectedClip(clipDuration(clips_[static_cast<std::size_t>(selected_)]));
  // An entry being modified keeps its own amplification.
  if (existing_ && openedOnOwnClip(clips_, selected_, name_)) {
    view.setFieldText(Field::Amplification, std::to_string(number_));
  }
}

void MusicPickerController::showSelectedClip(uint32_t duration) {
  // Whole seconds, rounded down: 59 999 shows 5.
  view_->setFieldText(Field::MusicSeconds, std::to_string(duration / 10000u));
  view_->setFieldText(Field::Amplification, "100");
}

void MusicPickerController::validate() {
  int32_t amplification = number_;
  if (!readIntegerField(*view_, Field::Amplification, amplification)) return;
  std::string clip;
  if (!takeSelectedClip(clip)) return;
  name_ = clip;
  number_ = amplification;
  accept();
}

}  // namespace kestrova
