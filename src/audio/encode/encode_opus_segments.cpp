// Opus coded in segments on every core, in one Ogg stream. The stream is
// cut on a fixed grid of 20 ms packets (kSegmentPackets); each segment is
// coded by a libopus encoder of its own on the worker pool, started
// kLeadPackets packets before the segment so that its state (the band
// energies each packet is coded against, the pitch filter, the analysis)
// has settled when the segment begins; the lead-in's packets are dropped.
// An encoder started on a packet boundary codes the same packet grid as
// one started at the beginning, so the segments' packets follow each other
// as one encoder's would, and the decoder's state at a join differs from
// the one the packet was coded against by no more than two encodings of
// the same sound differ (measured: no larger error at the joins than a
// one-pass encode's).
//
// The Ogg stream is written here: the identification header (pre-skip,
// the output gain, set at the end when asked), the comment header (title,
// encoder, chapters), then the packets in pages of about a second, each
// page's granule position counting the samples through its last packet
// and the last page's the exact length. The serial number comes from the
// request, so the file is the same bytes on any machine.
#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "audio/encode/verify_stream.h"
#include "base/atomic_file.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

constexpr std::size_t kPacketFrames = 960;  // 20 ms at 48 kHz
constexpr uint64_t kSegmentPackets = 500;   // 10 s
constexpr uint64_t kLeadPackets = 25;       // 0.5 s coded before a segment, dropped
constexpr std::size_t kPagePackets = 50;    // about a second a page
constexpr uint64_t kJoinPackets = 1;        // coded without prediction at a join
constexpr uint64_t kDecodeWarmPackets = 5;  // decoded before a segment's first, dropped

struct Segment {
  uint64_t index = 0;
  bool last = false;
  uint64_t firstPacket = 0;    // the grid index of packets[0]
  uint64_t keep = 0;           // the grid index of the first packet kept
  std::vector<float> samples;  // from firstPacket * kPacketFrames, padded to whole packets
  std::vector<std::vector<uint8_t>> packets;
  std::vector<float> decoded;  // the kept packets decoded back, when asked
  bool ok = false;
  std::atomic<bool> done{false};
  WorkerPool::Task task;  // last: destroyed (waited for) before the rest
};

void putLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - k);
    uint32_t v = 0;
    for (std::size_t j = 0; j < 3; ++j) v = v << 8 | (j < n ? static_cast<unsigned char>(bytes[k + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kDigits[(v >> (18 - 6 * j)) & 0x3F] : '=';
  }
  return out;
}

// The serial number of the stream: a hash of what the file is made of.
uint32_t serialOf(const EncodeRequest& r) {
  uint32_t h = 2166136261u;
  const auto mix = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    h = (h ^ 0xFF) * 16777619u;
  };
  mix(r.title);
  mix(r.encoder);
  mix(std::to_string(r.channels) + "/" + std::to_string(r.bitrateKbps));
  for (const ChapterMark& m : r.chapters) mix(m.title + "@" + std::to_string(m.startMs));
  return h;
}

OpusEncoder* newEncoder(const EncodeRequest& request) {
  int error = 0;
  OpusEncoder* e = opus_encoder_create(48000, static_cast<int>(request.channels), OPUS_APPLICATION_AUDIO, &error);
  if (!e || error != OPUS_OK) {
    if (e) opus_encoder_destroy(e);
    return nullptr;
  }
  if (opus_encoder_ctl(e, OPUS_SET_BITRATE(static_cast<opus_int32>(request.bitrateKbps * 1000))) != OPUS_OK) {
    opus_encoder_destroy(e);
    return nullptr;
  }
  return e;
}

