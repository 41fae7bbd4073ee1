// The encoders behind openEncoder, one file per library.
#pragma once

#include <lame/lame.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"
#include "audio/encode/verify_stream.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request);
// With an empty `path`, the lossy encoders write no file (openTrialEncoder).
std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openM4aEncoder(const std::string& path, const EncodeRequest& request);

// The PCM encoders' samples: `count` floats, full scale 1.0, rounded to the
// nearest whole number of a `bits`-bit grid (16 or 24; ties to even) and
// clamped to it; a NaN becomes 0.
void roundToPcmGrid(const float* in, std::size_t count, unsigned bits, int32_t* out);

// Commits a finished soundtrack's temporary file once it reads back as
// `stream` says (verifyWrittenStream) and the flush, sync and rename
// succeed; otherwise nothing of it stays, an earlier file keeps its place
// and `reason` says why.
bool commitVerified(AtomicFile& file, const WrittenStream& stream, std::string& reason);

// The reason of a write the file refused.
inline constexpr const char* kWriteRefused = "écriture refusée (disque plein ?)";

// A LAME encoder set up for `request` (its bit rate, mode, quality and tags;
// the info frame when `infoFrame`), or null when LAME refuses it.
lame_t configuredLame(const EncodeRequest& request, bool infoFrame);

// MP3 bytes decoded as they are given, in order (libmpg123: a handle of
// its own, so any number of them may run side by side; LAME's own decoder
// keeps state in statics and may not). Every frame gives its samples, the
// first one included: nothing is trimmed.
class Mp3BackDecoder {
 public:
  Mp3BackDecoder(uint32_t rate, unsigned channels);
  ~Mp3BackDecoder();
  Mp3BackDecoder(const Mp3BackDecoder&) = delete;
  Mp3BackDecoder& operator=(const Mp3BackDecoder&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Decodes `n` more bytes; hands each decoded run to `out`, the first
  // `skip` frames of the sound left out (and `skip` counted down).
  void feed(const uint8_t* bytes, std::size_t n, const DecodedSink& out, uint64_t& skip);

 private:
  struct mpg123_handle_struct* handle_ = nullptr;
  unsigned channels_;
  std::vector<float> buf_;
};

class WorkerPool;
// MP3 coded in segments on `pool` (encode_mp3_segments.cpp).
std::unique_ptr<SoundEncoder> openSegmentedMp3Encoder(const std::string& path, const EncodeRequest& request,
                                                      WorkerPool& pool);

// Opus coded in segments on `pool`, in one Ogg stream
// (encode_opus_segments.cpp).
std::unique_ptr<SoundEncoder> openSegmentedOpusEncoder(const std::string& path, const EncodeRequest& request,
                                                       WorkerPool& pool);

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();
std::string aacVersion();

}  // namespace kestrova
