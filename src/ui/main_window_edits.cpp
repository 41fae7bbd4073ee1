// The main window's edits: the lists (through the pickers, by moves and by
// drops), the level bars and the slope, each an undoable command.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/clip_tags.h"
#include "project/integer_field.h"
#include "project/list_entry.h"
#include "resources/strings.h"
#include "ui/clip_picker_controller.h"
#include "ui/main_window_controller.h"

namespace kestrova {

namespace {

// The number a list gives a new entry, and an entry read without one.
constexpr int32_t kDefaultCommentTotal = 0;
constexpr int32_t kDefaultAmplification = 100;

int32_t defaultNumber(ListKind kind) {
  return kind == ListKind::Comments ? kDefaultCommentTotal : kDefaultAmplification;
}

// The merge keys of the level commands: the steps of one movement of a bar
// are one command.
int levelMergeKey(Level level) { return level == Level::Comment ? 1 : 2; }

// What a file dropped onto a list is for the list's folder (ending with
// "/"): a clip of it (`name`: its file name up to the first ".", which
// finds that very file again), a file of another folder, or a file of the
// folder that is no clip.
enum class DropVerdict { Clip, OutsideFolder, NotAClip };

DropVerdict dropVerdict(const std::string& folder, const std::string& path, std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return DropVerdict::OutsideFolder;
  fs::path dir = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) return DropVerdict::OutsideFolder;
  if (!dir.has_filename()) dir = dir.parent_path();  // "a/b/" is the folder a/b
  if (file.parent_path() != dir) return DropVerdict::OutsideFolder;
  const std::string fileName = file.filename().string();
  if (!hasClipExtension(fileName) || !fs::is_regular_file(file, ec)) return DropVerdict::NotAClip;
  name = fileName.substr(0, fileName.find('.'));
  if (name.empty()) return DropVerdict::NotAClip;
  // The name must find this very file (a.b.wav is listed as a, which finds a.wav).
  const fs::path found = fs::weakly_canonical(fs::path(resolveClipFile(folder, name)), ec);
  if (ec || found != file) return DropVerdict::NotAClip;
  return DropVerdict::Clip;
}

}  // namespace

// ------------------------------------------------------------ undo

EditValues MainWindowController::editValues() const {
  EditValues v;
  v.comments = state_.commentList;
  v.titles = titles_;
  v.music = state_.musicList;
  v.commentLevel = state_.commentLevel;
  v.musicLevel = state_.musicLevel;
  v.slope = state_.slope;
  return v;
}

void MainWindowController::recordEdit(int textId, EditValues before, int mergeKey) {
  undo_.push(loadString(textId), std::move(before), editValues(), mergeKey);
  showUndoState();
}

void MainWindowController::showUndoState() {
  view_.setUndoState(undo_.canUndo() ? formatString(IDS_UNDO, undo_.undoText()) : std::string(),
                     undo_.canRedo() ? formatString(IDS_REDO, undo_.redoText()) : std::string());
}

void MainWindowController::applyEditValues(const EditValues& values) {
  const bool listsMoved = values.comments.entries != state_.commentList.entries ||
                          values.music.entries != state_.musicList.entries || values.titles != titles_;
  const bool paramsMoved = values.commentLevel != state_.commentLevel || values.musicLevel != state_.musicLevel ||
                           values.slope != state_.slope;
  if (listsMoved || values.comments.selected != state_.commentList.selected ||
      values.music.selected != state_.musicList.selected) {
    state_.commentList = values.comments;
    state_.musicList = values.music;
    titles_ = values.titles;
    for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
      view_.listChanged(kind);
      refreshTotal(kind);
    }
  }
  state_.commentLevel = values.commentLevel;
  state_.musicLevel = values.musicLevel;
  state_.slope = values.slope;
  view_.setLevel(Level::Comment, state_.commentLevel);
  view_.setLevel(Level::Music, state_.musicLevel);
  view_.setFieldText(Field::Slope, std::to_string(state_.slope));
  lastSlopeText_ = std::to_string(state_.slope);
  // PARAMS follows the values put back as it follows any change.
  if (paramsMoved) storeParams();
  showChapterTitle();
  refreshPlan();
}

void MainWindowController::undo() {
  if (building_) return;
  undo_.closeMerge();
  if (const EditValues* values = undo_.undo()) {
    const std::string text = formatString(IDS_UNDO, undo_.redoText());
    applyEditValues(*values);
    view_.setStatus(text);
  }
  showUndoState();
}

