// Clip loading: reads a WAV clip (PCM, A-law, µ-law or IMA ADPCM) into a new
// PCM image.
//
// The layout is first looked for in the first bytes of the file: the format
// fields at 20-35, then the "data" chunk at a place fixed by the format tag,
// with at most one "fact" chunk (taken as 12 bytes) before it. The image
// header is then the file's first 36 bytes with fmtSize 16, followed by
// "data" and the image's data size, with the changes each format's
// conversion needs.
//
// When those places hold no "data" chunk, or the tag or the bit depth is not
// one of theirs, the general reader (wav_chunks.h) walks the chunks of the
// file instead: "fmt " and "data" wherever they stand, extensible headers,
// 24- and 32-bit PCM and IEEE float, which become 16-bit samples. Its image
// header is the canonical one made from the format: tag 1, riffSize =
// dataSize + 36, byteRate = sampleRate × blockAlign. Both ways end in the
// same decoders.
//
// The data is what the file actually holds: a declared size beyond the end
// of the file (streaming writers put 0x7FFFF000 or 0xFFFFFFFF there) is cut
// to the bytes present, so no memory is ever taken on the word of a header.
//
// The samples are converted in pieces straight into the image, allocated
// once at its final size. A large clip loaded from its file (loadClip) is
// read in ranges on several threads, each through its own handle of the
// file and into its own part of the image; the result is the one pass's
// from the start, up to the silence after data that ran short.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/adpcm.h"
#include "audio/audio.h"
#include "audio/byteio.h"
#include "audio/clip_path.h"
#include "audio/cores.h"
#include "audio/g711.h"
#include "audio/pcm_convert.h"
#include "audio/resample.h"
#include "audio/wav_chunks.h"

namespace kestrova {

namespace {

// "data" must start within this many bytes of the file.
constexpr std::size_t kDataIdLimit = 80;
// Bytes read for the header: the limit plus the size field of a "data" id
// that starts just below it.
constexpr std::size_t kHeadRead = kDataIdLimit + 8;
// Bytes 0-35 are copied into every image's header.
constexpr std::size_t kCopiedHeader = 36;

// The rate the mix resamples other rates to.
constexpr uint32_t kMixRate = 22050;

// Working buffers of the PCM and G.711 conversions, one set per thread.
constexpr std::size_t kPcmPieceFrames = 16384;  // even: keeps 44 100 Hz frame parity
constexpr std::size_t kMaxPcmFrameBytes = 4;
constexpr std::size_t kMaxWideFrameBytes = 16;  // two 64-bit float samples
constexpr std::size_t kCodedPieceBytes = 65536;
// IMA ADPCM blocks are read this many bytes at a time (at least one block).
constexpr std::size_t kImaReadBytes = 65536;
// A clip's data is read on several threads when each gets at least this
// many bytes of it.
constexpr uint64_t kBytesPerThread = uint64_t{4} << 20;

// Places of the "data" chunk (or of a "fact" chunk before it) in the coded
// layouts, and of samplesPerBlock in IMA ADPCM files.
constexpr std::size_t kG711ChunkAt = 38;
constexpr std::size_t kImaChunkAt = 40;
constexpr std::size_t kImaSamplesPerBlockAt = 38;

// The bytes read from the start of the file; only the first `got` exist.
struct Head {
  uint8_t bytes[kHeadRead] = {};
  std::size_t got = 0;

