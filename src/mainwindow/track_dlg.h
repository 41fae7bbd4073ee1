// CTrackDlg: the main window (dialog template 102). It holds the project's
// working values, shows the two lists in list boxes 1004 (comments) and 1005
// (music), and handles the folder choice, the sequence save and recall, the
// list editing, the level bars, the build of the soundtrack and its
// playback with the waveform in view 1018.
//
// The lists live only in their list boxes; stateWithLists() gives the
// members together with the entries and selections the list boxes hold.
#pragma once

#include <cstdint>
#include <string>

#include "assembly/build.h"
#include "platform/dialog.h"
#include "playback/wave_view.h"
#include "project/project_state.h"

namespace kestrova {

// Control ids of the main window.
namespace track {
inline constexpr int kExit = 1;  // "SORTIE", IDOK
inline constexpr int kCommentsFolderEdit = 1000;
inline constexpr int kChangeCommentsFolder = 1001;
inline constexpr int kMusicFolderEdit = 1002;
inline constexpr int kChangeMusicFolder = 1003;
inline constexpr int kCommentList = 1004;
inline constexpr int kMusicList = 1005;
inline constexpr int kAddComment = 1006;
inline constexpr int kInsertComment = 1007;
inline constexpr int kDeleteComment = 1008;
inline constexpr int kModifyComment = 1009;
inline constexpr int kAddMusic = 1010;
inline constexpr int kInsertMusic = 1011;
inline constexpr int kDeleteMusic = 1012;
inline constexpr int kCommentLevelBar = 1013;
inline constexpr int kMusicLevelBar = 1014;
inline constexpr int kSlopeEdit = 1015;
inline constexpr int kBuild = 1016;
inline constexpr int kPlaySoundtrack = 1017;
inline constexpr int kWaveView = 1018;
inline constexpr int kOutputNameEdit = 1019;
inline constexpr int kProgress = 1020;
inline constexpr int kSaveSequence = 1021;
inline constexpr int kSequenceCombo = 1022;
inline constexpr int kRecallSequence = 1023;
inline constexpr int kStopPlayback = 1024;
inline constexpr int kModifyMusic = 1025;
inline constexpr int kPlayComment = 1029;
inline constexpr int kPlayMusic = 1030;
inline constexpr int kCommentTotal = 1032;
inline constexpr int kMusicTotal = 1033;

// The command of the about box in the system menu.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The timer of the position line, and its period.
inline constexpr unsigned kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 100;
}  // namespace track

class CTrackDlg : public CDialog {
 public:
  CTrackDlg();
  ~CTrackDlg() override;

  // The working values: folders, sequence name, slope, output name, levels.
  // Its two lists are not kept here (see stateWithLists).
  const ProjectState& state() const { return m_state; }
  // The working values with the entries and selections of list boxes 1004
  // and 1005.
  ProjectState stateWithLists() const;

  // The busy state of a build.
  void BeginBusy();
  void EndBusy();
  // Each looks its control up by id and does nothing when there is none.
  void EnableControl(int id, bool enable);
  void ShowProgress(int id, int cmdShow, int maximum, int position);
  virtual void SetProgress(int id, int position);

  // The playback and waveform state of the window.
  const WaveView& waveView() const { return m_wave; }

  // The two totals under the lists, in whole seconds.
  void refreshCommentTotal();
  void refreshMusicTotal();

 protected:
  void DoDataExchange(DataExchange& dx) override;
  bool OnInitDialog() override;

  // The window itself.
  void OnSysCommand(unsigned nID, long lParam);
  void OnPaint();
  void OnDestroy();
  void OnTimer(unsigned nIDEvent);
  void OnLButtonDown(unsigned nFlags, Point point);
  void OnRButtonDown(unsigned nFlags, Point point);

  // Folder choice.
  void OnChangeCommentsFolder();
  void OnChangeMusicFolder();

  // Sequences.
  void saveSequence();
  void recallSequence();
  void fillSequenceCombo();
  void OnCloseUpSequence();

  // List editing.
  void OnAddComment();
  void OnInsertComment();
  void OnModifyComment();
  void OnDeleteComment();
  void OnAddMusic();
  void OnInsertMusic();
  void OnModifyMusic();
  void OnDeleteMusic();
  void OnSelChangeComments();
  void OnSelChangeMusic();

  // Levels.
  void setupLevelBar(int id, int32_t level);
  void OnHScroll(unsigned nSBCode, unsigned nPos, int scrollBarId);

  // The build.
  void OnBuildSoundtrack();

  // Playback (buttons 1017, 1029, 1030, 1024).
  void OnPlaySoundtrack();
  void OnPlayComment();
  void OnPlayMusic();
  void StopPlayback();

  DECLARE_MESSAGE_MAP()

 private:
  enum class ListKind { Comments, Music };
  static int listIdOf(ListKind kind);

  void chooseFolderFor(std::string& folder, int filterStringId);
  // Runs the list's selection dialog from `name` and `number`; true when
  // accepted, with the list entry formed from its answer in `entry`.
  bool pickEntry(ListKind kind, const std::string& name, int32_t number, std::string& entry);
  void addEntry(ListKind kind);
  void insertEntry(ListKind kind);
  void modifyEntry(ListKind kind);
  void deleteEntry(ListKind kind);
  void refreshTotal(ListKind kind);
  // The list box's selected index when it is valid, else -1.
  int validSelection(int listId) const;

  // What a running build shows in the window.
  class BuildView final : public BuildObserver {
   public:
    explicit BuildView(CTrackDlg& dlg) : dlg_(dlg) {}
    void onBusyBegin() override { dlg_.BeginBusy(); }
    void onBusyEnd() override { dlg_.EndBusy(); }
    void onMixingComment(int j) override;
    void onProgress(int percent) override { dlg_.SetProgress(track::kProgress, percent); }

   private:
    CTrackDlg& dlg_;
  };

  ProjectState m_state;
  WaveView m_wave;
};

}  // namespace kestrova
