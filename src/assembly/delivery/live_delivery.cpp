/*
 * Renders a soundtrack for listening from a chosen start, as 16-bit blocks with the delivery
 * build's loudness gain and true-peak limiting. LiveDelivery::render() mixes from a block boundary
 * at or before the start, settles the gain, then passes each block through scaling, limiter and
 * quantizer to hand(). LiveGains picks the gain for each new delivery: a build's, else an earlier
 * delivery's estimate, else none, and the delivery then estimates it and publishes it through a
 * shared GainNote. Those gains hold only while deliveryMixKey() yields the same text for the plan,
 * settings and clip files.
 */
#include "assembly/delivery/live_delivery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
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

// Without block gains, `blocks` stays null and render() applies `db` to the whole sound. The
// vector is shared and const, so copies of the BuiltGain don't copy it.
BuiltGain builtGainOf(const DeliveryOutcome& outcome) {
  BuiltGain gain;
  gain.db = outcome.gainDb;
  if (!outcome.blockGains.empty()) gain.blocks = std::make_shared<const std::vector<double>>(outcome.blockGains);
  return gain;
}

// Whole tenths of a second convert exactly, so no rounding error builds up along the sound; only
// the remainder is rounded, upwards. At 48000, frame 12000 is 2 tenths and 2400 frames: 2 *
// kSamplesPerTenth plus kBaseRate / 20, rounded up. A rate under 10 gives 0.
uint64_t planSampleOf(uint64_t frame, uint32_t rate) {
  const uint64_t perTenth = rate / 10;
  if (perTenth == 0) return 0;
  return frame / perTenth * static_cast<uint64_t>(kSamplesPerTenth) + (frame % perTenth * kBaseRate + rate - 1) / rate;
}

// A start past the end is clamped to the end, which render() relies on when it subtracts frame
// counts. The head room tone belongs only to a start at frame 0. A note is made when none is
// passed, so note_ is never null.
LiveDelivery::LiveDelivery(SoundtrackPlan plan, const OutputSettings& settings, uint64_t start,
                           std::optional<BuiltGain> gain, std::shared_ptr<GainNote> note)
    : LiveSource(settings.rate, settings.channels, plan.outputSamples, kBlocksAhead),
      plan_(std::move(plan)),
      settings_(settings),
      startFrame_(samplesAtRate(std::min(start, plan_.outputSamples), settings.rate)),
      headFrames_(startFrame_ == 0 ? roomToneFrames(settings.roomToneHeadMs, settings.rate) : 0),
      given_(std::move(gain)),
      note_(note ? std::move(note) : std::make_shared<GainNote>()) {
  if (given_) {  // known from the first block on
    note_->db.store(given_->db);
    note_->known.store(true);
  }
  // Last, once everything render() reads is set.
  begin();
}

LiveDelivery::~LiveDelivery() { end(); }

// render() stores a gain of 0 even without a loudness target; the first test keeps that from being
// reported as a real one.
std::optional<double> LiveDelivery::gainDb() const {
  if (!settings_.loudnessLufs || !note_->known.load()) return std::nullopt;
  return note_->db.load();
}

// The position stands still while the head silence is taken: with 24000 head frames, 30000 taken
// is startFrame_ + 6000.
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

