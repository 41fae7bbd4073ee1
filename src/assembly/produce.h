// The one service that produces a soundtrack, for the window and the
// command line alike: given a plan that passed its checks, the output its
// check gave, the delivery settings and an observer, it makes the
// specified soundtrack (IMA ADPCM, the exact mix) or a delivery format, the
// chapters' labels file, and the record of the soundtracks built, always
// in the same order, and answers with one outcome.
//
// The order of the files a build writes, so that an interrupted build
// never leaves a mixed set (a new soundtrack beside the labels of an old
// one): the old labels file (when chapters are on) is set aside before the
// soundtrack is written; the soundtrack takes its name; the new labels are
// written; SOUNDTRACKS is written last. When the build fails or is
// cancelled before the soundtrack takes its name, the old labels file is
// put back as it was; a kill between the two leaves the soundtrack
// without labels, never with the wrong ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/compliance.h"
#include "assembly/delivery/deliver.h"
#include "assembly/plan.h"
#include "audio/dsp/loudness.h"
#include "project/output_settings.h"
#include "project/soundtrack_record.h"

namespace kestrova {

struct SoundtrackOutcome {
  // How it ended: build.ok, a refusal (build.message()), or build.cancelled;
  // on success build.path is the file and build.fileBytes its length.
  BuildOutcome build;
  bool delivered = false;     // a delivery format (else the specified soundtrack)
  uint32_t rate = kBaseRate;  // the file's rate
  uint64_t frames = 0;        // its frames at that rate
  uint64_t durationMs = 0;    // T
  // Its loudness as measured while it was coded; without `measured` (the
  // specified soundtrack mixed whole, no thread to spare) it is left to
  // measure.
  LoudnessFigures loudness;
  bool measured = false;
  uint64_t clampedSamples = 0;  // samples beyond full scale, clamped (delivery)
  DeliveryOutcome delivery;     // a delivery build's gain and limiter figures
  // The chapters' labels file and JSON chapters: written (or not asked
  // for), else the path of the one that failed, for message 152.
  bool labelsWritten = true;
  std::string labelsPath;
  // A delivery preset's destination rules (assembly/compliance.h), checked
  // on the file made: none for the specified soundtrack or custom settings.
  // Split by chapter, each file's are in delivery.parts, and these are the
  // first failing file's (the first file's when all pass).
  std::optional<Destination> destination;
  std::vector<RuleOutcome> compliance;
  // Whether SOUNDTRACKS took the soundtrack (split: every chapter's file) (a full disk may refuse it:
  // the soundtrack is made, but the window will ask before rebuilding it).
  bool recorded = true;
};

// The file a build with `settings` writes for `output`: the specified
// soundtrack's WAV, or the delivery format's file.
std::string soundtrackPath(const SoundtrackOutput& output, const OutputSettings& settings);

// Produces the soundtrack. `plan` must come from makeSoundtrackPlan with
// the settings' cross-fade (planOptionsFor) and `output` from
// checkSoundtrackOutput; `record` is the record file of the soundtracks
// built. The observer hears of the busy state, the comment being mixed and
// the progress, and is asked whether to stop between the stages and while
// the soundtrack is mixed and coded: a cancelled build writes nothing and
// leaves every file as it was.
SoundtrackOutcome produceSoundtrack(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                    const OutputSettings& settings, BuildObserver& observer,
                                    const std::string& record = kSoundtrackRecordFileName);

// Every file a build with `settings` writes for `output`, the ones a user
// may have to be asked about before they are replaced: the soundtrack, and
// with chapters its labels (and JSON chapters); split by chapter, every
// chapter's file (deliver.h, chapterFiles) and nothing else.
std::vector<std::string> soundtrackFiles(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                         const OutputSettings& settings);

// The plan options a build with `settings` checks its music with.
PlanOptions planOptionsFor(const OutputSettings& settings, ClipDurations* durations = nullptr);

}  // namespace kestrova
