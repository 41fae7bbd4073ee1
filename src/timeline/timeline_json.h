// The plan of a soundtrack as JSON, as `kestrova-cli plan --json` prints
// it: the totals, every comment window's start, speech end and end, every
// music piece's start and end, the gain envelope's corners and the music's
// run-out, each position in seconds and in samples at 22 050 Hz. `output`
// is the soundtrack's file the plan is for; empty (null in the JSON) when
// the plan was made without a soundtrack's name.
#pragma once

#include <string>

#include "assembly/plan.h"
#include "timeline/timeline.h"

namespace kestrova::timeline {

std::string timelineJson(const SoundtrackPlan& plan, const Timeline& timeline, const std::string& output = {});

}  // namespace kestrova::timeline
