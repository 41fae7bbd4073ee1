/*
 * Runs the clip pickers for comments and for music: a searchable clip list whose selection fills
 * number fields, and whose result is a name and a number. Opening fills the list and starts a
 * prober; its results are posted through the view to infoArrived, which stores them and updates
 * the row and, if the selected clip was waiting for them, the fields. The lists are linked by
 * index: info_ runs parallel to allClips_, and shownIndex_ gives for each row of clips_ its index
 * in allClips_. name_ and number_ change only once a choice has passed its checks.
 */
#include "ui/clip_picker_controller.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "project/listing.h"
#include "project/name_order.h"
#include "project/soundtrack_record.h"
#include "project/text_file.h"
#include "resources/strings.h"
#include "ui/preview_controller.h"

namespace kestrova {

namespace {

// Bytes outside A to Z stay as they are, so a search ignores case for ASCII letters alone.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Purely textual apart from the current folder: "." and ".." are folded, but symbolic links are
// not followed, so two routes to one file stay different.
std::string normalisedPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

// The clips of `folder` that are soundtracks recorded as built here.
std::set<std::string> recordedSoundtracksIn(const std::string& folder, const std::vector<std::string>& names) {
  std::set<std::string> built;
  std::string content;
  // Without a readable record nothing is filtered out.
  if (readTextFile(kSoundtrackRecordFileName, content) != TextFileRead::Read) return built;
  // parent_path strips the final slash here, so the folder has to come with one: "/m/clips/" gives
  // "/m/clips", while "/m/clips" would give "/m".
  const std::string dir = std::filesystem::path(normalisedPath(folder.empty() ? "./" : folder)).parent_path().string();
  std::set<std::string> recorded;
  for (std::string_view line : splitTextLines(content)) {
    const std::filesystem::path p{std::string(line)};
    // Recorded lines are compared as they stand, so they match only if they are already absolute,
    // normalised paths.
    if (p.parent_path().string() == dir) recorded.insert(std::string(line));
  }
  if (recorded.empty()) return built;  // none in this folder: no name looked up
  ClipFolder clips(folder);
  for (const std::string& name : names)
    if (recorded.count(normalisedPath(clips.clipFile(name)))) built.insert(name);
  return built;
}

// Threads for the probes: a few, so that the window's own work keeps a core.
unsigned proberThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the clamp then still gives one
  // thread. Six cores give 3, sixteen give 4.
  return std::clamp(cores / 2, 1u, 4u);
}

// clipInfo returns a reference, so its answer for a row out of range has to outlive the call.
const ClipInfo kUnknownInfo;

// Whether the list opened on the entry's own clip (not on the first clip
// for want of it).
bool openedOnOwnClip(const std::vector<std::string>& clips, int selected, const std::string& name) {
  return selected >= 0 && selected < static_cast<int>(clips.size()) &&
         compareNames(clips[static_cast<std::size_t>(selected)], name) == 0;
}

}  // namespace

// ---------------------------------------------------------------- both

ClipPickerController::~ClipPickerController() {
  *alive_ = false;
  // A result posted earlier but run after this finds the flag false or the pointer expired, and
  // leaves the controller alone.
  stopProbing();
}

void ClipPickerController::stopProbing() {
  // The prober is stopped but kept; a second stop finds no threads left to join, so closing and
  // then destroying the picker is fine.
  if (prober_) prober_->stop();
}

void ClipPickerController::fillList(const std::string& wanted) {
  ClipListing listing = listClips(folder_, wanted);
  // Soundtracks built here are no clips to pick.
  const std::set<std::string> built = recordedSoundtracksIn(folder_, listing.names);
  if (!built.empty()) {
    // The name is remembered because erasing shifts the indices: with A, B, C and C selected,
    // removing B moves the selection from 2 to 1. If the selected name itself is removed, the
    // first clip takes its place.
    const std::string selectedName =
        listing.selected >= 0 ? listing.names[static_cast<std::size_t>(listing.selected)] : std::string();
    std::erase_if(listing.names, [&](const std::string& n) { return built.count(n) > 0; });
    const auto it = std::find(listing.names.begin(), listing.names.end(), selectedName);
    listing.selected = listing.names.empty()       ? -1
                       : it != listing.names.end() ? static_cast<int>(it - listing.names.begin())
                                                   : 0;
  }
  allClips_ = std::move(listing.names);
  // Sized before the prober starts, since infoArrived drops an index beyond the end.
  info_.assign(allClips_.size(), ClipInfo{});
  search_.clear();
  clips_ = allClips_;
  shownIndex_.resize(allClips_.size());
  for (std::size_t i = 0; i < shownIndex_.size(); ++i) shownIndex_[i] = i;
  selected_ = listing.selected;
  view_->setClips(clips_, selected_);
  // The durations, probed off the window's thread, shown as they come.
  prober_.reset();
  if (!allClips_.empty()) {
    // On a prober thread the report works with its own copies of view and alive; the controller is
    // used only inside the posted call, after the flag has been checked.
    ClipPickerView* view = view_;
    std::weak_ptr<bool> alive = alive_;
    prober_ = std::make_unique<ClipInfoProber>(
        folder_, allClips_,
        [this, view, alive](std::size_t index, const ClipInfo& info) {
          view->post([this, alive, index, info] {
            const std::shared_ptr<bool> still = alive.lock();
            if (still && *still) infoArrived(index, info);
          });
        },
        proberThreads());
  }
}

