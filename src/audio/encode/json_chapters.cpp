/*
 * Turns chapter marks into a JSON document and puts it beside the soundtrack. The text is built
 * whole in memory before the atomic write receives it, and the path is derived separately by the
 * caller's choice.
 */
#include "audio/encode/json_chapters.h"

#include "base/atomic_file.h"
#include "base/json_writer.h"

namespace kestrova {

namespace {

// Seconds with the milliseconds kept: 61.25, not 61.250000000001.
double seconds(uint64_t ms) { return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0; }

}  // namespace

std::string jsonChaptersText(const std::vector<ChapterMark>& marks, const std::string& episodeTitle) {
  JsonWriter json;
  json.beginObject();
  json.key("version");
  json.value("1.2.0");
  // An empty title leaves the key out, while the chapters array is written even with no marks.
  if (!episodeTitle.empty()) {
    json.key("title");
    json.value(episodeTitle);
  }
  json.key("chapters");
  json.beginArray();
  for (const ChapterMark& m : marks) {
    json.beginObject();
    json.key("startTime");
    json.value(seconds(m.startMs));
    json.key("endTime");
    json.value(seconds(m.endMs));
    json.key("title");
    json.value(m.title);
    json.endObject();
  }
  json.endArray();
  json.endObject();
  return json.text();
}

std::string jsonChaptersPathFor(const std::string& soundtrackPath) {
  const std::size_t slash = soundtrackPath.find_last_of('/');
  const std::size_t dot = soundtrackPath.find_last_of('.');
  // The dot must lie past the first character of the last path component: "ep.1/track" and
  // "ep/.track" keep their whole name, "ep/a.mp3" becomes "ep/a.chapters.json".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? soundtrackPath.substr(0, dot) : soundtrackPath) + ".chapters.json";
}

bool writeJsonChapters(const std::string& path, const std::vector<ChapterMark>& marks,
                       const std::string& episodeTitle) {
  return writeFileAtomically(path, jsonChaptersText(marks, episodeTitle));
}

}  // namespace kestrova
