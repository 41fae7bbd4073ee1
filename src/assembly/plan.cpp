// The checks of a build and the plan they make. This is the one place of a
// build where the entries of the lists are read.
#include "assembly/plan.h"

#include <algorithm>
#include <unordered_map>
#include <optional>
#include <unordered_set>

#include "assembly/build.h"
#include "assembly/clip_durations.h"
#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "base/byte_source.h"
#include "base/worker_pool.h"
#include "project/list_entry.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

// Every entry of a list, split once.
std::vector<ListEntry> readEntries(const EntryList& list) {
  std::vector<ListEntry> entries;
  entries.reserve(list.entries.size());
  for (const std::string& text : list.entries) entries.push_back(parseListEntry(text));
  return entries;
}

// A duration from the probe (1/10 000 s) in samples at 22 050 Hz, rounded
// down: d * 22 050 / 10 000 = d * 441 / 200.
uint64_t probedSamples(int32_t d) { return uint64_t{static_cast<uint32_t>(d)} * 441 / 200; }

bool replacesAClip(const ProjectState& state, const std::vector<ListEntry>& comments,
                   const std::vector<ListEntry>& music, const std::string& mute) {
  const auto names = [&](const std::vector<ListEntry>& list) {
    for (const ListEntry& entry : list) {
      if (entry.name == state.outputName && entry.name != mute) return true;
    }
    return false;
  };
  return (state.outputFolder() == state.commentsFolder && names(comments)) ||
         (state.musicFolder == state.outputFolder() && names(music));
}

PlanResult refusal(int messageId, const std::string& name, SoundtrackPlan plan = {}) {
  PlanResult result;
  result.messageId = messageId;
  result.name = name;
  result.plan = std::move(plan);
  return result;
}

// One clip file of the lists, probed once however often the lists name it.
struct ClipFile {
  ClipFolder* folder = nullptr;  // where its name was looked up
  std::string name;              // a name that gives it (the probe of last resort)
  std::string path;
  bool listed = false;  // the listing held files of that name
  std::optional<FileStamp> stamp;
  bool stamped = false;  // the stamp was taken as the name was looked up
  bool known = false;  // its duration is known
  bool compressed = false;
  int32_t duration = 0;
  std::vector<LoadMode> modes;  // the modes the mix loads it in
};

// The durations of every clip file: kept ones as they are; the others
// opened once each, side by side on the pool, told WAV from compressed and
// probed from that opening (a compressed clip when the decoded cache holds
// it); compressed clips not decoded yet are decoded into the cache on every
// core (prepareDecodedClips), then probed from it. A file that cannot be opened
// is probed the usual way (probeClipDuration), which looks its name up
// again and gives 0.
void measureClips(std::vector<ClipFile>& files, ClipDurations* kept) {
  if (kept) {
    // Every file's status (the lookup of its name took most), the others
    // side by side on the pool, and its duration kept: a long list names
    // thousands of files, and a re-plan after a level step is little else.
    // The kept durations are only read meanwhile.
    const ClipDurations& durations = *kept;
    forEachOnPool(WorkerPool::shared(), files.size(), 64, [&files, &durations](std::size_t n) {
      ClipFile& f = files[n];
      if (!f.stamped) f.stamp = stampOf(f.path);
      if (!f.stamp) return;
      if (const auto k = durations.find(f.path, *f.stamp)) {
        f.known = true;
        f.compressed = k->compressed;
        f.duration = k->duration;
      }
    });
  }
  std::vector<ClipFile*> toLook;
  for (ClipFile& f : files)
    if (!f.known) toLook.push_back(&f);
  forEachOnPool(WorkerPool::shared(), toLook.size(), 16, [&toLook](std::size_t k) {
    ClipFile& f = *toLook[k];
    try {
      // What is not a file is never opened here (a named pipe could
      // block): the probe by name below says what it is.
      if (!specialFileFailure(f.path).ok()) return;
      FileByteSource source(f.path);
      if (!source.isOpen()) return;  // probed below, by its name
      if (isCompressedClip(source)) {
        f.compressed = true;
        // Decoded before (its cache entry is there): measured from the
        // entry now, through this opening. Otherwise it is decoded on
        // every core below, then measured.
        CacheKey key;
        if (cacheKeyOf(f.path, key) && !findCacheEntry(key, EntryCheck::Header).empty()) {
          probeClip(source, f.path, f.duration);
          f.known = true;
        }
        return;
      }
      // A WAV file: the probe reads it from this opening (its path only
      // matters to compressed clips).
      probeClip(source, f.duration);
      f.known = true;
    } catch (...) {
      // Left to the probe by name below, which reports what fails.
    }
  });

  // Every compressed clip just looked at, so that the mix's images at a
  // rate it resamples are made ahead too.
  std::vector<ClipForMix> compressed;
  for (ClipFile* f : toLook)
    if (f->compressed)
      for (LoadMode mode : f->modes) compressed.push_back({f->path, mode, true});
  if (!compressed.empty()) prepareDecodedClips(compressed);
  for (ClipFile* f : toLook) {
    if (f->known) continue;
    probeClipDuration(*f->folder, f->name, f->duration);
    f->known = true;
  }
  if (kept) {
    std::unordered_set<std::string> used;
    used.reserve(files.size());
    for (ClipFile& f : files) {
      used.insert(f.path);
      if (f.stamp) kept->keep(f.path, *f.stamp, {f.duration, f.compressed});
    }
    kept->keepOnly(used);
  }
}

