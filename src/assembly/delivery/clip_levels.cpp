#include "assembly/delivery/clip_levels.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "audio/compressed/decoded_cache.h"

namespace kestrova {

namespace {

std::string levelFileOf(const CacheKey& key) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a of the path
  for (unsigned char c : key.path) h = (h ^ c) * 1099511628211ull;
  char name[48];
  std::snprintf(name, sizeof name, "level-%016llx.txt", static_cast<unsigned long long>(h));
  return decodedCacheFolder() + name;
}

std::string keyText(const CacheKey& key) {
  return key.path + "\n" + std::to_string(key.size) + "\n" + std::to_string(key.mtimeNs) + "\n";
}

bool cacheUsable() {
  struct stat st {};
  return decodedCacheLimit() > 0 && ::stat(decodedCacheFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<double> keptClipLoudness(const std::string& path) {
  CacheKey key;
  if (!cacheUsable() || !cacheKeyOf(path, key)) return std::nullopt;
  std::ifstream in(levelFileOf(key), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  const std::string expected = keyText(key);
  if (content.compare(0, expected.size(), expected) != 0) return std::nullopt;
  char* end = nullptr;
  const std::string value = content.substr(expected.size());
  const double lufs = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || !std::isfinite(lufs)) return std::nullopt;
  return lufs;
}

void keepClipLoudness(const std::string& path, double lufs) {
  CacheKey key;
  if (!std::isfinite(lufs) || !cacheUsable() || !cacheKeyOf(path, key)) return;
  char value[32];
  std::snprintf(value, sizeof value, "%.6f\n", lufs);
  writeFileAtomically(levelFileOf(key), keyText(key) + value);
}

}  // namespace kestrova
