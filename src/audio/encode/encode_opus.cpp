// Opus through libopusenc, one encoder from start to end, in an Ogg stream
// at 48 000 Hz: the one-pass reference that the segmented encoder
// (encode_opus_segments.cpp) is held to. The stream's pre-skip and end
// granule position give decoders the exact length.
#include <opus/opus.h>
#include <opus/opusenc.h>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "base/atomic_file.h"

namespace kestrova {

namespace {

// Feeds interleaved float sound to libopusenc and collects the Ogg bytes it makes in a temporary
// file. open() sets up tags, file and encoder, write() pushes frames, and the library hands its
// bytes back through a callback that appends them to file_ and counts them in bytes_. finish()
// drains the encoder, then commits the file against that count. A failure sets failed_, which
// stops later writes and makes finish() discard the file.
class OpusEncoder : public SoundEncoder {
 public:
  ~OpusEncoder() override {
    if (enc_) ope_encoder_destroy(enc_);
    if (comments_) ope_comments_destroy(comments_);
    file_.discard();
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    if (request.rate != 48000) return false;
    channels_ = request.channels;
    comments_ = ope_comments_create();
    if (!comments_) return false;
    for (const auto& [key, value] : episodeComments(request))
      if (ope_comments_add(comments_, key.c_str(), value.c_str()) != OPE_OK) return false;
    if (!request.cover.empty() &&
        ope_comments_add_picture_from_memory(comments_, request.cover.bytes.data(), request.cover.bytes.size(), 3,
                                             nullptr) != OPE_OK)
      return false;
    // Checked before chapterComments() runs, so too many chapters refuse the whole file with a
    // reason instead of being cut short.
    if (request.chapters.size() > kMaxCommentChapters) {
      reason_ = "plus de " + std::to_string(kMaxCommentChapters) + " chapitres";
      return false;
    }
    for (const auto& [key, value] : chapterComments(request.chapters))
      if (ope_comments_add(comments_, key.c_str(), value.c_str()) != OPE_OK) return false;
    if (!file_.open(path)) return false;
    OpusEncCallbacks callbacks{};
    // A lambda without captures converts to the C function pointer the library wants, so the
    // encoder arrives through `user`. A nonzero return tells the library that the write failed.
    callbacks.write = [](void* user, const unsigned char* p, opus_int32 len) -> int {
      auto& self = *static_cast<OpusEncoder*>(user);
      if (!self.file_.write(p, static_cast<std::size_t>(len))) {
        if (self.reason_.empty()) self.reason_ = kWriteRefused;
        return 1;
      }
      self.bytes_ += static_cast<uint64_t>(len);
      return 0;
    };
    // Nothing to close here: file_ stays open for finish() to commit or discard.
    callbacks.close = [](void*) -> int { return 0; };
    int error = 0;
    // Mapping family 0 covers mono and stereo; more channels need family 1.
    enc_ = ope_encoder_create_callbacks(&callbacks, this, comments_, 48000, static_cast<int>(request.channels),
                                        request.channels > 2 ? 1 : 0, &error);
    if (!enc_ || error != OPE_OK) return false;
    // The library takes bits per second: 96 kbit/s becomes 96000.
    if (ope_encoder_ctl(enc_, OPUS_SET_BITRATE(static_cast<opus_int32>(request.bitrateKbps * 1000))) != OPE_OK)
      return false;
    return true;
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_) return false;
    // Counted in frames, so each length fits the library's int: 150000 frames go as 65536, 65536
    // and 18928.
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t done = 0; done < n && !failed_;) {
      const std::size_t m = std::min(kChunk, n - done);
      if (ope_encoder_write_float(enc_, frames + done * channels(), static_cast<int>(m)) != OPE_OK) failed_ = true;
      done += m;
    }
    return !failed_;
  }

  bool finish() override {
    // enc_ is null once finish() has run, so a second call returns false.
    if (!enc_) return false;
    // Draining sends the last packets through the write callback, so bytes_ is final only after
    // it.
    if (!failed_ && ope_encoder_drain(enc_) != OPE_OK) failed_ = true;
    ope_encoder_destroy(enc_);
    enc_ = nullptr;
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::Opus, bytes_}, reason_);
  }

 private:
  std::size_t channels() const { return channels_; }

  OggOpusEnc* enc_ = nullptr;
  OggOpusComments* comments_ = nullptr;
  AtomicFile file_;
  uint64_t bytes_ = 0;  // appended to the file
  bool failed_ = false;
  std::size_t channels_ = 2;
};

}  // namespace

// Returns null when any step of open() fails; the destructor then releases whatever was already
// created.
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request) {
  auto encoder = std::make_unique<OpusEncoder>();
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

// The coder of the delivered Opus files (encode_opus_segments.cpp).
std::string opusVersion() { return opus_get_version_string(); }

}  // namespace kestrova
