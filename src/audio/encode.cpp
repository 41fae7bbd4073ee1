/*
 * Picks the encoder for a request's format and commits a finished soundtrack, adding its chapters
 * while it is still the temporary file. A failed embedding discards that file, so the target never
 * appears without its chapters.
 */
#include "audio/encode.h"

#include "audio/encode_parts.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openEncoder(const std::string& path, const EncodeRequest& request) {
  if (request.channels != 1 && request.channels != 2) return nullptr;
  switch (request.format) {
    case EncodeFormat::Wav:
    case EncodeFormat::Flac: return openSndfileEncoder(path, request);
    case EncodeFormat::Mp3: return openMp3Encoder(path, request);
    case EncodeFormat::Opus: return openOpusEncoder(path, request);
  }
  return nullptr;
}

bool commitWithChapters(AtomicFile& file, EncodeFormat format, const std::vector<ChapterMark>& chapters) {
  if (chapters.empty() || format == EncodeFormat::Wav) return file.commit();
  // Wav has already returned, so Flac is what remains; a format added to the enum would also be
  // embedded as Flac.
  const ChapterContainer container = format == EncodeFormat::Mp3    ? ChapterContainer::Mp3
                                     : format == EncodeFormat::Opus ? ChapterContainer::OggOpus
                                                                    : ChapterContainer::Flac;
  std::string error;
  // descriptor() must run first: it flushes the appended bytes, which embedChapters reads by path.
  if (file.descriptor() < 0 || !embedChapters(file.temporaryPath(), container, chapters, error)) {
    file.discard();
    return false;
  }
  return file.commit();
}

std::string encoderName(EncodeFormat format) {
  switch (format) {
    case EncodeFormat::Mp3: return lameVersion();
    case EncodeFormat::Opus: return opusVersion();
    default: return sndfileVersion();
  }
}

}  // namespace kestrova
