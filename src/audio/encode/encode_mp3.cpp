// MP3 through LAME. The file is an ID3v2 tag (title, encoder, chapters), the LAME
// info frame (encoder delay and padding, so decoders trim the stream back
// to its exact length), the audio frames and an ID3v1 tag. The info frame
// is only known at the end: it is written over its placeholder then.
#include <lame/lame.h>
#include <unistd.h>

#include <vector>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"

namespace kestrova {

namespace {

class Mp3Encoder : public SoundEncoder {
 public:
  ~Mp3Encoder() override {
    if (lame_) lame_close(lame_);
    if (hip_) hip_decode_exit(hip_);
    file_.discard();
  }

  bool decodeBack(DecodedSink sink) override {
    if (hip_ || !sink) return false;
    hip_ = hip_decode_init();
    if (!hip_) return false;
    // The decoder's messages (the info frame decodes as a frame of
    // silence) are not the user's.
    hip_set_errorf(hip_, nullptr);
    hip_set_msgf(hip_, nullptr);
    hip_set_debugf(hip_, nullptr);
    sink_ = std::move(sink);
    return true;
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    channels_ = request.channels;
    lame_ = lame_init();
    if (!lame_) return false;
    lame_set_in_samplerate(lame_, static_cast<int>(request.rate));
    lame_set_out_samplerate(lame_, static_cast<int>(request.rate));
    lame_set_num_channels(lame_, static_cast<int>(request.channels));
    lame_set_mode(lame_, request.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame_, 2);  // the best of the practical algorithms
    if (request.mp3Vbr) {
      lame_set_VBR(lame_, vbr_default);
      lame_set_VBR_q(lame_, static_cast<int>(request.vbrQuality));
    } else {
      lame_set_VBR(lame_, vbr_off);
      lame_set_brate(lame_, static_cast<int>(request.bitrateKbps));
    }
    lame_set_bWriteVbrTag(lame_, 1);
    lame_set_write_id3tag_automatic(lame_, 0);
    id3tag_init(lame_);
    id3tag_add_v2(lame_);
    if (!request.title.empty()) id3tag_set_title(lame_, request.title.c_str());
    if (!request.encoder.empty()) id3tag_set_comment(lame_, request.encoder.c_str());
    if (lame_init_params(lame_) < 0) return false;
    // LAME takes what it can of a bit rate: refuse one it changed.
    if (!request.mp3Vbr && lame_get_brate(lame_) != static_cast<int>(request.bitrateKbps)) return false;
    trial_ = path.empty();
    if (!trial_ && !file_.open(path)) return false;

    std::vector<unsigned char> lameTag(lame_get_id3v2_tag(lame_, nullptr, 0));
    if (!lameTag.empty()) lame_get_id3v2_tag(lame_, lameTag.data(), lameTag.size());
    std::string tag(lameTag.begin(), lameTag.end());
    if (!request.chapters.empty()) {
      std::string error;
      tag = id3v2WithChapters(tag, request.chapters, error);
      if (tag.empty()) {
        reason_ = "plus de " + std::to_string(kMaxMp3Chapters) + " chapitres";
        return false;
      }
    }
    infoFrameAt_ = tag.size();
    return put(tag.data(), tag.size());
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_) return false;
    constexpr std::size_t kChunk = 8192;
    for (std::size_t done = 0; done < n && !failed_;) {
      const std::size_t m = std::min(kChunk, n - done);
      out_.resize(m * 5 / 4 + 7200);
      int got;
      if (channels_ == 2) {
        got = lame_encode_buffer_interleaved_ieee_float(lame_, frames + 2 * done, static_cast<int>(m), out_.data(),
                                                         static_cast<int>(out_.size()));
      } else {
        got = lame_encode_buffer_ieee_float(lame_, frames + done, nullptr, static_cast<int>(m), out_.data(),
                                            static_cast<int>(out_.size()));
      }
      if (got < 0 || !put(out_.data(), static_cast<std::size_t>(got))) failed_ = true;
      if (got > 0 && hip_) decode(out_.data(), static_cast<std::size_t>(got));
      done += m;
    }
    return !failed_;
  }

  bool finish() override {
    if (!lame_) return false;
    out_.resize(7200);
    const int got = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
    if (got < 0 || !put(out_.data(), static_cast<std::size_t>(got))) failed_ = true;
    if (got > 0 && hip_) decode(out_.data(), static_cast<std::size_t>(got));
    if (trial_) return !failed_;
    std::vector<unsigned char> v1(lame_get_id3v1_tag(lame_, nullptr, 0));
    if (!v1.empty()) lame_get_id3v1_tag(lame_, v1.data(), v1.size());
    if (!failed_ && !put(v1.data(), v1.size())) failed_ = true;
    std::vector<unsigned char> info(lame_get_lametag_frame(lame_, nullptr, 0));
    if (!failed_ && !info.empty()) {
      lame_get_lametag_frame(lame_, info.data(), info.size());
      const int fd = file_.descriptor();
      if (fd < 0 || ::pwrite(fd, info.data(), info.size(), static_cast<off_t>(infoFrameAt_)) !=
                        static_cast<ssize_t>(info.size())) {
        if (reason_.empty()) reason_ = kWriteRefused;
        failed_ = true;
      }
    }
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::Mp3, bytes_}, reason_);
  }

 private:
  // Decodes coded bytes (whole frames or not) and hands the sound on.
  void decode(unsigned char* coded, std::size_t n) {
    short left[1152];
    short right[1152];
    for (int got = hip_decode1(hip_, coded, n, left, right); got > 0;
         got = hip_decode1(hip_, coded, 0, left, right)) {
      const auto frames = static_cast<std::size_t>(got);
      decoded_.resize(frames * channels_);
      for (std::size_t k = 0; k < frames; ++k) {
        decoded_[k * channels_] = static_cast<float>(left[k]) / 32768.0f;
        if (channels_ == 2) decoded_[2 * k + 1] = static_cast<float>(right[k]) / 32768.0f;
      }
      sink_(decoded_.data(), frames);
    }
  }

  bool put(const void* p, std::size_t n) {
    if (trial_) return true;
    if (!file_.write(p, n)) {
      if (reason_.empty()) reason_ = kWriteRefused;
      return false;
    }
    bytes_ += n;
    return true;
  }

  lame_t lame_ = nullptr;
  unsigned channels_ = 2;
  AtomicFile file_;
  uint64_t bytes_ = 0;  // appended to the file
  bool trial_ = false;  // no file: only decoded back
  hip_t hip_ = nullptr;
  DecodedSink sink_;
  std::vector<float> decoded_;
  std::size_t infoFrameAt_ = 0;
  std::vector<unsigned char> out_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeRequest& request) {
  auto encoder = std::make_unique<Mp3Encoder>();
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

std::string lameVersion() { return std::string("LAME ") + get_lame_version(); }

}  // namespace kestrova
