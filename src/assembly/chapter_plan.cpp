/*
 * Turns the comment windows of a soundtrack plan into chapter marks in milliseconds and writes
 * them out as labels. Titles go into the plan first, through applyChapterTitles; chapterMarks then
 * reads them and falls back to the clip's name. deliveredChapters shifts those marks by the room
 * tone, and writeChapterLabels writes the shifted ones.
 */
#include "assembly/chapter_plan.h"

#include <algorithm>

#include "audio/clip_path.h"
#include "audio/clip_tags.h"

namespace kestrova {

namespace {

// Milliseconds of a position at 22 050 Hz: exact at every whole tenth, where
// every window starts and ends.
uint64_t msOf(uint64_t samples) { return samples * 1000 / kBaseRate; }

}  // namespace

std::vector<ChapterMark> chapterMarks(const SoundtrackPlan& plan, SilentChapters silent) {
  std::vector<ChapterMark> marks;
  bool leadingSilence = false;  // a silence before the first chapter, to merge into it
  for (const PlannedComment& c : plan.comments) {
    if (c.samples == 0) continue;
    const uint64_t start = msOf(c.firstSample);
    const uint64_t end = msOf(c.firstSample + c.samples);
    if (!c.hasClip()) {
      if (silent == SilentChapters::Omit) continue;
      // With Merge, a silence of 0 to 2 s, a clip of 2 to 5 s and a silence of 5 to 6 s give one
      // chapter of 0 to 6 s: the first silence only sets the flag, the second moves the chapter's
      // end.
      if (marks.empty())
        leadingSilence = true;
      else
        marks.back().endMs = end;
      continue;
    }
    // The flag stays set after the first chapter, so marks.empty() is what limits the start at 0
    // to that one.
    marks.push_back(
        {leadingSilence && marks.empty() ? 0 : start, end, c.chapterTitle.empty() ? c.name : c.chapterTitle});
  }
  return marks;
}

void applyChapterTitles(SoundtrackPlan& plan, const ChapterTitles& titles) {
  ClipFolder folder(plan.commentsFolder);
  for (std::size_t j = 0; j < plan.comments.size(); ++j) {
    PlannedComment& c = plan.comments[j];
    if (!c.hasClip()) continue;
    // The map counts entries from 1: comments[0] is looked up as entry 1. An entry found here
    // skips the clip's tags, even when its title is empty.
    if (const auto own = titles.find(static_cast<int>(j) + 1); own != titles.end()) {
      c.chapterTitle = own->second;
      continue;
    }
    const std::string file = folder.clipFile(c.name);
    // An empty result replaces any earlier title, and chapterMarks then uses the clip's name.
    c.chapterTitle = file.empty() ? std::string() : clipTitleTag(file);
  }
}

SilentChapters silentChaptersOf(ChapterMode mode) {
  return mode == ChapterMode::PausesLeftOut ? SilentChapters::Omit : SilentChapters::Merge;
}

std::vector<ChapterMark> deliveredChapters(const SoundtrackPlan& plan, const OutputSettings& settings) {
  if (settings.chapters == ChapterMode::Off) return {};
  std::vector<ChapterMark> marks = chapterMarks(plan, silentChaptersOf(settings.chapters));
  // The historic soundtrack has no room tone; the settings' validation
  // keeps the lengths within bounds.
  const uint64_t head = settings.isOriginal() ? 0 : static_cast<uint64_t>(std::max(0, settings.roomToneHeadMs));
  const uint64_t tail = settings.isOriginal() ? 0 : static_cast<uint64_t>(std::max(0, settings.roomToneTailMs));
  // A single chapter of 0 to 6000 ms with 500 ms of head and 1000 ms of tail becomes 500 to 7500
  // ms.
  for (ChapterMark& m : marks) {
    m.startMs += head;
    m.endMs += head;
  }
  if (!marks.empty()) marks.back().endMs += tail;
  return marks;
}

bool writeChapterLabels(const SoundtrackPlan& plan, const std::string& soundtrackPath, const OutputSettings& settings) {
  if (settings.chapters == ChapterMode::Off) return true;
  return writeLabelsFile(labelsPathFor(soundtrackPath), deliveredChapters(plan, settings));
}

}  // namespace kestrova