  bool holds(std::size_t offset, std::size_t n) const { return offset + n <= got; }
};

// Finds "data" at `at`, or 12 bytes further on when a "fact" chunk stands at
// `at`. False when it is not there, lies past the limit, or its size field is
// missing from the file.
bool findData(const Head& head, ByteSource& source, std::size_t at, WavData& chunk) {
  if (head.holds(at, 4) && hasId(head.bytes + at, "fact")) at += 12;
  if (at + 4 > kDataIdLimit || !head.holds(at, 8) || !hasId(head.bytes + at, "data")) return false;
  chunk.start = at + 8;
  chunk.declared = getU32(head.bytes + at + 4);
  const uint64_t size = source.size();
  const uint64_t avail = size > chunk.start ? size - chunk.start : 0;
  chunk.held = std::min(chunk.declared, avail);
  return true;
}

// The image header before the format's own changes.
WavHeader headerFromFile(const Head& head) {
  uint8_t bytes[kWavHeaderSize] = {};
  std::memcpy(bytes, head.bytes, kCopiedHeader);
  WavHeader h = WavHeader::read(bytes);
  h.fmtSize = 16;
  h.dataId = {'d', 'a', 't', 'a'};
  return h;
}

// What the decoders need of a file, however its layout was found.
struct Clip {
  WavHeader header;  // the image header before the coding's own changes
  WavFormat format;  // coding, bits, valid bits, samples per IMA block
  WavData data;
  bool general = false;  // found by the chunk walk: the header is canonical
};

// The image header of a clip found by the chunk walk, before the coding's
// own changes: canonical, from the format fields.
WavHeader canonicalHeader(const WavFormat& f) {
  WavHeader h;
  h.formatTag = f.coding;
  h.channels = f.channels;
  h.sampleRate = f.sampleRate;
  h.bitsPerSample = f.bitsPerSample;
  h.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  h.byteRate = f.sampleRate * h.blockAlign;
  return h;
}

bool mixesToMono(const WavHeader& h, int mode) {
  return h.channels == 2 && (mode == kModeLeft || mode == kModeAverage);
}

// Allocates the image block. The result of a load is a signed 32-bit block
// size, so a block that cannot be counted there cannot be had either.
WavImage allocateImage(uint64_t blockSize) {
  if (blockSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return {};
  return WavImage::allocate(static_cast<std::size_t>(blockSize));
}

int32_t noMemory(WavImage& image) {
  image.reset();
  return kWavNoMemory;
}

int32_t deliver(WavImage& fresh, WavImage& image) {
  const auto result = static_cast<int32_t>(fresh.blockSize());
  image = std::move(fresh);
  return result;
}

// --- Reading a clip's data in ranges ------------------------------------------

// Opens the clip's file once more, for a worker thread; null when it cannot.
using SourceOpener = std::function<std::unique_ptr<ByteSource>()>;

// The data of a clip, read by ranges of whole units (frames, blocks, bytes):
// a large clip's ranges go to several threads, each reading its own range
// through its own handle of the file and writing its own part of the image;
// the calling thread takes the first range through the source it was given.
// work(source, first, count) converts units first .. first + count - 1 and
// returns kComplete, or the offset in the image's samples where its output
// stopped because the file's bytes ran short. The result is the smallest
// such offset of all ranges (kComplete when none): as after one pass from
// the start, everything from there on is the caller's to silence.
constexpr uint64_t kComplete = UINT64_MAX;

class RangeReader {
 public:
  RangeReader(ByteSource& source, const SourceOpener* open) : source_(source), open_(open) {}

  // Ranges hold whole multiples of `align` units, each unit `bytesPerUnit`
  // bytes of the file.
  template <typename Work>
  uint64_t run(uint64_t units, uint64_t align, uint64_t bytesPerUnit, Work work) {
    std::size_t threads = 1;
    if (open_ && *open_ && units > 0) {
      const uint64_t byBytes = units * bytesPerUnit / kBytesPerThread;
      const uint64_t cores = usableCores();
      threads = static_cast<std::size_t>(std::max<uint64_t>(1, std::min(cores, byBytes)));
    }
    if (threads == 1) return work(source_, 0, units);

    const uint64_t per = ((units + threads - 1) / threads + align - 1) / align * align;
    std::vector<uint64_t> result(threads, kComplete);
    std::vector<char> done(threads, 0);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    auto range = [&](std::size_t t, uint64_t& first, uint64_t& count) {
      first = std::min(units, t * per);
      count = std::min(per, units - first);
    };
    for (std::size_t t = 1; t < threads; ++t) {
      uint64_t first, count;
      range(t, first, count);
      try {
        workers.emplace_back([&, t, first, count] {
          std::unique_ptr<ByteSource> own = (*open_)();
          if (!own) return;  // the calling thread reads this range afterwards
          result[t] = work(*own, first, count);
          done[t] = 1;
        });
      } catch (const std::system_error&) {
        break;  // the ranges without a thread are read afterwards
      }
    }
    uint64_t first, count;
    range(0, first, count);
    result[0] = work(source_, first, count);
    done[0] = 1;
    for (std::thread& w : workers) w.join();
    uint64_t shortAt = kComplete;
    for (std::size_t t = 0; t < threads; ++t) {
      if (!done[t]) {
        range(t, first, count);
        result[t] = work(source_, first, count);
      }
      shortAt = std::min(shortAt, result[t]);
    }
    return shortAt;
  }

 private:
  ByteSource& source_;
  const SourceOpener* open_;
};

// --- PCM -------------------------------------------------------------------

// The conversions of 8- and 16-bit PCM, each a loop over frames of a fixed
// layout: Step 2 keeps only the even frames (44 100 Hz halved).
template <unsigned FrameBytes, unsigned KeepBytes, std::size_t Step>
std::size_t keepPart(const uint8_t* in, std::size_t frames, uint8_t* out) {
  uint8_t* o = out;
  for (std::size_t j = 0; j < frames; j += Step, o += KeepBytes) {
    for (unsigned k = 0; k < KeepBytes; ++k) o[k] = in[j * FrameBytes + k];
  }
  return static_cast<std::size_t>(o - out);
}

#if defined(__SSE2__)
// Half of each 32-bit sum, rounded toward zero as the integer division is.
inline __m128i halfTowardZero(__m128i sum) {
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1);
}
#endif

// The two channels of 16-bit stereo averaged, (left + right) / 2. On SSE2
// (every x86-64 processor) eight output samples at a time: the 32-bit sums
// of each frame's pair, halved, packed back to 16 bits (an average always
// fits); the frames left over go one by one.
template <std::size_t Step>
std::size_t average16(const uint8_t* in, std::size_t frames, uint8_t* out) {
  uint8_t* o = out;
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi16(1);
  auto sums = [&](std::size_t frame) {  // four frames' left + right
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + frame * 4)), ones);
  };
  if constexpr (Step == 2) {
    for (; j + 16 <= frames; j += 16, o += 16) {
      // Of each four frames, the even two.
      const __m128 a = _mm_castsi128_ps(sums(j)), b = _mm_castsi128_ps(sums(j + 4));
      const __m128 c = _mm_castsi128_ps(sums(j + 8)), d = _mm_castsi128_ps(sums(j + 12));
      const __m128i low = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i high = _mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(halfTowardZero(low), halfTowardZero(high)));
    }
  } else {
    for (; j + 8 <= frames; j += 8, o += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                       _mm_packs_epi32(halfTowardZero(sums(j)), halfTowardZero(sums(j + 4))));
    }
  }
