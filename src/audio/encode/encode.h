// Encoders of the delivered soundtrack: WAV PCM (libsndfile), FLAC
// (libFLAC), MP3 (LAME) and Opus (libopus), the last three in segments on
// every core (encode_flac.h, encode_mp3_segments.cpp,
// encode_opus_segments.cpp), AAC in M4A (FFmpeg, from its module). Each
// takes interleaved float frames, full scale 1.0, and writes one file
// atomically: the frames go to a temporary file beside the target, which is
// read back (verify_stream.h) and takes the target's name only when finish()
// succeeds. A failure anywhere (the encoder refusing, a full disk) leaves an
// earlier file of that name intact and no temporary file behind.
//
// The PCM encoders (WAV, FLAC) store the frames as given, rounded to the
// bit depth: a caller that wants dither adds it before (the frames then lie
// on the 16- or 24-bit grid and are stored exactly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/encode/chapters.h"
#include "audio/encode/cover_art.h"

namespace kestrova {

enum class EncodeFormat { Wav, Flac, Mp3, Opus, M4a };

struct EncodeRequest {
  EncodeFormat format = EncodeFormat::Wav;
  uint32_t rate = 44100;
  unsigned channels = 2;
  unsigned bits = 16;  // WAV, FLAC: 16 or 24
  bool mp3Vbr = false;
  unsigned bitrateKbps = 128;  // MP3 CBR, Opus, AAC
  unsigned vbrQuality = 4;     // MP3 VBR, 0 (best) .. 9
  std::string title;           // the title tag
  std::string encoder;         // the encoder / software tag
  // The episode's other tags (empty: none): ID3v2 TPE1, TALB, TCON, TDRC
  // (TYER in ID3v2.3), TRCK, COMM and APIC; Vorbis comments ARTIST, ALBUM,
  // GENRE, DATE, TRACKNUMBER, COMMENT and METADATA_BLOCK_PICTURE (a FLAC
  // PICTURE block); MP4 atoms.
  std::string artist, album, genre, date, track, comment;
  CoverArt cover;
  bool id3v24 = false;  // MP3: ID3v2.4 instead of ID3v2.3, which every player reads
  // Written with the file's first bytes, in its tags (MP3, Opus, FLAC; a
  // WAV file carries none), so no step rewrites the file afterwards.
  std::vector<ChapterMark> chapters;
};

// The episode's tags as Vorbis comments (TITLE, ARTIST, ... ENCODER), in
// the order they are written; the cover apart.
std::vector<std::pair<std::string, std::string>> episodeComments(const EncodeRequest& request);

// Frames of a file decoded back as it is coded: interleaved, full scale 1.0,
// in order, on the thread that calls write() and finish().
using DecodedSink = std::function<void(const float* interleaved, std::size_t frames)>;

class SoundEncoder {
 public:
  virtual ~SoundEncoder() = default;  // without finish(): nothing of the file stays
  // Appends `frames` interleaved frames. False once anything failed.
  virtual bool write(const float* interleaved, std::size_t frames) = 0;
  // Ends the stream, reads the file back (its length and structure, see
  // verify_stream.h), flushes, syncs and renames it over the target. False
  // on any failure (the target then is as it was).
  virtual bool finish() = 0;
  // A lossy coder (MP3, Opus) decodes what it codes and hands the sound
  // decoded to `sink`, so that the file's own loudness is measured as it is
  // written (the encoder's delay and padding included: silence). Before the
  // first write(); false for the formats that store the frames as given
  // (WAV, FLAC).
  virtual bool decodeBack(DecodedSink sink) {
    (void)sink;
    return false;
  }
  // Opus: once its stream is coded to the end (all of its sound handed to
  // the decodeBack sink), finish() asks `decide` for the output gain of the
  // stream's header, in dB (steps of 1/256 dB), which decoders apply, and
  // writes it before the file takes its name. False for the formats
  // without one.
  virtual bool gainAtFinish(std::function<double()> decide) {
    (void)decide;
    return false;
  }
  // Why write() or finish() failed, in French, when known ("" otherwise).
  const std::string& failureReason() const { return reason_; }

 protected:
  std::string reason_;
};

// An encoder writing `path`, or null when the temporary file cannot be
// created or the encoder refuses the request.
std::unique_ptr<SoundEncoder> openEncoder(const std::string& path, const EncodeRequest& request);

// An encoder of `request` that writes no file: what it codes is only
// decoded back (decodeBack), to learn what the coder does to a stretch of
// the sound. MP3 only (an Opus file's loudness is corrected by its header
// gain); null for the other formats.
std::unique_ptr<SoundEncoder> openTrialEncoder(const EncodeRequest& request);

// The name and version of the library coding `format` ("LAME 3.100").
std::string encoderName(EncodeFormat format);

}  // namespace kestrova
