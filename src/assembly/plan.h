// The soundtrack plan: everything a build needs, read from the project state
// once, checked and measured, before any clip is loaded. The mixers, the
// clips loaded ahead, the progress reporting, the command line, the timeline
// picture and the chapters read the plan only; no entry text is parsed after
// the plan is made.
//
// Times are kept in tenths of a second and in samples at the base rate of
// 22 050 Hz. A tenth is exactly 2 205 samples at 22 050 Hz, 4 410 at
// 44 100 Hz and 4 800 at 48 000 Hz, so every position of the timeline is
// derived exactly at any of those output rates: samplesAtRate is the one
// conversion, and the specified mix (at the base rate), the delivery mix (at
// its output rate) and the timeline all read the plan's positions through it.
//
// The plan knows nothing of the soundtrack's file: the output check
// (checkSoundtrackOutput) decides its name and path, so a plan is made and
// shown while the soundtrack has no name yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav_image.h"  // kBaseRate, the rate every position of a plan is counted at
#include "project/project_state.h"

namespace kestrova {

class ClipDurations;

// A position given in samples at the base rate, at `rate` (22 050, 44 100
// or 48 000: exact for every whole tenth; otherwise rounded down).
uint64_t samplesAtRate(uint64_t baseSamples, uint32_t rate);

// One comment window, in list order.
struct PlannedComment {
  std::string name;            // the clip's name, or the silent entry's name
  bool silent = false;         // a pause: no clip is loaded
  int64_t tenths = 0;          // n: the window's length in tenths of a second
  uint64_t firstSample = 0;    // the window's first output sample (22 050 Hz)
  uint64_t samples = 0;        // the window's length in samples (22 050 Hz)
  int32_t probedDuration = 0;  // the clip's duration in 1/10 000 s (0: silent or unmeasured)

  // The speech part as the probe sees it, in samples at 22 050 Hz (never
  // longer than the window). The mix itself uses the loaded clip's length.
  uint64_t speechSamples() const;
  // Whether the mix loads a clip for the window (a silent entry, or one
  // without a name, is a pause).
  bool hasClip() const { return !silent && !name.empty(); }
  // The title of the window's chapter when it has one of its own (the
  // sequence's chapter titles, the clip's title tag: applyChapterTitles);
  // empty: the clip's name.
  std::string chapterTitle{};
  // The window's first frame and its length at `rate`.
  uint64_t firstAt(uint32_t rate) const { return samplesAtRate(firstSample, rate); }
  uint64_t lengthAt(uint32_t rate) const { return samplesAtRate(samples, rate); }
};

// One music piece, in list order.
struct PlannedPiece {
  std::string name;
  int32_t amplification = 100;  // percent; 100 when the entry has no number
  int32_t probedDuration = 0;   // 1/10 000 s; 0 when unmeasured
  uint64_t firstSample = 0;     // where the piece starts in the music stream (probe)
  uint64_t samples = 0;         // its length at 22 050 Hz as the probe sees it
};

struct SoundtrackPlan {
  std::vector<PlannedComment> comments;
  std::vector<PlannedPiece> pieces;

  uint64_t outputSamples = 0;   // L: 2 205 * the sum of the windows' tenths
  uint64_t commentTotalMs = 0;  // T
  uint64_t musicTotalMs = 0;    // M: the sum of the pieces' durations / 10
  int32_t slopeTenths = 0;
  int64_t rampSamples = 0;   // K: the ramp length in samples at 22 050 Hz
  int32_t commentLevel = 0;  // Lc, percent
  int32_t musicLevel = 0;    // Lm, percent

  // The cross-fade between music pieces the music total was checked with
  // (tenths of a second; 0: none).
  int32_t crossfadeTenths = 0;

  std::string commentsFolder;  // ends with the separator
  std::string musicFolder;     // ends with the separator

  // Whether the probed music ends before L, and at which sample.
  bool musicRunsOut = false;
  uint64_t musicRunOutSample = 0;

