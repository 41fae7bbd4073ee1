#include "assembly/delivery/delivery_mix.h"

#include <algorithm>
#include <cmath>

#include "assembly/build.h"
#include "assembly/mixing.h"
#include "resources/strings.h"

namespace kestrova {

uint64_t framesOfTenths(int64_t tenths, uint32_t rate) {
  return tenths > 0 ? static_cast<uint64_t>(tenths) * rate / 10 : 0;
}

DeliveryMixOptions deliveryMixOptionsOf(const OutputSettings& settings) {
  DeliveryMixOptions o;
  o.rate = settings.rate;
  o.channels = settings.channels;
  o.fadeOutTenths = settings.fadeOutTenths;
  o.crossfadeTenths = settings.crossfadeTenths;
  o.levelClips = settings.levelClips;
  o.cleanEdges = true;
  o.speechHighPass = settings.speechHighPass;
  o.compressSpeech = settings.compressSpeech;
  o.bridgePauses = settings.bridgePauses;
  return o;
}

// The dither and the rounding of a PCM file move peaks by a hair; a lossy
// coder moves them by up to a decibel at the usual bit rates.
double limiterMarginDb(OutputFormat format) {
  return format == OutputFormat::Mp3 || format == OutputFormat::Opus || format == OutputFormat::M4a ? 1.5 : 0.2;
}

uint64_t roomToneFrames(int32_t ms, uint32_t rate) { return ms <= 0 ? 0 : static_cast<uint64_t>(ms) * rate / 1000; }

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

}  // namespace

MusicPause musicPauseOf(const SoundtrackPlan& plan, std::size_t j, uint64_t start, uint64_t spoken, uint32_t rate,
                        bool bridged, const MusicPause& before) {
  const uint64_t P = plan.comments[j].lengthAt(rate);
  if (bridged && before.to > start) return before;  // a silent window the pause before goes on through
  MusicPause pause{start + std::min(spoken, P), start + P};
  if (!bridged) return pause;
  for (std::size_t k = j + 1; k < plan.comments.size() && plan.comments[k].silent; ++k)
    pause.to += plan.comments[k].lengthAt(rate);
  return pause;
}

// The music stream: the pieces one after another, each scaled by its
// amplification, in the output's channels; with a cross-fade, the end of a
// piece and the start of the next overlap along equal-power curves.
struct DeliveryMix::Music {
  Music(DeliveryMix& mix) : mix(mix) {}

  // A piece loaded, with its gain; when it was loaded while the mix skipped
  // ahead, its levelling gain is measured only once it is heard.
  struct Piece {
    ClipStream stream;
    float gain = 1.0f;
    bool levelPending = false;
  };

  DeliveryMix& mix;
  std::size_t next = 0;  // the next entry of the plan's pieces to load
  Piece cur;             // the piece playing (empty once the list is used up)
  Piece incoming;        // the next piece during a cross-fade
  uint64_t overlap = 0;  // frames of the cross-fade under way
  uint64_t overlapDone = 0;
  bool exhausted = false;

  // The next piece with frames into `into`, or exhausted. False on a failed load.
  bool loadNext(Piece& into, bool skipping) {
    const SoundtrackPlan& plan = mix.plan_;
    while (next < plan.pieces.size()) {
      const PlannedPiece& piece = plan.pieces[next++];
      ClipShaping shaping;
      shaping.edgeFades = mix.options_.cleanEdges;
      const AudioResult load =
          into.stream.load(plan.musicFolder, piece.name, mix.options_.rate, mix.options_.channels, shaping);
      if (!load.ok()) return mix.fail(load, piece.name);
      if (into.stream.empty()) continue;  // a piece without frames takes no time
      into.gain = static_cast<float>(piece.amplification) / 100.0f;
      into.levelPending = mix.options_.levelClips && skipping;
      if (mix.options_.levelClips && !skipping) into.gain *= static_cast<float>(into.stream.levellingGain());
      return true;
    }
    into = Piece();
    return true;
  }

  bool start() {
    if (!loadNext(cur, false)) return false;
    exhausted = cur.stream.empty();
    return true;
  }

  uint64_t crossfadeFrames() const { return framesOfTenths(mix.options_.crossfadeTenths, mix.options_.rate); }

