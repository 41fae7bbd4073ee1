// Fake views of the window's controllers: they hold what a controller
// shows, answer its questions from a script, and record its messages; a
// fake clock and sound service stand in for the platform's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "timeline/timeline.h"
#include "ui/clip_picker_controller.h"
#include "ui/delivery_settings.h"
#include "ui/preview_controller.h"
#include "ui/views.h"
#include "ui/waveform.h"

namespace kestrova::uitest {

// Lets controllers run in a test without a window, a sound device or a real clock. Calls from a
// controller store the latest value or add to a log, and questions are answered from queues or
// callbacks that the test fills beforehand. Pickers, previews and dialogs run inside the call that
// opens them, so a test acts on them from a callback. Tasks posted to a view wait in a queue until
// the test drains it. Time moves only when the test changes the clock.
class FakeClock final : public ClockService {
 public:
  uint32_t milliseconds() override { return now; }
  uint32_t now = 0;
};

class FakeSound final : public SoundService {
 public:
  bool play(const uint8_t* image, std::size_t size) override {
    // Dropped before the refusal is looked at: there is one sound at a time, so asking for a clip
    // ends a stream even if the clip is then refused.
    stream = nullptr;
    if (refuse) return false;
    // Only the caller's pointer is kept here, as a sign that something plays. The bytes are copied
    // into `played`, so they can still be compared once the caller's buffer is gone.
    playing = image;
    played.emplace_back(image, image + size);
    return true;
  }
  void stop() override {
    playing = nullptr;
    stream = nullptr;
    ++stops;
  }
  // A stream is kept, not pulled: the test pulls it (pullStream) as a
  // device would.
  bool playStream(uint32_t rate, int channels, SoundPull pull) override {
    stop();
    // stop() clears both the clip and the stream but also counts itself; taking that back keeps
    // `stops` to the calls made from outside. A refused stream therefore leaves silence and
    // changes neither count.
    --stops;
    if (refuse) return false;
    stream = std::move(pull);
    streamRate = rate;
    streamChannels = channels;
    ++streams;
    return true;
  }
  // Gives 0 when there is no stream; otherwise the count is whatever the stream's own function
  // returns, which may be less than n, so a caller wanting n samples has to loop.
  std::size_t pullStream(int16_t* out, std::size_t n) { return stream ? stream(out, n) : 0; }
  SoundPull stream;
  uint32_t streamRate = 0;
  int streamChannels = 0;
  int streams = 0;
  const uint8_t* playing = nullptr;
  std::vector<std::vector<uint8_t>> played;
  int stops = 0;
  bool refuse = false;
};

// The fake clock and sound installed for a test's life.
class FakeServices {
 public:
  FakeServices() : scope_(make()) {}
  FakeClock clock;
  FakeSound sound;