void codeSegment(Segment& s, const EncodeRequest& request, bool decode) {
  const unsigned c = request.channels;
  OpusEncoder* e = newEncoder(request);
  if (!e) return;
  std::vector<uint8_t> buf(4000);
  const std::size_t packets = s.samples.size() / (kPacketFrames * c);
  bool ok = true;
  for (std::size_t p = 0; p < packets && ok; ++p) {
    // The segment's first packet is coded without prediction from the
    // packets before it: the decoder comes to it from the previous
    // segment's packets, not from this encoder's lead-in.
    const bool joins = s.index > 0 && s.firstPacket + p >= s.keep && s.firstPacket + p < s.keep + kJoinPackets;
    if (s.index > 0 && (s.firstPacket + p == s.keep || s.firstPacket + p == s.keep + kJoinPackets))
      opus_encoder_ctl(e, OPUS_SET_PREDICTION_DISABLED(joins ? 1 : 0));
    const opus_int32 n = opus_encode_float(e, s.samples.data() + p * kPacketFrames * c, static_cast<int>(kPacketFrames),
                                           buf.data(), static_cast<opus_int32>(buf.size()));
    if (n <= 0)
      ok = false;
    else
      s.packets.emplace_back(buf.data(), buf.data() + n);  // the lead-in's too: the decoder warms up on them
  }
  opus_encoder_destroy(e);
  if (ok && decode) {
    int error = 0;
    OpusDecoder* d = opus_decoder_create(48000, static_cast<int>(c), &error);
    if (d && error == OPUS_OK) {
      // The decoder warmed up on the lead-in's last packets, their sound
      // dropped.
      std::vector<float> out(5760 * c);
      const uint64_t warmFrom =
          s.keep >= s.firstPacket + kDecodeWarmPackets ? s.keep - kDecodeWarmPackets : s.firstPacket;
      for (uint64_t g = warmFrom; g < s.firstPacket + s.packets.size(); ++g) {
        const std::vector<uint8_t>& p = s.packets[g - s.firstPacket];
        const int got = opus_decode_float(d, p.data(), static_cast<opus_int32>(p.size()), out.data(), 5760, 0);
        if (got > 0 && g >= s.keep)
          s.decoded.insert(s.decoded.end(), out.data(), out.data() + static_cast<std::size_t>(got) * c);
      }
    }
    if (d) opus_decoder_destroy(d);
  }
  s.ok = ok;
}

class SegmentedOpusEncoder : public SegmentedEncoder<Segment> {
 public:
  explicit SegmentedOpusEncoder(WorkerPool& pool) : SegmentedEncoder(pool, EncodeFormat::Opus) {}

