#include "assembly/delivery/live_delivery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <memory>
#include <vector>

#include "assembly/delivery/delivery_mix.h"
#include "assembly/delivery/limiter.h"
#include "assembly/delivery/quantizer.h"
#include "assembly/mixing.h"
#include "audio/clip_path.h"
#include "audio/dsp/loudness.h"

namespace kestrova {

namespace {

// Frames mixed at a time: the build's blocks, from a multiple of them, so
// the speech filters see the reads the build made (DeliveryMix::skipTo)
// and a gain that moved is the build's block by block.
constexpr std::size_t kMixFrames = kDeliveryBlockFrames;

}  // namespace

BuiltGain builtGainOf(const DeliveryOutcome& outcome) {
  BuiltGain gain;
  gain.db = outcome.gainDb;
  if (!outcome.blockGains.empty()) gain.blocks = std::make_shared<const std::vector<double>>(outcome.blockGains);
  return gain;
}

uint64_t planSampleOf(uint64_t frame, uint32_t rate) {
  const uint64_t perTenth = rate / 10;
  if (perTenth == 0) return 0;
  return frame / perTenth * static_cast<uint64_t>(kSamplesPerTenth) + (frame % perTenth * kBaseRate + rate - 1) / rate;
}

LiveDelivery::LiveDelivery(SoundtrackPlan plan, const OutputSettings& settings, uint64_t start,
                           std::optional<BuiltGain> gain, std::shared_ptr<GainNote> note)
    : LiveSource(settings.rate, settings.channels, plan.outputSamples, kBlocksAhead),
      plan_(std::move(plan)),
      settings_(settings),
      startFrame_(samplesAtRate(std::min(start, plan_.outputSamples), settings.rate)),
      headFrames_(startFrame_ == 0 ? roomToneFrames(settings.roomToneHeadMs, settings.rate) : 0),
      given_(std::move(gain)),
      note_(note ? std::move(note) : std::make_shared<GainNote>()) {
  begin();
}

LiveDelivery::~LiveDelivery() { end(); }

std::optional<double> LiveDelivery::gainDb() const {
  if (!settings_.loudnessLufs || !note_->known.load()) return std::nullopt;
  return note_->db.load();
}

uint64_t LiveDelivery::sampleAt(uint64_t taken) const {
  return planSampleOf(startFrame_ + (taken > headFrames_ ? taken - headFrames_ : 0), rate());
}

bool LiveDelivery::silence(uint64_t frames) {
  const unsigned C = channels();
  while (frames > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlockFrames, frames));
    if (!hand(std::vector<int16_t>(n * C, 0))) return false;
    frames -= n;
  }
  return true;
}

void LiveDelivery::render() {
  const unsigned C = channels();
  const uint32_t R = rate();
  const DeliveryMixOptions options = deliveryMixOptionsOf(settings_);
  const uint64_t F = startFrame_;
  BuildOutcome done;
  done.ok = true;
  const bool target = settings_.loudnessLufs.has_value();
  std::vector<float> block(kMixFrames * C);

  // The loudness gain: the build's, or the estimate.
  double gainDb = 0.0;
  if (target && given_) {
    gainDb = given_->db;
  } else if (target) {
    DeliveryMix probe(plan_, options);
    LoudnessMeter meter(R, C, settings_.dualMono, false);
    if (probe.skipTo(F)) {
      for (uint64_t left = uint64_t{kEstimateSeconds} * R; left > 0;) {
        const std::size_t n = probe.render(block.data(), static_cast<std::size_t>(std::min<uint64_t>(kMixFrames, left)));
        if (n == 0) break;
        meter.add(block.data(), n);
        left -= n;
      }
    }
    if (probe.failed()) {
      rendered(probe.failure());
      return;
    }
    const double lufs = meter.figures().integratedLufs;
    if (std::isfinite(lufs)) gainDb = *settings_.loudnessLufs - lufs;
  }
  note_->db.store(gainDb);
  note_->known.store(true);
  const double gain = std::pow(10.0, gainDb / 20.0);

  if (!silence(headFrames_)) return;
  // The mix from a block boundary at least the limiter's warm-up before the
  // start (the start's own block without a target).
  const uint64_t warm = target ? std::min<uint64_t>(F, uint64_t{kLimiterWarmUpSeconds} * R) : 0;
  const uint64_t from = (F - warm) / kMixFrames * kMixFrames;
  DeliveryMix mix(plan_, options);
  if (!mix.skipTo(from, kMixFrames)) {
    rendered(mix.failure());
    return;
  }
  std::unique_ptr<TruePeakLimiter> limiter;
  if (target)
    limiter = std::make_unique<TruePeakLimiter>(R, C, settings_.truePeakDbtp - limiterMarginDb(settings_.format));
  const Quantizer quantizer(16, true);
  uint64_t outFrame = from;  // the mix frame of the next frame handed on
  std::vector<float> limited, grid;
  // Frames of the mix from outFrame on: those before the start dropped, the
  // rest on the 16-bit grid (dithered by their place in the soundtrack).
  const auto emit = [&](const float* frames, std::size_t n) {
    const std::size_t drop = outFrame < F ? static_cast<std::size_t>(std::min<uint64_t>(n, F - outFrame)) : 0;
    outFrame += drop;
    for (std::size_t at = drop; at < n; at += kBlockFrames) {
      const std::size_t m = std::min(kBlockFrames, n - at);
      grid.assign(frames + at * C, frames + (at + m) * C);
      quantizer.quantize(grid.data(), m * C, outFrame * C);
      std::vector<int16_t> samples(m * C);
      for (std::size_t k = 0; k < m * C; ++k) samples[k] = static_cast<int16_t>(std::lrint(grid[k] * 32768.0f));
      outFrame += m;
      if (!hand(std::move(samples))) return false;
    }
    return true;
  };
  // The build's own factor for each block, when it moved.
  const std::vector<double>* moved = target && given_ && given_->blocks ? given_->blocks.get() : nullptr;
  for (uint64_t b = from / kMixFrames;; ++b) {
    const std::size_t n = mix.render(block.data(), kMixFrames);
    if (n == 0) break;
    // As the build scales each block: in double, back to float.
    const double g = moved && b < moved->size() ? (*moved)[b] : gain;
    if (g != 1.0)
      for (std::size_t k = 0; k < n * C; ++k) block[k] = static_cast<float>(block[k] * g);
    if (limiter) {
      limited.clear();
      limiter->process(block.data(), n, limited);
      if (!emit(limited.data(), limited.size() / C)) return;
    } else if (!emit(block.data(), n)) {
      return;
    }
  }
  if (mix.failed()) {
    rendered(mix.failure());
    return;
  }
  if (limiter) {
    limited.clear();
    limiter->flush(limited);
    if (!emit(limited.data(), limited.size() / C)) return;
  }
  if (!silence(roomToneFrames(settings_.roomToneTailMs, R))) return;
  rendered(done);
}

