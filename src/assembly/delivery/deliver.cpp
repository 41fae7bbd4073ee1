#include "assembly/delivery/deliver.h"

#include "assembly/chapter_plan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "assembly/delivery/delivery_mix.h"
#include "assembly/delivery/encode_behind.h"
#include "assembly/delivery/limiter.h"
#include "assembly/delivery/measure_runs.h"
#include "assembly/delivery/mix_ahead.h"
#include "assembly/delivery/quantizer.h"
#include "audio/clip_path.h"
#include "audio/encode/encode.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

constexpr std::size_t kBlockFrames = kDeliveryBlockFrames;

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

  // Pass 1, with a target: the mix's loudness and true peak.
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

  // The pass that writes. What the limiter takes of the loudness is given
  // back as the pass goes (LimiterMakeup). When the file still misses the
  // target by more than kRetryLu (a short soundtrack the make-up had no
  // time to settle on), it is written once more with the gain corrected
  // by the shortfall (the limiter's loss of loudness hardly changes with a
  // fraction of a decibel).
  constexpr double kRetryLu = 0.3;
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<DeliveryMix> again;
    DeliveryMix* mix = &first;
    if (target) {
      again = std::make_unique<DeliveryMix>(plan, mixOptions);
      mix = again.get();
    }
    result.frames = 0;
    const std::string path = deliveryPath(output, settings);
    EncodeRequest request = encodeRequestOf(settings, output.name, cover);
    request.chapters = deliveredChapters(plan, settings);
    std::unique_ptr<SoundEncoder> encoder = openEncoder(path, request);
    if (!encoder) {
      result.build = refusal(IDS_SOUNDTRACK_NOT_WRITTEN, output.name);
      return result;
    }
    // A lossy file's figures are those of its sound decoded back.
    std::unique_ptr<DecodedLoudness> decoded = DecodedLoudness::attach(*encoder, settings.rate, C, settings.dualMono,
                                                                       settings.loudnessLufs, settings.truePeakDbtp);
    const bool pcm = settings.format == OutputFormat::Wav || settings.format == OutputFormat::Flac;
    Quantizer quantizer(pcm ? settings.bits : 0, dither);
    // The samples written are measured, unless they are the measured mix
    // times the gain (no limiter): their figures then follow from the mix's.
    const bool measureWritten = !target || limit;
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
    bool written = true;
    auto coder = std::make_unique<EncodeBehind>(*encoder, C);
    // In blocks of the mix's size: the coder's queue holds a few blocks,
    // and the limiter hands out a batch of many at a time.
    const auto emit = [&](float* frames, std::size_t n) {
      for (std::size_t at = 0; at < n; at += kBlockFrames) {
        float* block = frames + at * C;
        const std::size_t m = std::min(kBlockFrames, n - at);
        quantizer.apply(block, m * C);
        if (meter) meter->add(block, m);
        result.frames += m;
        if (written && !coder->write(block, m)) written = false;
      }
    };
    // Room tone: digital silence, neither dithered nor limited, measured
    // with the rest (it is part of the file).
    const auto silence = [&](int32_t ms) {
      std::fill(block.begin(), block.end(), 0.0f);
      for (uint64_t left = roomToneFrames(ms, settings.rate); left > 0 && written;) {
        const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(kBlockFrames, left));
        if (meter) meter->add(block.data(), m);
        result.frames += m;
        if (!coder->write(block.data(), m)) written = false;
        left -= m;
      }
    };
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
    silence(settings.roomToneTailMs);
    if (!coder->drain()) written = false;
    coder.reset();
    if (written && limiter && attempt == 0 && meter) {
      const double reached = meter->figures().integratedLufs;
      const double wanted = *settings.loudnessLufs + codingLossDb;
      if (std::isfinite(reached) && std::fabs(reached - wanted) > kRetryLu) {
        decoded.reset();
        encoder.reset();  // discards the temporary file
        result.gainDb += wanted - reached;
        gain = std::pow(10.0, result.gainDb / 20.0);
        continue;
      }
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