  // The soundtrack's length and the ramp length at `rate`.
  uint64_t lengthAt(uint32_t rate) const { return samplesAtRate(outputSamples, rate); }
  uint64_t rampAt(uint32_t rate) const {
    return rampSamples > 0 ? samplesAtRate(static_cast<uint64_t>(rampSamples), rate) : 0;
  }
};

// --- The output check --------------------------------------------------------------

// Where a soundtrack that passed the output check goes.
struct SoundtrackOutput {
  std::string folder;  // the soundtrack folder (the comments folder by default)
  std::string name;    // the soundtrack's name, without extension
  std::string path;    // the specified soundtrack's file: the WAV of that name by the clip rule
};

struct OutputCheck {
  bool ok = false;
  int messageId = 0;        // the refusal's string id when !ok
  std::string name;         // the name the refusal's text names (%s)
  SoundtrackOutput output;  // complete only when ok

  std::string message() const;
};

// The checks of the soundtrack's name, in this order: a name that can name
// a file (115: isAcceptableOutputName), and one that would not replace a
// clip of the lists (119: soundtrackWouldReplaceAClip). No clip is probed.
// A build runs it before makeSoundtrackPlan, so that its refusals come
// first.
OutputCheck checkSoundtrackOutput(const ProjectState& state);

// --- The checks, one by one and as a whole (plan.cpp) ----------------------------

// Whether `name` can name the soundtrack file in the comments folder: not
// empty, no "/", "\\" or NUL byte, not "." or "..". Other names are refused
// like an empty one (message 115).
bool isAcceptableOutputName(const std::string& name);

// Whether the soundtrack, written as the soundtrack folder + output name +
// ".wav", would replace a clip of this very build: a comment of the list
// (not a silent one) of that name when the comments lie in that folder, or
// a music piece of that name when the music does. Such a build is refused (message 119):
// it would destroy one of its own recordings.
bool soundtrackWouldReplaceAClip(const ProjectState& state);

// The checks and totals of a build, before anything is loaded.
struct BuildChecks {
  bool ok = false;
  int messageId = 0;            // the refusal's string id when !ok
  std::string name;             // the name the refusal's text names (%s)
  uint64_t commentTotalMs = 0;  // T: the sum of the comments' n * 100
  uint64_t musicTotalMs = 0;    // M: the sum of the music clips' durations / 10
  uint64_t outputSamples = 0;   // L: 2 205 * (sum of the comments' n)
};

// The build's checks in their order: checkSoundtrackOutput (115, 119), then
// makeSoundtrackPlan's (118, 103, 110).
BuildChecks checkBuild(const ProjectState& state);

// --- The plan ---------------------------------------------------------------------

// The plan, or the refusal of the build with its message (same messages,
// same order as the build's checks).
struct PlanResult {
  bool ok = false;
  int messageId = 0;    // the refusal's string id when !ok
  std::string name;     // the name the refusal's text names (%s)
  std::string reason;   // the second %s of a refusal that has one (116's reason)
  SoundtrackPlan plan;  // complete only when ok

  // The refusal's text, in French; empty when ok.
  std::string message() const;
};

struct PlanOptions {
  // The music counted with each join between pieces that have sound
  // overlapping by this cross-fade (tenths of a second), as the delivery
  // mix plays them.
  int32_t crossfadeTenths = 0;
  // Durations kept from earlier plans: a clip whose file is unchanged is not
  // probed again, and what is probed is kept there (null: probe every clip).
  ClipDurations* durations = nullptr;
};

// Reads and checks the lists of the project state once: in this order each
// comment entry's number (118) and its probed clip (103), the music total,
// cross-fades counted (110). Probes only: no clip is loaded. The soundtrack's
// name plays no part (checkSoundtrackOutput). Each clip file is opened once
// (WAV files: the probe reads it from the opening that tells it from a
// compressed one) and the files are looked at side by side on the worker
// pool; compressed clips are decoded into the cache first, on every core.
PlanResult makeSoundtrackPlan(const ProjectState& state, const PlanOptions& options = {});

// The build's checks in their order, checkSoundtrackOutput then
// makeSoundtrackPlan: the output check's refusal (as a PlanResult, with no
// plan), else the plan's result; `output` is the output check's.
PlanResult checkAndPlan(const ProjectState& state, const PlanOptions& options, OutputCheck& output);

// The plan of the lists as they stand, without the refusals: an entry
// without a usable number gets an empty window. For mixing lists that the
// checks would refuse (tests, tools); a build always starts from
// makeSoundtrackPlan.
SoundtrackPlan planWithoutChecks(const ProjectState& state);

}  // namespace kestrova
