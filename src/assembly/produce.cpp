#include "assembly/produce.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "assembly/chapter_plan.h"
#include "audio/encode/chapters.h"
#include "audio/encode/json_chapters.h"
#include "base/atomic_file.h"

namespace kestrova {

namespace {

// The largest chapters file set aside in memory (999 chapters take some
// 60 KB of labels); a larger file is not one a build wrote, and stays where
// it is.
constexpr std::uintmax_t kMaxKeptLabelsBytes = std::uintmax_t{16} << 20;

// A chapters file of an earlier soundtrack (its labels, its JSON chapters),
// taken away while the new one is made and put back when the build does not
// end with a new soundtrack.
class ChaptersFileSetAside {
 public:
  explicit ChaptersFileSetAside(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return;
    const std::uintmax_t size = std::filesystem::file_size(path_, ec);
    if (ec || size > kMaxKeptLabelsBytes) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || content.size() != size) return;
    if (!std::filesystem::remove(path_, ec) || ec) return;
    content_ = std::move(content);
  }
  // The build made no new soundtrack: the old labels go back.
  void restore() {
    if (content_) writeFileAtomically(path_, *content_);
    content_.reset();
  }
  // The new soundtrack took the name: the old labels are gone for good.
  void drop() { content_.reset(); }

 private:
  std::string path_;
  std::optional<std::string> content_;
};

// The preset's destination rules on a delivered file of `frames` frames:
// from the figures the build measured on the file as it was coded, and,
// for the rules on its samples (audiobooks), from the file read back.
std::vector<RuleOutcome> checkFile(const OutputSettings& settings, Destination destination, const std::string& path,
                                   uint64_t frames, const LoudnessFigures& loudness) {
  DeliveredFile facts;
  std::string error;
  if (!needsSamples(destination) || !readDeliveredFile(path, facts, error)) {
    facts = DeliveredFile();
    facts.codec = formatId(settings.format);
    if (facts.codec == "wav") facts.codec = "pcm";
    if (facts.codec == "m4a") facts.codec = "aac";
    facts.rate = settings.rate;
    facts.channels = settings.channels;
    facts.frames = frames;
    facts.seconds = static_cast<double>(frames) / settings.rate;
    const bool lossy = settings.format == OutputFormat::Mp3 || settings.format == OutputFormat::Opus ||
                       settings.format == OutputFormat::M4a;
    if (lossy) facts.bitrateKbps = settings.bitrateKbps;
    facts.constantBitrate = settings.format == OutputFormat::Mp3 && settings.mp3Mode == Mp3Mode::Cbr;
  }
  facts.loudness = loudness;
  return checkDelivered(facts, destination);
}

void checkForDestination(const OutputSettings& settings, SoundtrackOutcome& out) {
  out.destination = destinationOfPreset(settings.preset);
  if (!out.destination) return;
  if (out.delivery.parts.empty()) {
    out.compliance = checkFile(settings, *out.destination, out.build.path, out.frames, out.loudness);
    return;
  }
  // Split by chapter: every file on its own; the outcome's are the first
  // failing file's (or the first file's when all pass).
  for (DeliveredPart& part : out.delivery.parts) {
    part.compliance = checkFile(settings, *out.destination, part.path, part.frames, part.loudness);
    if (out.compliance.empty() || (allPass(out.compliance) && !allPass(part.compliance)))
      out.compliance = part.compliance;
  }
}

// After a split build of `count` files: the files of an earlier, longer
// set of the same name (numbered past `count`, or with another number of
// digits) that this project built are removed, so that none passes for a
// chapter of the new set. A file it did not build stays.
void removeEarlierChapterFiles(const SoundtrackOutput& output, const OutputSettings& settings, std::size_t count,
                               const std::string& record) {
  const int digits = chapterFileDigits(count);
  std::error_code ec;
  for (int width = 2; width <= 3; ++width) {
    const std::size_t last = width == 2 ? 99 : 999;
    for (std::size_t k = width == digits ? count + 1 : 1; k <= last; ++k) {
      const std::string path = chapterFilePath(output, settings, k, width);
      if (!std::filesystem::is_regular_file(path, ec)) break;  // a set is numbered without gaps
      if (isRecordedSoundtrack(path, record)) std::filesystem::remove(path, ec);
    }
  }
}

SoundtrackOutcome endedWith(BuildOutcome build) {
  SoundtrackOutcome out;
  out.build = std::move(build);
  return out;
}

}  // namespace

