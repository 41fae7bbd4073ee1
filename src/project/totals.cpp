#include "project/totals.h"

#include <algorithm>

#include "audio/audio.h"
#include "project/list_entry.h"

namespace kestrova {

int32_t commentTotalSeconds(const std::vector<std::string>& entries) {
  // Each term lies in the 32-bit range, so the 64-bit sum cannot overflow
  // for any list that fits in memory; it is clamped all the same.
  int64_t tenths = 0;
  for (const std::string& text : entries) {
    ListEntry entry = parseListEntry(text);
    if (!entry.inInt32Range()) continue;
    tenths += entry.number32();
    tenths = std::clamp<int64_t>(tenths, INT64_MIN / 2, INT64_MAX / 2);
  }
  int64_t seconds = tenths / 10;  // truncates toward zero
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

uint32_t musicTotalSeconds(const std::vector<std::string>& entries, const std::string& musicFolder) {
  uint32_t milliseconds = 0;
  for (const std::string& text : entries) {
    ListEntry entry = parseListEntry(text);
    int32_t duration = 0;
    probeClipDuration(musicFolder, entry.name, duration);
    if (duration <= 0) continue;
    uint32_t term = static_cast<uint32_t>(duration) / 10;
    milliseconds = (term > UINT32_MAX - milliseconds) ? UINT32_MAX : milliseconds + term;
  }
  return milliseconds / 1000;
}

std::string formatTotal(int32_t seconds) { return std::to_string(seconds) + "s"; }

}  // namespace kestrova
