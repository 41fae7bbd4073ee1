// The main window: the project's working values and its two lists, the
// folder choice, the sequences, the list editing through the pickers, the
// level bars, the build of the soundtrack and its playback.
//
// The exchange of a command that reads the window reads its fields in
// this order: comments folder, music folder, soundtrack folder, sequence
// name, slope, output name. A slope that is not an integer shows "Tapez un
// nombre entier." once, takes the focus with its text selected, and the
// output name after it is not read. Commands that need a single field (the
// play buttons, the pickers' folders) read it as it stands when they run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/clip_durations.h"
#include "assembly/delivery/live_delivery.h"
#include "assembly/plan.h"
#include "project/chapter_titles.h"
#include "project/output_settings.h"
#include "project/project_state.h"
#include "ui/live_play_controller.h"
#include "ui/playback_transport.h"
#include "ui/undo_stack.h"
#include "ui/views.h"

namespace kestrova {

class MainWindowController {
 public:
  explicit MainWindowController(MainWindowView& view);
  ~MainWindowController();

  // The window's opening: PARAMS and the settings read, SEQUENCES made,
  // the fields, bars, totals and sequence names shown.
  void open();

  // "SORTIE": the fields read; true when the window may close (a field
  // that is not an integer, or "Annuler" to the quit question, keeps it
  // open).
  bool exitRequested();
  // Escape and the close box: nothing is read; true when the window may
  // close. Lists changed since the last save or recall ask first: "Sauver
  // la séquence" (closes once saved), "Quitter sans sauver", "Annuler"
  // (the default, Escape too). During a build: whether to cancel it.
  bool closeRequested();
  // The window goes away: a running build is cancelled and waited for, the
  // program falls silent.
  void closing();

  // Folder choice ("Changer").
  void changeCommentsFolder();
  void changeMusicFolder();
  void changeSoundtrackFolder();
  // A folder field was left or Enter pressed in it: the folder gets its
  // final "/", is checked (a missing or unreadable one is named in the plan
  // area and the status line) and, when it exists, kept (PARAMS, or the
  // settings for the soundtrack folder).
  void commitFolder(Field field);
  // The slope field was left or Enter pressed in it: taken at once (an
  // undoable command, the plan drawn again, PARAMS written).
  void commitSlope();

  // Sequences.
  void saveSequence();
  void recallSequence();

  // List editing.
  void addEntry(ListKind list);
  void insertEntry(ListKind list);
  void modifyEntry(ListKind list);
  void deleteEntry(ListKind list);
  // Entry `from` moved to index `to` (a drag, Ctrl+Up/Down): one undoable
  // command, the moved entry selected.
  void moveEntry(ListKind list, int from, int to);
  // The selected entry one place up (-1) or down (+1).
  void moveSelection(ListKind list, int delta);
  // Clip files dropped onto a list from a file manager, before row `row`
  // (-1: at the end). Clips of the list's folder are added as if picked,
  // after one question for their total or amplification; a file outside
  // the folder, or not a clip, is refused with a message naming it.
  void dropFiles(ListKind list, const std::vector<std::string>& paths, int row = -1);
  // The user moved a list's selection.
  void selectEntry(ListKind list, int index);

  // The chapter title field was left or Enter pressed in it: the selected
  // comment's own title taken (tabs and line ends made spaces, blanks at
  // either end dropped; empty: the clip's title tag, else its name), one
  // undoable command. Titles follow their entries through every edit, are
  // saved beside the sequence (SEQUENCES/<name>.chapters) and recalled
  // with it, and title the chapters of the window's builds.
  void commitChapterTitle();
  // The comments' own titles, one per comment entry (empty: none).
  const std::vector<std::string>& chapterTitles() const { return titles_; }

  // Undo and redo of the list edits, the levels and the slope.
  void undo();
  void redo();
  const UndoStack& undoStack() const { return undo_; }

  // A level bar moved.
  void scrollLevel(Level level, ScrollStep step, int position = 0);
  // The left arrow of a bar that starts at 0 stays disabled.
  bool leftArrowEnabled(Level level) const { return leftArrowEnabled_[index(level)]; }

