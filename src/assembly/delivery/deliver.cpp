#include "assembly/delivery/deliver.h"

#include "assembly/chapter_plan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "assembly/delivery/delivery_mix.h"
#include "assembly/delivery/encode_behind.h"
#include "assembly/delivery/limiter.h"
#include "assembly/delivery/measure_runs.h"
#include "assembly/delivery/mix_ahead.h"
#include "assembly/delivery/quantizer.h"
#include "assembly/delivery/staged_files.h"
#include "audio/clip_path.h"
#include "audio/encode/encode.h"
#include "base/worker_pool.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr std::size_t kBlockFrames = kDeliveryBlockFrames;

// A split file whose RMS (before coding) lies less than kRmsSlackDb inside
// its destination's range is brought kTrimInsideDb inside it (the coder
// moves it by a tenth or two).
constexpr double kRmsSlackDb = 0.5;
constexpr double kTrimInsideDb = 1.0;

EncodeRequest encodeRequestOf(const OutputSettings& s, const std::string& title, const CoverArt& cover) {
  EncodeRequest e;
  e.artist = s.tags.artist;
  e.album = s.tags.album;
  e.genre = s.tags.genre;
  e.date = s.tags.date;
  e.track = s.tags.track;
  e.comment = s.tags.comment;
  e.cover = cover;
  e.id3v24 = s.id3v24;
  switch (s.format) {
    case OutputFormat::Flac:
      e.format = EncodeFormat::Flac;
      break;
    case OutputFormat::Mp3:
      e.format = EncodeFormat::Mp3;
      break;
    case OutputFormat::Opus:
      e.format = EncodeFormat::Opus;
      break;
    case OutputFormat::M4a:
      e.format = EncodeFormat::M4a;
      break;
    default:
      e.format = EncodeFormat::Wav;
      break;
  }
  e.rate = s.rate;
  e.channels = s.channels;
  e.bits = s.bits;
  e.mp3Vbr = s.mp3Mode == Mp3Mode::Vbr;
  e.bitrateKbps = s.bitrateKbps;
  e.vbrQuality = s.vbrQuality;
  e.title = s.tags.title.empty() ? title : s.tags.title;
  e.encoder = "Kestrova (" + encoderName(e.format) + ")";
  return e;
}

// The whole percent of a build in `passes` passes, pass `pass` (from 0) at
// frame g of total.
class Progress {
 public:
  Progress(BuildObserver& observer, int passes, uint64_t total) : observer_(observer), passes_(passes), total_(total) {}
  void at(int pass, uint64_t g) {
    if (total_ == 0) return;
    const double share = (static_cast<double>(pass) + static_cast<double>(g) / static_cast<double>(total_)) / passes_;
    const int percent = std::min(99, static_cast<int>(share * 100.0));
    if (percent != last_ && percent > 0) {
      last_ = percent;
      observer_.onProgress(percent);
    }
  }

 private:
  BuildObserver& observer_;
  int passes_;
  uint64_t total_;
  int last_ = 0;
};

// The files of a split set being finished, each on a thread of its own
// behind the mix: the MP3 coder codes a chapter's file in one or two
// segments of 10 s, so a file finished before the mix goes on would code
// the whole set on one core. A few at most are in flight.
class FinishingFiles {
 public:
  struct File {
    std::unique_ptr<SoundEncoder> encoder;
    std::unique_ptr<DecodedLoudness> decoded;
    std::unique_ptr<MeasureRuns> meter;  // without `decoded`
    std::unique_ptr<EncodeBehind> coder;
    std::string writing;  // its staged name
    DeliveredPart part;   // its path, title, frames and trim; then its figures
    bool ok = false;
    std::string reason;  // why it failed, when known
    std::thread thread;
  };

  explicit FinishingFiles(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}
  ~FinishingFiles() { waitAll(); }
  FinishingFiles(const FinishingFiles&) = delete;
  FinishingFiles& operator=(const FinishingFiles&) = delete;

  // Finishes `file` behind the caller (every frame is given to its coder).
  // The first file found to have failed meanwhile, or null.
  const File* add(std::unique_ptr<File> file) {
    File* f = file.get();
    files_.push_back(std::move(file));
    f->thread = std::thread([f] { finish(*f); });
    const File* failed = nullptr;
    while (files_.size() - joined_ > limit_) {
      const File* done = join(joined_++);
      if (!failed && done) failed = done;
    }
    return failed;
  }

