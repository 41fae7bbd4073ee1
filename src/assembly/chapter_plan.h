// The chapters of a soundtrack from its plan: one per comment window, named
// after its clip.
#pragma once

#include <vector>

#include "assembly/plan.h"
#include "audio/encode/chapters.h"
#include "project/chapter_titles.h"
#include "project/output_settings.h"

namespace kestrova {

// What becomes of the windows of silent comments (and of entries without a
// clip): merged into the chapter before them (a silence at the start, into
// the chapter after it), so that the chapters follow one another without
// gaps; or left out, leaving gaps between the chapters.
enum class SilentChapters { Merge, Omit };

// Gives each window with a clip its chapter's title: the sequence's own
// title for its entry (`titles`, entry numbers from 1), else the clip file's
// title tag, else none (the clip's name is used). Reads each clip's tags
// once; meant for builds with chapters on.
void applyChapterTitles(SoundtrackPlan& plan, const ChapterTitles& titles);

// The chapters in window order, each titled by its window's chapter title
// or else its clip's name; windows of no length have none.
std::vector<ChapterMark> chapterMarks(const SoundtrackPlan& plan, SilentChapters silent);

// The setting's treatment of silent windows (ChapterMode::Off: Merge).
SilentChapters silentChaptersOf(ChapterMode mode);

// The chapters of the file the settings deliver (none with chapters off):
// those of the plan moved later by the room tone at the head, the last one
// running on through the room tone at the tail to the file's end.
std::vector<ChapterMark> deliveredChapters(const SoundtrackPlan& plan, const OutputSettings& settings);

// After a build that wrote `soundtrackPath`: its labels file beside it
// (labelsPathFor), with the delivered chapters of `settings`; nothing with
// ChapterMode::Off. False when the file cannot be written (an earlier one
// then is intact); the build's refusal is message 152 naming the file.
bool writeChapterLabels(const SoundtrackPlan& plan, const std::string& soundtrackPath, const OutputSettings& settings);

}  // namespace kestrova
