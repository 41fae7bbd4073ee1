#include "audio/encode.h"

#include "audio/encode_parts.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openEncoder(const std::string& path, const EncodeSpec& spec) {
  if (spec.channels != 1 && spec.channels != 2) return nullptr;
  switch (spec.format) {
    case EncodeFormat::Wav:
    case EncodeFormat::Flac: return openSndfileEncoder(path, spec);
    case EncodeFormat::Mp3: return openMp3Encoder(path, spec);
    case EncodeFormat::Opus: return openOpusEncoder(path, spec);
  }
  return nullptr;
}

std::string encoderName(EncodeFormat format) {
  switch (format) {
    case EncodeFormat::Mp3: return lameVersion();
    case EncodeFormat::Opus: return opusVersion();
    default: return sndfileVersion();
  }
}

}  // namespace kestrova
