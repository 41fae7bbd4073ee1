// Listening to the plan live: the soundtrack of the current lists mixed
// from any point while it plays (a LiveSource: the specified mix, or the
// delivery mix of the output settings, as the source maker makes it),
// handed to the sound service as a stream at the source's rate and
// channels, and the position line over the plan picture.
//
// The position line (the cursor) stays where it was left: "Écouter" plays
// from it, a click on the picture or the keys move it. While it plays the
// line follows what the sound service has taken; a change of the plan
// (a level, the slope, a list) makes a new mix from the position reached,
// so the change is heard where the listener is. A play anywhere else in
// the program (a clip, the built soundtrack, a preview) replaces the
// stream: the service lets go of its pull, which this controller sees at
// its next tick, and the line stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "assembly/live_source.h"
#include "assembly/plan.h"
#include "ui/form_view.h"
#include "ui/views.h"

namespace kestrova {

// What a play renders `plan` with, from its output sample `from`.
using LiveSourceMaker = std::function<std::shared_ptr<LiveSource>(const SoundtrackPlan& plan, uint64_t from)>;

class LivePlayController {
 public:
  // The line is drawn on `picture`; a mix that fails (a clip that cannot
  // be read) is told through `messages`, a sound service that refuses the
  // stream (no sound device) on the status line through `status`.
  LivePlayController(WaveformView& picture, FormView& messages, std::function<void(const std::string&)> status);
  // Silences the program when the stream is playing.
  ~LivePlayController();
  LivePlayController(const LivePlayController&) = delete;
  LivePlayController& operator=(const LivePlayController&) = delete;

  // What the next plays render with (the specified mix, LiveMix, until
  // told otherwise); a play under way goes on with its own.
  void setSourceMaker(LiveSourceMaker maker);

  // Plays `plan` from output sample `from` (its end at most; from its
  // start when `from` is at the end): the mix starts on its own thread and
  // the stream is handed to the sound service at once. False, with the
  // program silent, for an empty plan or when the service refuses the
  // stream (its message shown).
  bool play(const SoundtrackPlan& plan, uint64_t from);
  // Plays the plan from the cursor.
  bool play(const SoundtrackPlan& plan) { return play(plan, cursor_); }
  // The lists changed while it plays: a new mix of `plan` from the
  // position reached (its end at most). Nothing when it does not play.
  void replan(const SoundtrackPlan& plan);
  // Silence; the line stays where the sound was.
  void stop();
  // The window's timer: the line follows the sound; at the end of the
  // soundtrack, or after a failure (its message shown), it stops.
  void tick();

  // Moves the cursor (and the line) to `sample`, within [0, length]; while
  // it plays, the sound goes on from there.
  void moveCursor(const SoundtrackPlan& plan, uint64_t sample);
  // The cursor moved by `deltaSamples` (negative: back), within [0, the
  // soundtrack's end]. While it plays the sound goes on from there.
  void stepCursor(const SoundtrackPlan& plan, int64_t deltaSamples);
  // Forgets the cursor (a new plan of another length): the line goes.
  void resetCursor();

  bool playing() const { return mix_ != nullptr; }
  // The line's sample: where the sound is while it plays, else the cursor.
  uint64_t cursor() const { return cursor_; }
  // The time from the start of the last play to the first samples the
  // sound service took, in microseconds (0 until then).
  int64_t firstSoundMicros() const;

 private:
  bool start(const SoundtrackPlan& plan, uint64_t from);
  void showLine();
  // The sound service let go of the stream (another sound replaced it).
  bool replaced() const { return token_.expired(); }
  void drop();

  WaveformView& picture_;
  FormView& messages_;
  std::function<void(const std::string&)> status_;
  LiveSourceMaker maker_;
  std::shared_ptr<LiveSource> mix_;
  std::weak_ptr<void> token_;  // held by the stream's pull while the service has it
  struct FirstSound;
  std::shared_ptr<FirstSound> first_;
  uint64_t cursor_ = 0;
  uint64_t length_ = 0;
  int64_t lineShown_ = -2;
};

}  // namespace kestrova
