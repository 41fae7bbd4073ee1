// The mix loop: the comment windows over the music stream, written into a
// MixOutput in runs of samples that share everything the formulas look at.
#pragma once

#include <cstdint>

#include "assembly/build.h"
#include "assembly/mix_output.h"
#include "assembly/plan.h"

namespace kestrova {

// Mixes the plan into `output` (L samples), telling `observer` of each
// comment and each new percent and, with `progress`, a writer beside it of
// how far the soundtrack is final.
BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress);

}  // namespace kestrova