// The plan of the lists as they stand; with `check`, the build's refusals
// in their order (the plan then holds what was measured up to the refusal).
PlanResult makePlan(const ProjectState& state, bool check, const PlanOptions& options) {
  const std::string mute = loadString(IDS_MUTE);
  const std::vector<ListEntry> commentEntries = readEntries(state.commentList);
  const std::vector<ListEntry> musicEntries = readEntries(state.musicList);

  // Each folder is listed at most once for all its names (a name without
  // its exact "<name>.wav", such as the silent entry, is looked up in it).
  ClipFolder commentClips(state.commentsFolder);
  std::optional<ClipFolder> ownMusicClips;
  if (state.musicFolder != state.commentsFolder) ownMusicClips.emplace(state.musicFolder);
  ClipFolder& musicClips = ownMusicClips ? *ownMusicClips : commentClips;

  // A soundtrack longer than a WAV file can hold, known from the comments'
  // numbers alone: refused before any clip is decoded (when every entry has
  // a number; else the comment pass refuses the first without one).
  if (check) {
    uint64_t total = 0;
    bool numbered = true;
    for (const ListEntry& entry : commentEntries) {
      if (entry.inInt32Range() && entry.number >= 0) {
        total += static_cast<uint64_t>(entry.number);
      } else {
        numbered = false;
      }
    }
    if (numbered && total * static_cast<uint64_t>(kSamplesPerTenth) > kMaxOutputSamples) {
      const BuildOutcome tooLong = soundtrackTooLong(total * static_cast<uint64_t>(kSamplesPerTenth));
      PlanResult result = refusal(tooLong.messageId, tooLong.name);
      result.reason = tooLong.reason;
      return result;
    }
  }

  // Every clip file once, the silent entry's included (a clip of that name
  // in the comments folder is measured like any other), with the modes the
  // mix loads it in.
  std::vector<ClipFile> files;
  std::unordered_map<std::string, std::size_t> fileOf;
  const auto fileFor = [&](ClipFolder& folder, const std::string& name, std::optional<LoadMode> mode) -> int {
    if (name.empty()) return -1;  // measures 0, as the probe gives an empty name
    bool listed = false;
    struct stat status {};
    std::string path = folder.clipFile(name, &listed, options.durations ? &status : nullptr);
    auto [it, fresh] = fileOf.emplace(path, files.size());
    if (fresh) {
      ClipFile f;
      f.folder = &folder;
      f.name = name;
      f.path = std::move(path);
      f.listed = listed;
      if (S_ISREG(status.st_mode)) {
        f.stamp = stampOf(status);
        f.stamped = true;
      }
      files.push_back(std::move(f));
    }
    ClipFile& f = files[it->second];
    if (mode && std::find(f.modes.begin(), f.modes.end(), *mode) == f.modes.end()) f.modes.push_back(*mode);
    return static_cast<int>(it->second);
  };
  std::vector<int> commentFile, pieceFile;
  commentFile.reserve(commentEntries.size());
  for (const ListEntry& entry : commentEntries)
    commentFile.push_back(fileFor(commentClips, entry.name,
                                  entry.name != mute ? std::optional<LoadMode>(kCommentMixMode) : std::nullopt));
  pieceFile.reserve(musicEntries.size());
  for (const ListEntry& entry : musicEntries) pieceFile.push_back(fileFor(musicClips, entry.name, kMusicMixMode));
  measureClips(files, options.durations);
  const auto durationOf = [&](int file) { return file < 0 ? 0 : files[static_cast<std::size_t>(file)].duration; };

  SoundtrackPlan plan;
  plan.slopeTenths = state.slope;
  plan.rampSamples = slopeSamples(state.slope);
  plan.commentLevel = state.commentLevel;
  plan.musicLevel = state.musicLevel;
  plan.crossfadeTenths = std::max(0, options.crossfadeTenths);
  plan.commentsFolder = state.commentsFolder;
  plan.musicFolder = state.musicFolder;

  // Comment pass. Sums are kept in 64 bits: no total wraps around.
  plan.comments.reserve(commentEntries.size());
  uint64_t tenths = 0;
  for (std::size_t j = 0; j < commentEntries.size(); ++j) {
    const ListEntry& entry = commentEntries[j];
    const bool hasWindow = entry.inInt32Range() && entry.number >= 0;
    if (check && !hasWindow) return refusal(IDS_COMMENT_NO_DURATION, entry.name, std::move(plan));
    PlannedComment comment;
    comment.name = entry.name;
    comment.silent = entry.name == mute;
    // Unchecked, an entry without a usable number has an empty window.
    comment.tenths = hasWindow ? entry.number : 0;
    comment.probedDuration = durationOf(commentFile[j]);
    const uint64_t n = static_cast<uint64_t>(comment.tenths);
    if (check && n * 1000 < static_cast<uint32_t>(comment.probedDuration))
      return refusal(IDS_COMMENT_TOO_SHORT, entry.name, std::move(plan));
    comment.firstSample = tenths * static_cast<uint64_t>(kSamplesPerTenth);
    comment.samples = static_cast<uint64_t>(windowSamples(comment.tenths));
    plan.comments.push_back(std::move(comment));
    tenths += n;
  }
  plan.commentTotalMs = tenths * 100;
  plan.outputSamples = tenths * static_cast<uint64_t>(kSamplesPerTenth);

  // Music pass.
  plan.pieces.reserve(musicEntries.size());
  uint64_t musicMs = 0;
  uint64_t stream = 0;
  uint64_t piecesWithSound = 0;
  for (std::size_t j = 0; j < musicEntries.size(); ++j) {
    const ListEntry& entry = musicEntries[j];
    PlannedPiece piece;
    piece.name = entry.name;
    piece.amplification = entry.numberOr(100);
    piece.probedDuration = durationOf(pieceFile[j]);
    musicMs += static_cast<uint32_t>(piece.probedDuration) / 10u;
    if (piece.probedDuration > 0) ++piecesWithSound;
    piece.firstSample = stream;
    piece.samples = probedSamples(piece.probedDuration);
    stream += piece.samples;
    plan.pieces.push_back(std::move(piece));
  }
  plan.musicTotalMs = musicMs;
  plan.musicRunsOut = stream < plan.outputSamples;
  plan.musicRunOutSample = plan.musicRunsOut ? stream : 0;

  // With a cross-fade every join between pieces that have sound overlaps:
  // the music the comments can count on is shorter by all the overlaps.
  const uint64_t overlapMs =
      piecesWithSound > 1 ? (piecesWithSound - 1) * static_cast<uint64_t>(plan.crossfadeTenths) * 100 : 0;
  const uint64_t countedMs = musicMs > overlapMs ? musicMs - overlapMs : 0;
  if (check && (countedMs < plan.commentTotalMs || musicEntries.empty())) {
    // Short of music and no piece has sound, most often because the only
    // one cannot be read: the first that cannot be loaded is named, with
    // its reason (116), as its load says it.
    if (piecesWithSound == 0) {
      for (const PlannedPiece& piece : plan.pieces) {
        WavImage image;
        const AudioResult load = loadClip(musicClips, piece.name, image, kMusicMixMode);
        if (load.ok()) continue;
        const BuildOutcome failed = clipLoadFailure(load, piece.name);
        PlanResult result = refusal(failed.messageId, failed.name, std::move(plan));
        result.reason = failed.reason;
        return result;
      }
    }
    return refusal(IDS_MUSIC_TOO_SHORT, "", std::move(plan));
  }
  PlanResult result;
  result.ok = true;
  result.plan = std::move(plan);
  return result;
}

}  // namespace

