// The FLAC encoder of encode_flac.h. The caller's thread rounds the frames
// to the file's grid, feeds the MD5 in order and fills one segment; a full
// segment goes to the pool, where its own libFLAC encoder codes it and each
// frame it writes is renumbered at once (frame number, CRC-8 of the header,
// CRC-16 of the frame). Coded segments are written to the file in order,
// by the caller's thread, as soon as the oldest is done; the file starts
// with its metadata, whose STREAMINFO is written again at the end.
#include "audio/encode/encode_flac.h"

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>
#include <nettle/md5.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/encode/encode_parts.h"
#include "base/atomic_file.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

// The CRCs of FLAC's frames: CRC-8 (polynomial x^8 + x^2 + x + 1) of the
// header, CRC-16 (x^16 + x^15 + x^2 + 1) of the whole frame; both start at
// 0, most significant bit first.
struct CrcTables {
  std::array<uint8_t, 256> crc8{};
  std::array<std::array<uint16_t, 256>, 2> crc16{};  // slice by two bytes
  CrcTables() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned c8 = b;
      unsigned c16 = b << 8;
      for (int bit = 0; bit < 8; ++bit) {
        c8 = (c8 << 1) ^ ((c8 & 0x80) ? 0x07 : 0);
        c16 = (c16 << 1) ^ ((c16 & 0x8000) ? 0x8005 : 0);
      }
      crc8[b] = static_cast<uint8_t>(c8);
      crc16[0][b] = static_cast<uint16_t>(c16);
    }
    for (unsigned b = 0; b < 256; ++b)
      crc16[1][b] = static_cast<uint16_t>((crc16[0][b] << 8) ^ crc16[0][crc16[0][b] >> 8]);
  }
};

const CrcTables& crcTables() {
  static const CrcTables tables;
  return tables;
}

uint8_t crc8(const uint8_t* p, std::size_t n) {
  const auto& t = crcTables().crc8;
  uint8_t c = 0;
  for (std::size_t k = 0; k < n; ++k) c = t[c ^ p[k]];
  return c;
}

uint16_t crc16(const uint8_t* p, std::size_t n) {
  const auto& t = crcTables().crc16;
  unsigned c = 0;
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const unsigned x = c ^ (unsigned{p[k]} << 8 | p[k + 1]);
    c = t[1][x >> 8] ^ t[0][x & 0xFF];
  }
  for (; k < n; ++k) c = ((c << 8) ^ t[0][((c >> 8) ^ p[k]) & 0xFF]) & 0xFFFF;
  return static_cast<uint16_t>(c);
}

// The frame number as FLAC codes it, in the manner of UTF-8 (1 to 6 bytes
// for the 31 bits of a fixed-block stream's frame number).
void appendFrameNumber(std::vector<uint8_t>& out, uint32_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  int tail = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : n < 0x4000000 ? 4 : 5;
  const uint8_t lead = static_cast<uint8_t>(0xFF00 >> (tail + 1));  // 110xxxxx, 1110xxxx, ...
  out.push_back(static_cast<uint8_t>(lead | (n >> (6 * tail))));
  while (tail-- > 0) out.push_back(static_cast<uint8_t>(0x80 | ((n >> (6 * tail)) & 0x3F)));
}

// The length of a coded frame number from its first byte; 0 when invalid.
std::size_t frameNumberLength(uint8_t first) {
  if (first < 0x80) return 1;
  for (std::size_t len = 2; len <= 6; ++len)
    if ((first & (0xFF00 >> (len + 1)) & 0xFF) == ((0xFF00 >> len) & 0xFF)) return len;
  return 0;
}

// Where the header CRC-8 of the frame `f` (n bytes) lies: after the sync
// and codes, the coded frame number and the block size and rate the codes
// put at the header's end; 0 when `f` is no frame header whose CRC-8
// holds, or too short to end in a CRC-16.
std::size_t frameHeaderCrcAt(const uint8_t* f, std::size_t n) {
  if (n < 8 || f[0] != 0xFF || (f[1] & 0xFE) != 0xF8) return 0;
  const std::size_t numberLength = frameNumberLength(f[4]);
  if (numberLength == 0) return 0;
  const unsigned sizeCode = f[2] >> 4;
  const unsigned rateCode = f[2] & 0x0F;
  const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
  const std::size_t rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  const std::size_t crcAt = 4 + numberLength + sizeBytes + rateBytes;
  if (crcAt + 1 + 2 > n || crc8(f, crcAt) != f[crcAt]) return 0;
  return crcAt;
}

