// The PCM decoder: 8- and 16-bit samples kept as they are, 24- and 32-bit
// PCM and IEEE float made 16 bits; 44 100 Hz halved to 22 050 Hz and stereo
// made mono as the mode asks. The conversions run in pieces straight into
// the image.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/dsp/downmix.h"
#include "audio/dsp/pcm_convert.h"
#include "audio/wav/clip_decoders.h"
#include "base/byteio.h"

namespace kestrova {

namespace {

// Working buffers of the conversions, one set per range.
constexpr std::size_t kPcmPieceFrames = 16384;  // even: keeps 44 100 Hz frame parity
constexpr std::size_t kMaxPcmFrameBytes = 4;
constexpr std::size_t kMaxWideFrameBytes = 16;  // two 64-bit float samples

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
inline __m128i halfTowardZero(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1); }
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
std::size_t convertPcmStep(const uint8_t* in, std::size_t frames, unsigned bytesPerSample, unsigned channels, bool mix,
                           LoadMode mode, uint8_t* out) {
  const unsigned frameBytes = bytesPerSample * channels;
  if (!mix) {
    switch (frameBytes) {
      case 1:
        return keepPart<1, 1, Step>(in, frames, out);
      case 2:
        return keepPart<2, 2, Step>(in, frames, out);
      default:
        return keepPart<4, 4, Step>(in, frames, out);
    }
  }
  if (mode == LoadMode::Left) {
    return bytesPerSample == 2 ? keepPart<4, 2, Step>(in, frames, out) : keepPart<2, 1, Step>(in, frames, out);
  }
  return bytesPerSample == 2 ? average16<Step>(in, frames, out) : average8<Step>(in, frames, out);
}

// Converts `frames` frames of `in` into `out`; returns the bytes written.
// `step` is 2 when only the even frames are taken.
std::size_t convertPcmPiece(const uint8_t* in, std::size_t frames, std::size_t step, unsigned bytesPerSample,
                            unsigned channels, bool mix, LoadMode mode, uint8_t* out) {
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

}  // namespace

// PCM of 8 or 16 bits, kept as it is; PCM of 24 or 32 bits and IEEE float,
// converted to 16 bits. Then the rate and the mode as for every PCM clip.
AudioResult decodePcmClip(RangeReader& reader, const ClipLayout& clip, WavImage& image, LoadMode mode) {
  WavHeader h = clip.header;
  const WavData& chunk = clip.data;
  WideCoding coding = WideCoding::Pcm24;
  const bool wide = wideCoding(clip.format, coding);
  // More than two channels: each piece made 16 bits, then folded down to
  // stereo (downmix.h), which the mode and the rate then take as any
  // stereo clip.
  const unsigned fileChannels = h.channels;
  const bool fold = fileChannels > 2;
  if (fold) h.channels = 2;

  const unsigned channels = h.channels;
  const unsigned inFrame = fileChannels * (h.bitsPerSample / 8u);
  const unsigned b = wide || fold ? 2 : h.bitsPerSample / 8u;  // bytes of an image sample
  const unsigned f = b * channels;
  const uint8_t silence = b == 1 ? 0x80 : 0x00;
  // A cut file keeps whole frames only.
  const uint64_t held = chunk.cut() ? chunk.held / inFrame * inFrame : chunk.held;
  const bool halve = h.sampleRate == 44100 && clip.rate == ClipRate::Halved44100;
  const bool mix = mixesToMono(h, mode);

  if (!halve && !mix && !wide && !fold) {
    // Nothing changes: the sample bytes go into the image as they stand.
    h.dataSize = static_cast<uint32_t>(held);
    if (chunk.cut() || clip.general) h.riffSize = h.dataSize + 36;
    WavImage fresh;
    if (const AudioResult got = allocateClipImage(kWavHeaderSize + held, fresh, image); !got.ok()) return got;
    fresh.setHeader(h);
    uint8_t* samples = fresh.samples();
    const uint64_t shortAt = reader.run(held, 1, 1, [&](ByteSource& src, uint64_t first, uint64_t count) {
      const std::size_t got = src.readAt(chunk.start + first, samples + first, static_cast<std::size_t>(count));
      return got < count ? first + got : kRangeComplete;
    });
    if (shortAt != kRangeComplete) std::memset(samples + shortAt, silence, static_cast<std::size_t>(held - shortAt));
    return deliverClip(fresh, image);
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

  WavImage fresh;
  if (const AudioResult got = allocateClipImage(kWavHeaderSize + dataOut, fresh, image); !got.ok()) return got;
  fresh.setHeader(h);

  const std::size_t step = halve ? 2 : 1;
  // Frames the file is read up to: the last taken frame and those before it.
  const uint64_t framesRead = halve ? framesOut * 2 : framesOut;
  uint8_t* samples = fresh.samples();
  std::atomic<bool> lacking{false};
  const uint64_t shortAt = reader.run(framesRead, step, inFrame, [&](ByteSource& src, uint64_t first, uint64_t count) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPcmPieceFrames * kMaxPcmFrameBytes]);
    std::unique_ptr<uint8_t[]> widePiece(
        wide || fold ? new (std::nothrow) uint8_t[kPcmPieceFrames * std::max<std::size_t>(kMaxWideFrameBytes, inFrame)]
                     : nullptr);
    std::unique_ptr<uint8_t[]> folded(fold ? new (std::nothrow) uint8_t[kPcmPieceFrames * 2 * fileChannels] : nullptr);
    if (!piece || ((wide || fold) && !widePiece) || (fold && !folded)) {
      lacking = true;
      return kRangeComplete;
    }
    // `first` is a multiple of `step`: the range's output starts at frame first / step.
    uint8_t* out = samples + first / step * outFrameBytes;
    for (uint64_t done = 0; done < count;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPcmPieceFrames, count - done));
      const uint64_t at = chunk.start + (first + done) * inFrame;
      std::size_t gotFrames = 0;
      if (fold) {
        gotFrames = src.readAt(at, widePiece.get(), want * inFrame) / inFrame;
        const std::size_t count = gotFrames * fileChannels;
        if (wide) {
          convertWideTo16(widePiece.get(), count, coding, clip.format.validBits, folded.get());
        } else if (clip.header.bitsPerSample == 8) {
          for (std::size_t k = 0; k < count; ++k)
            putI16(folded.get() + 2 * k, static_cast<int16_t>((widePiece[k] - 128) * 256));
        } else {
          std::memcpy(folded.get(), widePiece.get(), 2 * count);
        }
        downmixTo16Stereo(folded.get(), fileChannels, gotFrames, piece.get());
      } else if (wide) {
        gotFrames = src.readAt(at, widePiece.get(), want * inFrame) / inFrame;
        convertWideTo16(widePiece.get(), gotFrames * channels, coding, clip.format.validBits, piece.get());
      } else {
        gotFrames = src.readAt(at, piece.get(), want * f) / f;
      }
      out += convertPcmPiece(piece.get(), gotFrames, step, b, channels, mix, mode, out);
      if (gotFrames < want) return static_cast<uint64_t>(out - samples);
      done += want;
    }
    return kRangeComplete;
  });
  if (lacking) return clipNoMemory(image);
  if (shortAt != kRangeComplete) std::memset(samples + shortAt, silence, static_cast<std::size_t>(dataOut - shortAt));
  return deliverClip(fresh, image);
}

}  // namespace kestrova
