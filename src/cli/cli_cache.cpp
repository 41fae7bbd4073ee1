// cache: the decoded cache of compressed clips from the command line.
//
//   cache            its folder, entries and size
//   cache --clear    removes every entry
#include <cstdio>
#include <string>

#include "audio/compressed/decoded_cache.h"
#include "cli/cli.h"

namespace kestrova::cli {

// Printed above the long details by --help and alone after an unknown argument.
const char* const kCacheUsage =
    "  cache [--clear]                show the decoded cache's folder and size, or empty it";

namespace {

const char* const kCacheDetails =
    "Compressed clips (MP3, FLAC, Ogg, Opus, AIFF, M4A) are decoded once and\n"
    "kept as PCM in $XDG_CACHE_HOME/kestrova, else ~/.cache/kestrova, up to\n"
    "2 GB (KESTROVA_CACHE_MAX: bytes, or with a K, M or G suffix; 0 turns the\n"
    "cache off); the oldest-used entries go first. The clip levels of\n"
    "--level-clips are kept there too. Prints the folder, the number of\n"
    "entries, their size in bytes, the bound, and what the last build used:\n"
    "when that is more than the bound, raise KESTROVA_CACHE_MAX above it.\n"
    "--clear removes every entry.\n"
    "Exit status 0 on success, 1 when some entry could not be removed.\n";

// Divides by 1024 twice, so one MB here is 1,048,576 bytes: 1,572,864 bytes print as "1.5 MB", and
// anything under about 51 KB prints as "0.0 MB". The largest uint64_t has 14 digits before the
// point in this unit, so 32 characters are enough.
std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

// Goes through the whole command line before touching the cache, so `cache --clear --bogus` is
// refused with nothing removed.
int runCache(const Args& args) {
  bool clear = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf("Usage:\n%s\n\n%s", kCacheUsage, kCacheDetails);
      return kExitOk;
    }
    if (a != "--clear") {
      std::fprintf(stderr, "kestrova-cli cache: unknown argument '%s'\nUsage:\n%s\n", a.c_str(), kCacheUsage);
      return kExitUsage;
    }
    clear = true;
  }
  const std::string folder = decodedCacheFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "kestrova-cli cache: no cache folder (neither XDG_CACHE_HOME nor HOME is set)\n");
    return kExitFailed;
  }
  if (clear) {
    // What was removed is the difference between the figures on either side of the clearing, so a
    // partial failure counts only what went: 10 entries before and 3 after print as 7 removed.
    const CacheStats before = decodedCacheStats();
    const bool ok = clearDecodedCache();
    const CacheStats after = decodedCacheStats();
    std::printf("%s: removed %llu entries (%s)\n", folder.c_str(),
                static_cast<unsigned long long>(before.entries - after.entries),
                megabytes(before.bytes - after.bytes).c_str());
    // The line above is printed on failure too; the exit status is what tells a script that
    // entries remain.
    if (!ok) std::fprintf(stderr, "kestrova-cli cache: some entries could not be removed\n");
    return ok ? kExitOk : kExitFailed;
  }
  const CacheStats stats = decodedCacheStats();
  const uint64_t limit = decodedCacheLimit();
  std::printf("%s: %llu entries, %llu bytes (%s), limit %s%s\n", folder.c_str(),
              static_cast<unsigned long long>(stats.entries), static_cast<unsigned long long>(stats.bytes),
              megabytes(stats.bytes).c_str(), megabytes(limit).c_str(), limit == 0 ? " (off)" : "");
  // Zero leaves this line out. The advice needs strictly more than the limit: a build that used
  // exactly the limit gets none.
  if (stats.lastBatchBytes > 0) {
    std::printf("the last build used %s of entries%s\n", megabytes(stats.lastBatchBytes).c_str(),
                stats.lastBatchBytes > limit ? ", more than the limit: set KESTROVA_CACHE_MAX above it" : "");
  }
  return kExitOk;
}

}  // namespace kestrova::cli
