// Clip loading, the one entry point: a WAV file goes to our own reader
// (wav/load_wav.h: the fixed layouts, the chunk walk, one decoder per
// coding), any other sound file a library decodes to the decoded-clip path
// (compressed/decode_compressed.h); either way the answer is an AudioResult,
// and the documented integers are made from it by resultCode.

#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "audio/wav/load_wav.h"

namespace kestrova {

namespace {

// The rate the mix resamples other rates to.
constexpr uint32_t kMixRate = kBaseRate;
// Where a WAV file keeps its sample rate.
constexpr std::size_t kSampleRateAt = 24;

AudioResult unsupported(AudioField field, std::size_t at) {
  return AudioResult::failure(AudioFailure::UnsupportedCoding, field, at);
}

AudioResult loadFrom(ByteSource& source, const SourceOpener* open, WavImage& image, LoadMode mode,
                     const std::string* path = nullptr, ClipRate rate = ClipRate::Halved44100) {
  ClipLayout clip;
  if (const AudioResult found = findWavLayout(source, clip); !found.ok()) {
    // Not a WAV file our reader takes: a compressed clip, or the refusal.
    if (isCompressedClip(source)) return loadCompressedClip(source, path, image, mode, rate);
    return found;
  }
  return decodeWavClip(source, open, clip, image, mode, rate);
}

// The mix's image of a clip loadClip gave with `result`: as it is at the
// mix's rates, resampled to 22 050 Hz at the others.
AudioResult forMix(const AudioResult& result, WavImage& loaded, WavImage& image) {
  if (!result.ok()) {
    if (result.kind == AudioFailure::NoMemory || result.kind == AudioFailure::TooLarge) image.reset();
    return result;
  }
  const uint32_t rate = loaded.sampleRate();
  if (isMixRate(rate)) {
    image = std::move(loaded);
    return result;
  }
  // Rates no recording has (0, 1 Hz, gigahertz) cannot be brought to the
  // mix's rate at a cost that follows the file's bytes: not handled.
  if (!isResampledRate(rate)) return unsupported(AudioField::SampleRate, kSampleRateAt);
  WavImage resampled;
  const AudioResult made = resampleImage(loaded, kMixRate, resampled);
  if (!made.ok()) {
    image.reset();
    return AudioResult::failure(AudioFailure::NoMemory);
  }
  image = std::move(resampled);
  return made;
}

}  // namespace

// --- The entry points --------------------------------------------------------------

AudioResult loadClipFrom(ByteSource& source, WavImage& image, LoadMode mode) {
  return loadFrom(source, nullptr, image, mode);
}

namespace {

AudioResult loadOpened(FileByteSource& source, const std::string& path, WavImage& image, LoadMode mode,
                       ClipRate rate = ClipRate::Halved44100, const std::string& prefix = std::string(),
                       const std::string& name = std::string()) {
  // What is not a file is named before any byte is read (a pipe could block).
  if (const AudioResult failure = clipFileFailure(prefix, name, path, source.isOpen()); !failure.ok()) return failure;
  const SourceOpener open = reopenerOf(path, source);
  return loadFrom(source, &open, image, mode, &path, rate);
}

}  // namespace

AudioResult loadClip(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode) {
  std::optional<FileByteSource> source;
  const std::string path = openClipFile(folder, name, source);
  return loadOpened(*source, path, image, mode, ClipRate::Halved44100, folder.prefix(), name);
}

AudioResult loadClip(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  if (folder == "=") {
    FileByteSource source(name);
    return loadOpened(source, name, image, mode);
  }
  ClipFolder clips(folder);
  return loadClip(clips, name, image, mode);
}

AudioResult loadClipAtOwnRate(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  std::optional<FileByteSource> source;
  if (folder == "=") {
    source.emplace(name);
    return loadOpened(*source, name, image, mode, ClipRate::Own);
  }
  ClipFolder clips(folder);
  const std::string path = openClipFile(clips, name, source);
  return loadOpened(*source, path, image, mode, ClipRate::Own, clips.prefix(), name);
}

AudioResult loadClipForMixFrom(ByteSource& source, WavImage& image, LoadMode mode) {
  WavImage loaded;
  return forMix(loadClipFrom(source, loaded, mode), loaded, image);
}

AudioResult loadClipForMix(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode) {
  // The file is opened once, whatever it turns out to be. A compressed clip
  // at a rate the mix resamples is resampled as its decoded PCM is read,
  // never whole in memory at its own rate.
  std::optional<FileByteSource> source;
  const std::string path = openClipFile(folder, name, source);
  if (AudioResult streamed; loadCompressedClipForMix(*source, path, image, mode, streamed)) return streamed;
  WavImage loaded;
  return forMix(loadOpened(*source, path, loaded, mode, ClipRate::Halved44100, folder.prefix(), name), loaded, image);
}

AudioResult loadClipForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  if (folder == "=") {
    FileByteSource source(name);
    if (AudioResult streamed; loadCompressedClipForMix(source, name, image, mode, streamed)) return streamed;
    WavImage loaded;
    return forMix(loadOpened(source, name, loaded, mode), loaded, image);
  }
  ClipFolder clips(folder);
  return loadClipForMix(clips, name, image, mode);
}

int32_t loadClipFrom(ByteSource& source, WavImage& image, int mode) {
  return resultCode(loadClipFrom(source, image, loadModeOf(mode)), AudioCall::Load);
}

int32_t loadClip(const std::string& folder, const std::string& name, WavImage& image, int mode) {
  return resultCode(loadClip(folder, name, image, loadModeOf(mode)), AudioCall::Load);
}

int32_t loadClipForMixFrom(ByteSource& source, WavImage& image, int mode) {
  return resultCode(loadClipForMixFrom(source, image, loadModeOf(mode)), AudioCall::Load);
}

int32_t loadClipForMix(const std::string& folder, const std::string& name, WavImage& image, int mode) {
  return resultCode(loadClipForMix(folder, name, image, loadModeOf(mode)), AudioCall::Load);
}

}  // namespace kestrova