 private:
  Services make() {
    Services s;
    s.clock = &clock;
    s.sound = &sound;
    return s;
  }
  // Declared last on purpose: members are built in declaration order, so the clock and the sound
  // exist when make() takes their addresses, and they outlive the scope that refers to them.
  ScopedServices scope_;
};

struct Message {
  int id;
  std::string text;
};

class FakeWaveform final : public WaveformView {
 public:
  FakeWaveform(int w = 402, int h = 102) : width(w), height(h) {}
  int waveWidth() const override { return width; }
  int waveHeight() const override { return height; }
  void showWaveform(const WavImage& image) override {
    // Computed for the fake's width, so the test sees the columns for that many pixels. The line
    // goes back to -1, meaning none, until moveLine places it on the new picture.
    columns = computeWaveColumns(image, width);
    ++shows;
    line = -1;
  }
  void moveLine(int x) override {
    line = x;
    lines.push_back(x);
  }
  void setBusy(bool b) override {
    busy = b;
    // Counts only the switches to busy, so a test can tell that the wait cursor appeared even
    // after it has been taken away.
    if (b) ++busyShows;
  }
  void showPlan(const timeline::Timeline* p, const std::string& why) override {
    ++plans;
    if (p)
      plan = *p;
    else
      plan.reset();
    refusal = why;
  }
  void markWindows(const std::vector<double>& fractions) override { marks = fractions; }
  void movePlanLine(int64_t sample) override { planLine = sample; }
  // A position in samples, unlike `line`, which is a pixel column; -1 until the first move.
  int64_t planLine = -1;
  // The plan shown last (none: the refusal), and how many were shown.
  int plans = 0;
  std::optional<timeline::Timeline> plan;
  std::string refusal;
  std::vector<double> marks;
  int width;
  int height;
  WaveColumns columns;
  int shows = 0;
  int line = -1;
  std::vector<int> lines;
  bool busy = false;
  int busyShows = 0;
};

// What every fake form holds: field texts, the focus, messages and the
// scripted answers to questions (an unscripted question fails the test).
template <class Base>
class FakeForm : public Base {
 public:
  std::string fieldText(Field f) const override {
    auto it = fields.find(f);
    // A field never written reads as empty, so a test need only type the fields it cares about.
    return it == fields.end() ? std::string() : it->second;
  }
  void setFieldText(Field f, const std::string& text) override { fields[f] = text; }
  void focusField(Field f) override {
    focus = f;
    selectedAll = true;
  }
  void showMessage(int id, const std::string& text) override { messages.push_back({id, text}); }
  bool askYesNo(int id, const std::string& text) override {
    questions.push_back({id, text});
    if (answers.empty()) {
      // An unexpected question fails the test but still returns "no", so the controller's call
      // ends instead of waiting for an answer that can't come.
      ADD_FAILURE() << "unscripted question: " << text;
      return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  int askChoice(int id, const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                int escapeButton) override {
    questions.push_back({id, text});
    choiceButtons = buttons;
    choiceDefault = defaultButton;
    choiceEscape = escapeButton;
    if (choices.empty()) {
      ADD_FAILURE() << "unscripted choice: " << text;
      // Without a script the escape button is returned, the same way out as closing the question.
      return escapeButton;
    }
    const int a = choices.front();
    choices.pop_front();
    return a;
  }
  std::vector<int> messageIds() const {
    std::vector<int> ids;
    for (const Message& m : messages) ids.push_back(m.id);
    return ids;
  }
  // Stands for the user's typing: it changes the text and tells the controller nothing, so the
  // test must then call the controller's own method, such as commitSlope(), for the text to be
  // taken up.
  void type(Field f, const std::string& text) { fields[f] = text; }

  std::map<Field, std::string> fields;
  std::optional<Field> focus;
  bool selectedAll = false;
  std::vector<Message> messages;
  std::vector<Message> questions;
  // Taken from the front, one for each question, so they must be queued in the order the questions
  // will come.
  std::deque<bool> answers;
  // The answers to askChoice (button indexes), and what it offered last.
  std::deque<int> choices;
  std::vector<std::string> choiceButtons;
  int choiceDefault = -1;
  int choiceEscape = -1;
};

// The window's thread of a fake view: tasks posted from other threads wait
// until the test runs them.
class FakeWindowThread {
 public:
  void postTask(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs the tasks posted so far (and those they post); how many ran.
  int runPosted() {
    int ran = 0;
    for (;;) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The batch is taken under the lock and run outside it: a task that posts another would
        // otherwise lock the same mutex twice, and other threads would wait for the tasks to
        // finish. What gets posted meanwhile is picked up by the next turn of the outer loop.
        now.swap(tasks_);
      }
      if (now.empty()) return ran;
      for (auto& t : now) {
        t();
        ++ran;
      }
    }
  }
  // Runs posted tasks until `done` or about ten seconds have passed.
  bool runUntil(const std::function<bool()>& done) {
    // 10000 turns with a sleep of at least 1 ms each make the ten seconds. Tasks run before `done`
    // is asked, so a condition set by a task is seen in the same turn.
    for (int i = 0; i < 10000; ++i) {
      runPosted();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

class FakePreviewView final : public PreviewView {
 public:
  void setCaption(const std::string& c) override { caption = c; }
  WaveformView& waveform() override { return wave; }
  std::string caption;
  FakeWaveform wave{532, 152};
};

class FakePickerView final : public FakeForm<ClipPickerView> {
 public:
  void setClips(const std::vector<std::string>& names, int sel) override {
    clips = names;
    selected = sel;
    // One blank entry per clip; setClipInfo checks its row against this size, so the clips have to
    // be set before their details. A new list also forgets the old details.
    info.assign(names.size(), {});
  }
  void setClipInfo(int row, const std::string& duration, const std::string& format) override {
    // These assertions return from the function as well as failing the test, so a bad row never
    // reaches the indexing below.
    ASSERT_GE(row, 0);
    ASSERT_LT(static_cast<std::size_t>(row), info.size());
    info[static_cast<std::size_t>(row)] = {duration, format};
  }
  void focusList() override {
    listFocused = true;
    // The list and the fields exclude each other: focusing one clears the record of the other,
    // here and in focusField.
    focus.reset();
  }
  void focusField(Field f) override {
    FakeForm<ClipPickerView>::focusField(f);
    listFocused = false;
  }
  void post(std::function<void()> task) override { thread.postTask(std::move(task)); }
  struct Info {
    std::string duration;
    std::string format;
  };
  std::vector<Info> info;
  bool listFocused = false;
  FakeWindowThread thread;
  void focusMuteButton() override { muteFocused = true; }
  void closePicker() override { open = false; }
  void runPreview(PreviewController& preview) override {
    // Counted before opening, so a preview that fails to open is counted too, though `onPreview`
    // is not called for it and close() is skipped.
    ++previews;
    if (!preview.open(previewView)) return;
    if (onPreview) onPreview(preview, previewView);
    preview.close();
  }
  std::vector<std::string> clips;
  int selected = -1;
  bool muteFocused = false;
  bool open = true;
  int previews = 0;
  // Shared by successive previews of this picker, so its counts, such as wave.shows, add up from
  // one to the next.
  FakePreviewView previewView;
  std::function<void(PreviewController&, FakePreviewView&)> onPreview;
};

class FakeMainView final : public FakeForm<MainWindowView> {
 public:
  void listChanged(ListKind l) override { ++listChanges[l]; }
  void setListSelection(ListKind l, int i) override { selections[l].push_back(i); }
  void setTotalText(ListKind l, const std::string& t) override { totals[l] = t; }
  void setLevel(Level l, int32_t v) override { levels[l] = v; }
  void setSequenceNames(const std::vector<std::string>& n) override { sequenceNames = n; }
  void setBuildEnabled(bool e) override { buildEnabled = e; }
  void setProgressVisible(bool v) override { progressVisible = v; }
  void setProgress(int p) override {
    progress = p;
    // Called after the value is stored and inside the controller's own call, which lets a test act
    // in the middle of a build.
    if (onProgress) onProgress(p);
  }
  void setBusy(bool b) override {
    busy = b;
    if (b) ++busyShows;
  }
  void setStatus(const std::string& s) override {
    status = s;
    // A new status wipes the old detail, so a detail survives only if it is set after its status.
    statusDetail.clear();
  }
  void setStatusDetail(const std::string& d) override { statusDetail = d; }
  void setChapterTitleHint(const std::string& placeholder, bool editable) override {
    titlePlaceholder = placeholder;
    titleEditable = editable;
  }
  std::optional<std::string> chooseFolder(const std::string& start, int filter) override {
    chooserStarts.push_back(start);
    chooserFilters.push_back(filter);
    // Imitates a folder chooser that changes the process's current directory, so a test can check
    // that the controller copes with it. The answer is not used up: the same one is given each
    // time, and an empty one means the user cancelled.
    if (!chooserMovesTo.empty()) std::filesystem::current_path(chooserMovesTo);
    std::optional<std::string> a = folderAnswer;
    return a;
  }
  void runCommentPicker(CommentPickerController& p) override {
    // The picker's view lives only for this call, so whatever a test wants to check on it must be
    // read inside the callback. With no callback the picker is abandoned, as if the user had
    // closed it.
    ++pickers;
    FakePickerView v;
    p.open(v);
    if (onCommentPicker)
      onCommentPicker(p, v);
    else
      p.abandon();
  }
  void runMusicPicker(MusicPickerController& p) override {
    ++pickers;
    FakePickerView v;
    p.open(v);
    if (onMusicPicker)
      onMusicPicker(p, v);
    else
      p.abandon();
  }
  void showAbout() override { ++abouts; }
  WaveformView& waveform() override { return wave; }
  void setDeliveryText(const std::string& text) override { deliveryText = text; }
  void runDeliverySettings(DeliverySettingsController& dialog) override {
    if (onDeliverySettings) onDeliverySettings(dialog);
  }
  void setUndoState(const std::string& u, const std::string& r) override {
    undoText = u;
    redoText = r;
  }
  void setBuildRunning(bool r) override {
    buildRunning = r;
    runningChanges.push_back(r);
  }
  void setProgressText(const std::string& t) override { progressText = t; }
  bool askDropNumber(ListKind l, std::string& text) override {
    dropQuestions.push_back({l, text});
    // Unlike askYesNo, an unscripted drop question is no failure: it counts as abandoned, like an
    // empty answer. In both cases `text` keeps the proposed number.
    if (dropAnswers.empty()) return false;
    std::optional<std::string> a = dropAnswers.front();
    dropAnswers.pop_front();
    if (!a) return false;
    text = *a;
    return true;
  }
  void post(std::function<void()> task) override { thread.postTask(std::move(task)); }
  FakeWindowThread thread;
  std::string undoText;
  std::string redoText;
  bool buildRunning = false;
  std::vector<bool> runningChanges;
  std::string progressText;
  // The drop questions (the list, the number proposed) and the answers
  // (nothing: abandoned).
  std::vector<std::pair<ListKind, std::string>> dropQuestions;
  std::deque<std::optional<std::string>> dropAnswers;
  std::string deliveryText;
  std::function<void(DeliverySettingsController&)> onDeliverySettings;

  std::map<ListKind, int> listChanges;
  std::map<ListKind, std::vector<int>> selections;
  std::map<ListKind, std::string> totals;
  std::map<Level, int32_t> levels;
  std::vector<std::string> sequenceNames;
  bool buildEnabled = true;
  bool progressVisible = false;
  int progress = 0;
  bool busy = false;
  int busyShows = 0;
  std::string status;
  std::string statusDetail;
  std::string titlePlaceholder;
  bool titleEditable = false;
  std::optional<std::string> folderAnswer;
  std::string chooserMovesTo;
  std::vector<std::string> chooserStarts;
  std::vector<int> chooserFilters;
  int pickers = 0;
  int abouts = 0;
  std::function<void(int)> onProgress;
  std::function<void(CommentPickerController&, FakePickerView&)> onCommentPicker;
  std::function<void(MusicPickerController&, FakePickerView&)> onMusicPicker;
  FakeWaveform wave;
};

}  // namespace kestrova::uitest
