// The build of a soundtrack in a delivery format (every format but the
// historic IMA ADPCM one): the delivery mix, the loudness gain and the
// true-peak limiter, the dither and the encoder, streamed a block at a time.
//
// With a loudness target the mix is made twice: once to measure it (the
// integrated loudness and the true peak decide the gain and whether the
// limiter is needed), once to write it. Nothing of the soundtrack is ever
// whole in memory. The figures reported are those of the samples written
// (for MP3 and Opus: of the file decoded back as it is coded, see
// DecodedLoudness in encode_behind.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/compliance.h"
#include "assembly/plan.h"
#include "audio/dsp/loudness.h"
#include "project/output_settings.h"

namespace kestrova {

// One file of a soundtrack split by chapter (OutputSettings::splitChapters).
struct DeliveredPart {
  std::string path;
  std::string title;         // its chapter's, its title tag
  uint64_t frames = 0;       // its frames, room tone included
  LoudnessFigures loudness;  // of the file (for lossy formats: decoded back)
  int64_t fileBytes = 0;
  // A file that the common gain leaves outside its destination's RMS
  // range: the trim that brings it 1 dB inside (0: none), and the most its
  // own limiter took off its peaks.
  double trimDb = 0.0;
  double trimLimiterDb = 0.0;
  // The preset's destination rules checked on this file (produce.h).
  std::vector<RuleOutcome> compliance;
};

struct DeliveryOutcome {
  BuildOutcome build;           // ok, path, the refusal's message and name
  LoudnessFigures loudness;     // of the soundtrack written
  LoudnessFigures mixLoudness;  // of the mix before the gain (with a target)
  double gainDb = 0.0;          // the loudness gain applied
  bool limited = false;         // the limiter changed the signal
  double lowestLimiterGainDb = 0.0;
  uint64_t clampedSamples = 0;  // samples beyond full scale, clamped
  uint64_t frames = 0;          // frames written at the output rate
  // When the limiter's loss was made up as the pass went (LimiterMakeup):
  // the gain applied to each block of kDeliveryBlockFrames frames of the
  // mix, in order; empty when one gain (gainDb) served throughout.
  std::vector<double> blockGains;
  // Split by chapter: every file in order (build.path is the first,
  // build.fileBytes their sum, `frames` and `loudness` those of the whole
  // set as its samples were written); empty for one file.
  std::vector<DeliveredPart> parts;
};

// The frames of the mix the build scales, limits and codes at a time.
constexpr std::size_t kDeliveryBlockFrames = 8192;

// A chapter file of a split soundtrack: its path, its title and its span of
// the soundtrack, in milliseconds from the start of the mix.
struct ChapterFile {
  std::string path, title;
  uint64_t startMs = 0, endMs = 0;
};

// The files a build split by chapter writes, in order: one per chapter of
// the plan, with the windows of silent comments in the chapter before (as
// ChapterMode::PausesMerged: nothing of the soundtrack is left out,
// whatever the chapters setting), or one for the whole soundtrack when no
// window has a clip. Named <name>-01.<ext>, <name>-02.<ext> ... in the
// folder of deliveryPath (as many digits as the count takes, two at least).
std::vector<ChapterFile> chapterFiles(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                      const OutputSettings& settings);
// The digits of the files' numbers in a set of `count`: two, or as many as
// `count` has.
int chapterFileDigits(std::size_t count);
// The path of file `number` (from 1) of a split set, numbered with `digits`
// digits.
std::string chapterFilePath(const SoundtrackOutput& output, const OutputSettings& settings, std::size_t number,
                            int digits);

// The file the delivery build writes: the output folder + name + the
// format's extension (for ".wav", the WAV file of that name whatever the
// case of its extension, as the historic build does).
std::string deliveryPath(const SoundtrackOutput& output, const OutputSettings& settings);

// Builds the soundtrack of `plan` into `output` as `settings` say (not the
// historic format: buildFromPlan makes that one); the plan's checks have
// counted the settings' cross-fade (PlanOptions). Refusals: 113 / 116 for a
// clip that cannot be loaded (nothing written); 117 when the file cannot be
// written (an earlier file of that name intact, no partial file); 173 when
// the format cannot carry that many chapters. The observer's cancel is
// asked at every block mixed: a cancelled build writes nothing.
//
// Split by chapter (settings.splitChapters), the soundtrack is still mixed,
// gained and limited once, so that its chapters keep the levels they have
// in one file; the limiter's output is cut at the chapters' bounds (a fade
// of kCutFadeMs at each cut, against a click) into one file each, with the
// room tone at the head and the tail of every file, the chapter's title and
// "N/total" as its track, and no chapters inside. Every file is written
// whole under a hidden name first (StagedFiles); they take their names
// together once all are written, so a failed or cancelled build leaves no
// new file and the earlier ones intact (message 117 names the file that
// failed). With a loudness target and a preset whose destination holds
// every file to an RMS range (Livre audio: audiobook stores), a file that
// the common gain leaves less than 0.5 dB inside the range is trimmed to
// 1 dB inside it, through a limiter of its own (the set written again, at
// most three more times, while a file as written is still less than 0.5 dB
// inside); the others keep the common gain.
// The fade in and out at each cut of a split soundtrack, in milliseconds.
inline constexpr int kCutFadeMs = 10;

DeliveryOutcome deliverSoundtrack(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                  const OutputSettings& settings, BuildObserver& observer, bool dither = true);

}  // namespace kestrova
