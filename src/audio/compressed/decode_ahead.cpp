// Decoding ahead: a build's compressed clips decoded into the cache side by
// side on the worker pool before it probes them (prepareDecodedClips).
#include <malloc.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decode_dispatch.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/compressed/mix_image.h"
#include "audio/dsp/resample.h"
#include "base/worker_pool.h"

namespace kestrova {

using namespace compressed;

void prepareDecodedClips(const std::vector<ClipForMix>& clips) {
  if (decodedCacheLimit() == 0) return;
  // One task per clip file, with the modes the mix loads it in.
  struct Job {
    CacheKey key;
    bool decode = false;
    bool resampled = false;       // at a rate the mix resamples, or not known yet
    std::vector<LoadMode> modes;  // the mix images to make
  };
  std::vector<Job> jobs;
  // A clip named again (a long list uses its clips over and over) is looked
  // at once per mode; two paths of one file are told apart by the key's
  // real path.
  std::set<std::pair<std::string, int>> namesSeen;
  std::map<std::string, std::size_t> jobOf;
  WorkerPool& pool = WorkerPool::shared();
  // Which files are compressed, told by their first bytes (most are WAV
  // files, whose keys are never made), looked at side by side on the pool:
  // a long list's files, one after the other, held up the build's start.
  std::map<std::string, bool> compressed;
  for (const ClipForMix& clip : clips) compressed[clip.path] |= clip.compressed;
  {
    std::vector<std::pair<const std::string*, bool*>> files;
    files.reserve(compressed.size());
    for (auto& [path, flag] : compressed)
      if (!flag) files.emplace_back(&path, &flag);
    constexpr std::size_t kFilesPerTask = 16;
    forEachOnPool(pool, files.size(), kFilesPerTask, [&files](std::size_t k) {
      try {
        if (!specialFileFailure(*files[k].first).ok()) return;  // never read: a pipe could block
        FileByteSource source(*files[k].first);
        *files[k].second = source.isOpen() && isCompressedClip(source);
      } catch (...) {
        // Taken for a WAV file: its probe and its load report what fails.
      }
    });
  }
  for (const ClipForMix& clip : clips) {
    if (!namesSeen.insert({clip.path, static_cast<int>(clip.mode)}).second) continue;
    if (!compressed[clip.path]) continue;
    CacheKey key;
    if (!cacheKeyOf(clip.path, key)) continue;
    auto found = jobOf.find(key.path);
    if (found == jobOf.end()) {
      Job job;
      CacheEntry entry;
      job.decode = !openCacheEntry(key, EntryCheck::Header, entry);
      const uint32_t rate = entry.header().sampleRate;
      job.resampled = job.decode || (!isMixRate(rate) && isResampledRate(rate));
      job.key = std::move(key);
      found = jobOf.emplace(job.key.path, jobs.size()).first;
      jobs.push_back(std::move(job));
    }
    Job& job = jobs[found->second];
    if (job.resampled && std::find(job.modes.begin(), job.modes.end(), clip.mode) == job.modes.end() &&
        findCacheEntry(mixImageKey(job.key, clip.mode), EntryCheck::Header).empty())
      job.modes.push_back(clip.mode);
  }
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(jobs.size());
  for (const Job& job : jobs) {
    if (!job.decode && job.modes.empty()) continue;
    tasks.push_back(pool.submit([&job] {
      CacheEntry entry;
      std::optional<MixImageWriter> follow;  // the first image, made as the clip is decoded in ranges
      if (job.decode) {
        FileByteSource source(job.key.path);
        if (!source.isOpen()) return;
        if (!job.modes.empty()) follow.emplace(job.key, job.modes.front());
        Decoded decoded;
        decodeToWav(source, &job.key, decoded, false, follow ? &*follow : nullptr);
        entry = std::move(decoded.opened);
      } else {
        openCacheEntry(job.key, EntryCheck::Header, entry);
      }
      if (!entry.isOpen()) return;
      for (LoadMode mode : job.modes)
        if (!follow || follow->mode != mode || !follow->committed) storeMixImage(job.key, entry, mode);
    }));
  }
  for (WorkerPool::Task& task : tasks) {
    try {
      task.wait();
    } catch (...) {
      // A clip that failed here is decoded again, and reported, by its probe.
    }
  }
  // The cache's index brought up to date and trimmed, once for the batch.
  finishCacheBatch();
  // The decoders' buffers, freed, go back to the system before the mix
  // takes its images (a few megabytes of the build's peak).
  if (!tasks.empty()) malloc_trim(0);
}

}  // namespace kestrova
