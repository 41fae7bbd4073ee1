/*
 * Opens the encoder for each delivery format and holds the steps encoders can share: rounding to
 * PCM, building the episode's comments and committing the file. FLAC, MP3 and Opus are given the
 * one shared worker pool, while WAV and M4A take none. Commit runs in a fixed order of flush,
 * verify, then rename, so a stream that fails verification never replaces the target.
 */
#include "audio/encode/encode.h"

#include "base/utf8.h"

#include "audio/encode/encode_flac.h"
#include "audio/encode/encode_parts.h"
#include "base/worker_pool.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openEncoder(const std::string& path, const EncodeRequest& request) {
  if (request.channels != 1 && request.channels != 2) return nullptr;
  switch (request.format) {
    case EncodeFormat::Wav:
      return openSndfileEncoder(path, request);
    case EncodeFormat::Flac:
      return openFlacEncoder(path, request, WorkerPool::shared());
    case EncodeFormat::Mp3:
      return openSegmentedMp3Encoder(path, request, WorkerPool::shared());
    case EncodeFormat::Opus:
      return openSegmentedOpusEncoder(path, request, WorkerPool::shared());
    case EncodeFormat::M4a:
      return openM4aEncoder(path, request);
  }
  return nullptr;
}

// Null is an ordinary answer here, for WAV, FLAC and Opus as well as for a bad channel count, so
// callers must test for it.
std::unique_ptr<SoundEncoder> openTrialEncoder(const EncodeRequest& request) {
  if (request.channels != 1 && request.channels != 2) return nullptr;
  switch (request.format) {
    case EncodeFormat::Mp3:
      return openMp3Encoder(std::string(), request);
    case EncodeFormat::M4a:
      return openM4aEncoder(std::string(), request);
    default:
      return nullptr;
  }
}

bool commitVerified(AtomicFile& file, const WrittenStream& stream, std::string& reason) {
  const int fd = file.descriptor();  // flushes what was appended
  if (fd < 0) {
    reason = kWriteRefused;
    file.discard();
    return false;
  }
  // Verification reads through the descriptor of the temporary file, and fills reason itself when
  // it fails.
  if (!verifyWrittenStream(fd, stream, reason)) {
    file.discard();
    return false;
  }
  if (!file.commit()) {
    reason = "écriture, synchronisation ou renommage refusé (disque plein ?)";
    return false;
  }
  return true;
}

void roundToPcmGrid(const float* in, std::size_t count, unsigned bits, int32_t* out) {
  const double scale = bits == 24 ? 8388608.0 : 32768.0;
  // The positive end is one step short of full scale: at 16 bits, 1.0 scales to 32768 and is held
  // at 32767, while -1.0 reaches -32768.
  const double top = scale - 1.0;
  // Adding and taking away 1.5 * 2^52 leaves the nearest whole number (ties
  // to even, as nearbyint in the default rounding mode) of any value under
  // 2^51, in two operations the compiler vectorises. The product is exact.
  constexpr double kRound = 6755399441055744.0;
  for (std::size_t k = 0; k < count; ++k) {
    double v = static_cast<double>(in[k]) * scale;
    // Only a NaN differs from itself. It must become 0 before the clamps, whose comparisons it
    // would pass, as converting it to an integer is undefined.
    v = v == v ? v : 0.0;
    v = v > top ? top : v;
    v = v < -scale ? -scale : v;
    // 2.5 gives 2 and 3.5 gives 4. Compiler options that let floating-point sums be regrouped
    // would cancel the two operations and leave plain truncation.
    out[k] = static_cast<int32_t>((v + kRound) - kRound);
  }
}

std::vector<std::pair<std::string, std::string>> episodeComments(const EncodeRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto add = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out.emplace_back(key, repairUtf8(value));
  };
  add("TITLE", r.title);
  add("ARTIST", r.artist);
  add("ALBUM", r.album);
  add("GENRE", r.genre);
  add("DATE", r.date);
  add("TRACKNUMBER", r.track);
  add("COMMENT", r.comment);
  add("ENCODER", r.encoder);
  return out;
}

std::string encoderName(EncodeFormat format) {
  switch (format) {
    case EncodeFormat::Mp3:
      return lameVersion();
    case EncodeFormat::Opus:
      return opusVersion();
    case EncodeFormat::Flac:
      return flacVersion();
    case EncodeFormat::M4a:
      return aacVersion();
    default:
      return sndfileVersion();
  }
}

}  // namespace kestrova
