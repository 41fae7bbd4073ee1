// MP3 through one LAME encoder, from the first frame to the last: the
// trial encoder of openTrialEncoder and the one-pass reference of the
// segmented one (encode_mp3_segments.cpp), which shares its settings
// (configuredLame) and its decoder (Mp3BackDecoder).
// The file is an ID3v2 tag (title, encoder, chapters), the LAME
// info frame (encoder delay and padding, so decoders trim the stream back
// to its exact length), the audio frames and an ID3v1 tag. The info frame
// is only known at the end: it is written over its placeholder then.
#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "base/atomic_file.h"

namespace kestrova {

lame_t configuredLame(const EncodeRequest& request, bool infoFrame) {
  lame_t lame = lame_init();
  if (!lame) return nullptr;
  lame_set_in_samplerate(lame, static_cast<int>(request.rate));
  lame_set_out_samplerate(lame, static_cast<int>(request.rate));
  lame_set_num_channels(lame, static_cast<int>(request.channels));
  lame_set_mode(lame, request.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(lame, 2);  // the best of the practical algorithms
  if (request.mp3Vbr) {
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_q(lame, static_cast<int>(request.vbrQuality));
  } else {
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, static_cast<int>(request.bitrateKbps));
  }
  lame_set_bWriteVbrTag(lame, infoFrame ? 1 : 0);
  lame_set_write_id3tag_automatic(lame, 0);
  id3tag_init(lame);
  id3tag_add_v2(lame);
  if (!request.title.empty()) id3tag_set_title(lame, request.title.c_str());
  if (!request.encoder.empty()) id3tag_set_comment(lame, request.encoder.c_str());
  // LAME takes what it can of a bit rate: refuse one it changed.
  if (lame_init_params(lame) < 0 ||
      (!request.mp3Vbr && lame_get_brate(lame) != static_cast<int>(request.bitrateKbps))) {
    lame_close(lame);
    return nullptr;
  }
  return lame;
}

Mp3BackDecoder::Mp3BackDecoder(uint32_t rate, unsigned channels) : channels_(channels) {
  static std::once_flag library;
  std::call_once(library, [] { mpg123_init(); });
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (!h) return;
  // Floats; every frame as it is (no trimming by an info frame: the one
  // the stream starts with is only filled in at the end).
  const bool set =
      mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0) == MPG123_OK &&
      mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK &&
      mpg123_format(h, static_cast<long>(rate), static_cast<int>(channels), MPG123_ENC_FLOAT_32) == MPG123_OK &&
      mpg123_open_feed(h) == MPG123_OK;
  if (!set) {
    mpg123_delete(h);
    return;
  }
  handle_ = h;
  buf_.resize(1152 * 4 * channels_);
}

Mp3BackDecoder::~Mp3BackDecoder() {
  if (handle_) mpg123_delete(handle_);
}

void Mp3BackDecoder::feed(const uint8_t* bytes, std::size_t n, const DecodedSink& out, uint64_t& skip) {
  if (!handle_ || mpg123_feed(handle_, bytes, n) != MPG123_OK) return;
  for (;;) {
    std::size_t done = 0;
    const int r = mpg123_read(handle_, buf_.data(), buf_.size() * sizeof(float), &done);
    std::size_t frames = done / (sizeof(float) * channels_);
    const float* at = buf_.data();
    const std::size_t dropped = static_cast<std::size_t>(std::min<uint64_t>(skip, frames));
    skip -= dropped;
    frames -= dropped;
    at += dropped * channels_;
    if (frames > 0 && out) out(at, frames);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) return;  // it needs more, or gave up on this bit
  }
}

bool mp3Id3v2Tag(lame_t lame, const EncodeRequest& request, std::string& tag, std::string& reason) {
  std::vector<unsigned char> lameTag(lame_get_id3v2_tag(lame, nullptr, 0));
  if (!lameTag.empty()) lame_get_id3v2_tag(lame, lameTag.data(), lameTag.size());
  tag.assign(lameTag.begin(), lameTag.end());
  // A title LAME would store as Latin-1 goes into the tag as UTF-8.
  const bool ascii = std::all_of(request.title.begin(), request.title.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  Id3Episode episode{ascii ? std::string() : request.title,
                     request.artist,
                     request.album,
                     request.genre,
                     request.date,
                     request.track,
                     request.comment,
                     &request.cover};
  if (request.chapters.empty() && episode.empty() && !request.id3v24) return true;
  std::string error;
  tag = id3v2Tag(tag, episode, request.chapters, request.id3v24, error);
  if (tag.empty()) {
    reason = "plus de " + std::to_string(kMaxMp3Chapters) + " chapitres";
    return false;
  }
  return true;
}

namespace {

class Mp3Encoder : public SoundEncoder {
 public:
  ~Mp3Encoder() override {
    if (lame_) lame_close(lame_);
    file_.discard();
  }

  bool decodeBack(DecodedSink sink) override {
    if (decoder_ || !sink || !lame_) return false;
    decoder_ = std::make_unique<Mp3BackDecoder>(static_cast<uint32_t>(lame_get_out_samplerate(lame_)), channels_);
    if (!decoder_->ok()) {
      decoder_.reset();
      return false;
    }
    sink_ = std::move(sink);
    return true;
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    channels_ = request.channels;
    lame_ = configuredLame(request, true);
    if (!lame_) return false;
    trial_ = path.empty();
    if (!trial_ && !file_.open(path)) return false;

    std::string tag;
    if (!mp3Id3v2Tag(lame_, request, tag, reason_)) return false;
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
      if (got > 0 && decoder_) decoder_->feed(out_.data(), static_cast<std::size_t>(got), sink_, noSkip_);
      done += m;
    }
    return !failed_;
  }

  bool finish() override {
    if (!lame_) return false;
    out_.resize(7200);
    const int got = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
    if (got < 0 || !put(out_.data(), static_cast<std::size_t>(got))) failed_ = true;
    if (got > 0 && decoder_) decoder_->feed(out_.data(), static_cast<std::size_t>(got), sink_, noSkip_);
    if (trial_) return !failed_;
    std::vector<unsigned char> v1(lame_get_id3v1_tag(lame_, nullptr, 0));
    if (!v1.empty()) lame_get_id3v1_tag(lame_, v1.data(), v1.size());
    if (v1.size() < 3 || v1[0] != 'T' || v1[1] != 'A' || v1[2] != 'G') v1.clear();  // no tag (LAME gives zeros)
    if (!failed_ && !put(v1.data(), v1.size())) failed_ = true;
    std::vector<unsigned char> info(lame_get_lametag_frame(lame_, nullptr, 0));
    if (!failed_ && !info.empty()) {
      lame_get_lametag_frame(lame_, info.data(), info.size());
      if (!rewriteAt(file_, info.data(), info.size(), infoFrameAt_, reason_)) failed_ = true;
    }
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::Mp3, bytes_}, reason_);
  }

 private:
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
  std::unique_ptr<Mp3BackDecoder> decoder_;
  DecodedSink sink_;
  uint64_t noSkip_ = 0;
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