void ClipPickerController::infoArrived(std::size_t index, const ClipInfo& info) {
  if (index >= info_.size()) return;
  info_[index] = info;
  if (index == pending_) {
    pending_ = kNone;
    // The selection is checked again because a search without matches clears it and leaves
    // pending_ set.
    if (hasSelection() && shownIndex_[static_cast<std::size_t>(selected_)] == index) {
      showSelectedClip(info.readable && info.duration > 0 ? static_cast<uint32_t>(info.duration) : 0u);
      if (pendingOpening_) keepOwnNumberIfOwn();
    }
  }
  // The row it has in the list as shown, if shown.
  const auto it = std::lower_bound(shownIndex_.begin(), shownIndex_.end(), index);
  if (it == shownIndex_.end() || *it != index) return;
  view_->setClipInfo(static_cast<int>(it - shownIndex_.begin()),
                     info.readable ? clipDurationText(info.duration) : std::string("?"), info.format);
}

const ClipInfo& ClipPickerController::clipInfo(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shownIndex_.size()) return kUnknownInfo;
  return info_[shownIndex_[static_cast<std::size_t>(row)]];
}

void ClipPickerController::searchChanged() {
  const std::string search = lowerAscii(view_->fieldText(Field::ClipSearch));
  if (search == search_) return;
  search_ = search;
  // This has to be a copy: showClips takes keep by reference and clears clips_ before looking for
  // it.
  const std::string keep = hasSelection() ? clips_[static_cast<std::size_t>(selected_)] : std::string();
  showClips(keep);
}

void ClipPickerController::showClips(const std::string& keep) {
  clips_.clear();
  shownIndex_.clear();
  for (std::size_t i = 0; i < allClips_.size(); ++i) {
    if (!search_.empty() && lowerAscii(allClips_[i]).find(search_) == std::string::npos) continue;
    clips_.push_back(allClips_[i]);
    shownIndex_.push_back(i);
  }
  const auto it = std::find(clips_.begin(), clips_.end(), keep);
  const int selected = clips_.empty() ? -1 : it != clips_.end() ? static_cast<int>(it - clips_.begin()) : 0;
  view_->setClips(clips_, selected);
  // Results that arrived while a clip was filtered out are shown here; those still missing come
  // through infoArrived.
  for (std::size_t row = 0; row < shownIndex_.size(); ++row) {
    const ClipInfo& info = info_[shownIndex_[row]];
    if (info.known)
      view_->setClipInfo(static_cast<int>(row), info.readable ? clipDurationText(info.duration) : std::string("?"),
                         info.format);
  }
  // A selection that moved to another clip is a new selection.
  const bool moved = selected != selected_ || (selected >= 0 && clips_[static_cast<std::size_t>(selected)] != keep);
  selected_ = selected;
  if (moved) selectClip(selected);
}

void ClipPickerController::selectClip(int index) {
  selected_ = index;
  // With no row left the fields keep their text.
  if (!hasSelection()) return;
  showSelection(false);
}

void ClipPickerController::showSelection(bool opening) {
  // Forgets the clip waited for before, so that its late result updates its row but not the fields
  // of the new selection. Callers make sure there is a selection.
  pending_ = kNone;
  const std::string& name = clips_[static_cast<std::size_t>(selected_)];
  const std::size_t all = shownIndex_[static_cast<std::size_t>(selected_)];
  const ClipInfo& known = info_[all];
  // A WAV clip is measured from its header at once; a compressed one may
  // need decoding: its probe is asked first and shown when it arrives.
  if (!known.known && !hasExtensionIgnoringCase(resolveClipFile(folder_, name), "wav") && prober_) {
    pending_ = all;
    pendingOpening_ = opening;
    // If the clip is already being probed this changes nothing; its result still arrives and
    // matches pending_.
    prober_->prefer(all);
    return;
  }
  showSelectedClip(clipDuration(name));
  // Has to follow showSelectedClip, which overwrites the field that the entry's own number goes
  // back into.
  if (opening) keepOwnNumberIfOwn();
}