namespace {

// The size and modification time of a clip file ("-" when there is none).
std::string fileStamp(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const std::string path = clipFileForLoad(folder, name);
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "-";
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return "-";
  return std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count());
}

}  // namespace

std::string deliveryMixKey(const SoundtrackPlan& plan, const OutputSettings& s) {
  std::ostringstream key;
  key.precision(17);
  key << formatId(s.format) << ' ' << s.rate << ' ' << s.channels << ' ' << s.bits << ' '
      << static_cast<int>(s.mp3Mode) << ' ' << s.bitrateKbps << ' ' << s.vbrQuality << ' '
      << (s.loudnessLufs ? *s.loudnessLufs : 1.0) << ' ' << s.truePeakDbtp << ' ' << s.dualMono << s.levelClips
      << s.speechHighPass << s.compressSpeech << s.bridgePauses << ' ' << s.fadeOutTenths << ' ' << s.crossfadeTenths
      << ' ' << s.roomToneHeadMs << ' ' << s.roomToneTailMs << '\n';
  key << plan.commentLevel << ' ' << plan.musicLevel << ' ' << plan.slopeTenths << ' ' << plan.rampSamples << ' '
      << plan.crossfadeTenths << ' ' << plan.outputSamples << '\n'
      << plan.commentsFolder << '\n'
      << plan.musicFolder << '\n';
  for (const PlannedComment& c : plan.comments)
    key << 'c' << c.silent << ' ' << c.samples << ' ' << c.name << '\t'
        << (c.silent ? std::string() : fileStamp(plan.commentsFolder, c.name)) << '\n';
  for (const PlannedPiece& p : plan.pieces)
    key << 'm' << p.amplification << ' ' << p.name << '\t' << fileStamp(plan.musicFolder, p.name) << '\n';
  return key.str();
}

void LiveGains::built(const SoundtrackPlan& plan, const OutputSettings& settings, BuiltGain gain) {
  key_ = deliveryMixKey(plan, settings);
  built_ = std::move(gain);
  estimate_.reset();
  estimating_.reset();
}

std::shared_ptr<LiveDelivery> LiveGains::play(const SoundtrackPlan& plan, const OutputSettings& settings,
                                              uint64_t from) {
  const std::string key = deliveryMixKey(plan, settings);
  if (key != key_) {
    key_ = key;
    built_.reset();
    estimate_.reset();
    estimating_.reset();
  }
  if (!built_ && !estimate_ && estimating_ && estimating_->known.load()) estimate_ = estimating_->db.load();
  if (built_) return std::make_shared<LiveDelivery>(plan, settings, from, built_);
  if (estimate_) return std::make_shared<LiveDelivery>(plan, settings, from, BuiltGain{*estimate_, nullptr});
  estimating_ = std::make_shared<LiveDelivery::GainNote>();
  return std::make_shared<LiveDelivery>(plan, settings, from, std::nullopt, estimating_);
}

}  // namespace kestrova
