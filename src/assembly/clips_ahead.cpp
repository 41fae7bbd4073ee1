#include "assembly/clips_ahead.h"

namespace kestrova {

AudioResult loadForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  image.reset();
  const AudioResult result = loadClipForMix(folder, name, image, mode);
  if (result.ok() && image.empty()) return AudioResult::failure(AudioFailure::NotASoundFile);
  return result;
}

bool lacksMemory(const AudioResult& load) {
  return load.kind == AudioFailure::NoMemory || load.kind == AudioFailure::TooLarge;
}

AudioResult loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image) {
  return loadForMix(folder, name, image, LoadMode::Average);
}

}  // namespace kestrova
