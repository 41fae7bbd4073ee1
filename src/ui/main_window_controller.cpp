#include "ui/main_window_controller.h"

#include <filesystem>
#include <system_error>

#include "assembly/build.h"
#include "assembly/plan.h"
#include "assembly/produce.h"
#include "audio/clip_path.h"
#include "base/atomic_file.h"
#include "project/list_entry.h"
#include "project/listing.h"
#include "project/params.h"
#include "project/project_settings.h"
#include "project/sequence_file.h"
#include "project/soundtrack_record.h"
#include "project/totals.h"
#include "resources/strings.h"
#include "timeline/picture_layout.h"
#include "timeline/timeline.h"
#include "ui/clip_picker_controller.h"
#include "ui/delivery_settings.h"

namespace kestrova {

namespace {

// The number a list gives a new entry, and an entry read without one.
constexpr int32_t kDefaultCommentTotal = 0;
constexpr int32_t kDefaultAmplification = 100;

int32_t defaultNumber(ListKind kind) {
  return kind == ListKind::Comments ? kDefaultCommentTotal : kDefaultAmplification;
}

bool hasSeparator(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

// "21,0": tenths of a second, truncated, with a decimal comma.
std::string secondsWithTenths(uint64_t ms) {
  return std::to_string(ms / 1000) + "," + std::to_string(ms % 1000 / 100);
}

// What a running build shows in the window.
class BuildProgressView final : public BuildObserver {
 public:
  BuildProgressView(MainWindowView& view, EntryList& comments) : view_(view), comments_(comments) {}
  void onBusyBegin() override {
    view_.setBusy(true);
    view_.setBuildEnabled(false);
    view_.setProgress(0);
    view_.setProgressVisible(true);
  }
  void onBusyEnd() override {
    view_.setProgressVisible(false);
    view_.setProgress(0);
    view_.setBuildEnabled(true);
    view_.setBusy(false);
  }
  void onMixingComment(int j) override {
    comments_.selected = j;
    view_.setListSelection(ListKind::Comments, j);
  }
  void onProgress(int percent) override { view_.setProgress(percent); }

 private:
  MainWindowView& view_;
  EntryList& comments_;
};

}  // namespace

MainWindowController::MainWindowController(MainWindowView& view)
    : view_(view),
      transport_(std::make_unique<PlaybackTransport>(view.waveform())),
      live_(std::make_unique<LivePlayController>(
          view.waveform(), view, [&view](const std::string& text) { view.setStatus(text); })) {}

MainWindowController::~MainWindowController() = default;

EntryList& MainWindowController::list(ListKind kind) {
  return kind == ListKind::Comments ? state_.commentList : state_.musicList;
}

const EntryList& MainWindowController::entries(ListKind kind) const {
  return kind == ListKind::Comments ? state_.commentList : state_.musicList;
}

int32_t& MainWindowController::levelOf(Level level) {
  return level == Level::Comment ? state_.commentLevel : state_.musicLevel;
}

// ------------------------------------------------------------ the window

void MainWindowController::open() {
  // Having it already is no error; without it the sequence names stay
  // empty and saves write nothing.
  ensureSequenceFolder();
  state_ = ProjectState::startupValues();
  readParams(state_);
  state_.soundtrackFolder = readProjectSettings().get(kSoundtrackFolderKey);
  for (Level level : {Level::Comment, Level::Music}) {
    leftArrowEnabled_[index(level)] = levelOf(level) != 0;
    view_.setLevel(level, levelOf(level));
  }
  fillSequenceNames();
  showFields();
  for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
    view_.listChanged(kind);
    refreshTotal(kind);
  }
  view_.setProgressVisible(false);
  view_.setStatus("");
  delivery_ = readDeliverySettings();
  view_.setDeliveryText(deliverySummary(delivery_));
  markListsSaved();
  refreshPlan();
}

bool MainWindowController::listsChanged() const {
  return state_.commentList.entries != savedComments_ || state_.musicList.entries != savedMusic_;
}

void MainWindowController::markListsSaved() {
  savedComments_ = state_.commentList.entries;
  savedMusic_ = state_.musicList.entries;
}

bool MainWindowController::confirmQuit() {
  return !listsChanged() || askString(view_, IDS_QUIT_UNSAVED);
}

bool MainWindowController::exitRequested() { return readFields() && confirmQuit(); }

bool MainWindowController::closeRequested() { return confirmQuit(); }

void MainWindowController::closing() {
  live_->stop();
  transport_->stop();
}

void MainWindowController::showAbout() { view_.showAbout(); }

// ------------------------------------------------------------ the fields

bool MainWindowController::readFields() {
  state_.commentsFolder = view_.fieldText(Field::CommentsFolder);
  state_.musicFolder = view_.fieldText(Field::MusicFolder);
  state_.soundtrackFolder = view_.fieldText(Field::SoundtrackFolder);
  state_.sequenceName = view_.fieldText(Field::SequenceName);
  if (!readIntegerField(view_, Field::Slope, state_.slope)) return false;
  state_.outputName = view_.fieldText(Field::OutputName);
  return true;
}

void MainWindowController::showFields() {
  view_.setFieldText(Field::CommentsFolder, state_.commentsFolder);
  view_.setFieldText(Field::MusicFolder, state_.musicFolder);
  view_.setFieldText(Field::SoundtrackFolder, state_.soundtrackFolder);
  showSequenceName();
  view_.setFieldText(Field::Slope, std::to_string(state_.slope));
  view_.setFieldText(Field::OutputName, state_.outputName);
}

void MainWindowController::showSequenceName() {
  // The first saved name that begins with the value, ignoring case, is
  // shown in its own spelling; a value that begins none is shown as it is.
  const int match =
      state_.sequenceName.empty() ? -1 : findPrefixMatch(sequenceNames_, state_.sequenceName);
  view_.setFieldText(Field::SequenceName,
                     match >= 0 ? sequenceNames_[static_cast<std::size_t>(match)]
                                : state_.sequenceName);
}

void MainWindowController::fillSequenceNames() {
  sequenceNames_ = listSequences(kSequenceListFolder);
  view_.setSequenceNames(sequenceNames_);
}

void MainWindowController::refreshTotal(ListKind kind) {
  if (kind == ListKind::Comments) {
    view_.setTotalText(kind, formatTotal(commentTotalSeconds(state_.commentList.entries)));
  } else {
    const uint32_t seconds = musicTotalSeconds(state_.musicList.entries, state_.musicFolder);
    view_.setTotalText(kind, formatTotal(static_cast<int32_t>(seconds)));
  }
}

bool MainWindowController::acceptName(const std::string& name, bool acceptable, int emptyMessage) {
  if (hasSeparator(name)) {
    showStringMessage(view_, IDS_NAME_HAS_SEPARATOR, name);
    return false;
  }
  if (!acceptable) {
    showStringMessage(view_, emptyMessage);
    return false;
  }
  return true;
}

// ------------------------------------------------------------ folder choice

void MainWindowController::changeCommentsFolder() {
  chooseFolderFor(Field::CommentsFolder, state_.commentsFolder, state_.musicFolder,
                  IDS_FILTER_COMMENTS);
}

void MainWindowController::changeMusicFolder() {
  chooseFolderFor(Field::MusicFolder, state_.musicFolder, state_.commentsFolder, IDS_FILTER_MUSIC);
}

void MainWindowController::changeSoundtrackFolder() {
  chooseFolderFor(Field::SoundtrackFolder, state_.soundtrackFolder, state_.commentsFolder,
                  IDS_FILTER_SOUNDTRACKS);
}

void MainWindowController::chooseFolderFor(Field field, std::string& folder,
                                           const std::string& other, int filterStringId) {
  readFields();  // a slope that is not an integer has said so; the choice goes on

  // The chooser opens in the folder being changed; when that is the root
  // (the start-up value) or unset, in the other folder.
  const std::string start = folder.empty() || folder == kStartupFolder ? other : folder;

  // The chooser may move the current directory; PARAMS and SEQUENCES must
  // stay where they are.
  std::error_code ec;
  const std::filesystem::path saved = std::filesystem::current_path(ec);
  const bool haveSaved = !ec;
  std::optional<std::string> chosen = view_.chooseFolder(start, filterStringId);
  if (haveSaved) std::filesystem::current_path(saved, ec);

  if (!chosen) return;
  std::string value = *chosen;
  if (!value.empty() && value.back() != '/') value += '/';
  folder = value;
  showFields();
  refreshPlan();
  if (field == Field::SoundtrackFolder) {
    storeProjectSetting(kSoundtrackFolderKey, folder);
  } else {
    writeParams(state_);
  }
}

// ------------------------------------------------------------ sequences

void MainWindowController::saveSequence() {
  readFields();  // the name comes before the slope: it is read all the same
  const std::string& name = state_.sequenceName;
  if (!acceptName(name, isAcceptableSequenceName(name), IDS_NAME_SEQUENCE)) return;
  const std::string path = sequencePath(name);
  if (sequenceFileExists(path) && !askString(view_, IDS_SEQUENCE_EXISTS)) return;
  if (!writeSequenceFile(path, state_.commentList.entries, state_.musicList.entries)) return;
  fillSequenceNames();
  markListsSaved();
  view_.setStatus(formatString(IDS_STATUS_SAVED, name));
}

void MainWindowController::recallSequence() {
  readFields();
  const std::string& name = state_.sequenceName;
  if (!acceptName(name, isAcceptableSequenceName(name), IDS_SELECT_SEQUENCE)) return;
  EntryList comments;
  EntryList music;
  if (!recallSequenceInto(sequencePath(name), comments, music)) {
    showStringMessage(view_, IDS_NO_SEQUENCE);
    return;
  }
  state_.commentList = std::move(comments);
  state_.musicList = std::move(music);
  for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
    view_.listChanged(kind);
    refreshTotal(kind);
  }
  markListsSaved();
  refreshPlan();
  view_.setStatus(formatString(IDS_STATUS_RECALLED, name));
}