// Appends the frame `f` (n bytes, as libFLAC wrote it) to `out` numbered
// `number`. False when it is no whole frame of a fixed-block stream.
bool appendRenumbered(const uint8_t* f, std::size_t n, uint32_t number, std::vector<uint8_t>& out) {
  if (n < 8 || f[1] != 0xF8) return false;  // fixed-block frames only
  const std::size_t crcAt = frameHeaderCrcAt(f, n);
  if (crcAt == 0) return false;
  const std::size_t tail = 4 + frameNumberLength(f[4]);  // the fields after the number
  const std::size_t start = out.size();
  out.insert(out.end(), f, f + 4);
  appendFrameNumber(out, number);
  out.insert(out.end(), f + tail, f + crcAt);
  out.push_back(crc8(out.data() + start, out.size() - start));
  out.insert(out.end(), f + crcAt + 1, f + n - 2);
  const uint16_t crc = crc16(out.data() + start, out.size() - start);
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  return true;
}

}  // namespace

bool flacFrameIntact(const uint8_t* f, std::size_t n) {
  const std::size_t crcAt = frameHeaderCrcAt(f, n);
  // The CRC-16 over a whole frame, its own two bytes included, is 0.
  return crcAt != 0 && crc16(f, n) == 0;
}

namespace {

// What every segment's coder needs to know.
struct StreamFormat {
  uint32_t rate = 0;
  unsigned channels = 0;
  unsigned bits = 0;
};

// One segment: its samples, then its coded frames.
struct Segment {
  uint64_t index = 0;  // its place in the stream's grid of segments
  std::size_t frames = 0;
  unsigned channels = 0;
  std::vector<int32_t> samples;  // interleaved
  std::vector<uint8_t> coded;    // its frames, numbered for the whole stream
  std::size_t lastFrameAt = 0;   // where its last frame starts in `coded`
  uint32_t minFrameBytes = 0;
  uint32_t maxFrameBytes = 0;
  bool ok = false;
  std::atomic<bool> done{false};
  WorkerPool::Task task;  // last: destroyed (waited for) before the rest
};

FLAC__StreamEncoderWriteStatus collectFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t samples, uint32_t currentFrame, void* user) {
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // its own metadata: ours is written apart
  Segment& s = *static_cast<Segment*>(user);
  const std::size_t before = s.coded.size();
  s.lastFrameAt = before;
  const uint64_t number = s.index * kFlacSegmentBlocks + currentFrame;
  if (number >= (uint64_t{1} << 31) || !appendRenumbered(buffer, bytes, static_cast<uint32_t>(number), s.coded))
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  const auto size = static_cast<uint32_t>(s.coded.size() - before);
  s.minFrameBytes = s.minFrameBytes == 0 ? size : std::min(s.minFrameBytes, size);
  s.maxFrameBytes = std::max(s.maxFrameBytes, size);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void codeSegment(Segment& s, const StreamFormat& format) {
  s.coded.clear();
  s.minFrameBytes = s.maxFrameBytes = 0;
  s.ok = false;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  if (e) {
    bool ok = FLAC__stream_encoder_set_channels(e, format.channels) &&
              FLAC__stream_encoder_set_bits_per_sample(e, format.bits) &&
              FLAC__stream_encoder_set_sample_rate(e, format.rate) &&
              FLAC__stream_encoder_set_compression_level(e, kFlacCompressionLevel) &&
              FLAC__stream_encoder_set_blocksize(e, kFlacBlockFrames) && FLAC__stream_encoder_set_verify(e, false) &&
              FLAC__stream_encoder_init_stream(e, collectFrame, nullptr, nullptr, nullptr, &s) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(e, s.samples.data(), static_cast<uint32_t>(s.frames));
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    s.ok = ok;
  }
  s.done.store(true, std::memory_order_release);
}

// The MD5 of the samples, segment after segment in the stream's order, on a
// thread of its own (it is the one part of the work that cannot be shared;
// inline when no thread can be started). A segment given stays unchanged
// until waitFor() says it was read.
class SampleDigest {
 public:
  explicit SampleDigest(unsigned bits) : width_(bits / 8) {
    md5_init(&md5_);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // hashed in add()
    }
  }
  ~SampleDigest() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SampleDigest(const SampleDigest&) = delete;
  SampleDigest& operator=(const SampleDigest&) = delete;

  void add(const Segment& s) {
    if (!thread_.joinable()) {
      hash(s);
      ++hashed_;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&s);
    }
    changed_.notify_all();
  }

  // Returns once the first `count` segments given are hashed.
  void waitFor(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ >= count; });
  }

  // The digest of everything given (once waitFor() saw it all).
  void finish(uint8_t* out) { md5_digest(&md5_, MD5_DIGEST_SIZE, out); }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const Segment* s = queue_.front();
      queue_.pop_front();
      lock.unlock();
      hash(*s);
      lock.lock();
      ++hashed_;
      changed_.notify_all();
    }
  }

  // The samples as FLAC's MD5 takes them: little-endian, 2 or 3 bytes each.
  void hash(const Segment& s) {
    const int32_t* samples = s.samples.data();
    std::size_t count = s.frames * s.channels;
    constexpr std::size_t kChunk = 8192;
    bytes_.resize(kChunk * width_);
    while (count > 0) {
      const std::size_t m = std::min(count, kChunk);
      uint8_t* p = bytes_.data();
      if (width_ == 2) {
        for (std::size_t k = 0; k < m; ++k) {
          const auto v = static_cast<uint32_t>(samples[k]);
          p[2 * k] = static_cast<uint8_t>(v);
          p[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
      } else {
        for (std::size_t k = 0; k < m; ++k) {
          const auto v = static_cast<uint32_t>(samples[k]);
          p[3 * k] = static_cast<uint8_t>(v);
          p[3 * k + 1] = static_cast<uint8_t>(v >> 8);
          p[3 * k + 2] = static_cast<uint8_t>(v >> 16);
        }
      }
      md5_update(&md5_, m * width_, p);
      samples += m;
      count -= m;
    }
  }

  const std::size_t width_;
  md5_ctx md5_{};
  std::vector<uint8_t> bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<const Segment*> queue_;
  uint64_t hashed_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

void putBigEndian(uint8_t* p, uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k, v >>= 8) p[k] = static_cast<uint8_t>(v & 0xFF);
}

void appendLittleEndian32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

constexpr std::size_t kStreamInfoAt = 4;  // after "fLaC"
constexpr std::size_t kStreamInfoBytes = 4 + 34;

class FlacEncoder : public SoundEncoder {
 public:
  explicit FlacEncoder(WorkerPool& pool) : pool_(pool) {}

  ~FlacEncoder() override {
    for (auto& s : inFlight_) s->task.cancel();  // nothing of them is needed now
    file_.discard();
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    if (request.bits != 16 && request.bits != 24) return false;
    if (request.rate == 0 || request.rate > FLAC__MAX_SAMPLE_RATE) return false;
    format_ = {request.rate, request.channels, request.bits};
    std::string header = "fLaC";
    header.append(kStreamInfoBytes, '\0');  // written at the end, when known
    std::string comments;
    const std::string vendor = FLAC__VENDOR_STRING;
    appendLittleEndian32(comments, static_cast<uint32_t>(vendor.size()));
    comments += vendor;
    std::vector<std::string> tags;
    // FLAC files have always had their keys in lower case, the encoder as
    // "software".
    for (auto [key, value] : episodeComments(request)) {
      for (char& ch : key) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      tags.push_back((key == "encoder" ? std::string("software") : key) + "=" + value);
    }
    if (request.chapters.size() > kMaxCommentChapters) {
      reason_ = "plus de " + std::to_string(kMaxCommentChapters) + " chapitres";
      return false;
    }
    for (const auto& [key, value] : chapterComments(request.chapters)) tags.push_back(key + "=" + value);
    appendLittleEndian32(comments, static_cast<uint32_t>(tags.size()));
    for (const std::string& tag : tags) {
      appendLittleEndian32(comments, static_cast<uint32_t>(tag.size()));
      comments += tag;
    }
    if (comments.size() >= (std::size_t{1} << 24)) return false;  // more than a metadata block holds
    const std::string picture = request.cover.empty() ? std::string() : flacPictureBlock(request.cover);
    if (picture.size() >= (std::size_t{1} << 24)) return false;
    const auto block = [&header](unsigned type, const std::string& body, bool last) {
      header.push_back(static_cast<char>((last ? 0x80 : 0) | type));
      for (int k = 2; k >= 0; --k) header.push_back(static_cast<char>((body.size() >> (8 * k)) & 0xFF));
      header += body;
    };
    block(FLAC__METADATA_TYPE_VORBIS_COMMENT, comments, picture.empty());
    if (!picture.empty()) block(FLAC__METADATA_TYPE_PICTURE, picture, true);
    digest_ = std::make_unique<SampleDigest>(request.bits);
    limit_ = std::max<std::size_t>(pool_.workers() + 2, 2);
    filling_ = makeSegment();
    return file_.open(path) && put(header.data(), header.size());
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_ || !filling_) return false;
    const unsigned c = format_.channels;
    while (n > 0 && !failed_) {
      Segment& s = *filling_;
      const std::size_t take = std::min<std::size_t>(n, kFlacSegmentFrames - s.frames);
      int32_t* at = s.samples.data() + s.frames * c;
      roundToPcmGrid(frames, take * c, format_.bits, at);
      s.frames += take;
      totalFrames_ += take;
      frames += take * c;
      n -= take;
      if (s.frames == kFlacSegmentFrames) launch();
    }
    return !failed_;
  }

  bool finish() override {
    if (!filling_) return false;  // finished already
    if (!failed_ && filling_->frames > 0) launch();
    filling_.reset();
    while (!inFlight_.empty() && !failed_) retireOldest();
    if (!failed_ && !rewriteStreamInfo()) failed_ = true;
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::Flac, bytes_, lastFrameAt_}, reason_);
  }

 private:
  bool put(const void* p, std::size_t n) { return writeCounted(file_, p, n, bytes_, reason_); }

  std::unique_ptr<Segment> makeSegment() {
    std::unique_ptr<Segment> s;
    if (!spare_.empty()) {
      s = std::move(spare_.back());
      spare_.pop_back();
    } else {
      s = std::make_unique<Segment>();
      s->channels = format_.channels;
      s->samples.resize(kFlacSegmentFrames * format_.channels);
    }
    s->frames = 0;
    s->done.store(false, std::memory_order_relaxed);
    return s;
  }

  // Sends the segment being filled to the pool, writes out the coded ones
  // that are done, and waits for the oldest while too many are held.
  void launch() {
    std::unique_ptr<Segment> s = std::move(filling_);
    s->index = segments_++;
    Segment* raw = s.get();
    const StreamFormat format = format_;
    s->task = pool_.submit([raw, format] { codeSegment(*raw, format); });
    digest_->add(*raw);
    inFlight_.push_back(std::move(s));
    while (!failed_ && !inFlight_.empty() &&
           (inFlight_.size() >= limit_ || inFlight_.front()->done.load(std::memory_order_acquire)))
      retireOldest();
    filling_ = makeSegment();
  }

  void retireOldest() {
    std::unique_ptr<Segment> s = std::move(inFlight_.front());
    inFlight_.pop_front();
    try {
      s->task.wait();
    } catch (...) {
      s->ok = false;
    }
    digest_->waitFor(s->index + 1);  // its samples are free again
    const uint64_t at = bytes_;
    if (!s->ok || !put(s->coded.data(), s->coded.size())) {
      failed_ = true;
      return;
    }
    if (!s->coded.empty()) lastFrameAt_ = at + s->lastFrameAt;
    if (s->minFrameBytes != 0) {
      minFrameBytes_ = minFrameBytes_ == 0 ? s->minFrameBytes : std::min(minFrameBytes_, s->minFrameBytes);
      maxFrameBytes_ = std::max(maxFrameBytes_, s->maxFrameBytes);
    }
    spare_.push_back(std::move(s));
  }

  // STREAMINFO, now that the frames are known, over its placeholder.
  bool rewriteStreamInfo() {
    uint8_t b[kStreamInfoBytes] = {};
    b[0] = FLAC__METADATA_TYPE_STREAMINFO;
    putBigEndian(b + 1, 34, 3);
    putBigEndian(b + 4, kFlacBlockFrames, 2);  // smallest block (the last one is not counted)
    putBigEndian(b + 6, kFlacBlockFrames, 2);  // largest block
    putBigEndian(b + 8, minFrameBytes_, 3);
    putBigEndian(b + 11, maxFrameBytes_, 3);
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total frames
    // (0, "unknown", past what 36 bits hold: some 400 hours at 48 kHz).
    const uint64_t total = totalFrames_ < (uint64_t{1} << 36) ? totalFrames_ : 0;
    const uint64_t packed =
        uint64_t{format_.rate} << 44 | uint64_t{format_.channels - 1} << 41 | uint64_t{format_.bits - 1} << 36 | total;
    putBigEndian(b + 14, packed, 8);
    digest_->waitFor(segments_);
    digest_->finish(b + 22);
    return rewriteAt(file_, b, sizeof b, kStreamInfoAt, reason_);
  }

  WorkerPool& pool_;
  AtomicFile file_;
  StreamFormat format_;
  uint64_t bytes_ = 0;        // appended to the file
  uint64_t lastFrameAt_ = 0;  // where the last frame written starts
  std::unique_ptr<Segment> filling_;
  std::deque<std::unique_ptr<Segment>> inFlight_;  // in the stream's order
  std::vector<std::unique_ptr<Segment>> spare_;
  std::size_t limit_ = 2;  // segments in flight at most
  uint64_t segments_ = 0;
  uint64_t totalFrames_ = 0;
  uint32_t minFrameBytes_ = 0;
  uint32_t maxFrameBytes_ = 0;
  bool failed_ = false;
  std::unique_ptr<SampleDigest> digest_;  // last: stopped before the segments it reads end
};

}  // namespace

std::unique_ptr<SoundEncoder> openFlacEncoder(const std::string& path, const EncodeRequest& request, WorkerPool& pool) {
  if (request.channels != 1 && request.channels != 2) return nullptr;
  auto encoder = std::make_unique<FlacEncoder>(pool);
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

std::string flacVersion() { return std::string("libFLAC ") + FLAC__VERSION_STRING; }

}  // namespace kestrova