#endif
  for (; j < frames; j += Step, o += 2) {
    const uint8_t* p = in + j * 4;
    putI16(o, static_cast<int16_t>((getI16(p) + getI16(p + 2)) / 2));
  }
  return static_cast<std::size_t>(o - out);
}

template <std::size_t Step>
std::size_t average8(const uint8_t* in, std::size_t frames, uint8_t* out) {
  uint8_t* o = out;
  for (std::size_t j = 0; j < frames; j += Step, ++o) {
    const uint8_t* p = in + j * 2;
    *o = static_cast<uint8_t>((p[0] + p[1]) / 2);
  }
  return static_cast<std::size_t>(o - out);
}

template <std::size_t Step>
std::size_t convertPcmStep(const uint8_t* in, std::size_t frames, unsigned bytesPerSample,
                           unsigned channels, bool mix, int mode, uint8_t* out) {
  const unsigned frameBytes = bytesPerSample * channels;
  if (!mix) {
    switch (frameBytes) {
      case 1: return keepPart<1, 1, Step>(in, frames, out);
      case 2: return keepPart<2, 2, Step>(in, frames, out);
      default: return keepPart<4, 4, Step>(in, frames, out);
    }
  }
  if (mode == kModeLeft) {
    return bytesPerSample == 2 ? keepPart<4, 2, Step>(in, frames, out) : keepPart<2, 1, Step>(in, frames, out);
  }
  return bytesPerSample == 2 ? average16<Step>(in, frames, out) : average8<Step>(in, frames, out);
}