// ------------------------------------------------------------ list editing

bool MainWindowController::pickEntry(ListKind kind, const std::string& name, int32_t number,
                                     bool existing, std::string& entry) {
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
  std::string entry;
  if (!pickEntry(kind, "", defaultNumber(kind), false, entry)) return;
  EntryList& l = list(kind);
  l.entries.push_back(entry);
  l.selected = l.count() - 1;
  view_.listChanged(kind);
  refreshTotal(kind);
  refreshPlan();
}

void MainWindowController::insertEntry(ListKind kind) {
  if (!list(kind).hasValidSelection()) {
    addEntry(kind);
    return;
  }
  const int s = list(kind).selected;
  std::string entry;
  if (!pickEntry(kind, "", defaultNumber(kind), false, entry)) return;
  EntryList& l = list(kind);
  l.entries.insert(l.entries.begin() + s, entry);
  l.selected = s;
  view_.listChanged(kind);
  refreshTotal(kind);
  refreshPlan();
}

void MainWindowController::modifyEntry(ListKind kind) {
  if (!list(kind).hasValidSelection()) return;
  const int s = list(kind).selected;
  const ListEntry old = parseListEntry(list(kind).entries[static_cast<std::size_t>(s)]);
  std::string entry;
  if (!pickEntry(kind, old.name, old.numberOr(defaultNumber(kind)), true, entry)) return;
  EntryList& l = list(kind);
  l.entries[static_cast<std::size_t>(s)] = entry;
  l.selected = s;
  view_.listChanged(kind);
  refreshTotal(kind);
  refreshPlan();
}

