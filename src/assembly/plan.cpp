// The checks of a build and the plan they make. This is the one place of a
// build where the entries of the lists are read.
#include "assembly/plan.h"

#include <algorithm>
#include <optional>

#include "assembly/build.h"
#include "assembly/clips_ahead.h"
#include "assembly/mixing.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decode_compressed.h"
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

// The plan of the lists as they stand; with `check`, the build's refusals
// in their order (the plan then holds what was measured up to the refusal).
PlanResult makePlan(const ProjectState& state, bool check) {
  if (check && !isAcceptableOutputName(state.outputName)) return refusal(IDS_NAME_SOUNDTRACK, "");

  const std::string mute = loadString(IDS_MUTE);
  const std::vector<ListEntry> commentEntries = readEntries(state.commentList);
  const std::vector<ListEntry> musicEntries = readEntries(state.musicList);
  if (check && replacesAClip(state, commentEntries, musicEntries, mute))
    return refusal(IDS_SOUNDTRACK_REPLACES_CLIP, state.outputName);

  // Each folder is listed at most once for all its names (a name without
  // its exact "<name>.wav", such as the silent entry, is looked up in it).
  ClipFolder commentClips(state.commentsFolder);
  std::optional<ClipFolder> ownMusicClips;
  if (state.musicFolder != state.commentsFolder) ownMusicClips.emplace(state.musicFolder);
  ClipFolder& musicClips = ownMusicClips ? *ownMusicClips : commentClips;

  // Compressed clips are decoded into the cache on every core first, so
  // that the probes below read PCM and the mix its images as it loads them.
  std::vector<ClipForMix> clipFiles;
  for (const ListEntry& entry : commentEntries)
    if (entry.name != mute) clipFiles.push_back({commentClips.clipFile(entry.name), kCommentMixMode});
  for (const ListEntry& entry : musicEntries)
    clipFiles.push_back({musicClips.clipFile(entry.name), kMusicMixMode});
  prepareDecodedClips(clipFiles);

  SoundtrackPlan plan;
  plan.slopeTenths = state.slope;
  plan.rampSamples = slopeSamples(state.slope);
  plan.commentLevel = state.commentLevel;
  plan.musicLevel = state.musicLevel;
  plan.commentsFolder = state.commentsFolder;
  plan.musicFolder = state.musicFolder;
  plan.outputFolder = state.outputFolder();
  plan.outputName = state.outputName;

  // Comment pass. Sums are kept in 64 bits: no total wraps around.
  plan.comments.reserve(commentEntries.size());
  uint64_t tenths = 0;
  for (const ListEntry& entry : commentEntries) {
    const bool hasWindow = entry.inInt32Range() && entry.number >= 0;
    if (check && !hasWindow) return refusal(IDS_COMMENT_NO_DURATION, entry.name, std::move(plan));
    PlannedComment comment;
    comment.name = entry.name;
    comment.silent = entry.name == mute;
    // Unchecked, an entry without a usable number has an empty window.
    comment.tenths = hasWindow ? entry.number : 0;
    probeClipDuration(commentClips, entry.name, comment.probedDuration);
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
  for (const ListEntry& entry : musicEntries) {
    PlannedPiece piece;
    piece.name = entry.name;
    piece.amplification = entry.numberOr(100);
    probeClipDuration(musicClips, entry.name, piece.probedDuration);
    musicMs += static_cast<uint32_t>(piece.probedDuration) / 10u;
    piece.firstSample = stream;
    piece.samples = probedSamples(piece.probedDuration);
    stream += piece.samples;
    plan.pieces.push_back(std::move(piece));
  }
  plan.musicTotalMs = musicMs;
  plan.musicRunsOut = stream < plan.outputSamples;
  plan.musicRunOutSample = plan.musicRunsOut ? stream : 0;
  plan.outputPath = clipPathForLoad(plan.outputFolder, plan.outputName);

  if (check && (musicMs < plan.commentTotalMs || musicEntries.empty()))
    return refusal(IDS_MUSIC_TOO_SHORT, "", std::move(plan));
  PlanResult result;
  result.ok = true;
  result.plan = std::move(plan);
  return result;
}

}  // namespace

uint64_t PlannedComment::speechSamples() const { return std::min(samples, probedSamples(probedDuration)); }

PlanResult makeSoundtrackPlan(const ProjectState& state) { return makePlan(state, true); }

std::string PlanResult::message() const { return ok ? std::string() : formatString(messageId, name); }

SoundtrackPlan planWithoutChecks(const ProjectState& state) { return makePlan(state, false).plan; }

uint64_t samplesAtRate(uint64_t baseSamples, uint32_t rate) {
  // Whole tenths first, so that no product grows with the position.
  const uint64_t tenths = baseSamples / static_cast<uint64_t>(kSamplesPerTenth);
  const uint64_t rest = baseSamples % static_cast<uint64_t>(kSamplesPerTenth);
  return tenths * rate / 10 + rest * rate / kPlanBaseRate;
}

bool isAcceptableOutputName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool soundtrackWouldReplaceAClip(const ProjectState& state) {
  return replacesAClip(state, readEntries(state.commentList), readEntries(state.musicList),
                       loadString(IDS_MUTE));
}

BuildChecks checkBuild(const ProjectState& state) {
  const PlanResult made = makeSoundtrackPlan(state);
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