  // Waits for them all; the first that failed, or null.
  const File* waitAll() {
    const File* failed = nullptr;
    while (joined_ < files_.size()) {
      const File* done = join(joined_++);
      if (!failed && done) failed = done;
    }
    return failed;
  }

  // After waitAll: their parts, in order.
  std::vector<DeliveredPart> parts() const {
    std::vector<DeliveredPart> out;
    for (const auto& f : files_) out.push_back(f->part);
    return out;
  }

 private:
  static void finish(File& f) {
    bool ok = f.coder->drain();
    f.coder.reset();
    ok = ok && f.encoder->finish();
    if (ok) {
      f.part.loudness = f.decoded ? f.decoded->figures() : f.meter->figures();
      f.part.loudness.frames = f.part.frames;
      std::error_code ec;
      f.part.fileBytes = static_cast<int64_t>(std::filesystem::file_size(f.writing, ec));
    } else {
      f.reason = f.encoder->failureReason();
    }
    f.decoded.reset();
    f.meter.reset();
    f.encoder.reset();
    f.ok = ok;
  }
  // The file `i` once finished; itself when it failed, else null.
  const File* join(std::size_t i) {
    File& f = *files_[i];
    if (f.thread.joinable()) f.thread.join();
    return f.ok ? nullptr : &f;
  }

  std::vector<std::unique_ptr<File>> files_;
  std::size_t joined_ = 0;
  std::size_t limit_;
};

BuildOutcome refusal(int messageId, const std::string& name = std::string()) {
  BuildOutcome out;
  out.messageId = messageId;
  out.name = name;
  return out;
}

}  // namespace

std::string deliveryPath(const SoundtrackOutput& output, const OutputSettings& settings) {
  if (settings.extension() == ".wav") return resolveClipPath(output.folder, output.name);
  return output.folder + output.name + settings.extension();
}

std::vector<ChapterFile> chapterFiles(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                      const OutputSettings& settings) {
  std::vector<ChapterFile> files;
  for (const ChapterMark& m : chapterMarks(plan, SilentChapters::Merge))
    files.push_back({{}, m.title, m.startMs, m.endMs});
  if (files.empty())
    files.push_back({{}, settings.tags.title.empty() ? output.name : settings.tags.title, 0, plan.commentTotalMs});
  // The whole soundtrack, from its first frame to its last.
  files.front().startMs = 0;
  files.back().endMs = std::max(files.back().endMs, plan.commentTotalMs);
  const int digits = chapterFileDigits(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) files[i].path = chapterFilePath(output, settings, i + 1, digits);
  return files;
}

int chapterFileDigits(std::size_t count) { return std::max<int>(2, static_cast<int>(std::to_string(count).size())); }

std::string chapterFilePath(const SoundtrackOutput& output, const OutputSettings& settings, std::size_t number,
                            int digits) {
  std::string text = std::to_string(number);
  if (text.size() < static_cast<std::size_t>(digits))
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  SoundtrackOutput named = output;
  named.name = output.name + "-" + text;
  return deliveryPath(named, settings);
}