// Converts `frames` frames of `in` into `out`; returns the bytes written.
// `step` is 2 when only the even frames are taken.
std::size_t convertPcmPiece(const uint8_t* in, std::size_t frames, std::size_t step,
                            unsigned bytesPerSample, unsigned channels, bool mix, int mode,
                            uint8_t* out) {
  return step == 2 ? convertPcmStep<2>(in, frames, bytesPerSample, channels, mix, mode, out)
                   : convertPcmStep<1>(in, frames, bytesPerSample, channels, mix, mode, out);
}

// The wide coding of a PCM or float clip, or none for 8 and 16 bits.
bool wideCoding(const WavFormat& f, WideCoding& coding) {
  if (f.coding == kFormatIeeeFloat) {
    coding = f.bitsPerSample == 64 ? WideCoding::Float64 : WideCoding::Float32;
    return true;
  }
  if (f.bitsPerSample == 24) {
    coding = WideCoding::Pcm24;
    return true;
  }
  if (f.bitsPerSample == 32) {
    coding = WideCoding::Pcm32;
    return true;
  }
  return false;
}

// PCM of 8 or 16 bits, kept as it is; PCM of 24 or 32 bits and IEEE float,
// converted to 16 bits. Then the rate and the mode as for every PCM clip.
int32_t decodePcm(RangeReader& reader, const Clip& clip, WavImage& image, int mode) {
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  WideCoding coding = WideCoding::Pcm24;
  const bool wide = wideCoding(clip.format, coding);

  const unsigned channels = h.channels;
  const unsigned inFrame = channels * (h.bitsPerSample / 8u);
  const unsigned b = wide ? 2 : h.bitsPerSample / 8u;  // bytes of an image sample
  const unsigned f = b * channels;
  const uint8_t silence = b == 1 ? 0x80 : 0x00;
  // A cut file keeps whole frames only.
  const uint64_t held = chunk.cut() ? chunk.held / inFrame * inFrame : chunk.held;
  const bool halve = h.sampleRate == 44100;
  const bool mix = mixesToMono(h, mode);

  if (!halve && !mix && !wide) {
    // Nothing changes: the sample bytes go into the image as they stand.
    h.dataSize = static_cast<uint32_t>(held);
    if (chunk.cut() || clip.general) h.riffSize = h.dataSize + 36;
    WavImage fresh = allocateImage(kWavHeaderSize + held);
    if (fresh.empty()) return noMemory(image);
    fresh.setHeader(h);
    uint8_t* samples = fresh.samples();
    const uint64_t shortAt = reader.run(held, 1, 1, [&](ByteSource& src, uint64_t first, uint64_t count) {
      const std::size_t got = src.readAt(chunk.start + first, samples + first, static_cast<std::size_t>(count));
      return got < count ? first + got : kComplete;
    });
    if (shortAt != kComplete) std::memset(samples + shortAt, silence, static_cast<std::size_t>(held - shortAt));
    return deliver(fresh, image);
  }

  const uint64_t frames = held / inFrame;
  const uint64_t framesOut = halve ? frames / 2 : frames;
  const unsigned outFrameBytes = mix ? b : f;
  const uint64_t dataOut = framesOut * outFrameBytes;
  h.formatTag = kFormatPcm;
  h.bitsPerSample = static_cast<uint16_t>(8 * b);
  h.dataSize = static_cast<uint32_t>(dataOut);
  h.riffSize = h.dataSize + 36;
  if (mix) h.channels = 1;
  h.blockAlign = static_cast<uint16_t>(outFrameBytes);
  if (halve) h.sampleRate = 22050;
  h.byteRate = h.sampleRate * h.blockAlign;

  WavImage fresh = allocateImage(kWavHeaderSize + dataOut);
  if (fresh.empty()) return noMemory(image);
  fresh.setHeader(h);

  const std::size_t step = halve ? 2 : 1;
  // Frames the file is read up to: the last taken frame and those before it.
  const uint64_t framesRead = halve ? framesOut * 2 : framesOut;
  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(framesRead, step, inFrame, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPcmPieceFrames * kMaxPcmFrameBytes]);
    std::unique_ptr<uint8_t[]> widePiece(wide ? new (std::nothrow) uint8_t[kPcmPieceFrames * kMaxWideFrameBytes]
                                              : nullptr);
    if (!piece || (wide && !widePiece)) {
      lacking = true;
      return kComplete;
    }
    // `first` is a multiple of `step`: the range's output starts at frame first / step.
    uint8_t* out = samples + first / step * outFrameBytes;
    for (uint64_t done = 0; done < count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPcmPieceFrames, count - done));
      const uint64_t at = chunk.start + (first + done) * inFrame;
      std::size_t gotFrames = 0;
      if (wide) {
        gotFrames = src.readAt(at, widePiece.get(), want * inFrame) / inFrame;
        convertWideTo16(widePiece.get(), gotFrames * channels, coding, clip.format.validBits, piece.get());
      } else {
        gotFrames = src.readAt(at, piece.get(), want * f) / f;
      }
      out += convertPcmPiece(piece.get(), gotFrames, step, b, channels, mix, mode, out);
      if (gotFrames < want) return static_cast<uint64_t>(out - samples);
      done += want;
    }
    return kComplete;
  });
  if (lacking) return noMemory(image);
  if (shortAt != kComplete) std::memset(samples + shortAt, silence, static_cast<std::size_t>(dataOut - shortAt));
  return deliver(fresh, image);
}