void MainWindowController::redo() {
  if (building_) return;
  if (const EditValues* values = undo_.redo()) {
    const std::string text = formatString(IDS_REDO, undo_.undoText());
    applyEditValues(*values);
    view_.setStatus(text);
  }
  showUndoState();
}

// ------------------------------------------------------------ list editing

void MainWindowController::titlesInserted(ListKind kind, int at, int count) {
  if (kind != ListKind::Comments) return;
  titles_.resize(std::max(titles_.size(), static_cast<std::size_t>(at)));
  titles_.insert(titles_.begin() + at, static_cast<std::size_t>(count), std::string());
  titles_.resize(static_cast<std::size_t>(state_.commentList.count()));
}

void MainWindowController::titleErased(ListKind kind, int at) {
  if (kind != ListKind::Comments) return;
  if (static_cast<std::size_t>(at) < titles_.size()) titles_.erase(titles_.begin() + at);
  titles_.resize(static_cast<std::size_t>(state_.commentList.count()));
}

void MainWindowController::titleMoved(ListKind kind, int from, int to) {
  if (kind != ListKind::Comments) return;
  titles_.resize(static_cast<std::size_t>(state_.commentList.count()));
  std::string title = std::move(titles_[static_cast<std::size_t>(from)]);
  titles_.erase(titles_.begin() + from);
  titles_.insert(titles_.begin() + to, std::move(title));
}