DeliveryOutcome deliverSoundtrack(const SoundtrackPlan& plan, const SoundtrackOutput& output,
                                  const OutputSettings& settings, BuildObserver& observer, bool dither) {
  DeliveryOutcome result;
  if (observer.cancelled()) {
    result.build = cancelledBuild();
    return result;
  }
  // Chapter comments are numbered with three digits: refused before the
  // mix rather than after it, when the file would fail to take them.
  const bool commentChapters = settings.format == OutputFormat::Flac || settings.format == OutputFormat::Opus;
  if (commentChapters && settings.chapters != ChapterMode::Off &&
      chapterMarks(plan, silentChaptersOf(settings.chapters)).size() > kMaxCommentChapters) {
    result.build = refusal(IDS_TOO_MANY_CHAPTERS, settings.format == OutputFormat::Flac ? "FLAC" : "Opus");
    return result;
  }
  // The cover is read and checked before anything is mixed; a WAV file
  // carries no tags, so it does not need one.
  CoverArt cover;
  if (!settings.tags.cover.empty() && settings.format != OutputFormat::Wav) {
    std::string problem;
    if (!readCoverArt(settings.tags.cover, cover, problem)) {
      result.build = refusal(IDS_COVER_REFUSED, settings.tags.cover);
      result.build.reason = problem;
      return result;
    }
  }

  // Split by chapter, a name taken by something that is not a file (a
  // folder, a device) is refused before anything is mixed: it would fail
  // only once every file is written.
  if (settings.splitChapters) {
    for (const ChapterFile& f : chapterFiles(plan, output, settings)) {
      std::error_code ec;
      const std::filesystem::file_type type = std::filesystem::symlink_status(f.path, ec).type();
      if (ec || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular ||
          type == std::filesystem::file_type::symlink)
        continue;
      result.build = refusal(IDS_SOUNDTRACK_NOT_WRITTEN, std::filesystem::path(f.path).stem().string());
      result.build.reason = f.path + " n'est pas un fichier";
      return result;
    }
  }

  const DeliveryMixOptions mixOptions = deliveryMixOptionsOf(settings);
  const unsigned C = settings.channels;
  std::vector<float> block(kBlockFrames * C);

  struct Busy {
    BuildObserver& o;
    explicit Busy(BuildObserver& o) : o(o) { o.onBusyBegin(); }
    ~Busy() { o.onBusyEnd(); }
  } busy(observer);

  const bool target = settings.loudnessLufs.has_value();
  // The mix runs on a thread of its own (MixAhead): it tells nothing to the
  // observer itself; the window each block ends in is told from here.
  int shownWindow = -1;
  const auto tellWindow = [&](int window) {
    for (int j = shownWindow + 1; j <= window; ++j) observer.onMixingComment(j);
    shownWindow = std::max(shownWindow, window);
  };
  DeliveryMix first(plan, mixOptions);
  Progress progress(observer, target ? 2 : 1, first.totalFrames());
  result.build.commentTotalMs = plan.commentTotalMs;
  result.build.outputSamples = plan.outputSamples;

  // Split by chapter: where each file after the first starts, in frames of
  // the mix (a chapter bound at or past its end has no file).
  const bool split = settings.splitChapters;
  std::vector<ChapterFile> files;
  std::vector<uint64_t> cutAt;
  std::vector<double> chapterSquares;  // of the mix before the gain, per chapter
  if (split) {
    files = chapterFiles(plan, output, settings);
    for (std::size_t i = 1; i < files.size(); ++i) {
      const uint64_t at = files[i].startMs * settings.rate / 1000;
      if (at == 0 || at >= first.totalFrames() || (!cutAt.empty() && at <= cutAt.back())) break;
      cutAt.push_back(at);
    }
    files.resize(cutAt.size() + 1);
  }

  // Pass 1, with a target: the mix's loudness and true peak (split: and
  // each chapter's mean square).
  double gain = 1.0;
  bool limit = false;
  const double ceilingDb = settings.truePeakDbtp - limiterMarginDb(settings.format);
  // The loudness the lossy coder will take (MP3), made up by the gain: the
  // samples written are louder than the target by as much.
  double codingLossDb = 0.0;
  if (target) {
    // The mix on its thread, the loudness and true peak in runs on the
    // worker pool.
    MeasureRuns meter(settings.rate, C, settings.dualMono);
    CodingLossProbe lossProbe(encodeRequestOf(settings, output.name, cover), first.totalFrames(), settings.dualMono);
    uint64_t measured = 0;
    if (split) chapterSquares.assign(files.size(), 0.0);
    {
      MixAhead ahead(first, C, kBlockFrames);
      int window = -1;
      for (;;) {
        if (observer.cancelled()) {
          result.build = cancelledBuild();
          return result;
        }
        const std::vector<float>& frames = ahead.next(window);
        if (frames.empty()) break;
        tellWindow(window);
        meter.add(frames.data(), frames.size() / C);
        lossProbe.add(frames.data(), frames.size() / C);
        if (split) {
          std::size_t chapter =
              static_cast<std::size_t>(std::upper_bound(cutAt.begin(), cutAt.end(), measured) - cutAt.begin());
          for (std::size_t k = 0; k < frames.size() / C; ++k) {
            while (chapter < cutAt.size() && measured + k >= cutAt[chapter]) ++chapter;
            for (unsigned c = 0; c < C; ++c) chapterSquares[chapter] += double(frames[k * C + c]) * frames[k * C + c];
          }
        }
        measured += frames.size() / C;
        progress.at(0, measured);
      }
    }
    if (first.failed()) {
      result.build = first.failure();
      return result;
    }
    result.mixLoudness = meter.figures();
    codingLossDb = lossProbe.lossDb();
    if (std::isfinite(result.mixLoudness.integratedLufs)) {
      result.gainDb = *settings.loudnessLufs + codingLossDb - result.mixLoudness.integratedLufs;
      gain = std::pow(10.0, result.gainDb / 20.0);
    }
    limit =
        std::isfinite(result.mixLoudness.truePeakDbtp) && result.mixLoudness.truePeakDbtp + result.gainDb > ceilingDb;
  }

  // Split for a destination that holds every file to an RMS range
  // (audiobook stores): the RMS each file will have at the common gain,
  // its room tone counted, less what the coder takes (as it takes of the
  // loudness). A file less than kRmsSlackDb inside the range
  // is trimmed to kTrimInsideDb inside it, its peaks held under the
  // ceiling by a limiter of its own; every other file keeps the common
  // gain.
  std::vector<double> trimDb(files.size(), 0.0);
  double rmsLow = 0, rmsHigh = 0;
  const std::optional<Destination> destination = destinationOfPreset(settings.preset);
  const bool holdRms = split && target && destination && rmsRangeOf(*destination, rmsLow, rmsHigh);
  // The trim that brings a file at `rms` dBFS inside the range (0: none
  // needed).
  const auto trimFor = [&](double rms) {
    if (rms < rmsLow + kRmsSlackDb) return rmsLow + kTrimInsideDb - rms;
    if (rms > rmsHigh - kRmsSlackDb) return rmsHigh - kTrimInsideDb - rms;
    return 0.0;
  };
  if (holdRms) {
    const uint64_t roomTone =
        roomToneFrames(settings.roomToneHeadMs, settings.rate) + roomToneFrames(settings.roomToneTailMs, settings.rate);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const uint64_t from = i == 0 ? 0 : cutAt[i - 1];
      const uint64_t to = i < cutAt.size() ? cutAt[i] : first.totalFrames();
      const double samples = static_cast<double>((to - from + roomTone) * C);
      if (chapterSquares[i] <= 0.0 || samples <= 0.0) continue;
      trimDb[i] = trimFor(10.0 * std::log10(chapterSquares[i] / samples) + result.gainDb - codingLossDb);
    }
  }

  // The pass that writes. What the limiter takes of the loudness is given
  // back as the pass goes (LimiterMakeup). When the file still misses the
  // target by more than kRetryLu (a short soundtrack the make-up had no
  // time to settle on), it is written once more with the gain corrected
  // by the shortfall (the limiter's loss of loudness hardly changes with a
  // fraction of a decibel).
  constexpr double kRetryLu = 0.3;
  // A file still less than kRmsSlackDb inside its RMS range as written
  // (its own limiter takes some of a trim, the estimate leaves out the
  // fades and the dither) is trimmed by the difference, and the set written
  // again: at most kTrimRounds passes in all.
  constexpr int kTrimRounds = 4;
  int trimRound = 0;
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<DeliveryMix> again;
    DeliveryMix* mix = &first;
    if (target) {
      again = std::make_unique<DeliveryMix>(plan, mixOptions);
      mix = again.get();
    }
    result.frames = 0;
    const std::string path = deliveryPath(output, settings);
    const bool pcm = settings.format == OutputFormat::Wav || settings.format == OutputFormat::Flac;
    Quantizer quantizer(pcm ? settings.bits : 0, dither);
    // The samples written are measured, unless they are the measured mix
    // times the gain (no limiter): their figures then follow from the mix's.
    const bool measureWritten = !target || limit || split;
    std::unique_ptr<MeasureRuns> meter;
    if (measureWritten) meter = std::make_unique<MeasureRuns>(settings.rate, C, settings.dualMono);
    std::unique_ptr<TruePeakLimiter> limiter;
    std::unique_ptr<LimiterMakeup> makeup;
    if (limit) {
      limiter = std::make_unique<TruePeakLimiter>(settings.rate, C, ceilingDb);
      if (attempt == 0) makeup = std::make_unique<LimiterMakeup>(settings.rate, C, *settings.loudnessLufs - 20.0);
    }
    result.blockGains.clear();
    if (makeup) result.blockGains.reserve(static_cast<std::size_t>(mix->totalFrames() / kBlockFrames + 1));
    std::vector<float> limited;

    // The file being written (split: the chapter `part`, under its staged
    // name), its coder behind, and its own figures.
    StagedFiles staged;
    std::vector<DeliveredPart> parts;
    std::size_t part = 0;
    std::string writing;  // where its encoder writes
    std::unique_ptr<SoundEncoder> encoder;
    std::unique_ptr<DecodedLoudness> decoded;
    std::unique_ptr<MeasureRuns> partMeter;
    std::unique_ptr<EncodeBehind> coder;
    std::unique_ptr<TruePeakLimiter> partLimiter;  // a trimmed chapter's
    double partGain = 1.0;
    std::vector<float> trimmed;
    uint64_t partFrames = 0;
    bool written = true;
    std::string failedName = output.name;  // what message 117 names
    std::string failedReason;
    const auto openFile = [&]() {
      EncodeRequest request = encodeRequestOf(settings, output.name, cover);
      writing = path;
      if (split) {
        request.title = files[part].title;
        request.track = std::to_string(part + 1) + "/" + std::to_string(files.size());
        writing = staged.stage(files[part].path);
        partGain = std::pow(10.0, trimDb[part] / 20.0);
        partLimiter.reset();
        if (trimDb[part] != 0.0) partLimiter = std::make_unique<TruePeakLimiter>(settings.rate, C, ceilingDb);
      } else {
        request.chapters = deliveredChapters(plan, settings);
      }
      encoder = writing.empty() ? nullptr : openEncoder(writing, request);
      if (!encoder) return false;
      // A lossy file's figures are those of its sound decoded back. Split,
      // no Opus file is brought to the target by its header gain: that
      // would gain each chapter on its own.
      const std::optional<double> headerTarget = split ? std::nullopt : settings.loudnessLufs;
      decoded =
          DecodedLoudness::attach(*encoder, settings.rate, C, settings.dualMono, headerTarget, settings.truePeakDbtp);
      if (split && !decoded) partMeter = std::make_unique<MeasureRuns>(settings.rate, C, settings.dualMono);
      coder = std::make_unique<EncodeBehind>(*encoder, C);
      partFrames = 0;
      return true;
    };
    // Frames as the file takes them, to its coder.
    std::vector<double> partSquares(files.size(), 0.0);  // of the frames each file took
    const auto toFile = [&](const float* frames, std::size_t m) {
      if (partMeter) partMeter->add(frames, m);
      if (holdRms)
        for (std::size_t k = 0; k < m * C; ++k) partSquares[part] += double(frames[k]) * frames[k];
      result.frames += m;
      partFrames += m;
      if (written && !coder->write(frames, m)) written = false;
    };
    // Room tone: digital silence, neither dithered nor limited, measured
    // with the rest (it is part of the file).
    const auto silence = [&](int32_t ms) {
      std::fill(block.begin(), block.end(), 0.0f);
      for (uint64_t left = roomToneFrames(ms, settings.rate); left > 0 && written;) {
        const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(kBlockFrames, left));
        if (meter) meter->add(block.data(), m);
        toFile(block.data(), m);
        left -= m;
      }
    };
    // Split: the chapter's frames, through its trim and limiter when it
    // has one, then dithered.
    const auto toChapter = [&](float* frames, std::size_t m) {
      if (!partLimiter) {
        quantizer.apply(frames, m * C);
        toFile(frames, m);
        return;
      }
      for (std::size_t k = 0; k < m * C; ++k) frames[k] = static_cast<float>(frames[k] * partGain);
      trimmed.clear();
      partLimiter->process(frames, m, trimmed);
      if (trimmed.empty()) return;
      quantizer.apply(trimmed.data(), trimmed.size());
      toFile(trimmed.data(), trimmed.size() / C);
    };
    // Split: the file of the chapter ends with its tail and is finished
    // (under its staged name) and measured behind the mix.
    FinishingFiles finishing(std::clamp<std::size_t>(WorkerPool::shared().workers(), 2, 8));
    const auto failedWhileFinishing = [&](const FinishingFiles::File* failed) {
      if (!failed) return false;
      failedName = std::filesystem::path(failed->part.path).stem().string();
      failedReason = failed->reason;
      return true;
    };
    const auto closeFile = [&]() {
      if (partLimiter && written) {
        trimmed.clear();
        partLimiter->flush(trimmed);
        if (!trimmed.empty()) {
          quantizer.apply(trimmed.data(), trimmed.size());
          toFile(trimmed.data(), trimmed.size() / C);
        }
      }
      silence(settings.roomToneTailMs);
      if (!written) {
        coder->drain();  // the coder's thread is done with the encoder
        failedName = std::filesystem::path(files[part].path).stem().string();
        failedReason = encoder->failureReason();
        return false;
      }
      auto file = std::make_unique<FinishingFiles::File>();
      file->part.path = files[part].path;
      file->part.title = files[part].title;
      file->part.frames = partFrames;
      file->part.trimDb = trimDb[part];
      if (partLimiter) file->part.trimLimiterDb = -20.0 * std::log10(partLimiter->lowestGain());
      file->writing = writing;
      file->coder = std::move(coder);
      file->meter = std::move(partMeter);
      file->decoded = std::move(decoded);
      file->encoder = std::move(encoder);
      if (failedWhileFinishing(finishing.add(std::move(file)))) {
        written = false;
        return false;
      }
      return true;
    };
    const auto fileFailed = [&] {
      written = false;
      failedName = std::filesystem::path(files[part].path).stem().string();
    };
    // Split: a short fade on each side of a cut, so that no file starts or
    // ends with a click in the music that runs on across chapters.
    const uint64_t fadeFrames = static_cast<uint64_t>(kCutFadeMs) * settings.rate / 1000;
    uint64_t position = 0;  // frames of the mix handed on
    const auto fadeAtCuts = [&](float* frames, std::size_t m) {
      const uint64_t from = part == 0 ? 0 : cutAt[part - 1];
      const uint64_t to = part < cutAt.size() ? cutAt[part] : UINT64_MAX;
      for (std::size_t k = 0; k < m; ++k) {
        const uint64_t g = position + k;
        double w = 1.0;
        if (part > 0 && g - from < fadeFrames)
          w *= 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(g - from) + 0.5) / static_cast<double>(fadeFrames));
        if (to != UINT64_MAX && to - g <= fadeFrames)
          w *= 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(to - g) - 0.5) / static_cast<double>(fadeFrames));
        if (w < 1.0)
          for (unsigned c = 0; c < C; ++c) frames[k * C + c] = static_cast<float>(frames[k * C + c] * w);
      }
    };
    // In blocks of the mix's size: the coder's queue holds a few blocks,
    // and the limiter hands out a batch of many at a time. Split, a block
    // ends at each cut, where the next chapter's file begins; the set's
    // figures are measured before the fades and any file's own trim.
    const auto emit = [&](float* frames, std::size_t n) {
      for (std::size_t at = 0; at < n && written;) {
        float* block = frames + at * C;
        std::size_t m = std::min(kBlockFrames, n - at);
        if (!split) {
          quantizer.apply(block, m * C);
          if (meter) meter->add(block, m);
          toFile(block, m);
          at += m;
          continue;
        }
        if (part < cutAt.size()) m = static_cast<std::size_t>(std::min<uint64_t>(m, cutAt[part] - position));
        if (meter) meter->add(block, m);  // as one file would be: the retry's gain is the one file's
        fadeAtCuts(block, m);
        toChapter(block, m);
        position += m;
        at += m;
        if (part < cutAt.size() && position == cutAt[part] && written) {
          if (!closeFile()) return;
          ++part;
          if (!openFile()) {
            fileFailed();
            return;
          }
          silence(settings.roomToneHeadMs);
        }
      }
    };
    if (!openFile()) {
      result.build = refusal(IDS_SOUNDTRACK_NOT_WRITTEN,
                             split ? std::filesystem::path(files[0].path).stem().string() : output.name);
      return result;
    }
    silence(settings.roomToneHeadMs);
    shownWindow = -1;
    uint64_t mixed = 0;
    std::unique_ptr<MixAhead> ahead = std::make_unique<MixAhead>(*mix, C, kBlockFrames);
    bool cancelled = false;
    for (;;) {
      if (observer.cancelled()) {
        cancelled = true;
        break;
      }
      int window = -1;
      const std::vector<float>& frames = ahead->next(window);
      if (frames.empty()) break;
      const std::size_t n = frames.size() / C;
      std::copy(frames.begin(), frames.end(), block.begin());
      tellWindow(window);
      mixed += n;
      const double g = makeup ? gain * makeup->gain() : gain;
      if (makeup) result.blockGains.push_back(g);
      if (g != 1.0)
        for (std::size_t k = 0; k < n * C; ++k) block[k] = static_cast<float>(block[k] * g);
      if (limiter) {
        if (makeup) makeup->in(block.data(), n);
        limited.clear();
        limiter->process(block.data(), n, limited);
        if (makeup && !limited.empty()) makeup->out(limited.data(), limited.size() / C);
        if (!limited.empty()) emit(limited.data(), limited.size() / C);
      } else {
        emit(block.data(), n);
      }
      progress.at(target ? 1 : 0, mixed);
      if (!written) break;
    }
    ahead.reset();  // the mix's thread is done with it
    if (cancelled) {
      coder.reset();
      result.build = cancelledBuild();
      return result;  // the encoder, unfinished, leaves nothing behind
    }
    if (mix->failed()) {
      coder.reset();
      result.build = mix->failure();
      return result;  // the encoder, unfinished, leaves nothing behind
    }
    if (limiter && written) {
      limited.clear();
      limiter->flush(limited);
      if (!limited.empty()) emit(limited.data(), limited.size() / C);
      result.limited = limiter->lowestGain() < 1.0;
      if (makeup) result.gainDb += makeup->gainDb();  // the gain the pass ended with
      result.lowestLimiterGainDb = 20.0 * std::log10(limiter->lowestGain());
    }
    if (split) {
      if (written) closeFile();
      if (failedWhileFinishing(finishing.waitAll())) written = false;
      if (written) parts = finishing.parts();
    } else {
      silence(settings.roomToneTailMs);
      if (!coder->drain()) written = false;
      coder.reset();
    }
    // Written once more: with the gain corrected when the set misses its
    // target, with a trimmed file's trim corrected when it is short of its
    // aim (the correction of the gain counted); the common gain then stays
    // where the make-up ended.
    bool rerun = false;
    double gainChangeDb = 0.0;
    if (written && limiter && attempt == 0 && meter) {
      const double reached = meter->figures().integratedLufs;
      const double wanted = *settings.loudnessLufs + codingLossDb;
      if (std::isfinite(reached) && std::fabs(reached - wanted) > kRetryLu) {
        gainChangeDb = wanted - reached;
        result.gainDb += gainChangeDb;
        rerun = true;
      }
    }
    if (written && holdRms && trimRound + 1 < kTrimRounds) {
      bool retrim = false;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].frames == 0 || partSquares[i] <= 0.0) continue;
        const double more = trimFor(10.0 * std::log10(partSquares[i] / static_cast<double>(parts[i].frames * C)) +
                                    gainChangeDb - codingLossDb);
        if (more != 0.0) {
          trimDb[i] += more;
          retrim = true;
        }
      }
      if (retrim) {
        ++trimRound;
        rerun = true;
      }
    }
    if (rerun) {
      decoded.reset();
      encoder.reset();  // discards the temporary file (split: the staged ones go too)
      gain = std::pow(10.0, result.gainDb / 20.0);
      continue;
    }
    if (split) {
      std::string failedTarget;
      if (written && !staged.commit(&failedTarget)) {
        fileFailed();
        failedName = std::filesystem::path(failedTarget).stem().string();
        failedReason = "renommage refusé";
      }
      if (!written) {
        result.build = refusal(IDS_SOUNDTRACK_NOT_WRITTEN, failedName);
        result.build.reason = failedReason;
        result.build.commentTotalMs = plan.commentTotalMs;
        result.build.outputSamples = plan.outputSamples;
        return result;
      }
      result.loudness = meter->figures();
      result.clampedSamples = quantizer.clamped();
      result.build.ok = true;
      result.build.path = parts.front().path;
      result.build.fileBytes = 0;
      for (const DeliveredPart& done : parts) result.build.fileBytes += done.fileBytes;
      result.parts = std::move(parts);
      return result;
    }
    if (!written || !encoder->finish()) {
      result.build = refusal(IDS_SOUNDTRACK_NOT_WRITTEN, output.name);
      result.build.reason = encoder->failureReason();
      result.build.commentTotalMs = plan.commentTotalMs;
      result.build.outputSamples = plan.outputSamples;
      return result;
    }
    if (decoded) {
      result.loudness = decoded->figures();
      result.loudness.frames = result.frames;
    } else if (meter) {
      result.loudness = meter->figures();
    } else {
      result.loudness = result.mixLoudness;
      result.loudness.integratedLufs += result.gainDb;
      result.loudness.truePeakDbtp += result.gainDb;
      result.loudness.frames = result.frames;
    }
    result.clampedSamples = quantizer.clamped();
    result.build.ok = true;
    result.build.path = path;
    std::error_code ec;
    result.build.fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    return result;
  }
}

}  // namespace kestrova