std::string soundtrackPath(const SoundtrackOutput& output, const OutputSettings& settings) {
  return settings.isOriginal() ? output.path : deliveryPath(output, settings);
}

std::vector<std::string> soundtrackFiles(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                         const OutputSettings& settings) {
  std::vector<std::string> files;
  if (settings.splitChapters && !settings.isOriginal()) {
    for (const ChapterFile& f : chapterFiles(plan, output, settings)) files.push_back(f.path);
    return files;
  }
  files.push_back(soundtrackPath(output, settings));
  if (settings.chapters != ChapterMode::Off) {
    files.push_back(labelsPathFor(files.front()));
    if (settings.chaptersJson) files.push_back(jsonChaptersPathFor(files.front()));
  }
  return files;
}

PlanOptions planOptionsFor(const OutputSettings& settings, ClipDurations* durations) {
  PlanOptions options;
  options.crossfadeTenths = settings.isOriginal() ? 0 : settings.crossfadeTenths;
  options.durations = durations;
  return options;
}

SoundtrackOutcome produceSoundtrack(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                    const OutputSettings& settings, BuildObserver& observer,
                                    const std::string& record) {
  if (observer.cancelled()) return endedWith(cancelledBuild());
  const std::string path = soundtrackPath(output, settings);
  const std::string labels = labelsPathFor(path);
  const std::string json = jsonChaptersPathFor(path);
  // Split by chapter, every file is one chapter: no labels, no JSON
  // chapters (a feed links one file of an episode).
  const bool split = settings.splitChapters && !settings.isOriginal();
  const bool withLabels = settings.chapters != ChapterMode::Off && !split;
  const bool withJson = withLabels && settings.chaptersJson;
  std::optional<ChaptersFileSetAside> oldLabels, oldJson;
  if (withLabels) oldLabels.emplace(labels);
  if (withJson) oldJson.emplace(json);

  SoundtrackOutcome out;
  out.durationMs = plan.commentTotalMs;
  if (settings.isOriginal()) {
    out.build = buildFromPlan(plan, output, observer);
    out.frames = plan.outputSamples;
    out.loudness = out.build.loudness;
    out.measured = out.build.measured;
  } else {
    out.delivered = true;
    out.delivery = deliverSoundtrack(plan, output, settings, observer);
    out.build = out.delivery.build;
    out.rate = settings.rate;
    out.frames = out.delivery.frames;
    out.loudness = out.delivery.loudness;
    out.measured = out.build.ok;
    out.clampedSamples = out.delivery.clampedSamples;
    // The file's length: the room tone at its ends too.
    if (out.build.ok && settings.rate > 0) out.durationMs = out.frames * 1000 / settings.rate;
  }
  if (!out.build.ok) {
    if (oldLabels) oldLabels->restore();
    if (oldJson) oldJson->restore();
    return out;
  }
  if (oldLabels) oldLabels->drop();
  if (oldJson) oldJson->drop();
  // The soundtrack has its name: the labels that go with it, then the record.
  if (withLabels && !writeChapterLabels(plan, out.build.path, settings)) {
    out.labelsWritten = false;
    out.labelsPath = labels;
  } else if (withJson && !writeJsonChapters(json, deliveredChapters(plan, settings), output.name)) {
    out.labelsWritten = false;
    out.labelsPath = json;
  }
  if (out.delivered) checkForDestination(settings, out);
  if (out.delivery.parts.empty()) {
    out.recorded = recordSoundtrack(out.build.path, record);
  } else {
    for (const DeliveredPart& part : out.delivery.parts)
      out.recorded = recordSoundtrack(part.path, record) && out.recorded;
    removeEarlierChapterFiles(output, settings, out.delivery.parts.size(), record);
  }
  return out;
}

}  // namespace kestrova
