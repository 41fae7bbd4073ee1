/*
 * Keeps a clip's loudness as an eight-byte record in the decoded cache and reads it back. Both
 * directions build their key through levelKeyOf, so a figure is found only for the same file
 * measured in the same way. Whatever goes wrong in a lookup gives no value, and the caller
 * measures again.
 */
#include "assembly/delivery/clip_levels.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/compressed/decoded_cache.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

// What the record holds; part of its key. Raise the number when the
// measurement changes.
constexpr const char* kLevelVariant = "clip loudness 2 (integrated, as measured)";

// `how`: the way of measuring (the output layout the clip is heard in).
bool levelKeyOf(const std::string& path, const std::string& how, CacheKey& key) {
  struct stat st {};
  // Tested before the clip is keyed, to spare that work when nothing can be kept.
  if (decodedCacheLimit() == 0 || ::stat(decodedCacheFolder().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!cacheKeyOf(path, key)) return false;
  // The variant keeps this record apart from others of the same clip, and each way of measuring
  // apart from the rest.
  key.variant = how.empty() ? std::string(kLevelVariant) : std::string(kLevelVariant) + ", " + how;
  return true;
}

}  // namespace

std::optional<double> keptClipLoudness(const std::string& path, const std::string& how) {
  CacheKey key;
  if (!levelKeyOf(path, how, key)) return std::nullopt;
  const std::optional<std::string> bytes = readCacheRecord(key);
  if (!bytes || bytes->size() != 8) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes->data());
  // The low half comes first, as keepClipLoudness writes it; the two must change together.
  const uint64_t bits = uint64_t{getU32(p)} | (uint64_t{getU32(p + 4)} << 32);
  double lufs = 0;
  std::memcpy(&lufs, &bits, sizeof lufs);
  if (!std::isfinite(lufs)) return std::nullopt;
  return lufs;
}

void keepClipLoudness(const std::string& path, double lufs) { keepClipLoudness(path, std::string(), lufs); }

void keepClipLoudness(const std::string& path, const std::string& how, double lufs) {
  CacheKey key;
  // Silence, at minus infinity, is not kept, so such a clip is measured anew each time.
  if (!std::isfinite(lufs) || !levelKeyOf(path, how, key)) return;
  uint64_t bits = 0;
  std::memcpy(&bits, &lufs, sizeof bits);
  std::string bytes(8, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  putU32(p, static_cast<uint32_t>(bits));
  putU32(p + 4, static_cast<uint32_t>(bits >> 32));
  storeCacheRecord(key, bytes);
}

}  // namespace kestrova