  // "Changer..." of the delivery format: the settings dialog; what it
  // takes is kept in the project's settings file.
  void changeDelivery();
  const OutputSettings& delivery() const { return delivery_; }

  // "Fabriquer la bande sonore": the soundtrack in the delivery format.
  void buildSoundtrack();
  // "Annuler" and Escape during a build.
  void cancelBuild();
  bool building() const { return building_; }

  // Playback.
  void playSoundtrack();
  void playSelection(ListKind list);
  void stopPlayback();
  void tick();
  void clickWaveform(int x, int y);

  // Listening to the plan live (live_play_controller.h): "Écouter" and
  // Space play the current lists' plan from the position line; a click on
  // the plan picture plays from the sample under it; the keys move the
  // line (by deltaSamples, clamped to the soundtrack).
  void listen();
  void clickPlan(uint64_t sample);
  void stepPlanLine(int64_t deltaSamples);
  // A double-click on the plan picture: entry `index` of `list` selected.
  void selectFromPlan(ListKind list, int index);
  // The plan picture's file, made by the view's painter: written whole
  // (replacing the file at once) or its failure said.
  void savePlanPicture(const std::string& path, const std::string& bytes);
  const LivePlayController& live() const { return *live_; }
  // The plan of the lists as last shown (none when they are refused).
  const std::optional<SoundtrackPlan>& shownPlan() const { return shownPlan_; }

  // The about box (the context menu and F1).
  void showAbout();

  const ProjectState& state() const { return state_; }
  const EntryList& entries(ListKind list) const;
  const std::vector<std::string>& sequenceNames() const { return sequenceNames_; }
  const PlaybackTransport& transport() const { return *transport_; }
  // The form the controller speaks through: the view's, every message also
  // put on the status line.
  FormView& form() { return form_; }
  // Whether the lists differ from those last saved or recalled.
  bool listsChanged() const;

 private:
  static std::size_t index(Level level) { return level == Level::Comment ? 0 : 1; }
  EntryList& list(ListKind kind);
  int32_t& levelOf(Level level);

  // All fields into the state, in the exchange's order; false (message
  // shown, focus moved) at a field that is not an integer.
  bool readFields();
  // The state's values into every field.
  void showFields();
  void showSequenceName();
  void fillSequenceNames();
  void refreshTotal(ListKind kind);
  void chooseFolderFor(Field field, std::string& folder, const std::string& other, int filterStringId);
  // Refuses a name that cannot name a file: `emptyMessage` for the empty
  // name and the like, the separator message for a name with "/" or "\".
  bool acceptName(const std::string& name, bool acceptable, int emptyMessage);

