// The chapters of a soundtrack from its plan: one per comment window, named
// after its clip.
#pragma once

#include <vector>

#include "assembly/plan.h"
#include "audio/chapters.h"

namespace kestrova {

// What becomes of the windows of silent comments (and of entries without a
// clip): merged into the chapter before them (a silence at the start, into
// the chapter after it), so that the chapters follow one another without
// gaps; or left out, leaving gaps between the chapters.
enum class SilentChapters { Merge, Omit };

// The chapters in window order; windows of no length have none.
std::vector<ChapterMark> chapterMarks(const SoundtrackPlan& plan, SilentChapters silent);

}  // namespace kestrova
