// The integrated loudness of each clip, measured once for clip levelling
// ("niveler les sons") and kept in the decoded cache as a record of its
// own: keyed by the clip as the decoded cache keys it (path, size, times,
// inode, the hash of its ends), checked whole, counted in the cache's
// bound, trimmed and cleared with the other entries. The value is kept to
// the bit, so that a build that reads it levels exactly as the build that
// measured it, and as a build without the cache. A clip changed since, or
// a record that is damaged, is measured again. Nothing is kept when the
// cache folder does not exist or the cache is turned off.
#pragma once

#include <optional>
#include <string>

namespace kestrova {

// The loudness kept for the clip file at `path`, if any and still valid;
// `how`, when given, names the way it was measured (the output it was
// measured for): a figure of each way is kept apart.
std::optional<double> keptClipLoudness(const std::string& path, const std::string& how = std::string());
// Keeps `lufs` for the clip file at `path` (silently nothing on failure).
void keepClipLoudness(const std::string& path, double lufs);
void keepClipLoudness(const std::string& path, const std::string& how, double lufs);

}  // namespace kestrova