// When hand() or silence() returns false, render() returns at once without calling rendered(); a
// failed mix and a complete one both report through it.
void LiveDelivery::render() {
  const unsigned C = channels();
  const uint32_t R = rate();
  const DeliveryMixOptions options = deliveryMixOptionsOf(settings_);
  const uint64_t F = startFrame_;
  BuildOutcome done;
  done.ok = true;
  const bool target = settings_.loudnessLufs.has_value();
  std::vector<float> block(kMixFrames * C);

  if (!silence(headFrames_)) return;
  // The mix from a block boundary at least the limiter's warm-up before the
  // start (the start's own block without a target).
  const uint64_t warm = target ? std::min<uint64_t>(F, uint64_t{kLimiterWarmUpSeconds} * R) : 0;
  // Rounded down to a block: were blocks 1000 frames, a start at 10500 without a target would mix
  // from 10000, and emit() would drop the first 500.
  const uint64_t from = (F - warm) / kMixFrames * kMixFrames;
  DeliveryMix mix(plan_, options);
  if (!mix.skipTo(from, kMixFrames)) {
    rendered(mix.failure());
    return;
  }

  // The loudness gain: the build's, or the estimate from the mix's
  // loudness over the kEstimateSeconds from the start, the frames up to
  // there being held meanwhile (about 0.3 MB a second at 48 kHz stereo).
  double gainDb = 0.0;
  std::vector<float> held;
  if (target && given_) {
    gainDb = given_->db;
  } else if (target) {
    LoudnessMeter meter(R, C, settings_.dualMono, false);
    const uint64_t until = std::min(F + uint64_t{kEstimateSeconds} * R, samplesAtRate(plan_.outputSamples, R));
    held.reserve(static_cast<std::size_t>((until - from + kMixFrames) * C));
    for (uint64_t at = from; at < until;) {
      const std::size_t n = mix.render(block.data(), kMixFrames);
      if (n == 0) break;
      held.insert(held.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * C));
      // Only frames from the start on are measured; the warm-up before it is held for the limiter
      // but must not sway the estimate.
      if (at + n > F) {
        const std::size_t skip = at < F ? static_cast<std::size_t>(F - at) : 0;
        meter.add(block.data() + skip * C, n - skip);
      }
      at += n;
    }
    if (mix.failed()) {
      rendered(mix.failure());
      return;
    }
    const double lufs = meter.figures().integratedLufs;
    // A target of -16 with -19.5 measured gives +3.5 dB, a factor of about 1.5. A stretch with no
    // measurable loudness gives no finite figure, and the gain stays at 0 dB.
    if (std::isfinite(lufs)) gainDb = *settings_.loudnessLufs - lufs;
  }
  // The value goes in before the flag, so whoever sees `known` set reads the final gain.
  note_->db.store(gainDb);
  note_->known.store(true);
  const double gain = std::pow(10.0, gainDb / 20.0);

  std::unique_ptr<TruePeakLimiter> limiter;
  if (target)
    limiter = std::make_unique<TruePeakLimiter>(R, C, settings_.truePeakDbtp - limiterMarginDb(settings_.format));
  const Quantizer quantizer(16, true);
  uint64_t outFrame = from;  // the mix frame of the next frame handed on
  std::vector<float> limited, grid;
  // Frames of the mix from outFrame on: those before the start dropped, the
  // rest on the 16-bit grid (dithered by their place in the soundtrack).
  const auto emit = [&](const float* frames, std::size_t n) {
    // outFrame counts frames coming out of the limiter, whose first one is frame `from`, so its
    // delay shifts neither the cut at the start nor the dither position.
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
  // Block b of the mix (`n` frames in `frames`): scaled as the build scales
  // it (in double, back to float), limited, handed on.
  const auto process = [&](float* frames, std::size_t n, uint64_t b) {
    // Blocks are numbered from the beginning of the mix, not from the start of play; one past the
    // end of the build's list takes the overall gain.
    const double g = moved && b < moved->size() ? (*moved)[b] : gain;
    if (g != 1.0)
      for (std::size_t k = 0; k < n * C; ++k) frames[k] = static_cast<float>(frames[k] * g);
    if (!limiter) return emit(frames, n);
    limited.clear();
    // Often appends nothing: the limiter gathers 131072 frames (about 2.7 s at 48 kHz) before it
    // works through them. emit() accepts zero frames.
    limiter->process(frames, n, limited);
    return emit(limited.data(), limited.size() / C);
  };
  uint64_t b = from / kMixFrames;
  for (std::size_t at = 0; at < held.size(); at += kMixFrames * C, ++b) {
    const std::size_t n = std::min(kMixFrames, (held.size() - at) / C);
    if (!process(held.data() + at, n, b)) return;
  }
  // Assigning an empty vector releases the memory, which clear() would keep for the rest of the
  // play.
  held = std::vector<float>();
  for (;; ++b) {
    const std::size_t n = mix.render(block.data(), kMixFrames);
    if (n == 0) break;
    if (!process(block.data(), n, b)) return;
  }
  // render() gives 0 frames both at the end and on failure; only failed() tells them apart.
  if (mix.failed()) {
    rendered(mix.failure());
    return;
  }
  if (limiter) {
    limited.clear();
    // Brings out the unfinished batch and the look-ahead's delay, without which the end of the
    // sound would be missing.
    limiter->flush(limited);
    if (!emit(limited.data(), limited.size() / C)) return;
  }
  if (!silence(roomToneFrames(settings_.roomToneTailMs, R))) return;
  rendered(done);
}

namespace {

// The size and modification time of a clip file ("-" when there is none).
std::string fileStamp(const std::string& folder, const std::string& name) {
  // With an error code, a missing or unreadable file yields "-" instead of throwing.
  std::error_code ec;
  const std::string path = clipFileForLoad(folder, name);
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "-";
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return "-";
  return std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count());
}

}  // namespace

// Equal text means the same mix, so a gain found for one holds for the other. Size and time stamps
// make a clip replaced under the same name change the key; 17 digits keep doubles that differ from
// printing alike. Each call looks up the clip files on disk.
std::string deliveryMixKey(const SoundtrackPlan& plan, const OutputSettings& s) {
  std::ostringstream key;
  key.precision(17);
  key << formatId(s.format) << ' ' << s.rate << ' ' << s.channels << ' ' << s.bits << ' ' << static_cast<int>(s.mp3Mode)
      << ' ' << s.bitrateKbps << ' ' << s.vbrQuality << ' ' << (s.loudnessLufs ? *s.loudnessLufs : 1.0) << ' '
      << s.truePeakDbtp << ' ' << s.dualMono << s.levelClips << s.speechHighPass << s.compressSpeech << s.bridgePauses
      << ' ' << s.fadeOutTenths << ' ' << s.crossfadeTenths << ' ' << s.roomToneHeadMs << ' ' << s.roomToneTailMs
      << '\n';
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

// A build's gain replaces any estimate; a delivery still estimating keeps its own note, but its
// result is no longer picked up.
void LiveGains::built(const SoundtrackPlan& plan, const OutputSettings& settings, BuiltGain gain) {
  key_ = deliveryMixKey(plan, settings);
  built_ = std::move(gain);
  estimate_.reset();
  estimating_.reset();
}

bool LiveGains::builtFor(const SoundtrackPlan& plan, const OutputSettings& settings) const {
  return built_.has_value() && deliveryMixKey(plan, settings) == key_;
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
  // An estimate is collected at the next play() of the same mix. If it isn't known by then, a new
  // delivery estimates afresh with a new note.
  if (!built_ && !estimate_ && estimating_ && estimating_->known.load()) estimate_ = estimating_->db.load();
  if (built_) return std::make_shared<LiveDelivery>(plan, settings, from, built_);
  // The first estimate is reused wherever play resumes, so the level doesn't change from one start
  // to another.
  if (estimate_) return std::make_shared<LiveDelivery>(plan, settings, from, BuiltGain{*estimate_, nullptr});
  estimating_ = std::make_shared<LiveDelivery::GainNote>();
  return std::make_shared<LiveDelivery>(plan, settings, from, std::nullopt, estimating_);
}

}  // namespace kestrova