void MainWindowController::deleteEntry(ListKind kind) {
  EntryList& l = list(kind);
  if (!l.hasValidSelection()) return;
  int s = l.selected;
  l.entries.erase(l.entries.begin() + s);
  if (s >= l.count()) --s;
  l.selected = s;
  view_.listChanged(kind);
  refreshTotal(kind);
  refreshPlan();
}

void MainWindowController::selectEntry(ListKind kind, int index) { list(kind).selected = index; }

// ------------------------------------------------------------ levels

void MainWindowController::scrollLevel(Level level, ScrollStep step, int position) {
  if (step == ScrollStep::LineLeft && !leftArrowEnabled(level)) return;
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
  if (changed) {
    view_.setLevel(level, L);
    refreshPlan();
  }
  // The folders and the slope as last read, not as typed since.
  writeParams(state_);
}

// ------------------------------------------------------------ the build

bool MainWindowController::mayReplaceOutput(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || isRecordedSoundtrack(path)) return true;
  return askString(view_, IDS_REPLACE_FOREIGN_WAV, path);
}

void MainWindowController::buildSoundtrack() {
  // PARAMS is rewritten on every press, with the values the exchange left.
  // A slope that is not an integer has shown its message and stops the
  // build: the output name after it was not read, so going on would write
  // (and replace) the soundtrack of the name read before.
  const bool exchanged = readFields();
  writeParams(state_);
  if (!exchanged) return;
  // The one plan of this press, shown with the slope as typed.
  const PlanResult made = makePlan();
  showPlan(made);
  if (hasSeparator(state_.outputName)) {
    showStringMessage(view_, IDS_NAME_HAS_SEPARATOR, state_.outputName);
    return;
  }
  // The refusals in the build's order: the soundtrack's name, then the lists.
  const OutputCheck output = checkSoundtrackOutput(state_);
  if (!output.ok) {
    view_.showMessage(output.messageId, output.message());
    return;
  }
  if (!made.ok) {
    view_.showMessage(made.messageId, made.message());
    return;
  }
  if (!mayReplaceOutput(soundtrackPath(output.output, delivery_))) return;
  BuildProgressView progress(view_, state_.commentList);
  const SoundtrackOutcome outcome = produceSoundtrack(made.plan, output.output, delivery_, progress);
  if (!outcome.build.ok) {
    if (!outcome.build.cancelled) view_.showMessage(outcome.build.messageId, outcome.build.message());
    return;
  }
  const std::string& path = outcome.build.path;
  if (!outcome.labelsWritten)
    view_.showMessage(IDS_CHAPTERS_NOT_WRITTEN, formatString(IDS_CHAPTERS_NOT_WRITTEN, outcome.labelsPath));
  if (!outcome.recorded) view_.showMessage(IDS_SOUNDTRACK_NOT_RECORDED, formatString(IDS_SOUNDTRACK_NOT_RECORDED, path));
  // The windows to mark when it plays: the plan it was built from.
  builtWindows_.clear();
  builtPath_ = path;
  if (made.plan.outputSamples > 0) {
    for (const PlannedComment& c : made.plan.comments)
      builtWindows_.push_back(static_cast<double>(c.firstSample) / static_cast<double>(made.plan.outputSamples));
  }
  const std::string file = std::filesystem::path(path).filename().string();
  const std::string seconds = secondsWithTenths(outcome.durationMs);
  std::string status;
  if (outcome.delivered)
    status = formatString(IDS_STATUS_DELIVERED, {file, seconds, frenchDecimal(outcome.loudness.integratedLufs, 1),
                                                 frenchDecimal(outcome.loudness.truePeakDbtp, 1)});
  else if (outcome.measured)
    status = formatString(IDS_STATUS_BUILT_MEASURED, {file, seconds, frenchDecimal(outcome.loudness.integratedLufs, 1),
                                                      frenchDecimal(outcome.loudness.truePeakDbtp, 1)});
  else
    status = formatString(IDS_STATUS_BUILT, {file, seconds});
  view_.setStatus(status);
}

