// Opus through libopusenc, in an Ogg stream at 48 000 Hz. The stream's
// pre-skip and end granule position give decoders the exact length.
#include <opus/opusenc.h>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"

namespace kestrova {

namespace {

class OpusEncoder : public SoundEncoder {
 public:
  ~OpusEncoder() override {
    if (enc_) ope_encoder_destroy(enc_);
    if (comments_) ope_comments_destroy(comments_);
    file_.discard();
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    chapters_ = request.chapters;
    if (request.rate != 48000) return false;
    channels_ = request.channels;
    comments_ = ope_comments_create();
    if (!comments_) return false;
    if (!request.title.empty()) ope_comments_add(comments_, "TITLE", request.title.c_str());
    if (!request.encoder.empty()) ope_comments_add(comments_, "ENCODER", request.encoder.c_str());
    if (!file_.open(path)) return false;
    OpusEncCallbacks callbacks{};
    callbacks.write = [](void* user, const unsigned char* p, opus_int32 len) -> int {
      return static_cast<OpusEncoder*>(user)->file_.write(p, static_cast<std::size_t>(len)) ? 0 : 1;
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
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitWithChapters(file_, EncodeFormat::Opus, chapters_);
  }

 private:
  std::size_t channels() const { return channels_; }


  OggOpusEnc* enc_ = nullptr;
  OggOpusComments* comments_ = nullptr;
  AtomicFile file_;
  std::vector<ChapterMark> chapters_;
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
