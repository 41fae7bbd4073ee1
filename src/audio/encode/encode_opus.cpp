// Opus through libopusenc, in an Ogg stream at 48 000 Hz. The stream's
// pre-skip and end granule position give decoders the exact length. Decoded
// back, the pages written are taken apart into packets for libopus's
// decoder; the output gain is set in the header page once the file is
// coded.
#include <opus/opus.h>
#include <opus/opusenc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "audio/encode/verify_stream.h"

namespace kestrova {

namespace {

class OpusEncoder : public SoundEncoder {
 public:
  ~OpusEncoder() override {
    if (enc_) ope_encoder_destroy(enc_);
    if (comments_) ope_comments_destroy(comments_);
    if (decoder_) opus_decoder_destroy(decoder_);
    file_.discard();
  }

  bool decodeBack(DecodedSink sink) override {
    if (decoder_ || !sink || bytes_ > 0) return false;
    int error = 0;
    decoder_ = opus_decoder_create(48000, static_cast<int>(channels_), &error);
    if (!decoder_ || error != OPUS_OK) return false;
    sink_ = std::move(sink);
    return true;
  }

  bool gainAtFinish(std::function<double()> decide) override {
    if (trial_ || !decide) return false;
    decideGain_ = std::move(decide);
    return true;
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    if (request.rate != 48000) return false;
    channels_ = request.channels;
    comments_ = ope_comments_create();
    if (!comments_) return false;
    if (!request.title.empty()) ope_comments_add(comments_, "TITLE", request.title.c_str());
    if (!request.encoder.empty()) ope_comments_add(comments_, "ENCODER", request.encoder.c_str());
    if (request.chapters.size() > kMaxCommentChapters) {
      reason_ = "plus de " + std::to_string(kMaxCommentChapters) + " chapitres";
      return false;
    }
    for (const auto& [key, value] : chapterComments(request.chapters))
      if (ope_comments_add(comments_, key.c_str(), value.c_str()) != OPE_OK) return false;
    trial_ = path.empty();
    if (!trial_ && !file_.open(path)) return false;
    OpusEncCallbacks callbacks{};
    callbacks.write = [](void* user, const unsigned char* p, opus_int32 len) -> int {
      auto& self = *static_cast<OpusEncoder*>(user);
      if (self.bytes_ == 0) self.headPage_.assign(p, p + len);  // libopusenc hands whole pages
      if (self.decoder_) self.decodePage(p, static_cast<std::size_t>(len));
      if (self.trial_) {
        self.bytes_ += static_cast<uint64_t>(len);
        return 0;
      }
      if (!self.file_.write(p, static_cast<std::size_t>(len))) {
        if (self.reason_.empty()) self.reason_ = kWriteRefused;
        return 1;
      }
      self.bytes_ += static_cast<uint64_t>(len);
      return 0;
    };
    callbacks.close = [](void*) -> int { return 0; };
    int error = 0;
    enc_ = ope_encoder_create_callbacks(&callbacks, this, comments_, 48000, static_cast<int>(request.channels),
                                        request.channels > 2 ? 1 : 0, &error);
    if (!enc_ || error != OPE_OK) return false;
    if (ope_encoder_ctl(enc_, OPUS_SET_BITRATE(static_cast<opus_int32>(request.bitrateKbps * 1000))) != OPE_OK)
      return false;
    return true;
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_) return false;
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t done = 0; done < n && !failed_;) {
      const std::size_t m = std::min(kChunk, n - done);
      if (ope_encoder_write_float(enc_, frames + done * channels(), static_cast<int>(m)) != OPE_OK) failed_ = true;
      done += m;
    }
    return !failed_;
  }

  bool finish() override {
    if (!enc_) return false;
    if (!failed_ && ope_encoder_drain(enc_) != OPE_OK) failed_ = true;
    ope_encoder_destroy(enc_);
    enc_ = nullptr;
    if (trial_) return !failed_;
    if (!failed_ && decideGain_) {
      const double db = decideGain_();
      // Q7.8 dB, signed.
      gain_ = std::isfinite(db) ? static_cast<int>(std::lround(std::clamp(db, -127.0, 127.0) * 256.0)) : 0;
      if (gain_ != 0 && !writeGain()) failed_ = true;
    }
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::Opus, bytes_}, reason_);
  }

 private:
  std::size_t channels() const { return channels_; }

  // Takes a page apart into packets: the first two (the identification
  // and comment headers) are skipped, the audio ones decoded. A packet may
  // go on in the next page (its last lacing value 255).
  void decodePage(const unsigned char* page, std::size_t n) {
    if (n < 27 || page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S') return;
    const std::size_t segments = page[26];
    if (27 + segments > n) return;
    const unsigned char* body = page + 27 + segments;
    const unsigned char* end = page + n;
    for (std::size_t k = 0; k < segments; ++k) {
      const std::size_t lace = page[27 + k];
      if (body + lace > end) return;
      packet_.insert(packet_.end(), body, body + lace);
      body += lace;
      if (lace == 255) continue;
      if (packets_++ >= 2) {
        decoded_.resize(5760 * channels_);
        const int got = opus_decode_float(decoder_, packet_.data(), static_cast<opus_int32>(packet_.size()),
                                          decoded_.data(), 5760, 0);
        if (got > 0) sink_(decoded_.data(), static_cast<std::size_t>(got));
      }
      packet_.clear();
    }
  }

  // The output gain into the identification header, the first page
  // (alone in it, with its checksum made again).
  bool writeGain() {
    std::vector<unsigned char>& p = headPage_;
    if (p.size() < 28 || p[26] != 1 || p.size() < 28 + std::size_t{19}) return false;
    unsigned char* head = p.data() + 28;
    if (std::string(reinterpret_cast<const char*>(head), 8) != "OpusHead") return false;
    const auto g = static_cast<uint16_t>(static_cast<int16_t>(gain_));
    head[16] = static_cast<unsigned char>(g & 0xFF);
    head[17] = static_cast<unsigned char>(g >> 8);
    p[22] = p[23] = p[24] = p[25] = 0;
    const uint32_t crc = oggPageCrc(p.data(), p.size());
    for (int k = 0; k < 4; ++k) p[22 + k] = static_cast<unsigned char>((crc >> (8 * k)) & 0xFF);
    const int fd = file_.descriptor();
    if (fd < 0 || ::pwrite(fd, p.data(), p.size(), 0) != static_cast<ssize_t>(p.size())) {
      if (reason_.empty()) reason_ = kWriteRefused;
      return false;
    }
    return true;
  }


  OggOpusEnc* enc_ = nullptr;
  OggOpusComments* comments_ = nullptr;
  AtomicFile file_;
  uint64_t bytes_ = 0;  // appended to the file
  bool trial_ = false;  // no file: only decoded back
  std::function<double()> decideGain_;
  int gain_ = 0;        // the header's output gain, 1/256 dB
  std::vector<unsigned char> headPage_;
  OpusDecoder* decoder_ = nullptr;
  DecodedSink sink_;
  std::vector<unsigned char> packet_;
  uint64_t packets_ = 0;
  std::vector<float> decoded_;
  bool failed_ = false;
  std::size_t channels_ = 2;
};

}  // namespace

std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request) {
  auto encoder = std::make_unique<OpusEncoder>();
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

std::string opusVersion() { return ope_get_version_string(); }

}  // namespace kestrova
