#include "ui/main_window_controller.h"

#include <filesystem>
#include <system_error>

#include "assembly/build.h"
#include "assembly/chapter_plan.h"
#include "assembly/delivery/deliver.h"
#include "assembly/plan.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "project/list_entry.h"
#include "project/listing.h"
#include "project/params.h"
#include "project/project_settings.h"
#include "project/sequence_file.h"
#include "project/soundtrack_record.h"
#include "project/totals.h"
#include "resources/strings.h"
#include "platform/services.h"
#include "timeline/timeline.h"
#include "ui/clip_picker_controller.h"
#include "ui/delivery_settings.h"

namespace kestrova {

namespace {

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
    : view_(view), transport_(std::make_unique<PlaybackTransport>(view.waveform())), form_(view) {}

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
  undo_.clear();
  showUndoState();
  lastSlopeText_ = std::to_string(state_.slope);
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
  if (!listsChanged()) return true;
  // Enter saves, Escape stays: nothing is lost by either.
  enum { Save, Discard, Stay };
  const std::vector<std::string> buttons = {loadString(IDS_QUIT_SAVE), loadString(IDS_QUIT_DISCARD),
                                            loadString(IDS_CANCEL)};
  switch (view_.askChoice(IDS_QUIT_UNSAVED_CHOICE, loadString(IDS_QUIT_UNSAVED_CHOICE), buttons,
                          Save, Stay)) {
    case Save:
      saveSequence();
      return !listsChanged();
    case Discard:
      return true;
    default:
      return false;
  }
}

bool MainWindowController::exitRequested() {
  if (building_) return closeRequested();
  return readFields() && confirmQuit();
}

bool MainWindowController::closeRequested() {
  if (building_) {
    if (!askString(view_, IDS_CLOSE_DURING_BUILD)) return false;
    cancelBuild();
    return !building_;
  }
  return confirmQuit();
}

void MainWindowController::closing() {
  transport_->stop();
  if (levelsPending_) storeParams();
}

void MainWindowController::showAbout() { view_.showAbout(); }

// ------------------------------------------------------------ the fields

bool MainWindowController::readFields() {
  // A folder typed without its final "/" gets it, as the command line
  // gives it: the folder is a folder, not a prefix of file names.
  const auto readFolder = [&](Field field, std::string& folder) {
    const std::string typed = view_.fieldText(field);
    folder = withSeparator(typed);
    if (folder != typed) view_.setFieldText(field, folder);
  };
  readFolder(Field::CommentsFolder, state_.commentsFolder);
  readFolder(Field::MusicFolder, state_.musicFolder);
  readFolder(Field::SoundtrackFolder, state_.soundtrackFolder);
  state_.sequenceName = view_.fieldText(Field::SequenceName);
  const EditValues before = editValues();
  if (!readIntegerField(form_, Field::Slope, state_.slope)) return false;
  lastSlopeText_ = view_.fieldText(Field::Slope);
  // A slope taken by a command is undone as one typed and committed.
  if (state_.slope != before.slope) recordEdit(IDS_EDIT_SLOPE, before);
  state_.outputName = view_.fieldText(Field::OutputName);
  return true;
}

std::string MainWindowController::withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string MainWindowController::folderProblem(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(folder.empty() ? std::string(".") : folder);
  if (!fs::is_directory(path, ec)) return formatString(IDS_FOLDER_MISSING, folder);
  fs::directory_iterator it(path, ec);
  if (ec) return formatString(IDS_FOLDER_UNREADABLE, folder);
  return {};
}

void MainWindowController::storeParams() {
  levelsPending_ = false;
  if (!writeParams(state_)) view_.setStatus(formatString(IDS_PARAMS_NOT_WRITTEN, kParamsFileName));
}

void MainWindowController::commitFolder(Field field) {
  if (building_) return;
  std::string* folder = field == Field::CommentsFolder ? &state_.commentsFolder
                        : field == Field::MusicFolder  ? &state_.musicFolder
                        : field == Field::SoundtrackFolder ? &state_.soundtrackFolder
                                                           : nullptr;
  if (!folder) return;
  const std::string typed = view_.fieldText(field);
  const std::string value = withSeparator(typed);
  if (value != typed) view_.setFieldText(field, value);
  // An empty soundtrack folder is the comments folder.
  const std::string problem =
      field == Field::SoundtrackFolder && value.empty() ? std::string() : folderProblem(value);
  const bool changed = *folder != value;
  *folder = value;
  if (!problem.empty()) {
    // Named in the plan area and on the status line; PARAMS keeps the
    // folder it had.
    refreshPlan();
    view_.setStatus(problem);
    return;
  }
  if (changed) {
    if (field == Field::SoundtrackFolder) {
      if (!storeProjectSetting(kSoundtrackFolderKey, value))
        view_.setStatus(formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
    } else {
      storeParams();
    }
    if (field == Field::MusicFolder) refreshTotal(ListKind::Music);
  }
  refreshPlan();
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
    showStringMessage(form_, IDS_NAME_HAS_SEPARATOR, name);
    return false;
  }
  if (!acceptable) {
    showStringMessage(form_, emptyMessage);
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
  // (the start-up value) or unset, in the other folder; when both are, in
  // the project's folder.
  const auto unset = [](const std::string& f) { return f.empty() || f == kStartupFolder; };
  std::string start = unset(folder) ? other : folder;
  if (unset(start)) {
    std::error_code here;
    const std::filesystem::path project = std::filesystem::current_path(here);
    if (!here) start = withSeparator(project.string());
  }

  // The chooser may move the current directory; PARAMS and SEQUENCES must
  // stay where they are.
  std::error_code ec;
  const std::filesystem::path saved = std::filesystem::current_path(ec);
  const bool haveSaved = !ec;
  std::optional<std::string> chosen = view_.chooseFolder(start, filterStringId);
  if (haveSaved) std::filesystem::current_path(saved, ec);

  if (!chosen) return;
  folder = withSeparator(*chosen);
  showFields();
  if (field == Field::SoundtrackFolder) {
    if (!storeProjectSetting(kSoundtrackFolderKey, folder))
      view_.setStatus(formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
  } else {
    storeParams();
  }
  if (field == Field::MusicFolder) refreshTotal(ListKind::Music);
  refreshPlan();
}

// ------------------------------------------------------------ sequences

void MainWindowController::saveSequence() {
  if (building_) return;
  readFields();  // the name comes before the slope: it is read all the same
  const std::string& name = state_.sequenceName;
  if (!acceptName(name, isAcceptableSequenceName(name), IDS_NAME_SEQUENCE)) return;
  const std::string path = sequencePath(name);
  if (sequenceFileExists(path) && !askString(view_, IDS_SEQUENCE_EXISTS)) return;
  if (!writeSequenceFile(path, state_.commentList.entries, state_.musicList.entries)) {
    view_.setStatus(formatString(IDS_PARAMS_NOT_WRITTEN, path));
    return;
  }
  fillSequenceNames();
  markListsSaved();
  view_.setStatus(formatString(IDS_STATUS_SAVED, name));
}

void MainWindowController::recallSequence() {
  if (building_) return;
  readFields();
  const std::string& name = state_.sequenceName;
  if (!acceptName(name, isAcceptableSequenceName(name), IDS_SELECT_SEQUENCE)) return;
  const std::string path = sequencePath(name);
  if (!sequenceFileExists(path)) {
    showStringMessage(form_, IDS_NO_SEQUENCE);
    return;
  }
  // Lists changed since the last save or recall are not dropped unasked.
  if (listsChanged() && !askString(view_, IDS_RECALL_UNSAVED, name)) return;
  EntryList comments;
  EntryList music;
  if (!recallSequenceInto(path, comments, music)) {
    showStringMessage(form_, IDS_NO_SEQUENCE);
    return;
  }
  const EditValues before = editValues();
  state_.commentList = std::move(comments);
  state_.musicList = std::move(music);
  for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
    view_.listChanged(kind);
    refreshTotal(kind);
  }
  recordEdit(IDS_EDIT_RECALL, before);
  markListsSaved();
  refreshPlan();
  view_.setStatus(formatString(IDS_STATUS_RECALLED, name));
}

// ------------------------------------------------------------ the build

bool MainWindowController::mayReplaceOutput() {
  const std::string path = clipPathForLoad(state_.outputFolder(), state_.outputName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || isRecordedSoundtrack(path)) return true;
  // A build its checks refuse replaces nothing: they say why.
  if (!checkBuild(state_).ok) return true;
  return askString(view_, IDS_REPLACE_FOREIGN_WAV, path);
}

void MainWindowController::buildSoundtrack() {
  // PARAMS is rewritten on every press, with the values the exchange left.
  // A slope that is not an integer has shown its message and stops the
  // build: the output name after it was not read, so going on would write
  // (and replace) the soundtrack of the name read before.
  if (building_) return;  // one build at a time
  const bool exchanged = readFields();
  // A folder that is not there is named, and not kept in PARAMS.
  for (const std::string* folder : {&state_.commentsFolder, &state_.musicFolder, &state_.soundtrackFolder}) {
    if (folder == &state_.soundtrackFolder && folder->empty()) continue;
    const std::string problem = folderProblem(*folder);
    if (!problem.empty()) {
      form_.showMessage(IDS_FOLDER_MISSING, problem);
      refreshPlan();
      return;
    }
  }
  storeParams();
  if (!exchanged) return;
  refreshPlan();  // the slope as typed
  if (hasSeparator(state_.outputName)) {
    showStringMessage(form_, IDS_NAME_HAS_SEPARATOR, state_.outputName);
    return;
  }
  if (!mayReplaceOutput()) return;
  BuildProgressView progress(view_, state_.commentList);
  const PlanResult built = makeSoundtrackPlan(state_);
  std::string status;
  BuildOutcome outcome;
  if (delivery_.isOriginal() || !built.ok) {
    outcome = kestrova::buildSoundtrack(state_, progress);
  } else {
    const DeliveryOutcome delivered = deliverSoundtrack(built.plan, delivery_, progress);
    outcome = delivered.build;
    const std::string file = std::filesystem::path(outcome.path).filename().string();
    status = formatString(IDS_STATUS_DELIVERED,
                          {file, secondsWithTenths(built.plan.commentTotalMs),
                           frenchDecimal(delivered.loudness.integratedLufs, 1),
                           frenchDecimal(delivered.loudness.truePeakDbtp, 1)});
  }
  if (!outcome.ok) {
    form_.showMessage(outcome.messageId, outcome.message());
    return;
  }
  if (!writeChapterLabels(built.plan, outcome.path, delivery_.chapters)) {
    const std::string labels = labelsPathFor(outcome.path);
    form_.showMessage(IDS_CHAPTERS_NOT_WRITTEN, formatString(IDS_CHAPTERS_NOT_WRITTEN, labels));
  }
  recordSoundtrack(outcome.path);
  // The windows to mark when it plays: the plan it was built from.
  builtWindows_.clear();
  builtPath_ = outcome.path;
  if (built.ok && built.plan.outputSamples > 0) {
    for (const PlannedComment& c : built.plan.comments)
      builtWindows_.push_back(static_cast<double>(c.firstSample) / static_cast<double>(built.plan.outputSamples));
  }
  const std::string file = std::filesystem::path(outcome.path).filename().string();
  if (status.empty() && outcome.measured)
    status = formatString(IDS_STATUS_BUILT_MEASURED,
                          {file, secondsWithTenths(outcome.commentTotalMs),
                           frenchDecimal(outcome.loudness.integratedLufs, 1),
                           frenchDecimal(outcome.loudness.truePeakDbtp, 1)});
  if (status.empty()) status = formatString(IDS_STATUS_BUILT, {file, secondsWithTenths(outcome.commentTotalMs)});
  view_.setStatus(status);
}

void MainWindowController::cancelBuild() {}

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
  if (transport_->playClip(folder, name)) view_.waveform().markWindows({});
}

void MainWindowController::stopPlayback() {
  transport_->stop();
  refreshPlan();
}

void MainWindowController::changeDelivery() {
  if (building_) return;
  DeliverySettingsController dialog(delivery_, state_.soundtrackFolder);
  view_.runDeliverySettings(dialog);
  if (!dialog.accepted()) return;
  // The window shows the settings the file keeps: when they cannot be
  // stored, the earlier ones stay and the failure is said.
  if (!storeDeliverySettings(dialog.settings())) {
    form_.showMessage(IDS_SETTINGS_NOT_WRITTEN,
                      formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
    return;
  }
  delivery_ = dialog.settings();
  view_.setDeliveryText(deliverySummary(delivery_));
  if (dialog.soundtrackFolder() != state_.soundtrackFolder) {
    state_.soundtrackFolder = dialog.soundtrackFolder();
    if (!storeProjectSetting(kSoundtrackFolderKey, state_.soundtrackFolder))
      form_.showMessage(IDS_SETTINGS_NOT_WRITTEN,
                        formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
    showFields();
  }
}

bool MainWindowController::soundEnded() const {
  if (!transport_->tracking()) return false;
  const uint32_t elapsed = (timeGetTime() - transport_->startTime()) / 10u;
  return elapsed >= transport_->format().lengthHundredths;
}

std::string MainWindowController::clipProblem(const SoundtrackPlan& plan) const {
  // The plan measured every clip it found; one measured as 0 is looked at
  // again for the reason the build would give.
  ClipFolder comments(plan.commentsFolder);
  for (const PlannedComment& c : plan.comments) {
    if (!c.hasClip() || c.probedDuration > 0) continue;
    int32_t d = 0;
    const AudioResult probed = probeClip(comments, c.name, d);
    if (!probed.ok()) return clipLoadFailure(probed, c.name).message();
  }
  ClipFolder music(plan.musicFolder);
  for (const PlannedPiece& p : plan.pieces) {
    if (p.probedDuration > 0) continue;
    int32_t d = 0;
    const AudioResult probed = probeClip(music, p.name, d);
    if (!probed.ok()) return clipLoadFailure(probed, p.name).message();
  }
  return {};
}

void MainWindowController::refreshPlan() {
  // A sound on screen while it plays stays; once it has ended, the plan.
  if (transport_->newSound() || (transport_->tracking() && !soundEnded())) return;
  if (transport_->tracking()) transport_->stop();
  // A folder that cannot be listed is named before anything else.
  for (const std::string* folder : {&state_.commentsFolder, &state_.musicFolder, &state_.soundtrackFolder}) {
    if (folder == &state_.soundtrackFolder && folder->empty()) continue;
    const std::string problem = folderProblem(*folder);
    if (!problem.empty()) {
      view_.waveform().showPlan(nullptr, problem);
      return;
    }
  }
  const PlanResult made = timeline::planOfLists(state_);
  if (!made.ok) {
    view_.waveform().showPlan(nullptr, made.message());
    return;
  }
  const std::string unreadable = clipProblem(made.plan);
  if (!unreadable.empty()) {
    view_.waveform().showPlan(nullptr, unreadable);
    return;
  }
  const timeline::Timeline plan = timeline::makeTimeline(made.plan);
  view_.waveform().showPlan(&plan, std::string());
}

void MainWindowController::tick() {
  transport_->tick();
  // The plan comes back as the sound ends.
  if (transport_->tracking() && soundEnded()) refreshPlan();
}

void MainWindowController::clickWaveform(int x, int y) { transport_->click(x, y); }

}  // namespace kestrova