  bool pickEntry(ListKind kind, const std::string& name, int32_t number, bool existing, std::string& entry);
  // The values an undoable command may change, as they stand.
  EditValues editValues() const;
  // Records the command `textId` that changed `before` into the values as
  // they stand, and shows what undo and redo would do.
  void recordEdit(int textId, EditValues before, int mergeKey = 0);
  void showUndoState();
  // Puts values back (undo, redo): the lists, bars, slope, totals, PARAMS
  // and the plan.
  void applyEditValues(const EditValues& values);
  // A list changed: shown, its total and the plan refreshed.
  void listEdited(ListKind kind);
  // The titles follow an edit of list `kind`: `count` empty titles at
  // `at`, the title at `at` erased, or moved from `from` to `to`.
  void titlesInserted(ListKind kind, int at, int count);
  void titleErased(ListKind kind, int at);
  void titleMoved(ListKind kind, int from, int to);
  // The selected comment's title, and what it would be without one, into
  // the chapter title field.
  void showChapterTitle();
  // The titles by entry number (from 1), as the titles file keeps them.
  ChapterTitles titlesByEntry() const;
  // Saves the titles beside the sequence file at `name`, restoring the
  // earlier titles file when the sequence itself cannot be written.
  bool saveSequenceWithTitles(const std::string& name, const std::string& path);
  // The message of a folder that is missing or cannot be read; empty when
  // it can be listed.
  static std::string folderProblem(const std::string& folder);
  // The folder as committed: its final "/" added.
  static std::string withSeparator(std::string folder);
  // Writes PARAMS; a failure is said on the status line.
  void storeParams();
  bool confirmQuit();
  void markListsSaved();
  // Before a build replaces `path`, a file that is not a soundtrack built here.
  bool mayReplaceOutput(const std::string& path);
  // The plan of the lists as last read, with the clip durations kept from
  // the last plan for the files that have not changed since.
  PlanResult makePlan();
  // The plan into the waveform area (or the plan's refusal), unless a sound
  // plays there.
  void showPlan(const PlanResult& made);
  // makePlan and showPlan (nothing when a sound plays): at the opening and
  // whenever the lists, the levels, the folders or the slope change.
  void refreshPlan();
  // A plan was made for the lists as they stand: kept for the live play,
  // which hears it at once when it plays.
  void planChanged(const PlanResult& made);
  // The status line of a live play just started.
  void showListening();
  // Whether the sound on screen has played to its end.
  bool soundEnded() const;
  // A sound holds the waveform area: started, or playing and not ended.
  bool soundOnScreen() const;
  // The questions before a build replaces files this project did not
  // build: the soundtrack at `path`, its labels and JSON chapters.
  bool mayReplaceFiles(const std::string& path);
  // The build of `made` on a thread of its own; the window stays live.
  void startBuild(const PlanResult& made, const SoundtrackOutput& output);
  // From the build's thread, on the window's: a new percent (-1: none) or
  // comment being mixed (-1: none).
  void buildAt(int percent, int comment);
  // The build's thread has ended: its outcome shown, the window idle.
  void finishBuild();
  // Waits for the build's thread, then finishBuild.
  void waitForBuild();
  // The build's message for the first clip of the plan that cannot be
  // found or read; empty when every clip can.
  std::string clipProblem(const SoundtrackPlan& plan) const;

  MainWindowView& view_;
  ProjectState state_;
  std::vector<std::string> sequenceNames_;
  std::array<bool, 2> leftArrowEnabled_{true, true};
  std::vector<std::string> savedComments_;
  std::vector<std::string> savedMusic_;
  // The comments' own chapter titles, one per comment entry, and those
  // last saved or recalled.
  std::vector<std::string> titles_;
  std::vector<std::string> savedTitles_;
  std::unique_ptr<PlaybackTransport> transport_;
  // The view's form, with every message on the status line as well.
  class StatusForm final : public FormView {
   public:
    explicit StatusForm(MainWindowView& view) : view_(view) {}
    std::string fieldText(Field f) const override { return view_.fieldText(f); }
    void setFieldText(Field f, const std::string& t) override { view_.setFieldText(f, t); }
    void focusField(Field f) override { view_.focusField(f); }
    void showMessage(int id, const std::string& text) override {
      view_.setStatus(text);
      view_.showMessage(id, text);
    }
    bool askYesNo(int id, const std::string& text) override { return view_.askYesNo(id, text); }
    int askChoice(int id, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                  int escapeButton) override {
      return view_.askChoice(id, text, buttons, defaultButton, escapeButton);
    }

   private:
    MainWindowView& view_;
  };
  StatusForm form_;
  UndoStack undo_;
  // A level changed since PARAMS was last written: written once the bar
  // stops moving (ScrollStep::End).
  bool levelsPending_ = false;
  class BuildRelay;
  struct RunningBuild;
  std::unique_ptr<RunningBuild> running_;
  // False once the controller is gone: what a thread posted before is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The slope text last taken or refused by commitSlope.
  std::string lastSlopeText_;
  bool building_ = false;
  // The soundtrack built last and where its comment windows start, as
  // fractions of its length: marked on its waveform when it plays.
  std::string builtPath_;
  std::vector<double> builtWindows_;
  OutputSettings delivery_;
  // The clip durations of the last plan: a re-plan probes only the files
  // that changed since (or that it has not seen).
  ClipDurations durations_;
  std::optional<SoundtrackPlan> shownPlan_;
  std::unique_ptr<LivePlayController> live_;
  LiveGains liveGains_;  // the loudness gain of the delivery mix played live
};

}  // namespace kestrova