// ------------------------------------------------------------ playback

// A clip that cannot be loaded plays nothing, silently.

void MainWindowController::playSoundtrack() {
  // The name and the folders as they stand on screen now.
  state_.commentsFolder = view_.fieldText(Field::CommentsFolder);
  state_.soundtrackFolder = view_.fieldText(Field::SoundtrackFolder);
  state_.outputName = view_.fieldText(Field::OutputName);
  // The file of the format last chosen: a WAV one by the clip rule, the
  // others by their exact name ("=": the name is the whole path).
  const bool wav = delivery_.extension() == ".wav";
  const std::string folder = wav ? state_.outputFolder() : "=";
  const std::string name = wav ? state_.outputName : state_.outputFolder() + state_.outputName + delivery_.extension();
  const bool built = clipPathForLoad(folder, name) == builtPath_;
  live_->stop();
  if (transport_->playClip(folder, name))
    view_.waveform().markWindows(built ? builtWindows_ : std::vector<double>());
}

void MainWindowController::playSelection(ListKind kind) {
  const EntryList& l = list(kind);
  if (!l.hasValidSelection()) return;
  const Field field = kind == ListKind::Comments ? Field::CommentsFolder : Field::MusicFolder;
  std::string& folder = kind == ListKind::Comments ? state_.commentsFolder : state_.musicFolder;
  folder = view_.fieldText(field);
  const std::string name = parseListEntry(l.entries[static_cast<std::size_t>(l.selected)]).name;
  live_->stop();
  if (transport_->playClip(folder, name)) view_.waveform().markWindows({});
}

