// Decoding through libsndfile: FLAC, Ogg Vorbis, Ogg Opus, MPEG audio
// (mpg123, gapless from the LAME header), AIFF/AIFC, read through the
// ByteSource seam by libsndfile's virtual I/O.
//
// Integer codings (FLAC, AIFF PCM) are read as 16-bit samples by
// libsndfile, exactly (wider samples keep their top 16 bits, as FFmpeg
// gives them). Lossy codings decode to float, which floatTo16 turns into
// 16-bit samples. Opus is decoded at 48 000 Hz, its own rate, whatever rate
// its header says the input had.
#include <sndfile.h>

#include <memory>
#include <new>
#include <vector>

#include "audio/compressed/compressed_decoder.h"

namespace kestrova {

namespace {

constexpr std::size_t kPieceFrames = 4096;
constexpr int kOpusRate = 48000;

struct VirtualFile {
  ByteSource* source;
  sf_count_t pos = 0;
};

sf_count_t vLength(void* user) { return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->source->size()); }

sf_count_t vSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<VirtualFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(f->source->size());
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to = f->pos + offset;
  if (whence == SEEK_END) to = size + offset;
  if (to < 0) return -1;
  f->pos = to;
  return to;
}

sf_count_t vRead(void* dst, sf_count_t count, void* user) {
  auto* f = static_cast<VirtualFile*>(user);
  if (count <= 0) return 0;
  const std::size_t got = f->source->readAt(static_cast<uint64_t>(f->pos), static_cast<uint8_t*>(dst),
                                            static_cast<std::size_t>(count));
  f->pos += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}

sf_count_t vWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t vTell(void* user) { return static_cast<VirtualFile*>(user)->pos; }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

bool isIntegerCoding(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return true;
    default:
      return false;
  }
}

DecodeStatus failed(AudioFailure reason) {
  DecodeStatus s;
  s.reason = reason;
  return s;
}

}  // namespace

DecodeStatus decodeWithSndfile(ByteSource& source, DecodeSink& sink) {
  SF_VIRTUAL_IO io = {vLength, vSeek, vRead, vWrite, vTell};
  VirtualFile file{&source};
  SF_INFO info = {};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, &file));
  if (!sf) return failed(AudioFailure::NotASoundFile);
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
    int rate = kOpusRate;
    if (sf_command(sf.get(), SFC_SET_ORIGINAL_SAMPLERATE, &rate, sizeof rate) == SF_TRUE) {
      sf_command(sf.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    }
  }
  if (info.channels < 1 || info.samplerate < 1) return failed(AudioFailure::NotASoundFile);

  StreamFormat format;
  format.rate = static_cast<uint32_t>(info.samplerate);
  format.channels = static_cast<uint16_t>(info.channels > 65535 ? 65535 : info.channels);
  format.declaredFrames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  DecodeStatus status;
  if (!sink.start(format, status.reason)) return status;

  const std::size_t samples = kPieceFrames * static_cast<std::size_t>(info.channels);
  const bool asFloat = sink.type() == SampleType::Float32;
  const bool integer = isIntegerCoding(info.format);
  std::unique_ptr<float[]> floats(asFloat || !integer ? new (std::nothrow) float[samples] : nullptr);
  std::unique_ptr<int16_t[]> shorts(!asFloat ? new (std::nothrow) int16_t[samples] : nullptr);
  if ((asFloat || !integer) && !floats) return status.noMemory = true, status.reason = AudioFailure::NoMemory, status;
  if (!asFloat && !shorts) return status.noMemory = true, status.reason = AudioFailure::NoMemory, status;

  for (;;) {
    sf_count_t got = 0;
    if (asFloat) {
      got = sf_readf_float(sf.get(), floats.get(), kPieceFrames);
      if (got > 0 && !sink.write(floats.get(), static_cast<std::size_t>(got), status.reason)) return status;
    } else if (integer) {
      got = sf_readf_short(sf.get(), shorts.get(), kPieceFrames);
      if (got > 0 && !sink.write(shorts.get(), static_cast<std::size_t>(got), status.reason)) return status;
    } else {
      got = sf_readf_float(sf.get(), floats.get(), kPieceFrames);
      if (got > 0) {
        floatTo16(floats.get(), static_cast<std::size_t>(got) * info.channels, shorts.get());
        if (!sink.write(shorts.get(), static_cast<std::size_t>(got), status.reason)) return status;
      }
    }
    if (got <= 0) break;
  }
  if (sf_error(sf.get()) != SF_ERR_NO_ERROR) return failed(AudioFailure::Truncated);
  status.ok = true;
  return status;
}

}  // namespace kestrova
