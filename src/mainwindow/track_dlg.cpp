#include "mainwindow/track_dlg.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "mainwindow/about_box.h"
#include "pickers/comment_pick_dlg.h"
#include "pickers/music_pick_dlg.h"
#include "playback/wave_view.h"
#include "project/list_entry.h"
#include "project/listing.h"
#include "project/params.h"
#include "project/sequence_file.h"
#include "project/totals.h"
#include "resources/strings.h"

namespace kestrova {

using namespace track;

namespace {

// The number a list gives a new entry, and an entry read without one.
constexpr int32_t kDefaultCommentTotal = 0;
constexpr int32_t kDefaultAmplification = 100;

std::vector<std::string> itemsOf(const ListBox* list) {
  return list ? list->items() : std::vector<std::string>{};
}

void fillList(ListBox& list, const EntryList& entries) {
  list.ResetContent();
  for (const std::string& e : entries.entries) list.AddString(e);
  if (entries.selected >= 0) list.SetCurSel(entries.selected);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTrackDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_HSCROLL()
  ON_BN_CLICKED(kChangeCommentsFolder, OnChangeCommentsFolder)
  ON_BN_CLICKED(kChangeMusicFolder, OnChangeMusicFolder)
  ON_BN_CLICKED(kSaveSequence, saveSequence)
  ON_BN_CLICKED(kRecallSequence, recallSequence)
  ON_BN_CLICKED(kAddComment, OnAddComment)
  ON_BN_CLICKED(kInsertComment, OnInsertComment)
  ON_BN_CLICKED(kModifyComment, OnModifyComment)
  ON_BN_CLICKED(kDeleteComment, OnDeleteComment)
  ON_BN_CLICKED(kAddMusic, OnAddMusic)
  ON_BN_CLICKED(kInsertMusic, OnInsertMusic)
  ON_BN_CLICKED(kModifyMusic, OnModifyMusic)
  ON_BN_CLICKED(kDeleteMusic, OnDeleteMusic)
  ON_BN_CLICKED(kBuild, OnBuildSoundtrack)
  ON_BN_CLICKED(kPlaySoundtrack, OnPlaySoundtrack)
  ON_BN_CLICKED(kStopPlayback, StopPlayback)
  ON_BN_CLICKED(kPlayComment, OnPlayComment)
  ON_BN_CLICKED(kPlayMusic, OnPlayMusic)
  ON_CBN_CLOSEUP(kSequenceCombo, OnCloseUpSequence)
  ON_LBN_SELCHANGE(kCommentList, OnSelChangeComments)
  ON_LBN_SELCHANGE(kMusicList, OnSelChangeMusic)
END_MESSAGE_MAP()

CTrackDlg::CTrackDlg() : CDialog(IDD_MAIN) {}

CTrackDlg::~CTrackDlg() = default;

// ------------------------------------------------------------ data exchange

void CTrackDlg::DoDataExchange(DataExchange& dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kCommentsFolderEdit, m_state.commentsFolder);
  DDX_Text(dx, kMusicFolderEdit, m_state.musicFolder);
  DDX_CBString(dx, kSequenceCombo, m_state.sequenceName);
  DDX_Text(dx, kSlopeEdit, m_state.slope);
  DDX_Text(dx, kOutputNameEdit, m_state.outputName);
}

ProjectState CTrackDlg::stateWithLists() const {
  ProjectState s = m_state;
  if (const ListBox* list = GetListBox(kCommentList)) {
    s.commentList.entries = list->items();
    s.commentList.selected = list->GetCurSel();
  }
  if (const ListBox* list = GetListBox(kMusicList)) {
    s.musicList.entries = list->items();
    s.musicList.selected = list->GetCurSel();
  }
  return s;
}

// ------------------------------------------------------------ the window

bool CTrackDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The about box in the system menu (offered by the platform's stand-in
  // for it).
  if (Menu* menu = GetSystemMenu()) {
    const std::string about = loadString(IDS_ABOUTBOX);
    if (!about.empty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
      systemMenuChanged();
    }
  }

  SetIcon(kApplicationIconId, true);
  SetIcon(kApplicationIconId, false);

  // Having it already is no error; without it the combo stays empty and
  // saves write nothing.
  ensureSequenceFolder();

  const ProjectState startup = ProjectState::startupValues();
  m_state.musicLevel = startup.musicLevel;
  m_state.commentLevel = startup.commentLevel;
  m_state.slope = startup.slope;
  m_state.commentsFolder = startup.commentsFolder;
  m_state.musicFolder = startup.musicFolder;

  readParams(m_state);

  setupLevelBar(kCommentLevelBar, m_state.commentLevel);
  setupLevelBar(kMusicLevelBar, m_state.musicLevel);

  UpdateData(false);

  fillSequenceCombo();

  // No sound loaded, no line, no tick running.
  resetWaveView(m_wave);

  SetTimer(kTimerId, kTimerPeriodMs);
  return true;
}

void CTrackDlg::OnSysCommand(unsigned nID, long lParam) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutBox about;
    about.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CTrackDlg::OnPaint() {
  // A minimised window shows the application icon, which the platform
  // paints itself. Once the waveform is shown, a repaint marks it for
  // redrawing at the next timer tick.
  if (!IsIconic()) wavePainted(m_wave);
  CDialog::OnPaint();
}

void CTrackDlg::OnDestroy() {
  CDialog::OnDestroy();
  StopPlayback();
}

// The ticks draw a newly started or repainted waveform and move the
// position line.
void CTrackDlg::OnTimer(unsigned nIDEvent) {
  waveTimerTick(m_wave, waveViewOf(*this));
  CDialog::OnTimer(nIDEvent);
}

// A click in the waveform (either button) plays from the clicked point.
void CTrackDlg::OnLButtonDown(unsigned nFlags, Point point) {
  waveClick(m_wave, waveViewOf(*this), point);
  CDialog::OnLButtonDown(nFlags, point);
}

void CTrackDlg::OnRButtonDown(unsigned nFlags, Point point) {
  waveClick(m_wave, waveViewOf(*this), point);
  CDialog::OnRButtonDown(nFlags, point);
}

// ------------------------------------------------------------ folder choice

void CTrackDlg::OnChangeCommentsFolder() {
  chooseFolderFor(m_state.commentsFolder, IDS_FILTER_COMMENTS);
}

void CTrackDlg::OnChangeMusicFolder() { chooseFolderFor(m_state.musicFolder, IDS_FILTER_MUSIC); }

void CTrackDlg::chooseFolderFor(std::string& folder, int filterStringId) {
  UpdateData(true);

  // The chooser may move the current directory; PARAMS and SEQUENCES must
  // stay where they are.
  std::error_code ec;
  const std::filesystem::path saved = std::filesystem::current_path(ec);
  const bool haveSaved = !ec;

  FolderRequest request;
  request.startFolder = folder;
  request.filterStringId = filterStringId;
  std::optional<std::string> chosen = chooseFolder(request);

  if (haveSaved) std::filesystem::current_path(saved, ec);

  if (!chosen) return;
  std::string value = *chosen;
  if (!value.empty() && value.back() != '/') value += '/';
  folder = value;
  UpdateData(false);
  writeParams(m_state);
}

// ------------------------------------------------------------ sequences

void CTrackDlg::fillSequenceCombo() {
  ComboBox* combo = GetComboBox(kSequenceCombo);
  if (!combo) return;
  // The edit field keeps its text across the refill.
  const std::string text = combo->GetWindowText();
  combo->ResetContent();
  // By index, so that the combo's sorted style does not reorder the names.
  for (const std::string& name : listSequences(kSequenceListFolder)) combo->InsertString(-1, name);
  if (combo->GetWindowText() != text) combo->SetWindowText(text);
}

void CTrackDlg::saveSequence() {
  UpdateData(true);
  if (!isAcceptableSequenceName(m_state.sequenceName)) {
    appMessageBox(IDS_NAME_SEQUENCE);
    return;
  }
  const std::string path = sequencePath(m_state.sequenceName);
  if (sequenceFileExists(path) &&
      appMessageBox(IDS_SEQUENCE_EXISTS, MessageButtons::YesNo) != IDYES) {
    return;
  }
  if (!writeSequenceFile(path, itemsOf(GetListBox(kCommentList)), itemsOf(GetListBox(kMusicList)))) {
    return;
  }
  fillSequenceCombo();
}

void CTrackDlg::recallSequence() {
  UpdateData(true);
  if (!isAcceptableSequenceName(m_state.sequenceName)) {
    appMessageBox(IDS_SELECT_SEQUENCE);
    return;
  }
  EntryList comments;
  EntryList music;
  if (!recallSequenceInto(sequencePath(m_state.sequenceName), comments, music)) {
    appMessageBox(IDS_NO_SEQUENCE);
    return;
  }
  if (ListBox* list = GetListBox(kCommentList)) fillList(*list, comments);
  if (ListBox* list = GetListBox(kMusicList)) fillList(*list, music);
  refreshCommentTotal();
  refreshMusicTotal();
}

void CTrackDlg::OnCloseUpSequence() {
  // Choosing a name only puts it into the edit field.
}

// ------------------------------------------------------------ totals

void CTrackDlg::refreshCommentTotal() {
  SetDlgItemText(kCommentTotal, formatTotal(commentTotalSeconds(itemsOf(GetListBox(kCommentList)))));
}

void CTrackDlg::refreshMusicTotal() {
  const uint32_t seconds = musicTotalSeconds(itemsOf(GetListBox(kMusicList)), m_state.musicFolder);
  SetDlgItemText(kMusicTotal, formatTotal(static_cast<int32_t>(seconds)));
}

void CTrackDlg::refreshTotal(ListKind kind) {
  if (kind == ListKind::Comments) {
    refreshCommentTotal();
  } else {
    refreshMusicTotal();
  }
}

// ------------------------------------------------------------ list editing

int CTrackDlg::listIdOf(ListKind kind) {
  return kind == ListKind::Comments ? kCommentList : kMusicList;
}

int CTrackDlg::validSelection(int listId) const {
  const ListBox* list = GetListBox(listId);
  if (!list) return -1;
  const int sel = list->GetCurSel();
  return sel >= 0 && sel < list->GetCount() ? sel : -1;
}

bool CTrackDlg::pickEntry(ListKind kind, const std::string& name, int32_t number,
                          std::string& entry) {
  if (kind == ListKind::Comments) {
    CCommentPickDlg dlg;
    dlg.m_strFolder = m_state.commentsFolder;
    dlg.m_strName = name;
    dlg.m_nTotal = number;
    dlg.DoModal();
    if (!dlg.m_bAccepted) return false;
    entry = formatListEntry(dlg.m_strName, dlg.m_nTotal);
    return true;
  }
  CMusicPickDlg dlg;
  dlg.m_strFolder = m_state.musicFolder;
  dlg.m_strName = name;
  dlg.m_nAmplification = number;
  dlg.DoModal();
  if (!dlg.m_bAccepted) return false;
  entry = formatListEntry(dlg.m_strName, dlg.m_nAmplification);
  return true;
}

void CTrackDlg::addEntry(ListKind kind) {
  const int32_t fresh = kind == ListKind::Comments ? kDefaultCommentTotal : kDefaultAmplification;
  std::string entry;
  if (!pickEntry(kind, "", fresh, entry)) return;
  ListBox* list = GetListBox(listIdOf(kind));
  if (!list) return;
  list->SetCurSel(list->AddString(entry));
  refreshTotal(kind);
}

void CTrackDlg::insertEntry(ListKind kind) {
  const int s = validSelection(listIdOf(kind));
  if (s < 0) {
    addEntry(kind);
    return;
  }
  const int32_t fresh = kind == ListKind::Comments ? kDefaultCommentTotal : kDefaultAmplification;
  std::string entry;
  if (!pickEntry(kind, "", fresh, entry)) return;
  ListBox* list = GetListBox(listIdOf(kind));
  if (!list) return;
  list->InsertString(s, entry);
  list->SetCurSel(s);
  refreshTotal(kind);
}

void CTrackDlg::modifyEntry(ListKind kind) {
  const int s = validSelection(listIdOf(kind));
  if (s < 0) return;
  const ListEntry old = parseListEntry(GetListBox(listIdOf(kind))->GetText(s));
  const int32_t fallback =
      kind == ListKind::Comments ? kDefaultCommentTotal : kDefaultAmplification;
  std::string entry;
  if (!pickEntry(kind, old.name, old.numberOr(fallback), entry)) return;
  ListBox* list = GetListBox(listIdOf(kind));
  if (!list) return;
  list->DeleteString(s);
  if (s < list->GetCount()) {
    list->InsertString(s, entry);
  } else {
    list->AddString(entry);
  }
  list->SetCurSel(s);
  refreshTotal(kind);
}

void CTrackDlg::deleteEntry(ListKind kind) {
  int s = validSelection(listIdOf(kind));
  if (s < 0) return;
  ListBox* list = GetListBox(listIdOf(kind));
  list->DeleteString(s);
  if (s >= list->GetCount()) --s;
  if (s >= 0) list->SetCurSel(s);
  refreshTotal(kind);
}

void CTrackDlg::OnAddComment() { addEntry(ListKind::Comments); }
void CTrackDlg::OnInsertComment() { insertEntry(ListKind::Comments); }
void CTrackDlg::OnModifyComment() { modifyEntry(ListKind::Comments); }
void CTrackDlg::OnDeleteComment() { deleteEntry(ListKind::Comments); }
void CTrackDlg::OnAddMusic() { addEntry(ListKind::Music); }
void CTrackDlg::OnInsertMusic() { insertEntry(ListKind::Music); }
void CTrackDlg::OnModifyMusic() { modifyEntry(ListKind::Music); }
void CTrackDlg::OnDeleteMusic() { deleteEntry(ListKind::Music); }

void CTrackDlg::OnSelChangeComments() {
  // The selection is read when a button needs it.
}

void CTrackDlg::OnSelChangeMusic() {
  // The selection is read when a button needs it.
}

// ------------------------------------------------------------ levels

void CTrackDlg::setupLevelBar(int id, int32_t level) {
  ScrollBar* bar = GetScrollBar(id);
  if (!bar) return;
  bar->ShowWindow(SW_SHOW);
  bar->EnableWindow(true);
  bar->EnableScrollBar(ESB_DISABLE_LTUP);
  bar->SetScrollRange(0, 100, true);
  bar->SetScrollPos(level, true);
  // A bar that starts at 0 keeps its left arrow disabled.
  if (level != 0) bar->EnableScrollBar(ESB_ENABLE_BOTH);
}

void CTrackDlg::OnHScroll(unsigned nSBCode, unsigned nPos, int scrollBarId) {
  int32_t* level = nullptr;
  if (scrollBarId == kCommentLevelBar) level = &m_state.commentLevel;
  if (scrollBarId == kMusicLevelBar) level = &m_state.musicLevel;
  if (!level) {
    CDialog::OnHScroll(nSBCode, nPos, scrollBarId);
    return;
  }
  int32_t& L = *level;
  bool changed = false;
  switch (nSBCode) {
    case SB_LINELEFT:
      // A level read from the parameters file may be the lowest a 32-bit
      // level can hold: there is no step below it.
      if (L != 0 && L != INT32_MIN) {
        --L;
        changed = true;
      }
      break;
    case SB_LINERIGHT:
      if (L >= 100) return;
      ++L;
      changed = true;
      break;
    case SB_PAGELEFT:
      if (L != 0) {
        L = L < 10 ? 0 : L - 10;
        changed = true;
      }
      break;
    case SB_PAGERIGHT:
      if (L >= 100) return;
      L = L + 10 > 100 ? 100 : L + 10;
      changed = true;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      L = static_cast<int32_t>(nPos);
      changed = true;
      break;
    default:
      break;
  }
  if (changed) {
    if (ScrollBar* bar = GetScrollBar(scrollBarId)) bar->SetScrollPos(L, true);
  }
  writeParams(m_state);
  CDialog::OnHScroll(nSBCode, nPos, scrollBarId);
}

// ------------------------------------------------------------ the build

void CTrackDlg::EnableControl(int id, bool enable) {
  if (Control* c = GetDlgItem(id)) c->EnableWindow(enable);
}

void CTrackDlg::ShowProgress(int id, int cmdShow, int maximum, int position) {
  Control* c = GetDlgItem(id);
  if (!c) return;
  c->ShowWindow(cmdShow);
  if (auto* bar = dynamic_cast<ProgressBar*>(c)) {
    bar->SetRange(0, maximum);
    bar->SetStep(1);
    bar->SetPos(position);
  }
}

void CTrackDlg::SetProgress(int id, int position) {
  if (ProgressBar* bar = GetProgressBar(id)) bar->SetPos(position);
}

void CTrackDlg::BeginBusy() {
  BeginWaitCursor();
  EnableControl(kBuild, false);
  ShowProgress(kProgress, SW_SHOWNORMAL, 100, 0);
}

void CTrackDlg::EndBusy() {
  ShowProgress(kProgress, SW_HIDE, 100, 0);
  EnableControl(kBuild, true);
  EndWaitCursor();
}

void CTrackDlg::BuildView::onMixingComment(int j) {
  if (ListBox* list = dlg_.GetListBox(kCommentList)) list->SetCurSel(j);
}

void CTrackDlg::OnBuildSoundtrack() {
  // PARAMS is rewritten on every press, with the values the exchange left.
  // A slope that is not an integer has shown its message and stops the
  // build: the output name after it in the exchange was not read, so going
  // on would write (and replace) the soundtrack of the name read before.
  const bool exchanged = UpdateData(true);
  writeParams(m_state);
  if (!exchanged) return;
  BuildView view(*this);
  const BuildOutcome outcome = buildSoundtrack(stateWithLists(), view);
  if (!outcome.ok) appMessageBox(outcome.message(), MessageButtons::Ok, outcome.messageId);
}

// ------------------------------------------------------------ playback

// The play buttons take the folders and the output name as last read from
// the controls (they run no data exchange of their own). A clip that cannot
// be loaded plays nothing, silently.

void CTrackDlg::OnPlaySoundtrack() {
  playClip(m_wave, waveViewOf(*this), m_state.commentsFolder, m_state.outputName);
}

void CTrackDlg::OnPlayComment() {
  playListSelection(m_wave, waveViewOf(*this), GetListBox(kCommentList), m_state.commentsFolder);
}

void CTrackDlg::OnPlayMusic() {
  playListSelection(m_wave, waveViewOf(*this), GetListBox(kMusicList), m_state.musicFolder);
}

void CTrackDlg::StopPlayback() { kestrova::StopPlayback(m_wave, waveViewOf(*this)); }

}  // namespace kestrova
