// The integrated loudness of each clip, measured once for clip levelling
// ("niveler les sons") and kept beside the decoded cache: one small file
// per clip in the cache folder, "level-<hash of the path>.txt", holding the
// clip's path, size and modification time (the decoded cache's key) and
// its loudness. A clip changed since, or a file that cannot be read, is
// measured again. Nothing is kept when the cache folder does not exist or
// the cache is turned off.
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
