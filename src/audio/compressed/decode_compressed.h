// Compressed clips (FLAC, Ogg Vorbis, Opus, MP3, AIFF, M4A/AAC): decoded by
// a library into the same kind of image as a WAV clip, 16-bit PCM at the
// clip's own rate and channels, which then goes the way of every WAV clip
// (modes, 44 100 Hz halving, resampling for the mix). The loader and the
// probe come here only when their own WAV reading refused the file, so
// every WAV result stays as it was.
//
// A clip read from a file goes through the decoded cache (decoded_cache.h):
// it is decoded once, and every later load or probe reads the cached PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova {

// True when `source` holds one of the compressed containers.
bool isCompressedClip(ByteSource& source);

// loadClip for a compressed clip: `path` is its file (null for bytes that
// come from no file: no cache then). Failures: NotASoundFile (no container
// a library reads: a lying extension), UnsupportedCoding (video in the
// file, more than two channels, a rate outside 8 000-768 000 Hz, a coding
// without a decoder such as a protected track), Truncated (a stream that
// ends before its header's count, or that a decoder rejects), TooLarge,
// NoMemory.
AudioResult loadCompressedClip(ByteSource& source, const std::string* path, WavImage& image, LoadMode mode,
                               ClipRate rate = ClipRate::Halved44100);

// loadClipForMix of the file at `path` when it is a compressed clip at a
// rate the mix resamples (Opus at 48 000 Hz, most often): its cache entry
// is averaged or cut to mono as the mode asks and resampled piece by piece
// as it is read, so that only the resampled image is ever whole in memory;
// the result is the image loadClipForMix makes of it. That image is kept
// in the cache too, as an entry of its own (keyed by the clip's key, the
// mode and the resampler's version), and a later load reads it as it
// stands. False (and `image`, `result` untouched) when that does not
// apply: the caller then loads the clip in the usual way.
bool loadCompressedClipForMix(const std::string& path, WavImage& image, LoadMode mode, AudioResult& result);
// The same for the file at `path` already open in `source` (the loader
// opens a clip once, whatever it turns out to be).
bool loadCompressedClipForMix(FileByteSource& source, const std::string& path, WavImage& image, LoadMode mode,
                              AudioResult& result);

// probeClip for a compressed clip: the duration in 1/10 000 s of the exact
// frame count the loader gives (truncated), never an estimate from the bit
// rate. Failures as loadCompressedClip's.
AudioResult probeCompressedClip(ByteSource& source, const std::string* path, int32_t& duration);

// A clip file a build mixes, and the mode the mix loads it in.
struct ClipForMix {
  std::string path;
  LoadMode mode = LoadMode::AsStored;
  // Already known to be a compressed clip (the caller has looked at its
  // first bytes): not opened again to tell.
  bool compressed = false;
};

// Decodes into the decoded cache, side by side on the shared worker pool
// (one clip per task, a long clip in ranges), every file of `clips` that
// is a compressed clip without a valid entry, and keeps in the cache the
// image the mix loads of each one at a rate the mix resamples (in its
// mode: see loadCompressedClipForMix): a build calls it with all its clips
// before it probes them, so the probe and the loads that follow read the
// cache. Does nothing for a clip when no entry can be written (the cache
// off or unwritable: the probe and the load then decode it themselves);
// failures are left for the probe and the load to report.
void prepareDecodedClips(const std::vector<ClipForMix>& clips);

// The canonical 16-bit WAV (44-byte header, samples at the clip's own
// rate and channels) a compressed clip decodes to before the loader takes
// it, in memory, without the cache: for tests and tools.
AudioResult decodeCompressedToWav(ByteSource& source, std::vector<uint8_t>& wav);
// Decodes the FLAC or Ogg Opus file at `path` into its cache entry in
// ranges of `rangeFrames` frames on the worker pool, as a build does for a
// long clip (0: the build's ranges); the entry's path, or empty when the
// file is not taken so (the build then decodes it in one pass). For tests
// and tools.
std::string decodeClipInRanges(const std::string& path, uint64_t rangeFrames);

// The decoded samples of a clip as the canonical 16-bit WAV they make, a
// byte source that any thread may read at any offset (each read whole).
class SharedClipSource : public ByteSource {
 public:
  // Success, or what stopped the decoding before the end its header gives
  // (a truncated stream): the bytes past that point are not given.
  virtual AudioResult failure() const = 0;
  // The bytes of samples decoded so far: how far the decoding went.
  virtual uint64_t producedBytes() const = 0;
  // The bytes of samples a decoding holds ahead of its readers (who may
  // read side by side within half of it), before the first read; nothing
  // for a source that is not decoded as it is read.
  virtual void setWindow(std::size_t) {}
};

// The image the mix loads of the compressed clip at `path` in `mode`, as a
// canonical WAV to be read in ranges (each range decoded by the loader as
// the whole image would be): the clip's cache entry when its rate is one
// the mix takes as it is, the mix's image kept in the cache at the other
// rates, else the clip decoded (and at the other rates resampled) as it is
// read, on a thread of its own, only as far as it is read and never whole
// in memory (up to kMaxStreamedBytes). Null when `path` is not a compressed
// clip (`result` success) or when it cannot be read so (`result` the
// failure: the whole load then reports it as it always did). A decoding
// keeps `windowBytes` of samples ahead of its readers, who may read side by
// side within half of it.
std::shared_ptr<SharedClipSource> openCompressedForMix(const std::string& path, LoadMode mode, std::size_t windowBytes,
                                                       AudioResult& result);
// The compressed clip at `path` at its own rate and channels, decoded as it
// is read (the delivery mix's clips when the cache holds no entry of them;
// setWindow() then says how far ahead). Null as above.
std::shared_ptr<SharedClipSource> openCompressedStream(const std::string& path, AudioResult& result);

// The largest image a compressed clip may decode to when it is held whole
// in memory (the loader's results are signed 32-bit block sizes): a comment
// clip, a music piece the mix cannot read in ranges, a clip decoded without
// the cache and loaded whole (about 3 h 22 min of 44.1 kHz stereo).
constexpr uint64_t kMaxDecodedBytes = 0x7FFFFFFFu - 44u;
// The largest decoded clip that is never whole in memory: a cache entry, or
// a music piece read in ranges as it is decoded (openCompressedForMix). Its
// canonical WAV counts its data in 32 bits: about 6 h 45 min of 44.1 kHz
// stereo, 6 h 12 min at 48 kHz.
constexpr uint64_t kMaxStreamedBytes = 0xFFFFFFFFu - 44u;

}  // namespace kestrova
