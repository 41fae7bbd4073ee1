// MP3 coded in segments on every core. The stream is cut on a fixed grid of
// MP3 frames (kSegmentFrames); each segment is coded by a LAME encoder of
// its own on the worker pool, started kLeadFrames frames before the
// segment (so that its analysis has settled when the segment begins) and
// going on kJoinFrames + kMarginFrames frames past its end. A LAME encoder
// started on a frame boundary codes the same frame grid as one started at
// the beginning, so the frames of two neighbours stand for the same sound.
//
// The join: a frame's main data may begin in the frames before it (the bit
// reservoir, main_data_begin bytes back), and those bytes are the ones the
// segment's own lead-in left there. The join is made at the first frame f
// from the segment's start at which the bytes that the previous segment's
// frames before f do not use (the free end of its reservoir) are at least
// as many as frame f reaches back: those bytes are then replaced by the
// ones f expects, and both sides decode as each encoder meant. When no frame
// of the window allows it, the previous segment's encoder codes on through
// the segment instead (always valid; rare). Every choice depends on the
// sound alone, never on the number of threads, so the file is the same
// bytes on any machine.
//
// The file: an ID3v2 tag (title, encoder, chapters), the LAME info frame
// (written last: frame count, byte count, seek table, encoder delay and
// padding for gapless decoding, the checksums), the frames, an ID3v1 tag.
#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "audio/encode/verify_stream.h"
#include "base/atomic_file.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

constexpr uint64_t kSegmentFrames = 384;  // MP3 frames a segment: 10 s at 44.1 kHz
constexpr uint64_t kLeadFrames = 32;      // coded before a segment, dropped
constexpr uint64_t kJoinFrames = 40;      // where the join is looked for, from the segment's start
constexpr uint64_t kMarginFrames = 4;     // coded past the window (LAME holds its last frames back)

// The CRC-16 of the info frame's checksums (polynomial 0x8005, bits
// reversed, from 0), as LAME computes them.
uint16_t crc16Update(uint16_t crc, const uint8_t* p, std::size_t n) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      unsigned c = b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      t[b] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  unsigned c = crc;
  for (std::size_t k = 0; k < n; ++k) c = (c >> 8) ^ table[(c ^ p[k]) & 0xFF];
  return static_cast<uint16_t>(c);
}

struct Frame {
  std::vector<uint8_t> bytes;  // header, side information, main data area
  std::size_t head = 0;        // bytes before the main data area
  unsigned mainDataBegin = 0;  // how far back its main data begins
  std::size_t mainBytes = 0;   // the length of its own main data
};

// Reads `n` bits from `p` at bit `pos` (most significant first).
unsigned bitsAt(const uint8_t* p, std::size_t& pos, unsigned n) {
  unsigned v = 0;
  for (unsigned k = 0; k < n; ++k, ++pos) v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
  return v;
}

// The frame at `p` (`n` bytes from it), or false when it is no whole
// Layer III frame.
bool parseFrame(const uint8_t* p, std::size_t n, Frame& f) {
  if (n < 4) return false;
  const std::size_t size = mp3FrameBytes(p);
  if (size == 0 || size > n) return false;
  const bool mpeg1 = ((p[1] >> 3) & 3) == 3;
  const bool mono = (p[3] >> 6) == 3;
  const std::size_t crc = (p[1] & 1) ? 0 : 2;
  const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  f.head = 4 + crc + side;
  if (f.head > size) return false;
  const unsigned channels = mono ? 1 : 2;
  std::size_t pos = (4 + crc) * 8;
  f.mainDataBegin = bitsAt(p, pos, mpeg1 ? 9 : 8);
  pos += mpeg1 ? (mono ? 5 : 3) + 4 * channels : (mono ? 1 : 2);
  std::size_t bits = 0;
  for (unsigned g = 0; g < (mpeg1 ? 2u : 1u); ++g) {
    for (unsigned c = 0; c < channels; ++c) {
      bits += bitsAt(p, pos, 12);
      pos += mpeg1 ? 47 : 51;  // the rest of the granule's side information
    }
  }
  f.mainBytes = (bits + 7) / 8;
  f.bytes.assign(p, p + size);
  return true;
}

struct Segment {
  uint64_t index = 0;
  uint64_t firstFrame = 0;  // the frame grid's index of frames[0]
  uint64_t inputStart = 0;  // the first PCM frame coded
  std::vector<float> samples;
  bool last = false;
  lame_t lame = nullptr;         // kept until joined: the fallback codes on with it
  std::vector<uint8_t> pending;  // coded bytes not yet a whole frame
  std::vector<Frame> frames;
  uint64_t keptFrom = 0;       // frames before this grid index belong to the segment before
  std::vector<float> decoded;  // its part of the sound decoded back, when asked
  bool ok = false;
  std::atomic<bool> done{false};
  WorkerPool::Task task;  // last: destroyed (waited for) before the rest

