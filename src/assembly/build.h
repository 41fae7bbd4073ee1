// The soundtrack build: the checks that can refuse it, the output image,
// the mixing of the comments over the music stream and the writing of the
// result. One code path serves the main window and the command line; what
// each shows of a running build goes through a BuildObserver.
//
// Reading the controls into the project state and rewriting the parameters
// file come before buildSoundtrack and are the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "assembly/plan.h"
#include "audio/audio_result.h"
#include "audio/dsp/loudness.h"
#include "audio/wav_image.h"
#include "audio/write_while_filled.h"
#include "project/project_state.h"

namespace kestrova {

// What a running build tells its window (or terminal).
class BuildObserver {
 public:
  virtual ~BuildObserver() = default;
  // The build has passed its checks and is working: the window becomes busy.
  virtual void onBusyBegin() {}
  // Every end of the build after onBusyBegin, successful or not.
  virtual void onBusyEnd() {}
  // Comment entry j (from 0, list order) is being mixed.
  virtual void onMixingComment(int /*j*/) {}
  // The progress moved to a new whole percent, 1 to 99.
  virtual void onProgress(int /*percent*/) {}
  // Asked between the stages of a build and often while it mixes and
  // codes (at every comment and every percent): true stops the build,
  // which then writes nothing (no temporary file stays, an earlier file of
  // the name is intact) and ends as cancelled. May be asked from the
  // thread that mixes; an implementation must be safe to call from any
  // thread (an atomic flag).
  virtual bool cancelled() { return false; }
};

// Largest output length in samples: the data size (2 bytes per sample) and
// the RIFF size (data size + 36) of the image must fit in 32 bits.
inline constexpr uint64_t kMaxOutputSamples = (UINT32_MAX - 36) / 2;

// The output image of L samples: the working-form header (PCM, mono,
// 22 050 Hz, 16 bits, data size 2L, RIFF size 2L + 36) and 2L zero bytes.
// Empty when L exceeds kMaxOutputSamples or the memory cannot be had.
WavImage makeOutputImage(uint64_t L);

// The end of a build: success, or a refusal with its message.
struct BuildOutcome {
  bool ok = false;
  int messageId = 0;  // the refusal's string id when !ok
  std::string name;   // the name the refusal's text names (%s)
  // On success (and, for the totals, once the checks have passed):
  std::string path;             // the soundtrack file written
  uint64_t commentTotalMs = 0;  // T, the soundtrack's duration
  uint64_t outputSamples = 0;   // L
  int64_t fileBytes = 0;        // the length of the file written
  // The loudness of the file written, measured as it was coded; without
  // `measured` (the soundtrack mixed whole, no thread to spare) the file
  // is left to measure.
  LoudnessFigures loudness;
  bool measured = false;
  // Message 116: why the clip could not be read, in French ("fichier
  // introuvable", "format non pris en charge", ...); message 117: why the
  // file could not be written, when known.
  std::string reason;
  // The observer asked the build to stop: nothing was written (not ok,
  // no message).
  bool cancelled = false;

  // The refusal's text, in French; empty on success.
  std::string message() const;
};

// The end of a build whose clip `name` failed to load with `load`: message
// 113 when memory was lacking, else 116 with the clip and the reason. For
// every mixer, so that each names the reason alike.
BuildOutcome clipLoadFailure(const AudioResult& load, const std::string& name);

// The refusal of a soundtrack of `samples` samples at 22 050 Hz, past
// kMaxOutputSamples (about 27 hours): its length and the longest named.
BuildOutcome soundtrackTooLong(uint64_t samples);

// Mixes the comments over the music into `output`, an image of L samples
// from makeOutputImage, telling `observer` of each comment and each new
// percent. Loads the first music piece (mode 1, again in mode 3 when
// stereo), then each comment clip (mode 2) as its window starts, and each
// next music piece as the current one is used up; pieces without samples
// are skipped, and once the music list is used up the music is 0. On
// success every one of the L samples is written: the samples the windows
// do not reach are set to silence. A clip that cannot be loaded ends the
// mixing: message 113 when memory was lacking, 116 naming the clip and the
// reason otherwise. Writes nothing to disk and does not call onBusyBegin /
// onBusyEnd.
//
// With `progress`, the mix tells it how far the image is final as it goes
// (a writer codes the soundtrack meanwhile: writeWavWhileFilled); calling
// finish() or abandon() afterwards is the caller's.
BuildOutcome mixSoundtrack(const SoundtrackPlan& plan, WavImage& output, uint64_t L, BuildObserver& observer,
                           FillProgress* progress = nullptr);
// The same for the lists of `state` as they stand (planWithoutChecks):
// for tests and tools mixing lists the checks would refuse.
BuildOutcome mixSoundtrack(const ProjectState& state, WavImage& output, uint64_t L, BuildObserver& observer,
                           FillProgress* progress = nullptr);

// The end of a build the observer cancelled.
BuildOutcome cancelledBuild();

// The specified build from the output check on: checkSoundtrackOutput,
// makeSoundtrackPlan, then buildFromPlan: onBusyBegin, the mix as
// mixSoundtrack makes it, writeWav in IMA ADPCM of the soundtrack folder +
// output name + ".wav" (117 when it cannot be written; an earlier file of
// that name is then intact), onBusyEnd. The soundtrack alone: the chapters'
// labels file and the record of the soundtracks are produceSoundtrack's
// (produce.h). Nothing is written when a
// clip cannot be loaded. The writing runs beside the mix, on other threads,
// coding each part of the soundtrack as soon as it is mixed, and the mix
// goes through a ring of a few megabytes the writer codes from
// (writeWavThroughRing), so the soundtrack is never whole in memory; only
// when no thread can be had is it mixed whole into an output image (113
// when that cannot be had) and written after. The file takes its name only
// once the mix and the writing are both done.
BuildOutcome buildSoundtrack(const ProjectState& state, BuildObserver& observer);

// buildSoundtrack from onBusyBegin on, for a plan makeSoundtrackPlan has
// made (and not refused) and the output its check gave.
BuildOutcome buildFromPlan(const SoundtrackPlan& plan, const SoundtrackOutput& output, BuildObserver& observer);

}  // namespace kestrova