// --- A-law and µ-law ---------------------------------------------------------

int32_t decodeG711(RangeReader& reader, const Clip& clip, WavImage& image, int mode) {
  const int16_t* table = clip.format.coding == kFormatALaw ? aLawTable() : muLawTable();
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  const bool mix = mixesToMono(h, mode);
  const uint64_t held = chunk.cut() ? chunk.held / h.channels * h.channels : chunk.held;
  // Bytes of the file that become samples: pairs only when mixing.
  const uint64_t used = mix ? held / 2 * 2 : held;
  const uint64_t dataOut = mix ? used : 2 * used;
  h.formatTag = kFormatPcm;
  h.bitsPerSample = 16;
  if (mix) h.channels = 1;
  h.blockAlign = static_cast<uint16_t>(2 * h.channels);
  h.dataSize = static_cast<uint32_t>(dataOut);
  h.riffSize = h.dataSize + 36;
  h.byteRate = h.sampleRate * h.blockAlign;

  WavImage fresh = allocateImage(kWavHeaderSize + dataOut);
  if (fresh.empty()) return noMemory(image);
  fresh.setHeader(h);

  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(used, mix ? 2 : 1, 1, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCodedPieceBytes]);
    if (!piece) {
      lacking = true;
      return kComplete;
    }
    // Two bytes of image per byte of the file, or per pair when mixing.
    uint8_t* out = samples + (mix ? first : 2 * first);
    const uint8_t* in = piece.get();
    for (uint64_t done = 0; done < count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kCodedPieceBytes, count - done));
      const std::size_t got = src.readAt(chunk.start + first + done, piece.get(), want);
      if (!mix) {
        for (std::size_t i = 0; i < got; ++i, out += 2) putI16(out, table[in[i]]);
      } else if (mode == kModeLeft) {
        for (std::size_t i = 0; i + 1 < got; i += 2, out += 2) putI16(out, table[in[i]]);
      } else {
        for (std::size_t i = 0; i + 1 < got; i += 2, out += 2)
          putI16(out, static_cast<int16_t>((table[in[i]] + table[in[i + 1]]) / 2));
      }
      if (got < want) return static_cast<uint64_t>(out - samples);
      done += want;
    }
    return kComplete;
  });
  if (lacking) return noMemory(image);
  if (shortAt != kComplete) std::memset(samples + shortAt, 0, static_cast<std::size_t>(dataOut - shortAt));
  return deliver(fresh, image);
}