  ~Segment() {
    if (lame) lame_close(lame);
  }
  uint64_t endFrame() const { return firstFrame + frames.size(); }
  Frame* frameAt(uint64_t g) { return g >= firstFrame && g < endFrame() ? &frames[g - firstFrame] : nullptr; }
};

// Codes `n` frames at `pcm` with the segment's encoder (and flushes it when
// `flush`), and takes the whole frames out of what it wrote.
bool codeInto(Segment& s, unsigned channels, const float* pcm, std::size_t n, bool flush) {
  std::vector<uint8_t> out;
  constexpr std::size_t kChunk = 8192;
  for (std::size_t done = 0; done < n;) {
    const std::size_t m = std::min(kChunk, n - done);
    out.resize(m * 5 / 4 + 7200);
    const int got = channels == 2
                        ? lame_encode_buffer_interleaved_ieee_float(s.lame, pcm + 2 * done, static_cast<int>(m),
                                                                    out.data(), static_cast<int>(out.size()))
                        : lame_encode_buffer_ieee_float(s.lame, pcm + done, nullptr, static_cast<int>(m), out.data(),
                                                        static_cast<int>(out.size()));
    if (got < 0) return false;
    s.pending.insert(s.pending.end(), out.data(), out.data() + got);
    done += m;
  }
  if (flush) {
    out.resize(7200);
    const int got = lame_encode_flush(s.lame, out.data(), static_cast<int>(out.size()));
    if (got < 0) return false;
    s.pending.insert(s.pending.end(), out.data(), out.data() + got);
  }
  std::size_t at = 0;
  Frame f;
  while (parseFrame(s.pending.data() + at, s.pending.size() - at, f)) {
    at += f.bytes.size();
    s.frames.push_back(std::move(f));
  }
  if (at < s.pending.size() && s.pending.size() - at >= 4 && mp3FrameBytes(s.pending.data() + at) == 0)
    return false;  // not a frame where one must start
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

// Decodes the segment's frames from grid index `from` to `to` into
// s.decoded. The frames just before `from` are decoded first, for the
// decoder's state and the bytes `from` reaches back for, and their sound
// dropped.
void decodeSegment(Segment& s, uint32_t rate, unsigned channels, unsigned frameSamples, uint64_t from, uint64_t to) {
  Mp3BackDecoder decoder(rate, channels);
  if (!decoder.ok()) return;
  constexpr uint64_t kWarmFrames = 8;
  const uint64_t start = std::max(s.firstFrame, from >= kWarmFrames ? from - kWarmFrames : 0);
  uint64_t skip = (from - start) * frameSamples;
  const DecodedSink keep = [&](const float* f, std::size_t n) {
    s.decoded.insert(s.decoded.end(), f, f + n * channels);
  };
  for (uint64_t g = start; g < std::min(to, s.endFrame()); ++g) {
    const Frame& f = s.frames[g - s.firstFrame];
    decoder.feed(f.bytes.data(), f.bytes.size(), keep, skip);
  }
}

class SegmentedMp3Encoder : public SegmentedEncoder<Segment> {
 public:
  explicit SegmentedMp3Encoder(WorkerPool& pool) : SegmentedEncoder(pool, EncodeFormat::Mp3) {}

  bool open(const std::string& path, const EncodeRequest& request) {
    request_ = request;
    request_.chapters.clear();
    channels_ = request.channels;
    // The info frame as LAME makes it for these settings, and its delay.
    lame_t lame = configuredLame(request, true);
    if (!lame) return false;
    frameSamples_ = static_cast<unsigned>(lame_get_framesize(lame));
    delay_ = static_cast<unsigned>(lame_get_encoder_delay(lame));
    std::string tag;
    if (!mp3Id3v2Tag(lame, request, tag, reason_)) {
      lame_close(lame);
      return false;
    }
    std::vector<unsigned char> scratch(7200);
    lame_encode_flush(lame, scratch.data(), static_cast<int>(scratch.size()));
    info_.resize(lame_get_lametag_frame(lame, nullptr, 0));
    if (!info_.empty()) lame_get_lametag_frame(lame, info_.data(), info_.size());
    v1_.resize(lame_get_id3v1_tag(lame, nullptr, 0));
    if (!v1_.empty()) lame_get_id3v1_tag(lame, v1_.data(), v1_.size());
    if (v1_.size() < 3 || v1_[0] != 'T' || v1_[1] != 'A' || v1_[2] != 'G') v1_.clear();  // no tag (LAME gives zeros)
    lame_close(lame);
    if (frameSamples_ != 1152 && frameSamples_ != 576) return false;
    if (info_.size() < 200 || mp3FrameBytes(info_.data()) != info_.size()) return false;

    if (!file_.open(path)) return false;
    infoAt_ = tag.size();
    const std::vector<uint8_t> placeholder(info_.size(), 0);
    return put(tag.data(), tag.size()) && put(placeholder.data(), placeholder.size());
  }

 private:
  uint64_t start(uint64_t k) const { return k * kSegmentFrames; }  // grid frame where segment k begins
  uint64_t segmentBegin(uint64_t k) const override { return k == 0 ? 0 : (start(k) - kLeadFrames) * frameSamples_; }
  uint64_t segmentEnd(uint64_t k) const override {
    return (start(k + 1) + kJoinFrames + kMarginFrames) * frameSamples_;
  }

  void prepare(Segment& s) override {
    s.inputStart = segmentBegin(s.index);
    s.firstFrame = s.inputStart / frameSamples_;
    s.keptFrom = start(s.index);
  }

  std::function<void(Segment&)> coder() const override {
    const EncodeRequest request = request_;
    const unsigned channels = channels_;
    const unsigned frameSamples = frameSamples_;
    const bool decode = static_cast<bool>(sink_);
    return [request, channels, frameSamples, decode](Segment& seg) {
      seg.lame = configuredLame(request, false);
      seg.ok = seg.lame && codeInto(seg, channels, seg.samples.data(), seg.samples.size() / channels, seg.last);
      if (seg.ok && decode)
        decodeSegment(seg, request.rate, channels, frameSamples, seg.keptFrom,
                      seg.last ? seg.endFrame() : (seg.index + 1) * kSegmentFrames);
    };
  }

  // The frames after the last join, the ID3v1 tag, the info frame.
  bool endStream() override {
    if (held_) writeFrames(*held_, held_->endFrame());
    held_.reset();
    return !failed_ && put(v1_.data(), v1_.size()) && writeInfoFrame();
  }

  // A coded segment, in the stream's order: joined to the one before,
  // whose frames up to the join are written.
  bool take(std::unique_ptr<Segment> s) override {
    if (!held_) {
      held_ = std::move(s);
      return true;
    }
    if (!join(*held_, *s)) {
      // No join in the window: the previous encoder codes on through this
      // segment, which it then stands for.
      const uint64_t coded = held_->inputStart + held_->samples.size() / channels_;
      const std::size_t skip = static_cast<std::size_t>((coded - s->inputStart) * channels_);
      if (skip > s->samples.size() ||
          !codeInto(*held_, channels_, s->samples.data() + skip, (s->samples.size() - skip) / channels_, s->last))
        return false;
      held_->samples.insert(held_->samples.end(), s->samples.begin() + static_cast<std::ptrdiff_t>(skip),
                            s->samples.end());
      held_->index = s->index;
      held_->last = s->last;
      return true;
    }
    const bool joined = !failed_;
    held_ = std::move(s);
    return joined;
  }

  // Joins `next` to `prev` at the first frame of the window where the
  // bytes `next` reaches back for are free in `prev`; writes prev's frames
  // up to it. False when no frame of the window allows it.
  bool join(Segment& prev, Segment& next) {
    const uint64_t from = start(next.index);
    for (uint64_t f = from; f < from + kJoinFrames; ++f) {
      Frame* first = next.frameAt(f);
      if (!first || !prev.frameAt(f) || f <= prev.keptFrom || f <= next.firstFrame) continue;
      const std::size_t back = first->mainDataBegin;
      // Where prev's frames before f end their main data, counted back
      // from f through the main data areas: none may end within the last
      // `back` bytes. (Main data comes in the frames' order; a frame's
      // begins at most 511 bytes before its area.)
      bool fits = true;
      std::size_t area = 0;
      for (uint64_t g = f; g-- > prev.keptFrom;) {
        const Frame& p = *prev.frameAt(g);
        area += p.bytes.size() - p.head;
        const std::size_t begins = area + p.mainDataBegin;
        const std::size_t ends = begins - std::min(begins, p.mainBytes);
        if (ends < back) {
          fits = false;
          break;
        }
        if (area >= back + 512) break;
      }
      if (!fits || !copyBack(prev, next, f, back)) continue;
      writeFrames(prev, f);
      next.keptFrom = f;
      return true;
    }
    return false;
  }

  // Puts the `back` main data bytes that `next` has just before frame f
  // into prev's frames just before f. False when either side lacks them.
  static bool copyBack(Segment& prev, Segment& next, uint64_t f, std::size_t back) {
    std::vector<uint8_t> wanted(back);
    std::size_t need = back;
    for (uint64_t g = f; need > 0 && g-- > next.firstFrame;) {
      const Frame& n = *next.frameAt(g);
      const std::size_t area = n.bytes.size() - n.head;
      const std::size_t take = std::min(area, need);
      std::copy(n.bytes.end() - static_cast<std::ptrdiff_t>(take), n.bytes.end(),
                wanted.begin() + static_cast<std::ptrdiff_t>(need - take));
      need -= take;
    }
    if (need > 0) return false;
    need = back;
    for (uint64_t g = f; need > 0 && g-- > prev.keptFrom;) {
      Frame& p = *prev.frameAt(g);
      const std::size_t area = p.bytes.size() - p.head;
      const std::size_t take = std::min(area, need);
      std::copy(wanted.begin() + static_cast<std::ptrdiff_t>(need - take),
                wanted.begin() + static_cast<std::ptrdiff_t>(need), p.bytes.end() - static_cast<std::ptrdiff_t>(take));
      need -= take;
    }
    return need == 0;
  }

  void writeFrames(Segment& s, uint64_t upTo) {
    for (uint64_t g = s.keptFrom; g < upTo && !failed_; ++g) {
      const Frame& f = *s.frameAt(g);
      offsets_.push_back(info_.size() + audioBytes_);
      if (!put(f.bytes.data(), f.bytes.size())) failed_ = true;
      musicCrc_ = crc16Update(musicCrc_, f.bytes.data(), f.bytes.size());
      audioBytes_ += f.bytes.size();
    }
  }

  // The info frame with this stream's counts, over its placeholder.
  bool writeInfoFrame() {
    const bool mpeg1 = ((info_[1] >> 3) & 3) == 3;
    const bool mono = (info_[3] >> 6) == 3;
    const std::size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    uint8_t* t = info_.data() + at;
    const bool xing = std::equal(t, t + 4, "Xing");
    if (!xing && !std::equal(t, t + 4, "Info")) return false;
    const auto put32 = [](uint8_t* p, uint64_t v) {
      for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    const uint64_t frames = offsets_.size();
    const uint64_t streamBytes = info_.size() + audioBytes_;
    const uint64_t samples = frames * frameSamples_;
    if (samples < delay_ + total_) return false;
    const uint64_t padding = samples - delay_ - total_;
    if (padding > 0xFFF) return false;
    put32(t + 8, frames);
    put32(t + 12, streamBytes);
    for (int i = 0; i < 100; ++i) {  // the seek table: where i percent of the frames begins
      const uint64_t frame = frames * static_cast<uint64_t>(i) / 100;
      const uint64_t pos = frame < frames ? offsets_[frame] : streamBytes;
      t[16 + i] = static_cast<uint8_t>(std::min<uint64_t>(255, pos * 256 / std::max<uint64_t>(streamBytes, 1)));
    }
    t[141] = static_cast<uint8_t>(delay_ >> 4);
    t[142] = static_cast<uint8_t>((delay_ & 0xF) << 4 | padding >> 8);
    t[143] = static_cast<uint8_t>(padding & 0xFF);
    put32(t + 148, streamBytes);
    t[152] = static_cast<uint8_t>(musicCrc_ >> 8);
    t[153] = static_cast<uint8_t>(musicCrc_ & 0xFF);
    const uint16_t tagCrc = crc16Update(0, info_.data(), at + 154);
    t[154] = static_cast<uint8_t>(tagCrc >> 8);
    t[155] = static_cast<uint8_t>(tagCrc & 0xFF);
    return rewriteAt(file_, info_.data(), info_.size(), infoAt_, reason_);
  }

  EncodeRequest request_;
  unsigned frameSamples_ = 1152;
  unsigned delay_ = 576;
  std::vector<uint8_t> info_;
  std::vector<uint8_t> v1_;
  uint64_t audioBytes_ = 0;  // of the frames written
  std::size_t infoAt_ = 0;
  std::unique_ptr<Segment> held_;  // coded, waiting for its join with the next
  std::vector<uint64_t> offsets_;  // of each frame written, from the info frame's start
  uint16_t musicCrc_ = 0;
};

}  // namespace

std::unique_ptr<SoundEncoder> openSegmentedMp3Encoder(const std::string& path, const EncodeRequest& request,
                                                      WorkerPool& pool) {
  if (request.channels != 1 && request.channels != 2) return nullptr;
  auto encoder = std::make_unique<SegmentedMp3Encoder>(pool);
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

}  // namespace kestrova
