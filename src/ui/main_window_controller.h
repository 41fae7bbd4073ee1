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
#include "assembly/plan.h"
#include "project/output_settings.h"
#include "project/project_state.h"
#include "ui/live_play_controller.h"
#include "ui/playback_transport.h"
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
  // that is not an integer, or "Non" to the quit question, keeps it open).
  bool exitRequested();
  // Escape and the close box: nothing is read; true when the window may
  // close (the quit question answered "Oui", or the lists unchanged).
  bool closeRequested();
  // The window goes away: the program falls silent.
  void closing();

  // Folder choice ("Changer").
  void changeCommentsFolder();
  void changeMusicFolder();
  void changeSoundtrackFolder();

  // Sequences.
  void saveSequence();
  void recallSequence();

  // List editing.
  void addEntry(ListKind list);
  void insertEntry(ListKind list);
  void modifyEntry(ListKind list);
  void deleteEntry(ListKind list);
  // The user moved a list's selection.
  void selectEntry(ListKind list, int index);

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
  void chooseFolderFor(Field field, std::string& folder, const std::string& other,
                       int filterStringId);
  // Refuses a name that cannot name a file: `emptyMessage` for the empty
  // name and the like, the separator message for a name with "/" or "\".
  bool acceptName(const std::string& name, bool acceptable, int emptyMessage);

  bool pickEntry(ListKind kind, const std::string& name, int32_t number, bool existing,
                 std::string& entry);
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

  MainWindowView& view_;
  ProjectState state_;
  std::vector<std::string> sequenceNames_;
  std::array<bool, 2> leftArrowEnabled_{true, true};
  std::vector<std::string> savedComments_;
  std::vector<std::string> savedMusic_;
  std::unique_ptr<PlaybackTransport> transport_;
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
};

}  // namespace kestrova