// --- IMA ADPCM -----------------------------------------------------------------

// Appends `count` decoded frames (interleaved) to `out` as the mode keeps
// them; returns the samples written.
std::size_t appendImaFrames(const int16_t* frames, std::size_t count, unsigned channels, bool mix,
                            int mode, uint8_t* out) {
  if (!mix) {
    const std::size_t n = count * channels;
    for (std::size_t i = 0; i < n; ++i) putI16(out + 2 * i, frames[i]);
    return n;
  }
  if (mode == kModeLeft) {
    for (std::size_t j = 0; j < count; ++j) putI16(out + 2 * j, frames[2 * j]);
  } else {
    for (std::size_t j = 0; j < count; ++j)
      putI16(out + 2 * j, static_cast<int16_t>((frames[2 * j] + frames[2 * j + 1]) / 2));
  }
  return count;
}

int32_t decodeIma(RangeReader& reader, const Clip& clip, WavImage& image, int mode) {
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  const uint32_t s = clip.format.samplesPerBlock;

  const unsigned channels = h.channels;
  const bool mix = mixesToMono(h, mode);
  const unsigned outChannels = mix ? 1 : channels;
  const uint64_t k = adpcmBlockBytes(s, channels);
  // What a whole block really decodes to: s itself for every consistent
  // file (s = 8m + 1), fewer when s claims more than its block can carry.
  const uint64_t perBlock = adpcmBlockSamples(static_cast<std::size_t>(k), channels);
  const uint64_t wholeBlocks = chunk.held / k;
  const uint64_t shortBytes = chunk.held % k;
  const uint64_t blocks = wholeBlocks + (shortBytes ? 1 : 0);
  const uint64_t frames =
      wholeBlocks * perBlock + adpcmBlockSamples(static_cast<std::size_t>(shortBytes), channels);
  const uint64_t dataOut = 2 * outChannels * frames;
  // Room for B whole blocks of s samples; the block size is also the result.
  const uint64_t blockSize = kWavHeaderSize + 2 * outChannels * blocks * s;

  h.formatTag = kFormatPcm;
  h.bitsPerSample = 16;
  h.channels = static_cast<uint16_t>(outChannels);
  h.blockAlign = static_cast<uint16_t>(2 * outChannels);
  h.dataSize = static_cast<uint32_t>(dataOut);
  h.riffSize = h.dataSize + 36;
  h.byteRate = h.sampleRate * h.blockAlign;

  WavImage fresh = allocateImage(blockSize);
  if (fresh.empty()) return noMemory(image);
  fresh.setHeader(h);

  // Per thread: the coded bytes of several blocks (at least one, never more
  // than the file holds) and one block's decoded frames.
  const uint64_t blocksPerRead = std::max<uint64_t>(1, kImaReadBytes / k);
  const std::size_t bufferBytes = static_cast<std::size_t>(std::min(k * blocksPerRead, chunk.held));
  const std::size_t bufferFrames = adpcmBlockSamples(static_cast<std::size_t>(std::min(k, chunk.held)), channels);
  const std::size_t outFrameBytes = 2 * outChannels;
  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(blocks, 1, k, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> coded(new (std::nothrow) uint8_t[bufferBytes + 1]);
    std::unique_ptr<int16_t[]> decoded(new (std::nothrow) int16_t[bufferFrames * channels + 1]);
    if (!coded || !decoded) {
      lacking = true;
      return kComplete;
    }
    // Block b's frames start at frame b * perBlock of the image.
    uint64_t frame = first * perBlock;
    uint8_t* out = samples + frame * outFrameBytes;
    for (uint64_t b = first; b < first + count;) {
      const uint64_t offset = b * k;
      const uint64_t n = std::min(blocksPerRead, first + count - b);
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(n * k, chunk.held - offset));
      const std::size_t got = src.readAt(chunk.start + offset, coded.get(), want);
      // Each block read (the last one perhaps in part) is decoded; a read
      // that ends early ends the data there.
      for (std::size_t at = 0; at < got; at += static_cast<std::size_t>(k), ++b) {
        const std::size_t bytes = static_cast<std::size_t>(std::min<uint64_t>(k, got - at));
        const uint64_t fit = std::min<uint64_t>(adpcmDecodeBlock(coded.get() + at, bytes, channels, decoded.get()),
                                                frames - frame);
        out += 2 * appendImaFrames(decoded.get(), static_cast<std::size_t>(fit), channels, mix, mode, out);
        frame += fit;
      }
      if (got < want) return static_cast<uint64_t>(out - samples);
    }
    return kComplete;
  });
  if (lacking) return noMemory(image);
  // Silence for anything a failed read left out, and zeros in the room past
  // the sound.
  const uint64_t end = shortAt == kComplete ? dataOut : std::min(shortAt, dataOut);
  std::memset(samples + end, 0, static_cast<std::size_t>(fresh.blockSize() - kWavHeaderSize - end));
  return deliver(fresh, image);
}