  bool open(const std::string& path, const EncodeRequest& request) {
    if (request.rate != 48000 || (request.channels != 1 && request.channels != 2)) return false;
    if (request.chapters.size() > kMaxCommentChapters) {
      reason_ = "plus de " + std::to_string(kMaxCommentChapters) + " chapitres";
      return false;
    }
    request_ = request;
    request_.chapters.clear();
    channels_ = request.channels;
    OpusEncoder* probe = newEncoder(request);
    if (!probe) return false;
    opus_int32 lookahead = 0;
    opus_encoder_ctl(probe, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(probe);
    preSkip_ = static_cast<uint32_t>(lookahead);
    serial_ = serialOf(request);

    // Identification header, alone in the first page.
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels_)};
    putLe16(head, preSkip_);
    putLe32(head, 48000);
    putLe16(head, 0);   // output gain
    head.push_back(0);  // mapping family 0
    // Comment header, in pages of its own.
    std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    const std::string vendor = opus_get_version_string();
    putLe32(tags, static_cast<uint32_t>(vendor.size()));
    tags.insert(tags.end(), vendor.begin(), vendor.end());
    std::vector<std::string> comments;
    for (const auto& [key, value] : episodeComments(request)) comments.push_back(key + "=" + value);
    if (!request.cover.empty()) comments.push_back("METADATA_BLOCK_PICTURE=" + base64(flacPictureBlock(request.cover)));
    for (const auto& [key, value] : chapterComments(request.chapters)) comments.push_back(key + "=" + value);
    putLe32(tags, static_cast<uint32_t>(comments.size()));
    for (const std::string& c : comments) {
      putLe32(tags, static_cast<uint32_t>(c.size()));
      tags.insert(tags.end(), c.begin(), c.end());
    }
    if (!file_.open(path)) return false;
    std::vector<std::vector<uint8_t>> one{head};
    if (!writePage(one, 0, 0x02)) return false;
    headPage_ = lastPage_;
    // The comment packet, cut into pages of at most 255 lacing values.
    std::size_t at = 0;
    bool continued = false;
    while (true) {
      // A page carries 255 lacing values: 65 025 bytes of a packet that
      // goes on, or up to 65 024 with its end.
      const bool ends = tags.size() - at <= 255 * 255 - 1;
      const std::size_t take = ends ? tags.size() - at : 255 * 255;
      if (!writeRaw(tags.data() + at, take, ends, continued ? 0x01 : 0x00, 0)) return false;
      at += take;
      continued = true;
      if (ends) break;
    }
    return true;
  }

  bool gainAtFinish(std::function<double()> decide) override {
    if (!decide) return false;
    decideGain_ = std::move(decide);
    return true;
  }

 private:
  // PCM frames: where segment k's coder starts, and where its packets end.
  uint64_t segmentBegin(uint64_t k) const override {
    return (k == 0 ? 0 : k * kSegmentPackets - kLeadPackets) * kPacketFrames;
  }
  uint64_t segmentEnd(uint64_t k) const override { return (k + 1) * kSegmentPackets * kPacketFrames; }

  void prepare(Segment& s) override {
    s.firstPacket = segmentBegin(s.index) / kPacketFrames;
    s.keep = s.index * kSegmentPackets;
    if (s.last) {
      // The last segment codes the sound to its end, then the encoder's
      // look-ahead, in whole packets (zeros).
      const uint64_t end = segmentBegin(s.index) + s.samples.size() / channels_;
      const uint64_t coded = ((end + preSkip_ + kPacketFrames - 1) / kPacketFrames) * kPacketFrames;
      s.samples.resize(static_cast<std::size_t>((coded - segmentBegin(s.index)) * channels_), 0.0f);
    }
  }

  std::function<void(Segment&)> coder() const override {
    const EncodeRequest request = request_;
    const bool decode = static_cast<bool>(sink_);
    return [request, decode](Segment& seg) { codeSegment(seg, request, decode); };
  }

  // The last page, then the output gain when one is asked for.
  bool endStream() override {
    if (!flushPage(true)) return false;
    if (decideGain_) {
      const double db = decideGain_();
      const int gain = std::isfinite(db) ? static_cast<int>(std::lround(std::clamp(db, -127.0, 127.0) * 256.0)) : 0;
      if (gain != 0 && !writeGain(gain)) return false;
    }
    return true;
  }

  // A coded segment, in the stream's order: its packets into pages.
  bool take(std::unique_ptr<Segment> s) override {
    for (uint64_t g = s->keep; g < s->firstPacket + s->packets.size() && !failed_; ++g) {
      std::vector<uint8_t>& p = s->packets[g - s->firstPacket];
      lacing_ += p.size() / 255 + 1;
      page_.push_back(std::move(p));
      ++packetsOut_;
      // A page of about a second, never past 200 lacing values (room left
      // for the last packets, which the last page must hold), and never
      // one whose granule position would pass the stream's end: the
      // packets of the encoder's look-ahead go into the last page.
      const bool full = page_.size() >= kPagePackets || lacing_ >= 200;
      const bool beforeEnd = !finished_ || packetsOut_ * kPacketFrames <= preSkip_ + total_;
      if (full && beforeEnd && !flushPage(false)) failed_ = true;
    }
    return !failed_;
  }

  // The packets gathered, as one page; the last one ends the stream, its
  // granule position the exact length.
  bool flushPage(bool last) {
    if (page_.empty() && !last) return true;
    // Every sample the decoder gives through the page's last packet, the
    // pre-skip included; the last page's: the pre-skip and the sound.
    const uint64_t granule = last ? preSkip_ + total_ : packetsOut_ * kPacketFrames;
    const bool ok = writePage(page_, granule, last ? 0x04 : 0x00);
    page_.clear();
    lacing_ = 0;
    return ok;
  }

  // One page of whole packets.
  bool writePage(const std::vector<std::vector<uint8_t>>& packets, uint64_t granule, uint8_t flags) {
    std::vector<uint8_t> lacing;
    std::size_t body = 0;
    for (const auto& p : packets) {
      for (std::size_t n = p.size();; n -= 255) {
        lacing.push_back(static_cast<uint8_t>(std::min<std::size_t>(n, 255)));
        if (n < 255) break;
      }
      body += p.size();
    }
    if (lacing.size() > 255) return false;
    std::vector<uint8_t> page;
    page.reserve(27 + lacing.size() + body);
    pageHeader(page, flags, granule, lacing);
    for (const auto& p : packets) page.insert(page.end(), p.begin(), p.end());
    return emit(page);
  }

  // A piece of one packet (`ends`: the packet ends in it).
  bool writeRaw(const uint8_t* p, std::size_t n, bool ends, uint8_t flags, uint64_t granule) {
    std::vector<uint8_t> lacing(n / 255, 255);
    if (ends) lacing.push_back(static_cast<uint8_t>(n % 255));
    std::vector<uint8_t> page;
    pageHeader(page, flags, ends ? granule : ~uint64_t{0}, lacing);
    page.insert(page.end(), p, p + n);
    return emit(page);
  }

  void pageHeader(std::vector<uint8_t>& page, uint8_t flags, uint64_t granule, const std::vector<uint8_t>& lacing) {
    page.insert(page.end(), {'O', 'g', 'g', 'S', 0, flags});
    for (int k = 0; k < 8; ++k) page.push_back(static_cast<uint8_t>((granule >> (8 * k)) & 0xFF));
    putLe32(page, serial_);
    putLe32(page, sequence_++);
    putLe32(page, 0);  // the checksum, below
    page.push_back(static_cast<uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
  }

  bool emit(std::vector<uint8_t>& page) {
    const uint32_t crc = oggPageCrc(page.data(), page.size());
    for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<uint8_t>((crc >> (8 * k)) & 0xFF);
    lastPage_ = page;
    return put(page.data(), page.size());
  }

  // The output gain into the identification header page.
  bool writeGain(int gain) {
    std::vector<uint8_t>& p = headPage_;
    if (p.size() < 28 + 19) return false;
    uint8_t* head = p.data() + 28;
    const auto g = static_cast<uint16_t>(static_cast<int16_t>(gain));
    head[16] = static_cast<uint8_t>(g & 0xFF);
    head[17] = static_cast<uint8_t>(g >> 8);
    p[22] = p[23] = p[24] = p[25] = 0;
    const uint32_t crc = oggPageCrc(p.data(), p.size());
    for (int k = 0; k < 4; ++k) p[22 + k] = static_cast<uint8_t>((crc >> (8 * k)) & 0xFF);
    return rewriteAt(file_, p.data(), p.size(), 0, reason_);
  }

  EncodeRequest request_;
  uint32_t preSkip_ = 312;
  uint32_t serial_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> headPage_;
  std::vector<uint8_t> lastPage_;
  uint64_t packetsOut_ = 0;
  std::vector<std::vector<uint8_t>> page_;  // packets of the page being gathered
  std::size_t lacing_ = 0;                  // their lacing values
  std::function<double()> decideGain_;
};

}  // namespace

std::unique_ptr<SoundEncoder> openSegmentedOpusEncoder(const std::string& path, const EncodeRequest& request,
                                                       WorkerPool& pool) {
  auto encoder = std::make_unique<SegmentedOpusEncoder>(pool);
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

}  // namespace kestrova