  // n frames of music in the output's channels into `out`; with no `out`,
  // the n frames passed over (the pieces, the cross-fades and their places
  // as reading them would leave them).
  bool pull(float* out, std::size_t n) {
    const unsigned oc = mix.options_.channels;
    const uint64_t X = crossfadeFrames();
    const bool skipping = out == nullptr;
    std::size_t done = 0;
    while (done < n) {
      if (exhausted) {
        if (out) std::fill(out + done * oc, out + n * oc, 0.0f);
        return true;
      }
      ClipStream& now = cur.stream;
      const bool more = next < mix.plan_.pieces.size();
      if (overlap == 0 && X > 0 && more && now.left() <= X) {
        if (!loadNext(incoming, skipping)) return false;
        if (!incoming.stream.empty()) {
          overlap = std::min(now.left(), incoming.stream.frames());
          overlapDone = 0;
        }
        continue;
      }
      float* dst = out ? out + done * oc : nullptr;
      const std::size_t room = n - done;
      if (overlap > 0 && now.left() <= overlap - overlapDone) {
        // The cross-fade: the current piece falls as the next one rises.
        const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(overlap - overlapDone, room));
        readPiece(cur, m, dst);
        if (dst) {
          std::vector<float>& rising = mix.tmp_;
          rising.resize(m * oc);
          readPiece(incoming, m, rising.data());
          for (std::size_t t = 0; t < m; ++t) {
            const double theta = kHalfPi * (static_cast<double>(overlapDone + t) + 0.5) / static_cast<double>(overlap);
            const float go = static_cast<float>(std::cos(theta));
            const float gi = static_cast<float>(std::sin(theta));
            for (unsigned c = 0; c < oc; ++c) dst[t * oc + c] = dst[t * oc + c] * go + rising[t * oc + c] * gi;
          }
        } else {
          readPiece(incoming, m, nullptr);
        }
        overlapDone += m;
        done += m;
        if (overlapDone == overlap) {  // the next piece goes on alone
          cur = std::move(incoming);
          incoming = Piece();
          overlap = overlapDone = 0;
        }
        continue;
      }
      // Plain frames of the current piece, up to a cross-fade or its end.
      uint64_t plain = now.left();
      if (overlap > 0)
        plain = now.left() - (overlap - overlapDone);
      else if (X > 0 && more)
        plain = now.left() - std::min(now.left(), X);
      if (plain > 0) {
        const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(plain, room));
        readPiece(cur, m, dst);
        done += m;
        continue;
      }
      // The current piece is used up.
      if (!loadNext(cur, skipping)) return false;
      exhausted = cur.stream.empty();
    }
    return true;
  }

  // m frames of a piece, scaled, in the output's channels; with no `dst`,
  // passed over.
  void readPiece(Piece& piece, std::size_t m, float* dst) {
    if (!dst) {
      piece.stream.skip(m);
      return;
    }
    if (piece.levelPending) {
      piece.levelPending = false;
      piece.gain *= static_cast<float>(piece.stream.levellingGain());
    }
    piece.stream.read(dst, m);
    if (piece.gain != 1.0f)
      for (std::size_t k = 0; k < m * mix.options_.channels; ++k) dst[k] *= piece.gain;
  }
};

DeliveryMix::DeliveryMix(const SoundtrackPlan& plan, const DeliveryMixOptions& options, BuildObserver* observer)
    : plan_(plan), options_(options), observer_(observer) {
  total_ = plan.lengthAt(options.rate);
  fadeFrames_ = std::min<uint64_t>(framesOfTenths(options.fadeOutTenths, options.rate), total_);
  ramp_ = static_cast<int64_t>(plan.rampAt(options.rate));
  music_ = std::make_unique<Music>(*this);
}

DeliveryMix::~DeliveryMix() = default;

bool DeliveryMix::fail(const AudioResult& load, const std::string& name) {
  failed_ = true;
  failure_ = clipLoadFailure(load, name);
  return false;
}

bool DeliveryMix::startWindow() {
  const PlannedComment& c = plan_.comments[j_];
  if (observer_) observer_->onMixingComment(static_cast<int>(j_));
  comment_ = ClipStream();
  if (!c.silent) {
    ClipShaping shaping;
    shaping.edgeFades = options_.cleanEdges;
    shaping.highPass = options_.speechHighPass;
    const AudioResult load = comment_.load(plan_.commentsFolder, c.name, options_.rate, options_.channels, shaping);
    if (!load.ok()) return fail(load, c.name);
    if (!comment_.empty()) {
      if (options_.compressSpeech) comment_.compress();
      if (options_.levelClips) comment_.level(kLevelledClipLufs, true);
    }
  }
  P_ = static_cast<int64_t>(c.lengthAt(options_.rate));
  // A comment longer than its window ends with it, and fades there.
  if (options_.cleanEdges) comment_.cut(static_cast<uint64_t>(P_));
  O_ = static_cast<int64_t>(comment_.frames());
  windowStart_ = g_;
  pause_ =
      musicPauseOf(plan_, j_, windowStart_, static_cast<uint64_t>(O_), options_.rate, options_.bridgePauses, pause_);
  i_ = 0;
  inWindow_ = true;
  return true;
}