int32_t decode(ByteSource& source, const SourceOpener* open, const Clip& clip, WavImage& image, int mode) {
  RangeReader reader(source, open);
  switch (clip.format.coding) {
    case kFormatALaw:
    case kFormatMuLaw:
      return decodeG711(reader, clip, image, mode);
    case kFormatImaAdpcm:
      return decodeIma(reader, clip, image, mode);
    default:
      return decodePcm(reader, clip, image, mode);
  }
}

// --- The fixed layouts of the first bytes ----------------------------------------

// Finds the clip by the fixed layout of its tag. Returns 0, or the code of
// the layout's refusal: kWavNotFound, kWavBadFormat, kWavBadBitDepth.
int32_t findFixedLayout(ByteSource& source, Clip& clip) {
  Head head;
  head.got = source.readAt(0, head.bytes, kHeadRead);
  if (head.got < kCopiedHeader) return kWavNotFound;
  const uint16_t tag = getU16(head.bytes + 20);
  std::size_t dataAt = 0;
  switch (tag) {
    case kFormatPcm:
      dataAt = 20 + std::size_t{head.bytes[16]};
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      dataAt = kG711ChunkAt;
      break;
    case kFormatImaAdpcm:
      dataAt = kImaChunkAt;
      break;
    default:
      return kWavBadFormat;
  }
  if (!findData(head, source, dataAt, clip.data)) return kWavNotFound;
  clip.header = headerFromFile(head);
  const WavHeader& h = clip.header;
  if (h.channels < 1 || h.channels > 2) return kWavBadBitDepth;
  switch (tag) {
    case kFormatPcm:
      if (h.bitsPerSample != 8 && h.bitsPerSample != 16) return kWavBadBitDepth;
      break;
    case kFormatALaw:
    case kFormatMuLaw:
      if (h.bitsPerSample != 8) return kWavBadBitDepth;
      break;
    default:
      clip.format.samplesPerBlock = getU16(head.bytes + kImaSamplesPerBlockAt);
      // A block that declares no sample is shorter than its own header:
      // such a file cannot be decoded.
      if (h.bitsPerSample != 4 || clip.format.samplesPerBlock == 0) return kWavBadBitDepth;
      break;
  }
  clip.format.fileTag = tag;
  clip.format.coding = tag;
  clip.format.channels = h.channels;
  clip.format.sampleRate = h.sampleRate;
  clip.format.bitsPerSample = h.bitsPerSample;
  clip.format.validBits = h.bitsPerSample;
  return 0;
}