uint64_t PlannedComment::speechSamples() const { return std::min(samples, probedSamples(probedDuration)); }

PlanResult makeSoundtrackPlan(const ProjectState& state, const PlanOptions& options) {
  return makePlan(state, true, options);
}

std::string PlanResult::message() const {
  if (ok) return std::string();
  return reason.empty() ? formatString(messageId, name) : formatString(messageId, {name, reason});
}

SoundtrackPlan planWithoutChecks(const ProjectState& state) { return makePlan(state, false, {}).plan; }

uint64_t samplesAtRate(uint64_t baseSamples, uint32_t rate) {
  // Whole tenths first, so that no product grows with the position.
  const uint64_t tenths = baseSamples / static_cast<uint64_t>(kSamplesPerTenth);
  const uint64_t rest = baseSamples % static_cast<uint64_t>(kSamplesPerTenth);
  return tenths * rate / 10 + rest * rate / kBaseRate;
}

bool isAcceptableOutputName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool soundtrackWouldReplaceAClip(const ProjectState& state) {
  return replacesAClip(state, readEntries(state.commentList), readEntries(state.musicList), loadString(IDS_MUTE));
}

OutputCheck checkSoundtrackOutput(const ProjectState& state) {
  OutputCheck check;
  if (!isAcceptableOutputName(state.outputName)) {
    check.messageId = IDS_NAME_SOUNDTRACK;
    return check;
  }
  if (soundtrackWouldReplaceAClip(state)) {
    check.messageId = IDS_SOUNDTRACK_REPLACES_CLIP;
    check.name = state.outputName;
    return check;
  }
  check.ok = true;
  check.output.folder = state.outputFolder();
  check.output.name = state.outputName;
  check.output.path = clipPathForLoad(check.output.folder, check.output.name);
  return check;
}

std::string OutputCheck::message() const { return ok ? std::string() : formatString(messageId, name); }

PlanResult checkAndPlan(const ProjectState& state, const PlanOptions& options, OutputCheck& output) {
  output = checkSoundtrackOutput(state);
  if (!output.ok) return refusal(output.messageId, output.name);
  return makeSoundtrackPlan(state, options);
}

BuildChecks checkBuild(const ProjectState& state) {
  OutputCheck output;
  const PlanResult made = checkAndPlan(state, {}, output);
  BuildChecks checks;
  checks.ok = made.ok;
  checks.messageId = made.messageId;
  checks.name = made.name;
  checks.commentTotalMs = made.plan.commentTotalMs;
  checks.musicTotalMs = made.plan.musicTotalMs;
  checks.outputSamples = made.plan.outputSamples;
  return checks;
}

}  // namespace kestrova
