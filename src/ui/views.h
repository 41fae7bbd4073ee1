// The view interfaces of the window's controllers: what each controller
// sets on screen and asks of the user. The Qt views (src/ui/qt) implement
// them; the tests implement them with fakes (tests/ui).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/wav_image.h"
#include "ui/form_view.h"

namespace kestrova {

namespace timeline {
struct Timeline;
}

class CommentPickerController;
class DeliverySettingsController;
class MusicPickerController;
class PreviewController;

// The two lists of the main window.
enum class ListKind { Comments, Music };
// The two level bars of the main window.
enum class Level { Comment, Music };

// How a level bar was moved (the left arrow, a click left of the thumb...).
enum class ScrollStep { LineLeft, LineRight, PageLeft, PageRight, ThumbTrack, ThumbPosition, End };

// The waveform and its position line, as the playback transport drives
// them.
class WaveformView {
 public:
  virtual ~WaveformView() = default;
  // The width and height the waveform is drawn in, border included.
  virtual int waveWidth() const = 0;
  virtual int waveHeight() const = 0;
  // Draws the waveform of `image` (column extremes kept for this sound and
  // width), with no line. It stays on screen until the next sound.
  virtual void showWaveform(const WavImage& image) = 0;
  // Moves the position line to x (-1: no line), repainting only the strips
  // it left and reached.
  virtual void moveLine(int x) = 0;
  // The wait cursor while a clip loads.
  virtual void setBusy(bool busy) = 0;
  // In place of a sound: the timeline of the current lists' plan, or with
  // no plan the one line of text of the build's refusal. It stays until
  // the next sound or plan. (Views that show no plan ignore it.)
  virtual void showPlan(const timeline::Timeline* /*plan*/, const std::string& /*refusal*/) {}
  // The position line over the plan picture at output sample `sample` of
  // the plan shown (-1: none). (Views that show no plan ignore it.)
  virtual void movePlanLine(int64_t /*sample*/) {}
  // Lines over the waveform at these fractions of the sound's length (the
  // comment windows of a soundtrack); empty: none.
  virtual void markWindows(const std::vector<double>& /*fractions*/) {}
};

// Where work done on other threads comes back to a window.
class WindowThread {
 public:
  virtual ~WindowThread() = default;
  // Runs `task` on the window's thread, from its event loop, soon; safe to
  // call from any thread.
  virtual void post(std::function<void()> task) = 0;
};

class MainWindowView : public FormView, public WindowThread {
 public:
  // A list's entries changed in the project state; the view shows them
  // again (and the selection the state holds).
  virtual void listChanged(ListKind list) = 0;
  // The selection moved to `index` (-1: none), e.g. while a build mixes.
  virtual void setListSelection(ListKind list, int index) = 0;
  virtual void setTotalText(ListKind list, const std::string& text) = 0;
  // A level bar shows `level` (the bar's thumb at the nearest end of 0..100
  // when outside it) and its percent.
  virtual void setLevel(Level level, int32_t value) = 0;
  // The names of the saved sequences; the field's text stays as typed.
  virtual void setSequenceNames(const std::vector<std::string>& names) = 0;
  // The build's busy state.
  virtual void setBuildEnabled(bool enabled) = 0;
  virtual void setProgressVisible(bool visible) = 0;
  virtual void setProgress(int percent) = 0;
  virtual void setBusy(bool busy) = 0;
  // The status line under the build row (its detail cleared).
  virtual void setStatus(const std::string& text) = 0;
  // The lines behind the status line's text (a build's check against its
  // destination's rules, one line each), shown on demand; empty: none.
  virtual void setStatusDetail(const std::string& /*text*/) {}
  // The chapter title field of the selected comment: `placeholder` shown
  // while it is empty (the title the chapter takes then), and whether it
  // can be edited (a comment with a clip selected, no build running).
  virtual void setChapterTitleHint(const std::string& /*placeholder*/, bool /*editable*/) {}
  // The folder chooser opened in `startFolder`, showing the files of the
  // filter string `filterStringId`; the folder chosen ending with "/", or
  // nothing when cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& startFolder, int filterStringId) = 0;
  // The pickers and the about box, modal over the window.
  virtual void runCommentPicker(CommentPickerController& picker) = 0;
  virtual void runMusicPicker(MusicPickerController& picker) = 0;
  virtual void showAbout() = 0;
  virtual WaveformView& waveform() = 0;
  // The line naming the delivery format, above the build row.
  virtual void setDeliveryText(const std::string& /*text*/) {}
  // The delivery settings dialog, modal over the window.
  virtual void runDeliverySettings(DeliverySettingsController& /*dialog*/) {}
  // What undo and redo would do ("Défaire Détruire"); empty: disabled.
  virtual void setUndoState(const std::string& /*undoText*/, const std::string& /*redoText*/) {}
  // A build runs: the lists, their buttons, the fields, undo and
  // "Fabriquer" disabled and "Annuler" shown (the progress and the playback
  // stay), or it ended.
  virtual void setBuildRunning(bool /*running*/) {}
  // The line beside the progress bar while a build runs ("42 % — météo").
  virtual void setProgressText(const std::string& /*text*/) {}
  // The one number of a drop of clips onto list `list` (the total in
  // tenths of a second, or the amplification), in `text` as proposed and
  // as typed; false when the user abandoned.
  virtual bool askDropNumber(ListKind /*list*/, std::string& /*text*/) { return false; }
};

// Either clip picker: its list of clips and how it ends.
class ClipPickerView : public FormView, public WindowThread {
 public:
  virtual void setClips(const std::vector<std::string>& names, int selected) = 0;
  // Row `row` of the clips shown: its duration ("3:05,2") and its format
  // ("MP3"), as they become known.
  virtual void setClipInfo(int /*row*/, const std::string& /*duration*/, const std::string& /*format*/) {}
  // The focus in the list of clips.
  virtual void focusList() {}
  // The focus on the silent-comment button (a silent entry being modified).
  virtual void focusMuteButton() = 0;
  // Ends the modal dialog.
  virtual void closePicker() = 0;
  // The preview of a clip, modal over the picker.
  virtual void runPreview(PreviewController& preview) = 0;
};

class PreviewView {
 public:
  virtual ~PreviewView() = default;
  virtual void setCaption(const std::string& caption) = 0;
  virtual WaveformView& waveform() = 0;
};

}  // namespace kestrova