// The refusals of the fixed layouts after which the chunk walk is tried.
bool walkAfter(int32_t refusal) {
  return refusal == kWavNotFound || refusal == kWavBadFormat || refusal == kWavBadBitDepth;
}

}  // namespace

namespace {

int32_t loadFrom(ByteSource& source, const SourceOpener* open, WavImage& image, int mode) {
  Clip clip;
  const int32_t fixed = findFixedLayout(source, clip);
  if (fixed == 0) return decode(source, open, clip, image, mode);
  if (!walkAfter(fixed)) return fixed;

  // Another layout: the chunk walk decides. A file it cannot read either
  // keeps the refusal of the fixed layouts.
  WavLayout layout;
  if (readWavLayout(source, layout) != 0) return fixed;
  Clip general;
  general.format = layout.format;
  general.data = layout.data;
  general.header = canonicalHeader(layout.format);
  general.general = true;
  return decode(source, open, general, image, mode);
}

// The mix's image of a clip loadClip gave with `result`: as it is at the
// mix's rates, resampled to 22 050 Hz at the others.
int32_t forMix(int32_t result, WavImage& loaded, WavImage& image) {
  if (result < 0) {
    if (result == kWavNoMemory) image.reset();
    return result;
  }
  const uint32_t rate = loaded.sampleRate();
  if (isMixRate(rate)) {
    image = std::move(loaded);
    return result;
  }
  // Rates no recording has (0, 1 Hz, gigahertz) cannot be brought to the
  // mix's rate at a cost that follows the file's bytes: not handled.
  if (!isResampledRate(rate)) return kWavBadFormat;
  WavImage resampled;
  const int32_t size = resampleImage(loaded, kMixRate, resampled);
  if (size < 0) {
    image.reset();
    return kWavNoMemory;
  }
  image = std::move(resampled);
  return size;
}

}  // namespace

int32_t loadClipFrom(ByteSource& source, WavImage& image, int mode) {
  return loadFrom(source, nullptr, image, mode);
}

int32_t loadClip(const std::string& folder, const std::string& name, WavImage& image, int mode) {
  const std::string path = clipPathForLoad(folder, name);
  FileByteSource source(path);
  if (!source.isOpen()) return kWavNotFound;
  // Worker threads of a large clip read through handles of their own, on
  // the same file (one of another size is not taken: its range is then
  // read through the first handle).
  const SourceOpener open = [&path, &source]() -> std::unique_ptr<ByteSource> {
    std::unique_ptr<FileByteSource> own(new (std::nothrow) FileByteSource(path));
    if (!own || !own->isOpen() || own->size() != source.size()) return nullptr;
    return own;
  };
  return loadFrom(source, &open, image, mode);
}

int32_t loadClipForMixFrom(ByteSource& source, WavImage& image, int mode) {
  WavImage loaded;
  return forMix(loadClipFrom(source, loaded, mode), loaded, image);
}

int32_t loadClipForMix(const std::string& folder, const std::string& name, WavImage& image, int mode) {
  WavImage loaded;
  return forMix(loadClip(folder, name, loaded, mode), loaded, image);
}

}  // namespace kestrova
