#include "ui/live_play_controller.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "assembly/live_mix.h"
#include "platform/services.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// When the play started and when the sound service first took samples
// (written by its audio thread).
struct LivePlayController::FirstSound {
  int64_t startedAt = 0;
  std::atomic<int64_t> tookAt{0};
};

LivePlayController::LivePlayController(WaveformView& picture, FormView& messages,
                                       std::function<void(const std::string&)> status)
    : picture_(picture), messages_(messages), status_(std::move(status)) {
  setSourceMaker(nullptr);
}

void LivePlayController::setSourceMaker(LiveSourceMaker maker) {
  if (!maker)
    maker = [](const SoundtrackPlan& plan, uint64_t from) -> std::shared_ptr<LiveSource> {
      return std::make_shared<LiveMix>(plan, from);
    };
  maker_ = std::move(maker);
}

LivePlayController::~LivePlayController() {
  if (playing() && !replaced()) stopSound();
}

bool LivePlayController::start(const SoundtrackPlan& plan, uint64_t from) {
  length_ = plan.outputSamples;
  if (length_ == 0) {
    drop();
    return false;
  }
  from = std::min(from, length_);
  auto first = std::make_shared<FirstSound>();
  first->startedAt = steadyMicros();
  std::shared_ptr<LiveSource> mix = maker_(plan, from);
  auto token = std::make_shared<int>(0);
  // The pull holds the mix, so the mix outlives every call of it; the
  // service destroys the pull (and with it the token) once it cannot call
  // it any more.
  SoundPull pull = [mix, first, token](int16_t* out, std::size_t n) -> std::size_t {
    const std::size_t given = mix->pull(out, n);
    if (given > 0 && first->tookAt.load(std::memory_order_relaxed) == 0)
      first->tookAt.store(steadyMicros(), std::memory_order_relaxed);
    return given;
  };
  token_ = token;
  token.reset();
  // The former stream (if any) is let go by the service here.
  if (!playSoundStream(mix->rate(), static_cast<int>(mix->channels()), std::move(pull))) {
    mix_.reset();
    token_.reset();
    if (status_) status_(loadString(IDS_LIVE_NO_SOUND));
    return false;
  }
  mix_ = std::move(mix);
  first_ = std::move(first);
  cursor_ = from;
  showLine();
  return true;
}

bool LivePlayController::play(const SoundtrackPlan& plan, uint64_t from) {
  // From the end there is nothing to hear: the soundtrack again from its start.
  if (from >= plan.outputSamples) from = 0;
  return start(plan, from);
}

void LivePlayController::replan(const SoundtrackPlan& plan) {
  if (!playing()) return;
  if (replaced()) {
    drop();
    return;
  }
  const uint64_t at = mix_->position();
  if (plan.outputSamples == 0 || at >= plan.outputSamples) {
    stop();
    cursor_ = std::min(at, plan.outputSamples);
    length_ = plan.outputSamples;
    showLine();
    return;
  }
  start(plan, at);
}

void LivePlayController::drop() {
  // Silence first: the service lets go of the pull, then the mix can go.
  mix_.reset();
  token_.reset();
}

void LivePlayController::stop() {
  if (!playing()) return;
  cursor_ = std::min(mix_->position(), length_);
  if (!replaced()) stopSound();
  drop();
  showLine();
}

void LivePlayController::tick() {
  if (!playing()) return;
  if (replaced()) {
    // Another sound took the program's one sound: the line stops where it was.
    drop();
    return;
  }
  const BuildOutcome failure = mix_->failure();
  if (!failure.ok) {
    stop();
    messages_.showMessage(IDS_LIVE_FAILED, formatString(IDS_LIVE_FAILED, failure.message()));
    return;
  }
  cursor_ = std::min(mix_->position(), length_);
  if (mix_->finished()) {
    stop();
    return;
  }
  showLine();
}

void LivePlayController::moveCursor(const SoundtrackPlan& plan, uint64_t sample) {
  length_ = plan.outputSamples;
  sample = std::min(sample, length_);
  if (playing() && !replaced()) {
    start(plan, sample);
    return;
  }
  if (playing()) drop();
  cursor_ = sample;
  showLine();
}

void LivePlayController::stepCursor(const SoundtrackPlan& plan, int64_t delta) {
  const uint64_t from = playing() && !replaced() ? mix_->position() : cursor_;
  uint64_t to = from;
  if (delta < 0)
    to = static_cast<uint64_t>(-delta) > from ? 0 : from - static_cast<uint64_t>(-delta);
  else
    to = from + static_cast<uint64_t>(delta);
  moveCursor(plan, std::min(to, plan.outputSamples));
}

void LivePlayController::resetCursor() {
  cursor_ = 0;
  lineShown_ = -2;
  picture_.movePlanLine(-1);
}

int64_t LivePlayController::firstSoundMicros() const {
  if (!first_) return 0;
  const int64_t took = first_->tookAt.load(std::memory_order_relaxed);
  return took == 0 ? 0 : took - first_->startedAt;
}

void LivePlayController::showLine() {
  const int64_t at = static_cast<int64_t>(cursor_);
  if (at == lineShown_) return;
  lineShown_ = at;
  picture_.movePlanLine(at);
}

}  // namespace kestrova
