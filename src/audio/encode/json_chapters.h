// Chapters as a JSON file for podcast feeds: the podcast namespace's JSON
// chapters format, version 1.2.0, which a feed links to an episode
// (`{"version": "1.2.0", "chapters": [{"startTime": 0, "title": "Intro"}, ...]}`).
#pragma once

#include <string>
#include <vector>

#include "audio/encode/chapters.h"

namespace kestrova {

// The file's text: the version, the episode's title when there is one, and
// each chapter's start and end in seconds (milliseconds kept) and title.
std::string jsonChaptersText(const std::vector<ChapterMark>& marks, const std::string& episodeTitle);

// The JSON chapters of a soundtrack: its path with the extension replaced
// by ".chapters.json" ("bande.mp3" -> "bande.chapters.json").
std::string jsonChaptersPathFor(const std::string& soundtrackPath);

// Writes the file atomically; false (an earlier file intact) on failure.
bool writeJsonChapters(const std::string& path, const std::vector<ChapterMark>& marks, const std::string& episodeTitle);

}  // namespace kestrova