void MainWindowController::stopPlayback() {
  live_->stop();
  transport_->stop();
}

void MainWindowController::changeDelivery() {
  DeliverySettingsController dialog(delivery_, state_.soundtrackFolder);
  view_.runDeliverySettings(dialog);
  if (!dialog.accepted()) return;
  delivery_ = dialog.settings();
  storeDeliverySettings(delivery_);
  view_.setDeliveryText(deliverySummary(delivery_));
  refreshPlan();  // the music is counted with the cross-fade chosen
  if (dialog.soundtrackFolder() != state_.soundtrackFolder) {
    state_.soundtrackFolder = dialog.soundtrackFolder();
    storeProjectSetting(kSoundtrackFolderKey, state_.soundtrackFolder);
    showFields();
  }
}

PlanResult MainWindowController::makePlan() {
  return makeSoundtrackPlan(state_, planOptionsFor(delivery_, &durations_));
}

void MainWindowController::showPlan(const PlanResult& made) {
  // A sound on screen while it plays stays; the next change shows the plan.
  if (transport_->tracking()) return;
  if (!made.ok) {
    view_.waveform().showPlan(nullptr, made.message());
    return;
  }
  const timeline::Timeline plan = timeline::makeTimeline(made.plan);
  view_.waveform().showPlan(&plan, std::string());
}

void MainWindowController::refreshPlan() {
  if (transport_->tracking()) return;
  const PlanResult made = makePlan();
  showPlan(made);
  planChanged(made);
}

void MainWindowController::tick() {
  transport_->tick();
  live_->tick();
}

// ------------------------------------------------------------ live play

void MainWindowController::planChanged(const PlanResult& made) {
  if (!made.ok) {
    live_->stop();
    shownPlan_.reset();
    return;
  }
  const bool otherLength = !shownPlan_ || shownPlan_->outputSamples != made.plan.outputSamples;
  shownPlan_ = made.plan;
  if (live_->playing()) live_->replan(*shownPlan_);
  else if (otherLength && live_->cursor() > shownPlan_->outputSamples) live_->resetCursor();
}

void MainWindowController::listen() {
  // The slope as typed; one that is not an integer has said so.
  if (!readFields()) return;
  // The program has one sound: a clip or soundtrack playing stops, and the
  // plan comes back in its place.
  transport_->stop();
  const PlanResult made = makePlan();
  showPlan(made);
  planChanged(made);
  if (!made.ok) {
    view_.showMessage(made.messageId, made.message());
    return;
  }
  if (live_->play(*shownPlan_)) showListening();
}

void MainWindowController::clickPlan(uint64_t sample) {
  if (!shownPlan_ || transport_->tracking()) return;
  if (live_->playing()) {
    live_->moveCursor(*shownPlan_, sample);
    return;
  }
  if (live_->play(*shownPlan_, std::min(sample, shownPlan_->outputSamples))) showListening();
}

void MainWindowController::showListening() {
  const uint64_t tenths = live_->cursor() / (kBaseRate / 10);
  const bool hours = shownPlan_ && shownPlan_->outputSamples >= uint64_t{3600} * kBaseRate;
  view_.setStatus(formatString(IDS_LIVE_PLAYING, timeline::formatClock(tenths, hours, true)));
}

void MainWindowController::selectFromPlan(ListKind kind, int index) {
  if (index < 0 || index >= list(kind).count()) return;
  list(kind).selected = index;
  view_.setListSelection(kind, index);
}

void MainWindowController::savePlanPicture(const std::string& path, const std::string& bytes) {
  if (bytes.empty() || !writeFileAtomically(path, bytes)) {
    view_.showMessage(IDS_PLAN_SAVE_FAILED, formatString(IDS_PLAN_SAVE_FAILED, path));
    return;
  }
  view_.setStatus(formatString(IDS_PLAN_SAVED, path));
}

void MainWindowController::stepPlanLine(int64_t deltaSamples) {
  if (!shownPlan_ || transport_->tracking()) return;
  live_->stepCursor(*shownPlan_, deltaSamples);
}

void MainWindowController::clickWaveform(int x, int y) { transport_->click(x, y); }

}  // namespace kestrova
