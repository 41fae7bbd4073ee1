#include "ui/main_window_controller.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "assembly/build.h"
#include "assembly/chapter_plan.h"
#include "assembly/live_mix.h"
#include "assembly/plan.h"
#include "assembly/produce.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/encode/chapters.h"
#include "audio/encode/json_chapters.h"
#include "base/atomic_file.h"
#include "platform/services.h"
#include "project/list_entry.h"
#include "project/listing.h"
#include "project/params.h"
#include "project/project_settings.h"
#include "project/sequence_file.h"
#include "project/soundtrack_record.h"
#include "project/text_file.h"
#include "project/totals.h"
#include "resources/strings.h"
#include "timeline/picture_layout.h"
#include "timeline/timeline.h"
#include "ui/clip_picker_controller.h"
#include "ui/compliance_summary.h"
#include "ui/delivery_settings.h"

namespace kestrova {

namespace {

// Either slash counts: joined to a folder, a name such as "sub\mix" would point into another
// folder.
bool hasSeparator(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

// "21,0": tenths of a second, truncated, with a decimal comma.
std::string secondsWithTenths(uint64_t ms) { return std::to_string(ms / 1000) + "," + std::to_string(ms % 1000 / 100); }

}  // namespace

MainWindowController::MainWindowController(MainWindowView& view)
    : view_(view),
      transport_(std::make_unique<PlaybackTransport>(view.waveform())),
      form_(view),
      live_(std::make_unique<LivePlayController>(view.waveform(), view,
                                                 [&view](const std::string& text) { view.setStatus(text); })) {
  // "Écouter" plays the mix of the output settings: the specified mix for
  // "Origine", the delivery mix (its gain, limiter and room tone) else.
  live_->setSourceMaker([this](const SoundtrackPlan& plan, uint64_t from) -> std::shared_ptr<LiveSource> {
    if (delivery_.isOriginal()) return std::make_shared<LiveMix>(plan, from);
    return liveGains_.play(plan, delivery_, from);
  });
}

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
  titles_.clear();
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
  showChapterTitle();
  refreshPlan();
  // A folder of PARAMS that is gone is said at once, not at the first build.
  for (const std::string* folder : {&state_.commentsFolder, &state_.musicFolder}) {
    const std::string problem = folderProblem(*folder);
    if (!problem.empty()) {
      view_.setStatus(problem);
      break;
    }
  }
}

bool MainWindowController::listsChanged() const {
  return state_.commentList.entries != savedComments_ || state_.musicList.entries != savedMusic_ ||
         titles_ != savedTitles_;
}

void MainWindowController::markListsSaved() {
  savedComments_ = state_.commentList.entries;
  savedMusic_ = state_.musicList.entries;
  savedTitles_ = titles_;
}

bool MainWindowController::confirmQuit() {
  commitChapterTitle();  // a title still being typed counts as typed
  if (!listsChanged()) return true;
  // Enter saves, Escape stays: nothing is lost by either.
  enum { Save, Discard, Stay };
  const std::vector<std::string> buttons = {loadString(IDS_QUIT_SAVE), loadString(IDS_QUIT_DISCARD),
                                            loadString(IDS_CANCEL)};
  switch (view_.askChoice(IDS_QUIT_UNSAVED_CHOICE, loadString(IDS_QUIT_UNSAVED_CHOICE), buttons, Save, Stay)) {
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
    waitForBuild();  // a cancelled build stops at its next comment or percent
    return !building_;
  }
  return confirmQuit();
}

void MainWindowController::closing() {
  // The window goes away: a build still running stops, nothing replaced.
  live_->stop();
  cancelBuild();
  waitForBuild();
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
  std::string* folder = field == Field::CommentsFolder     ? &state_.commentsFolder
                        : field == Field::MusicFolder      ? &state_.musicFolder
                        : field == Field::SoundtrackFolder ? &state_.soundtrackFolder
                                                           : nullptr;
  if (!folder) return;
  const std::string typed = view_.fieldText(field);
  const std::string value = withSeparator(typed);
  if (value != typed) view_.setFieldText(field, value);
  // An empty soundtrack folder is the comments folder.
  const std::string problem = field == Field::SoundtrackFolder && value.empty() ? std::string() : folderProblem(value);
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
    if (field == Field::CommentsFolder) showChapterTitle();  // the clip's title is another file's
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
  const int match = state_.sequenceName.empty() ? -1 : findPrefixMatch(sequenceNames_, state_.sequenceName);
  view_.setFieldText(Field::SequenceName,
                     match >= 0 ? sequenceNames_[static_cast<std::size_t>(match)] : state_.sequenceName);
}

void MainWindowController::fillSequenceNames() {
  sequenceNames_ = listSequences(kSequenceListFolder);
  view_.setSequenceNames(sequenceNames_);
}

void MainWindowController::refreshTotal(ListKind kind) {
  if (kind == ListKind::Comments) {
    view_.setTotalText(kind, formatTotal(commentTotalSeconds(state_.commentList.entries)));
  } else {
    // A music entry's number is an amplification, not a length, so this total needs the folder of
    // the clips as well as the entries.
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
  chooseFolderFor(Field::CommentsFolder, state_.commentsFolder, state_.musicFolder, IDS_FILTER_COMMENTS);
}

void MainWindowController::changeMusicFolder() {
  chooseFolderFor(Field::MusicFolder, state_.musicFolder, state_.commentsFolder, IDS_FILTER_MUSIC);
}

void MainWindowController::changeSoundtrackFolder() {
  chooseFolderFor(Field::SoundtrackFolder, state_.soundtrackFolder, state_.commentsFolder, IDS_FILTER_SOUNDTRACKS);
}

void MainWindowController::chooseFolderFor(Field field, std::string& folder, const std::string& other,
                                           int filterStringId) {
  if (building_) return;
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
  if (field == Field::CommentsFolder) showChapterTitle();
  refreshPlan();
}

// ------------------------------------------------------------ sequences

ChapterTitles MainWindowController::titlesByEntry() const {
  ChapterTitles byEntry;
  for (std::size_t i = 0; i < titles_.size(); ++i)
    if (!titles_[i].empty()) byEntry[static_cast<int>(i) + 1] = titles_[i];
  return byEntry;
}

bool MainWindowController::saveSequenceWithTitles(const std::string& name, const std::string& path) {
  // The titles first: when they cannot be written, nothing is (a sequence
  // beside the titles of its earlier entries would title the wrong ones).
  const std::string titlesPath = chapterTitlesPath(name);
  std::string earlier;
  const TextFileRead before = readTextFile(titlesPath, earlier);
  if (before == TextFileRead::Refused || !writeChapterTitles(titlesPath, titlesByEntry())) {
    form_.showMessage(IDS_PARAMS_NOT_WRITTEN, formatString(IDS_PARAMS_NOT_WRITTEN, titlesPath));
    return false;
  }
  if (!writeSequenceFile(path, state_.commentList.entries, state_.musicList.entries)) {
    // The sequence keeps its earlier entries: its earlier titles go back.
    if (before == TextFileRead::Read)
      writeFileAtomically(titlesPath, earlier);
    else
      writeChapterTitles(titlesPath, {});
    view_.setStatus(formatString(IDS_PARAMS_NOT_WRITTEN, path));
    return false;
  }
  return true;
}

void MainWindowController::saveSequence() {
  if (building_) return;
  commitChapterTitle();
  readFields();  // the name comes before the slope: it is read all the same
  const std::string& name = state_.sequenceName;
  if (!acceptName(name, isAcceptableSequenceName(name), IDS_NAME_SEQUENCE)) return;
  const std::string path = sequencePath(name);
  if (sequenceFileExists(path) && !askString(view_, IDS_SEQUENCE_EXISTS)) return;
  if (!saveSequenceWithTitles(name, path)) return;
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
  // The sequence's own chapter titles, for the entries it has.
  ChapterTitles byEntry;
  const bool titlesRead = readChapterTitles(chapterTitlesPath(name), byEntry);
  std::vector<std::string> titles(static_cast<std::size_t>(comments.count()));
  for (const auto& [entry, title] : byEntry)
    if (entry >= 1 && entry <= comments.count()) titles[static_cast<std::size_t>(entry) - 1] = title;
  const EditValues before = editValues();
  state_.commentList = std::move(comments);
  state_.musicList = std::move(music);
  titles_ = std::move(titles);
  for (ListKind kind : {ListKind::Comments, ListKind::Music}) {
    view_.listChanged(kind);
    refreshTotal(kind);
  }
  recordEdit(IDS_EDIT_RECALL, before);
  markListsSaved();
  showChapterTitle();
  refreshPlan();
  view_.setStatus(formatString(IDS_STATUS_RECALLED, name));
  if (!titlesRead)
    form_.showMessage(IDS_CHAPTER_TITLES_UNREADABLE,
                      formatString(IDS_CHAPTER_TITLES_UNREADABLE, chapterTitlesPath(name)));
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
  if (building_) return;  // one build at a time
  commitChapterTitle();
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
  // The one plan of this press, shown with the slope as typed.
  const PlanResult made = makePlan();
  showPlan(made);
  if (hasSeparator(state_.outputName)) {
    showStringMessage(form_, IDS_NAME_HAS_SEPARATOR, state_.outputName);
    return;
  }
  // The refusals in the build's order: the soundtrack's name, then the lists.
  const OutputCheck output = checkSoundtrackOutput(state_);
  if (!output.ok) {
    form_.showMessage(output.messageId, output.message());
    return;
  }
  if (!made.ok) {
    form_.showMessage(made.messageId, made.message());
    return;
  }
  // Every file the build writes that this project did not build is
  // replaced only after a question: split by chapter, each chapter's file.
  if (delivery_.splitChapters && !delivery_.isOriginal()) {
    for (const std::string& file : soundtrackFiles(made.plan, output.output, delivery_))
      if (!mayReplaceOutput(file)) return;
  } else if (!mayReplaceFiles(soundtrackPath(output.output, delivery_))) {
    return;
  }
  startBuild(made, output.output);
}

bool MainWindowController::mayReplaceFiles(const std::string& path) {
  if (!mayReplaceOutput(path)) return false;
  if (delivery_.chapters == ChapterMode::Off) return true;
  // The labels (and JSON chapters) beside a soundtrack built here are its
  // own; beside anything else they may be the user's.
  std::error_code ec;
  const bool ours = std::filesystem::is_regular_file(path, ec) && isRecordedSoundtrack(path);
  std::vector<std::string> companions = {labelsPathFor(path)};
  if (delivery_.chaptersJson) companions.push_back(jsonChaptersPathFor(path));
  for (const std::string& file : companions) {
    if (ours || !std::filesystem::exists(file, ec)) continue;
    if (!askString(view_, IDS_REPLACE_FOREIGN_FILE, file)) return false;
  }
  return true;
}

// ------------------------------------------------------------ the build off the window's thread

// What the build's thread tells the window: every call is handed to the
// window's thread; the cancel flag is read from any thread.
class MainWindowController::BuildRelay final : public BuildObserver {
 public:
  BuildRelay(MainWindowController& owner, std::shared_ptr<bool> alive) : owner_(owner), alive_(std::move(alive)) {}
  void onBusyBegin() override {}
  void onBusyEnd() override {}
  void onMixingComment(int j) override {
    post([j](MainWindowController& c) { c.buildAt(-1, j); });
  }
  void onProgress(int percent) override {
    post([percent](MainWindowController& c) { c.buildAt(percent, -1); });
  }
  bool cancelled() override { return cancel.load(std::memory_order_relaxed); }
  std::atomic<bool> cancel{false};

 private:
  void post(std::function<void(MainWindowController&)> act) {
    MainWindowController* owner = &owner_;
    std::weak_ptr<bool> alive = alive_;
    owner_.view_.post([owner, alive, act = std::move(act)] {
      const std::shared_ptr<bool> still = alive.lock();
      if (still && *still) act(*owner);
    });
  }
  MainWindowController& owner_;
  std::shared_ptr<bool> alive_;
};

struct MainWindowController::RunningBuild {
  PlanResult made;
  ChapterTitles titles;
  SoundtrackOutput output;
  OutputSettings settings;
  std::unique_ptr<BuildRelay> relay;
  SoundtrackOutcome outcome;
  std::thread thread;
  int percent = 0;
  std::string comment;
};

void MainWindowController::startBuild(const PlanResult& made, const SoundtrackOutput& output) {
  auto run = std::make_unique<RunningBuild>();
  run->made = made;
  run->output = output;
  run->settings = delivery_;
  run->titles = titlesByEntry();
  run->relay = std::make_unique<BuildRelay>(*this, alive_);
  building_ = true;
  view_.setBuildRunning(true);
  view_.setBuildEnabled(false);
  view_.setProgress(0);
  view_.setProgressVisible(true);
  view_.setProgressText(formatString(IDS_BUILD_PROGRESS, {"0", output.name}));
  view_.setStatus("");
  RunningBuild* r = run.get();
  running_ = std::move(run);
  std::weak_ptr<bool> alive = alive_;
  MainWindowController* self = this;
  // The chapters titled by the comments' own titles, else their clips'
  // title tags (read off the window's thread), else their names; in the
  // build's own copy of the plan, which the window reads meanwhile.
  const auto produce = [r] {
    if (r->settings.chapters == ChapterMode::Off && !r->settings.splitChapters) {
      r->outcome = produceSoundtrack(r->made.plan, r->output, r->settings, *r->relay);
      return;
    }
    SoundtrackPlan titled = r->made.plan;
    applyChapterTitles(titled, r->titles);
    r->outcome = produceSoundtrack(titled, r->output, r->settings, *r->relay);
  };
  try {
    r->thread = std::thread([r, self, alive, produce] {
      produce();
      self->view_.post([self, alive] {
        const std::shared_ptr<bool> still = alive.lock();
        if (still && *still) self->finishBuild();
      });
    });
  } catch (const std::system_error&) {
    // No thread to be had: the build runs here, as it always could.
    produce();
    finishBuild();
  }
}

MainWindowController::~MainWindowController() {
  // A build still running is cancelled and waited for; what it posted
  // afterwards finds the controller gone.
  *alive_ = false;
  if (running_) {
    running_->relay->cancel = true;
    if (running_->thread.joinable()) running_->thread.join();
  }
}

void MainWindowController::buildAt(int percent, int comment) {
  if (!running_) return;
  if (comment >= 0) {
    state_.commentList.selected = comment;
    view_.setListSelection(ListKind::Comments, comment);
    const auto& comments = running_->made.plan.comments;
    running_->comment = static_cast<std::size_t>(comment) < comments.size()
                            ? comments[static_cast<std::size_t>(comment)].name
                            : std::string();
  }
  if (percent >= 0) {
    running_->percent = percent;
    view_.setProgress(percent);
  }
  view_.setProgressText(formatString(
      IDS_BUILD_PROGRESS,
      {std::to_string(running_->percent), running_->comment.empty() ? running_->output.name : running_->comment}));
}

void MainWindowController::cancelBuild() {
  if (running_) running_->relay->cancel = true;
}

void MainWindowController::waitForBuild() {
  if (!running_) return;
  if (running_->thread.joinable()) running_->thread.join();
  finishBuild();
}

void MainWindowController::finishBuild() {
  if (!running_) return;
  if (running_->thread.joinable()) running_->thread.join();
  std::unique_ptr<RunningBuild> run = std::move(running_);
  building_ = false;
  view_.setProgressVisible(false);
  view_.setProgress(0);
  view_.setProgressText("");
  view_.setBuildEnabled(true);
  view_.setBuildRunning(false);
  showChapterTitle();
  const SoundtrackOutcome& outcome = run->outcome;
  const PlanResult& made = run->made;
  if (!outcome.build.ok) {
    if (outcome.build.cancelled) {
      // Nothing replaced, no temporary file left: the build says so.
      view_.setStatus(formatString(IDS_BUILD_CANCELLED, run->output.name));
    } else {
      form_.showMessage(outcome.build.messageId, outcome.build.message());
    }
    return;
  }
  const std::string& path = outcome.build.path;
  // Live play of the same plan and settings takes the gain this build applied.
  if (outcome.delivered) liveGains_.built(made.plan, run->settings, builtGainOf(outcome.delivery));
  if (!outcome.labelsWritten)
    form_.showMessage(IDS_CHAPTERS_NOT_WRITTEN, formatString(IDS_CHAPTERS_NOT_WRITTEN, outcome.labelsPath));
  if (!outcome.recorded)
    form_.showMessage(IDS_SOUNDTRACK_NOT_RECORDED, formatString(IDS_SOUNDTRACK_NOT_RECORDED, path));
  // The windows to mark when it plays: the plan it was built from.
  builtWindows_.clear();
  builtPath_ = path;
  if (made.plan.outputSamples > 0) {
    for (const PlannedComment& c : made.plan.comments)
      builtWindows_.push_back(static_cast<double>(c.firstSample) / static_cast<double>(made.plan.outputSamples));
  }
  // Split by chapter: the set's first and last files.
  std::string file = std::filesystem::path(path).filename().string();
  if (outcome.delivery.parts.size() > 1)
    file += " \xE2\x80\xA6 " + std::filesystem::path(outcome.delivery.parts.back().path).filename().string();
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
  // A preset's destination: whether the file meets its rules, each rule's
  // line behind the status line.
  std::string detail;
  if (outcome.destination && !outcome.compliance.empty()) {
    status += " \xE2\x80\x94 " + complianceSummary(run->settings.preset, outcome.compliance);
    detail = complianceDetail(outcome.compliance);
  }
  // The soundtrack was made: the status line says so, whatever beside it
  // failed (its message has been shown).
  view_.setStatus(status);
  view_.setStatusDetail(detail);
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
  if (transport_->playClip(folder, name)) view_.waveform().markWindows(built ? builtWindows_ : std::vector<double>());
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
    form_.showMessage(IDS_SETTINGS_NOT_WRITTEN, formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
    return;
  }
  delivery_ = dialog.settings();
  view_.setDeliveryText(deliverySummary(delivery_));
  refreshPlan();  // the music is counted with the cross-fade chosen
  if (dialog.soundtrackFolder() != state_.soundtrackFolder) {
    state_.soundtrackFolder = dialog.soundtrackFolder();
    if (!storeProjectSetting(kSoundtrackFolderKey, state_.soundtrackFolder))
      form_.showMessage(IDS_SETTINGS_NOT_WRITTEN, formatString(IDS_SETTINGS_NOT_WRITTEN, kProjectSettingsFileName));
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

PlanResult MainWindowController::makePlan() {
  return makeSoundtrackPlan(state_, planOptionsFor(delivery_, &durations_));
}

bool MainWindowController::soundOnScreen() const {
  return transport_->newSound() || (transport_->tracking() && !soundEnded());
}

void MainWindowController::showPlan(const PlanResult& made) {
  // A sound on screen while it plays stays; once it has ended, the plan.
  if (soundOnScreen()) return;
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
  if (!made.ok) {
    view_.waveform().showPlan(nullptr, made.message());
    return;
  }
  const std::string unreadable = clipProblem(made.plan);
  if (!unreadable.empty()) {
    view_.waveform().showPlan(nullptr, unreadable);
    return;
  }
  const timeline::Timeline plan = timeline::makeTimeline(
      made.plan, timeline::envelopeShapingOf(!delivery_.isOriginal(), delivery_.bridgePauses, delivery_.fadeOutTenths));
  view_.waveform().showPlan(&plan, std::string());
}

void MainWindowController::refreshPlan() {
  if (soundOnScreen()) return;
  const PlanResult made = makePlan();
  showPlan(made);
  planChanged(made);
}

void MainWindowController::tick() {
  transport_->tick();
  // The plan comes back as the sound ends.
  if (transport_->tracking() && soundEnded()) refreshPlan();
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
  if (live_->playing())
    live_->replan(*shownPlan_);
  else if (otherLength && live_->cursor() > shownPlan_->outputSamples)
    live_->resetCursor();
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
  const std::string from = timeline::formatClock(tenths, hours, true);
  // A delivery mix with a loudness target says whose its level is.
  if (shownPlan_ && !delivery_.isOriginal() && delivery_.loudnessLufs) {
    const bool built = liveGains_.builtFor(*shownPlan_, delivery_);
    view_.setStatus(
        formatString(built ? IDS_LIVE_PLAYING_BUILT : IDS_LIVE_PLAYING_ESTIMATED, {from, delivery_.preset}));
    return;
  }
  view_.setStatus(formatString(IDS_LIVE_PLAYING, from));
}

void MainWindowController::selectFromPlan(ListKind kind, int index) {
  if (index < 0 || index >= list(kind).count()) return;
  list(kind).selected = index;
  view_.setListSelection(kind, index);
  if (kind == ListKind::Comments) showChapterTitle();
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
