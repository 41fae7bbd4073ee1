// The two clip pickers: the clips of a folder in name order with one
// preselected, the recorded duration of the selected clip, "Jouer" (the
// preview of the selected clip), "Valider" and "Abandonner".
//
// The comment picker gives a clip (or the silent comment "MUET") with its
// total duration in tenths of a second; the music picker gives a clip with
// its amplification in percent. The caller reads name() and number() once
// the picker has closed with accepted().
//
// A search field filters the names as the user types; each clip's duration
// and format are probed on threads of their own and shown as they arrive.
// Soundtracks the project recorded as built are not offered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/clip_info_prober.h"
#include "ui/views.h"

namespace kestrova {

class ClipPickerController {
 public:
  // The probes stopped.
  virtual ~ClipPickerController();

  // `name` is the entry's clip ("" for a new entry), `number` its total or
  // amplification; `existing` says the entry is being modified.
  ClipPickerController(std::string folder, std::string name, int32_t number, bool existing)
      : folder_(std::move(folder)), name_(std::move(name)), number_(number), existing_(existing) {}

  // The opening, once the view exists: the list filled, the fields set.
  virtual void open(ClipPickerView& view) = 0;
  // The user selected clip `index` of the list (as it is shown, filtered).
  void selectClip(int index);
  // The search field's text changed: only the names holding it (ignoring
  // case) are shown; the selection stays on its clip when it is shown,
  // else moves to the first.
  void searchChanged();
  // The durations are no longer probed (the picker closes).
  void stopProbing();
  // What is known of clip `row` of the list as it is shown.
  const ClipInfo& clipInfo(int row) const;
  // "Jouer": the selected clip in the preview; nothing without a selection.
  void playClip();
  // "Valider".
  virtual void validate() = 0;
  // "Abandonner", Escape and the close box.
  void abandon();

  bool accepted() const { return accepted_; }
  const std::string& name() const { return name_; }
  int32_t number() const { return number_; }
  const std::string& folder() const { return folder_; }
  // The clips shown (those the search lets through), in name order.
  const std::vector<std::string>& clips() const { return clips_; }
  int selection() const { return selected_; }

 protected:
  // The list filled with the clips of the folder, `wanted` preselected
  // (else the first clip).
  void fillList(const std::string& wanted);
  bool hasSelection() const { return selected_ >= 0 && selected_ < static_cast<int>(clips_.size()); }
  // The selected clip, or message 102 and false.
  bool takeSelectedClip(std::string& name);
  // The recorded duration of a clip of the folder, ten-thousandths of a
  // second; 0 when it cannot be measured.
  uint32_t clipDuration(const std::string& name) const;
  // What the picker shows of a newly selected clip.
  virtual void showSelectedClip(uint32_t duration) = 0;
  void accept();
  // The clips shown again (after the search changed), `keep` selected
  // when it is shown.
  void showClips(const std::string& keep);
  // A probe's result, on the window's thread.
  void infoArrived(std::size_t index, const ClipInfo& info);

  ClipPickerView* view_ = nullptr;
  std::string folder_;
  std::string name_;
  int32_t number_ = 0;
  bool existing_ = false;
  bool accepted_ = false;
  std::vector<std::string> clips_;
  int selected_ = -1;
  // Every clip of the folder, what is known of each, and for each clip
  // shown its index there.
  std::vector<std::string> allClips_;
  std::vector<ClipInfo> info_;
  std::vector<std::size_t> shownIndex_;
  std::string search_;
  std::unique_ptr<ClipInfoProber> prober_;
  // False once the controller is gone: results posted before are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CommentPickerController final : public ClipPickerController {
 public:
  using ClipPickerController::ClipPickerController;
  void open(ClipPickerView& view) override;
  void validate() override;
  // "Rentrer un commentaire muet": the silent comment of the total typed.
  void muteComment();

 private:
  void showSelectedClip(uint32_t duration) override;
};

class MusicPickerController final : public ClipPickerController {
 public:
  using ClipPickerController::ClipPickerController;
  void open(ClipPickerView& view) override;
  void validate() override;

 private:
  void showSelectedClip(uint32_t duration) override;
};

}  // namespace kestrova