void ClipPickerController::keepOwnNumberIfOwn() {
  // An entry being modified keeps its own number.
  if (existing_ && openedOnOwnClip(clips_, selected_, name_)) keepOwnNumber();
}

void ClipPickerController::playClip() {
  if (!hasSelection()) return;
  PreviewController preview(folder_, clips_[static_cast<std::size_t>(selected_)]);
  view_->runPreview(preview);
}

void ClipPickerController::abandon() {
  accepted_ = false;
  // Waits for the probes under way, so closing can take as long as the longest of them.
  stopProbing();
  view_->closePicker();
}

bool ClipPickerController::takeSelectedClip(std::string& name) {
  if (!hasSelection()) {
    showStringMessage(*view_, IDS_SELECT_COMMENT);
    view_->focusList();  // where the choice is made
    return false;
  }
  name = clips_[static_cast<std::size_t>(selected_)];
  return true;
}

uint32_t ClipPickerController::clipDuration(const std::string& name) const {
  // A duration the probes already found is not measured again.
  const auto it = std::find(allClips_.begin(), allClips_.end(), name);
  if (it != allClips_.end()) {
    const ClipInfo& known = info_[static_cast<std::size_t>(it - allClips_.begin())];
    // A failed probe counts as known too: it gives 0 without a second attempt.
    if (known.known) return known.readable && known.duration > 0 ? static_cast<uint32_t>(known.duration) : 0u;
  }
  int32_t d = 0;
  // Measures on the calling thread and does not store the result in info_.
  probeClipDuration(folder_, name, d);
  return d > 0 ? static_cast<uint32_t>(d) : 0u;
}

void ClipPickerController::accept() {
  accepted_ = true;
  stopProbing();
  view_->closePicker();
}

// ---------------------------------------------------------------- comments

void CommentPickerController::open(ClipPickerView& view) {
  view_ = &view;
  fillList(name_);
  view.setFieldText(Field::CommentTotal, std::to_string(number_));
  view.setFieldText(Field::CommentEffective, "0");
  // Returns before showSelection, which would replace the entry's total with the length of
  // whichever clip the list selected.
  if (existing_ && name_ == loadString(IDS_MUTE)) {
    // A silent entry opens on its own length, ready for the silent button.
    view.focusMuteButton();
    return;
  }
  if (!hasSelection()) return;
  showSelection(true);
}

void CommentPickerController::keepOwnNumber() { view_->setFieldText(Field::CommentTotal, std::to_string(number_)); }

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
    showStringMessage(*view_, IDS_COMMENT_TOO_SHORT, clip);
    view_->focusField(Field::CommentTotal);  // the field refused, not the silent button
    return;
  }
  // Both are set after the last check, so a refused entry keeps its old name and number.
  name_ = clip;
  number_ = total;
  accept();
}

void CommentPickerController::muteComment() {
  int32_t total = number_;
  if (!readIntegerField(*view_, Field::CommentTotal, total)) return;
  if (total == 0) {
    showStringMessage(*view_, IDS_MUTE_NEEDS_DURATION);
    view_->focusField(Field::CommentTotal);
    return;
  }
  // This name is what marks an entry as silent: open compares with the same string. The selected
  // clip plays no part.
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
  showSelection(true);
}

void MusicPickerController::keepOwnNumber() { view_->setFieldText(Field::Amplification, std::to_string(number_)); }

void MusicPickerController::showSelectedClip(uint32_t duration) {
  // Whole seconds, cut off: 1852000 shows 185.
  view_->setFieldText(Field::MusicSeconds, std::to_string(duration / 10000u));
  // A newly selected piece starts at 100; for an entry opened on its own clip, keepOwnNumber then
  // puts its amplification back.
  view_->setFieldText(Field::Amplification, "100");
}

void MusicPickerController::validate() {
  int32_t amplification = number_;
  if (!readIntegerField(*view_, Field::Amplification, amplification)) return;
  std::string clip;
  // Unlike a comment, a piece is not checked against its duration, so no probe is needed here.
  if (!takeSelectedClip(clip)) return;
  name_ = clip;
  number_ = amplification;
  accept();
}

}  // namespace kestrova