bool DeliveryMix::skipTo(uint64_t frame, std::size_t blockFrames) {
  if (started_ || failed_) return !failed_;
  frame = std::min(frame, total_);
  if (frame == 0) return true;
  started_ = true;
  // The music as far as the frame: every piece before it opened (for its
  // length) but none of it made.
  if (!music_->start() || !music_->pull(nullptr, static_cast<std::size_t>(frame))) return false;
  const uint32_t R = options_.rate;
  const std::vector<PlannedComment>& windows = plan_.comments;
  std::size_t j = 0;
  uint64_t start = 0;
  for (; j < windows.size() && start + windows[j].lengthAt(R) <= frame; ++j) start += windows[j].lengthAt(R);
  if (j == windows.size()) {  // the end of the soundtrack
    g_ = frame;
    j_ = j;
    inWindow_ = false;
    return true;
  }
  // A silent window can lie in a bridged pause that began in a window
  // before it: the pauses from the last window with speech (or the first
  // of the silent run) on.
  if (options_.bridgePauses && windows[j].silent) {
    std::size_t k = j;
    uint64_t at = start;
    while (k > 0 && windows[k].silent) at -= windows[--k].lengthAt(R);
    uint64_t spoken = 0;
    if (!windows[k].silent) {
      ClipStream clip;
      const AudioResult load = clip.load(plan_.commentsFolder, windows[k].name, R, options_.channels);
      if (!load.ok()) return fail(load, windows[k].name);
      spoken = clip.frames();
    }
    pause_ = musicPauseOf(plan_, k, at, spoken, R, true, MusicPause{});
    for (at += windows[k].lengthAt(R); ++k < j; at += windows[k].lengthAt(R))
      pause_ = musicPauseOf(plan_, k, at, 0, R, true, pause_);
  }
  j_ = j;
  g_ = start;
  if (!startWindow()) return false;
  ++j_;
  const uint64_t into = frame - start;
  comment_.skip(into, start, blockFrames);
  i_ = static_cast<int64_t>(into);
  g_ = frame;
  return true;
}

std::size_t DeliveryMix::render(float* out, std::size_t maxFrames) {
  if (failed_) return 0;
  if (!started_) {
    started_ = true;
    if (!music_->start()) return 0;
  }
  const unsigned oc = options_.channels;
  const double Lm = plan_.musicLevel / 100.0;
  const double Lc = plan_.commentLevel / 100.0;
  const uint64_t fadeStart = total_ - fadeFrames_;
  std::size_t done = 0;
  while (done < maxFrames && g_ < total_) {
    if (!inWindow_ || i_ >= P_) {  // the next window (one of no frames is passed over)
      if (j_ >= plan_.comments.size()) break;
      if (!startWindow()) return 0;
      ++j_;
      continue;
    }
    const bool speaking = i_ < O_;
    // The music's gain in the pause: the window's own ramps, or those of
    // the bridged pause it lies in.
    const bool bridged = options_.bridgePauses;
    const int64_t base = bridged ? static_cast<int64_t>(pause_.from - windowStart_) : 0;
    const int64_t pO = bridged ? 0 : O_;
    const int64_t pP = bridged ? static_cast<int64_t>(pause_.to - pause_.from) : P_;
    int64_t end = speaking ? std::min(O_, P_) : std::min(P_, base + gainRunAt(i_ - base, pO, pP, ramp_).end);
    std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>({static_cast<uint64_t>(end - i_), maxFrames - done, total_ - g_}));
    musicBuf_.resize(n * oc);
    if (!music_->pull(musicBuf_.data(), n)) return 0;
    float* dst = out + done * oc;
    // The music's fade at the end of the soundtrack.
    if (g_ + n > fadeStart && fadeFrames_ > 0) {
      for (std::size_t t = 0; t < n; ++t) {
        const uint64_t at = g_ + t;
        if (at < fadeStart) continue;
        const double x = static_cast<double>(at - fadeStart + 1) / static_cast<double>(fadeFrames_);
        const float f = static_cast<float>(0.5 * (1.0 + std::cos(3.14159265358979323846 * x)));
        for (unsigned c = 0; c < oc; ++c) musicBuf_[t * oc + c] *= f;
      }
    }
    if (speaking) {
      tmp_.resize(n * oc);
      comment_.read(tmp_.data(), n);
      const float lm = static_cast<float>(Lm), lc = static_cast<float>(Lc);
      for (std::size_t k = 0; k < n * oc; ++k) dst[k] = musicBuf_[k] * lm + tmp_[k] * lc;
    } else {
      for (std::size_t t = 0; t < n; ++t) {
        const double G = musicGain(i_ - base + static_cast<int64_t>(t), pO, pP, ramp_, plan_.musicLevel) / 100.0;
        for (unsigned c = 0; c < oc; ++c) dst[t * oc + c] = static_cast<float>(musicBuf_[t * oc + c] * G);
      }
    }
    i_ += static_cast<int64_t>(n);
    g_ += n;
    done += n;
  }
  return done;
}

}  // namespace kestrova
