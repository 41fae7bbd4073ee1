// Compressed clips (FLAC, Ogg Vorbis/Opus, MP3, AIFF through libsndfile;
// M4A/AAC through FFmpeg) on arbitrary bytes, through the byte source seam,
// without the decoded cache.
//
// Besides "no crash, no bad access" (in our code and, as far as the
// sanitizers see, in the libraries' use of our buffers), every input must
// keep these:
// - the loader and the probe agree: both succeed or both refuse, and the
//   duration is the one the loaded frames give (mode 1, before the 44 100 Hz
//   halving: from the decoded WAV). Not for a polyglot whose first bytes
//   also make a WAV header: the WAV reader is tried first, and the probe's
//   fixed layout (a known tag at byte 20, "data" where that layout looks)
//   answers from the header alone, by its own rule, whatever the decoders
//   make of the rest. Such inputs are fuzz_load_clip's once the decoders
//   have run on them;
// - a refusal leaves the caller's image as it was, unless memory lacked;
// - a success is a 16-bit PCM image of 1 or 2 channels at a rate the mix
//   takes or resamples, as large as its sound;
// - modes 2 and 3 give mono images of the same size.
// Bounded per input by libFuzzer's -rss_limit_mb and -timeout: a decoded
// sound is held only as large as the frames really decoded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/dsp/resample.h"
#include "audio/wav/load_wav.h"
#include "base/byte_source.h"
#include "base/byteio.h"
#include "fuzz_check.h"

namespace {

using namespace kestrova;

// The probe's fixed layout: "data" at 20 + the low byte of the format
// chunk's size, or 12 bytes further after a "fact" chunk, within the first
// 64 bytes, and a tag the probe counts.
bool fixedLayoutAnswers(const uint8_t* data, std::size_t size) {
  const std::size_t got = std::min<std::size_t>(size, 64);
  if (got < 22) return false;
  std::size_t pos = 20 + data[16];
  if (pos + 4 <= got && std::memcmp(data + pos, "fact", 4) == 0) pos += 12;
  if (pos + 4 > got || std::memcmp(data + pos, "data", 4) != 0) return false;
  const uint16_t tag = getU16(data + 20);
  return tag == kFormatPcm || tag == kFormatALaw || tag == kFormatMuLaw || tag == kFormatImaAdpcm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  MemoryByteSource source(data, size);
  if (!isCompressedClip(source)) return 0;  // WAV inputs are fuzz_load_clip's

  std::vector<uint8_t> wav;
  const AudioResult decoded = decodeCompressedToWav(source, wav);
  int32_t duration = -1;
  ClipLayout layout;
  if (fixedLayoutAnswers(data, size) || findWavLayout(source, layout).ok()) return 0;
  const AudioResult probed = probeClip(source, duration);
  FUZZ_CHECK(probed.ok() == decoded.ok());
  if (!decoded.ok()) {
    FUZZ_CHECK(duration == 0);
    WavImage image = WavImage::allocate(kWavHeaderSize);
    FUZZ_CHECK(!image.empty());
    const uint8_t* before = image.data();
    const AudioResult r = loadClipFrom(source, image, LoadMode::AsStored);
    FUZZ_CHECK(!r.ok());
    if (r.kind != AudioFailure::NoMemory && r.kind != AudioFailure::TooLarge) FUZZ_CHECK(image.data() == before);
    return 0;
  }
  FUZZ_CHECK(wav.size() >= kWavHeaderSize);
  const WavHeader h = WavHeader::read(wav.data());
  FUZZ_CHECK(h.formatTag == kFormatPcm && h.bitsPerSample == 16);
  FUZZ_CHECK(h.channels == 1 || h.channels == 2);
  FUZZ_CHECK(h.sampleRate >= kLowestResampledRate && h.sampleRate <= kHighestResampledRate);
  FUZZ_CHECK(wav.size() == kWavHeaderSize + uint64_t{h.dataSize});
  const uint64_t frames = h.dataSize / (2u * h.channels);
  FUZZ_CHECK(frames > 0);
  FUZZ_CHECK(duration == static_cast<int32_t>(static_cast<double>(frames) * 10000.0 / h.sampleRate));

  WavImage left, average;
  const AudioResult l = loadClipFrom(source, left, LoadMode::Left);
  const AudioResult a = loadClipFrom(source, average, LoadMode::Average);
  FUZZ_CHECK(l.ok() && a.ok());
  FUZZ_CHECK(left.channels() == 1 && average.channels() == 1);
  FUZZ_CHECK(left.dataSize() == average.dataSize());
  FUZZ_CHECK(kWavHeaderSize + uint64_t{left.dataSize()} <= left.blockSize());
  return 0;
}
