// Encoders of the delivered soundtrack: WAV PCM (libsndfile), FLAC (libFLAC,
// in segments on every core: encode_flac.h), MP3 (LAME) and Opus
// (libopusenc). Each takes interleaved float frames, full
// scale 1.0, and writes one file atomically: the frames go to a temporary
// file beside the target, which takes the target's name only when finish()
// succeeds. A failure anywhere (the encoder refusing, a full disk) leaves an
// earlier file of that name intact and no temporary file behind.
//
// The PCM encoders (WAV, FLAC) store the frames as given, rounded to the
// bit depth: a caller that wants dither adds it before (the frames then lie
// on the 16- or 24-bit grid and are stored exactly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/encode/chapters.h"

namespace kestrova {

enum class EncodeFormat { Wav, Flac, Mp3, Opus };

struct EncodeRequest {
  EncodeFormat format = EncodeFormat::Wav;
  uint32_t rate = 44100;
  unsigned channels = 2;
  unsigned bits = 16;         // WAV, FLAC: 16 or 24
  bool mp3Vbr = false;
  unsigned bitrateKbps = 128; // MP3 CBR, Opus
  unsigned vbrQuality = 4;    // MP3 VBR, 0 (best) .. 9
  std::string title;          // the title tag
  std::string encoder;        // the encoder / software tag
  // Embedded before the file takes its name (MP3, Opus, FLAC; a WAV file
  // carries none).
  std::vector<ChapterMark> chapters;
};

class SoundEncoder {
 public:
  virtual ~SoundEncoder() = default;  // without finish(): nothing of the file stays
  // Appends `frames` interleaved frames. False once anything failed.
  virtual bool write(const float* interleaved, std::size_t frames) = 0;
  // Ends the stream, flushes, syncs and renames over the target. False on
  // any failure (the target then is as it was).
  virtual bool finish() = 0;
};

// An encoder writing `path`, or null when the temporary file cannot be
// created or the encoder refuses the request.
std::unique_ptr<SoundEncoder> openEncoder(const std::string& path, const EncodeRequest& request);

// The name and version of the library coding `format` ("LAME 3.100").
std::string encoderName(EncodeFormat format);

}  // namespace kestrova