namespace {

// A title as the titles file and every tag can hold it: one line, without
// blanks at either end.
std::string oneLineTitle(const std::string& typed) {
  const std::string text = oneLineText(typed);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void MainWindowController::showChapterTitle() {
  const EntryList& l = state_.commentList;
  titles_.resize(static_cast<std::size_t>(l.count()));
  std::string placeholder;
  bool clip = false;
  if (l.hasValidSelection()) {
    const std::size_t s = static_cast<std::size_t>(l.selected);
    const ListEntry entry = parseListEntry(l.entries[s]);
    // A silent entry (or one without a name) is a pause: it has no chapter.
    clip = !entry.name.empty() && entry.name != loadString(IDS_MUTE);
    if (clip) {
      const std::string file = ClipFolder(state_.commentsFolder).clipFile(entry.name);
      placeholder = file.empty() ? std::string() : clipTitleTag(file);
      if (placeholder.empty()) placeholder = entry.name;
    }
    view_.setFieldText(Field::ChapterTitle, clip ? titles_[s] : std::string());
  } else {
    view_.setFieldText(Field::ChapterTitle, "");
  }
  view_.setChapterTitleHint(placeholder, clip && !building_);
}

void MainWindowController::commitChapterTitle() {
  const EntryList& l = state_.commentList;
  if (building_ || !l.hasValidSelection()) return;
  const std::string typed = view_.fieldText(Field::ChapterTitle);
  const std::string title = oneLineTitle(typed);
  if (title != typed) view_.setFieldText(Field::ChapterTitle, title);
  titles_.resize(static_cast<std::size_t>(l.count()));
  const std::size_t s = static_cast<std::size_t>(l.selected);
  if (titles_[s] == title) return;
  const std::string name = parseListEntry(l.entries[s]).name;
  if (name.empty() || name == loadString(IDS_MUTE)) {
    // A pause has no chapter to title.
    view_.setFieldText(Field::ChapterTitle, "");
    return;
  }
  const EditValues before = editValues();
  titles_[s] = title;
  recordEdit(IDS_CHAPTER_TITLE, before);
  view_.setStatus("");
}

void MainWindowController::listEdited(ListKind kind) {
  if (kind == ListKind::Comments) showChapterTitle();
  view_.listChanged(kind);
  refreshTotal(kind);
  refreshPlan();
  view_.setStatus("");
}

bool MainWindowController::pickEntry(ListKind kind, const std::string& name, int32_t number, bool existing,
                                     std::string& entry) {
  // The picker opens on the folder as it stands in its field now.
  if (kind == ListKind::Comments) {
    state_.commentsFolder = view_.fieldText(Field::CommentsFolder);
    CommentPickerController picker(state_.commentsFolder, name, number, existing);
    view_.runCommentPicker(picker);
    if (!picker.accepted()) return false;
    entry = formatListEntry(picker.name(), picker.number());
    return true;
  }
  state_.musicFolder = view_.fieldText(Field::MusicFolder);
  MusicPickerController picker(state_.musicFolder, name, number, existing);
  view_.runMusicPicker(picker);
  if (!picker.accepted()) return false;
  entry = formatListEntry(picker.name(), picker.number());
  return true;
}

void MainWindowController::addEntry(ListKind kind) {
  if (building_) return;
  std::string entry;
  if (!pickEntry(kind, "", defaultNumber(kind), false, entry)) return;
  const EditValues before = editValues();
  EntryList& l = list(kind);
  l.entries.push_back(entry);
  l.selected = l.count() - 1;
  titlesInserted(kind, l.count() - 1, 1);
  recordEdit(IDS_EDIT_ADD, before);
  listEdited(kind);
}

void MainWindowController::insertEntry(ListKind kind) {
  if (building_) return;
  if (!list(kind).hasValidSelection()) {
    addEntry(kind);
    return;
  }
  const int s = list(kind).selected;
  std::string entry;
  if (!pickEntry(kind, "", defaultNumber(kind), false, entry)) return;
  const EditValues before = editValues();
  EntryList& l = list(kind);
  l.entries.insert(l.entries.begin() + s, entry);
  l.selected = s;
  titlesInserted(kind, s, 1);
  recordEdit(IDS_EDIT_INSERT, before);
  listEdited(kind);
}

void MainWindowController::modifyEntry(ListKind kind) {
  if (building_ || !list(kind).hasValidSelection()) return;
  const int s = list(kind).selected;
  const ListEntry old = parseListEntry(list(kind).entries[static_cast<std::size_t>(s)]);
  std::string entry;
  if (!pickEntry(kind, old.name, old.numberOr(defaultNumber(kind)), true, entry)) return;
  const EditValues before = editValues();
  EntryList& l = list(kind);
  l.entries[static_cast<std::size_t>(s)] = entry;
  l.selected = s;
  recordEdit(IDS_EDIT_MODIFY, before);
  listEdited(kind);
}

void MainWindowController::deleteEntry(ListKind kind) {
  EntryList& l = list(kind);
  if (building_ || !l.hasValidSelection()) return;
  const EditValues before = editValues();
  int s = l.selected;
  l.entries.erase(l.entries.begin() + s);
  titleErased(kind, s);
  if (s >= l.count()) --s;
  l.selected = s;
  recordEdit(IDS_EDIT_DELETE, before);
  listEdited(kind);
}

void MainWindowController::moveEntry(ListKind kind, int from, int to) {
  EntryList& l = list(kind);
  if (building_ || from < 0 || from >= l.count()) return;
  to = std::clamp(to, 0, l.count() - 1);
  if (to == from) return;
  const EditValues before = editValues();
  std::string entry = std::move(l.entries[static_cast<std::size_t>(from)]);
  l.entries.erase(l.entries.begin() + from);
  l.entries.insert(l.entries.begin() + to, std::move(entry));
  l.selected = to;
  titleMoved(kind, from, to);
  recordEdit(IDS_EDIT_MOVE, before);
  listEdited(kind);
}

void MainWindowController::moveSelection(ListKind kind, int delta) {
  const EntryList& l = list(kind);
  if (!l.hasValidSelection()) return;
  const int to = l.selected + delta;
  if (to < 0 || to >= l.count()) return;
  moveEntry(kind, l.selected, to);
}

void MainWindowController::dropFiles(ListKind kind, const std::vector<std::string>& paths, int row) {
  if (building_ || paths.empty()) return;
  // The drop goes into the folder as it stands in its field now.
  const Field field = kind == ListKind::Comments ? Field::CommentsFolder : Field::MusicFolder;
  std::string& folder = kind == ListKind::Comments ? state_.commentsFolder : state_.musicFolder;
  folder = view_.fieldText(field);
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    std::string name;
    switch (dropVerdict(withSeparator(folder), path, name)) {
      case DropVerdict::Clip:
        names.push_back(name);
        break;
      case DropVerdict::OutsideFolder:
        form_.showMessage(IDS_DROP_OUTSIDE_FOLDER,
                          formatString(IDS_DROP_OUTSIDE_FOLDER, {path, withSeparator(folder)}));
        break;
      case DropVerdict::NotAClip:
        showStringMessage(form_, IDS_DROP_NOT_A_CLIP, path);
        break;
    }
  }
  if (names.empty()) return;

  // One question for the whole drop, proposed as the picker proposes it:
  // the longest recorded duration in tenths (rounded up), or 100 %.
  const std::string clipFolder = withSeparator(folder);
  uint32_t longest = 0;
  std::vector<uint32_t> durations;
  for (const std::string& name : names) {
    int32_t d = 0;
    probeClipDuration(clipFolder, name, d);
    durations.push_back(d > 0 ? static_cast<uint32_t>(d) : 0u);
    longest = std::max(longest, durations.back());
  }
  std::string text = kind == ListKind::Comments ? std::to_string((longest + 999u) / 1000u) : "100";
  int32_t number = 0;
  for (;;) {
    if (!view_.askDropNumber(kind, text)) return;
    if (!parseIntegerField(text, number)) {
      showStringMessage(form_, IDS_ENTER_INTEGER);
      continue;
    }
    if (kind == ListKind::Comments) {
      // As the picker refuses a total shorter than the recording.
      std::size_t shortOne = names.size();
      for (std::size_t i = 0; i < names.size() && shortOne == names.size(); ++i)
        if (static_cast<int64_t>(durations[i]) > static_cast<int64_t>(number) * 1000) shortOne = i;
      if (shortOne != names.size()) {
        showStringMessage(form_, IDS_COMMENT_TOO_SHORT, names[shortOne]);
        continue;
      }
    }
    break;
  }
  const EditValues before = editValues();
  EntryList& l = list(kind);
  const int at = row < 0 || row > l.count() ? l.count() : row;
  for (std::size_t i = 0; i < names.size(); ++i)
    l.entries.insert(l.entries.begin() + at + static_cast<int>(i), formatListEntry(names[i], number));
  titlesInserted(kind, at, static_cast<int>(names.size()));
  l.selected = at + static_cast<int>(names.size()) - 1;
  recordEdit(IDS_EDIT_DROP, before);
  listEdited(kind);
}

void MainWindowController::selectEntry(ListKind kind, int index) {
  list(kind).selected = index;
  if (kind == ListKind::Comments) showChapterTitle();
}

// ------------------------------------------------------------ levels and slope

void MainWindowController::scrollLevel(Level level, ScrollStep step, int position) {
  if (step == ScrollStep::End) {
    // The bar stopped moving: PARAMS written once for the whole movement.
    undo_.closeMerge();
    if (levelsPending_) storeParams();
    return;
  }
  if (step == ScrollStep::LineLeft && !leftArrowEnabled(level)) return;
  const EditValues before = editValues();
  int32_t& L = levelOf(level);
  bool changed = false;
  switch (step) {
    case ScrollStep::LineLeft:
      // A level read from the parameters file may be the lowest a 32-bit
      // level can hold: there is no step below it.
      if (L != 0 && L != INT32_MIN) {
        --L;
        changed = true;
      }
      break;
    case ScrollStep::LineRight:
      if (L >= 100) return;
      ++L;
      changed = true;
      break;
    case ScrollStep::PageLeft:
      if (L != 0) {
        L = L < 10 ? 0 : L - 10;
        changed = true;
      }
      break;
    case ScrollStep::PageRight:
      if (L >= 100) return;
      L = L + 10 > 100 ? 100 : L + 10;
      changed = true;
      break;
    case ScrollStep::ThumbTrack:
    case ScrollStep::ThumbPosition:
      L = position;
      changed = true;
      break;
    case ScrollStep::End:
      break;
  }
  // The folders and the slope as last read, not as typed since, once the
  // bar stops.
  levelsPending_ = true;
  if (changed) {
    view_.setLevel(level, L);
    recordEdit(level == Level::Comment ? IDS_EDIT_COMMENT_LEVEL : IDS_EDIT_MUSIC_LEVEL, before, levelMergeKey(level));
    refreshPlan();
  }
}

void MainWindowController::commitSlope() {
  const std::string text = view_.fieldText(Field::Slope);
  // Leaving the field again without typing says nothing twice.
  if (building_ || text == lastSlopeText_) return;
  lastSlopeText_ = text;
  int32_t slope = state_.slope;
  if (!readIntegerField(form_, Field::Slope, slope)) return;
  if (slope == state_.slope) return;
  const EditValues before = editValues();
  state_.slope = slope;
  recordEdit(IDS_EDIT_SLOPE, before);
  storeParams();
  refreshPlan();
  view_.setStatus("");
}

}  // namespace kestrova
