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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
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
  const std::size_t got =
      f->source->readAt(static_cast<uint64_t>(f->pos), static_cast<uint8_t*>(dst), static_cast<std::size_t>(count));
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

AudioResult failed(AudioFailure reason, const char* detail = nullptr) {
  return detail ? AudioResult::failure(reason, std::string(detail)) : AudioResult::failure(reason);
}

// What a sink's refusal leaves: its kind (any refusal is a failure).
AudioResult& stopped(AudioResult& status) {
  if (status.ok()) status.kind = AudioFailure::NotASoundFile;
  return status;
}

// The bytes [offset, offset + length) of another source: one link of a
// chained Ogg file.
class PartByteSource final : public ByteSource {
 public:
  PartByteSource(ByteSource& whole, uint64_t offset, uint64_t length)
      : whole_(whole), offset_(offset), length_(length) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override {
    if (offset >= length_) return 0;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, length_ - offset));
    return whole_.readAt(offset_ + offset, dst, n);
  }
  uint64_t size() const override { return length_; }

 private:
  ByteSource& whole_;
  uint64_t offset_;
  uint64_t length_;
};

struct Opened {
  ByteSource* source = nullptr;
  std::unique_ptr<VirtualFile> file;
  std::unique_ptr<SNDFILE, SndfileCloser> sf;
  SF_INFO info = {};
};

// Opens `source` with libsndfile as a clip is decoded (Opus at 48 000 Hz).
bool openSource(ByteSource& source, Opened& out) {
  static SF_VIRTUAL_IO io = {vLength, vSeek, vRead, vWrite, vTell};
  out.file = std::make_unique<VirtualFile>(VirtualFile{&source});
  out.info = {};
  out.sf.reset(sf_open_virtual(&io, SFM_READ, &out.info, out.file.get()));
  if (!out.sf) return false;
  if ((out.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
    int rate = kOpusRate;
    if (sf_command(out.sf.get(), SFC_SET_ORIGINAL_SAMPLERATE, &rate, sizeof rate) == SF_TRUE) {
      sf_command(out.sf.get(), SFC_GET_CURRENT_SF_INFO, &out.info, sizeof out.info);
    }
  }
  return out.info.channels >= 1 && out.info.samplerate >= 1;
}

// Decodes one opened stream (a whole file, or one link of a chain) into
// the sink, which has started. Every buffer is cleared before each read,
// and only the frames libsndfile reports are handed on: a damaged frame
// never puts stale memory into the clip.
AudioResult readInto(Opened& opened, DecodeSink& sink) {
  SNDFILE* sf = opened.sf.get();
  const SF_INFO& info = opened.info;
  AudioResult status;
  const std::size_t samples = kPieceFrames * static_cast<std::size_t>(info.channels);
  const bool integer = isIntegerCoding(info.format);
  std::unique_ptr<float[]> floats(!integer ? new (std::nothrow) float[samples] : nullptr);
  std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[samples]);
  if ((!integer && !floats) || !shorts) return failed(AudioFailure::NoMemory);
  const auto reported = [&](sf_count_t got) -> std::size_t {
    return got <= 0 ? 0 : static_cast<std::size_t>(std::min<sf_count_t>(got, kPieceFrames));
  };
  for (;;) {
    std::size_t got = 0;
    if (!integer) {
      std::fill_n(floats.get(), samples, 0.0f);
      got = reported(sf_readf_float(sf, floats.get(), kPieceFrames));
      if (got > 0) {
        floatTo16(floats.get(), got * static_cast<std::size_t>(info.channels), shorts.get());
        if (!sink.write(shorts.get(), got, status.kind)) return stopped(status);
      }
    } else {
      std::fill_n(shorts.get(), samples, int16_t{0});
      got = reported(sf_readf_short(sf, shorts.get(), kPieceFrames));
      if (got > 0 && !sink.write(shorts.get(), got, status.kind)) return stopped(status);
    }
    if (got == 0) break;
  }
  if (sf_error(sf) != SF_ERR_NO_ERROR) return failed(AudioFailure::Truncated, sf_strerror(sf));
  return status;
}

}  // namespace

std::vector<uint64_t> oggLinkStarts(ByteSource& source) {
  std::vector<uint64_t> starts{0};
  const uint64_t size = source.size();
  uint64_t at = 0;
  bool inLink = false;  // a page without the flag seen since the link began
  uint8_t head[27 + 255];
  while (at + 27 <= size) {
    if (source.readAt(at, head, 27) != 27 || std::memcmp(head, "OggS", 4) != 0 || head[4] != 0) break;
    const unsigned segments = head[26];
    if (source.readAt(at + 27, head + 27, segments) != segments) break;
    uint64_t body = 0;
    for (unsigned i = 0; i < segments; ++i) body += head[27 + i];
    const bool first = (head[5] & 0x02) != 0;
    if (first && inLink) {
      starts.push_back(at);
      inLink = false;
    } else if (!first) {
      inLink = true;
    }
    at += 27 + segments + body;
  }
  return starts;
}

AudioResult decodeWithSndfile(ByteSource& source, DecodeSink& sink) {
  // A chained Ogg file: its links opened one by one, each as a file of its
  // own (libsndfile reads the first link only).
  std::vector<uint64_t> starts{0};
  uint8_t magic[4] = {};
  if (source.readAt(0, magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0) starts = oggLinkStarts(source);
  std::vector<std::unique_ptr<PartByteSource>> parts;
  std::vector<Opened> links(starts.size());
  StreamFormat format;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const uint64_t end = k + 1 < starts.size() ? starts[k + 1] : source.size();
    ByteSource* link = &source;
    if (starts.size() > 1) {
      parts.push_back(std::make_unique<PartByteSource>(source, starts[k], end - starts[k]));
      link = parts.back().get();
    }
    Opened& opened = links[k];
    opened.source = link;
    if (!openSource(*link, opened)) {
      // A later link that cannot be read: the file is damaged there.
      return k == 0 ? failed(AudioFailure::NotASoundFile, sf_strerror(nullptr))
                    : failed(AudioFailure::Truncated, "a link of the chain cannot be read");
    }
    const SF_INFO& info = opened.info;
    // More than two channels: left to FFmpeg, which downmixes them.
    if (info.channels > 2)
      return k == 0 ? failed(AudioFailure::NotASoundFile, "more than two channels: left to FFmpeg")
                    : failed(AudioFailure::UnsupportedCoding, "a link of more than two channels");
    if (k == 0) {
      format.rate = static_cast<uint32_t>(info.samplerate);
      format.channels = static_cast<uint16_t>(info.channels);
    } else if (static_cast<uint32_t>(info.samplerate) != format.rate ||
               static_cast<uint16_t>(info.channels) != format.channels) {
      // Links of different rates or channel counts do not make one clip.
      return failed(AudioFailure::UnsupportedCoding, "the links differ in rate or channels");
    }
    format.declaredFrames += info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    if (links.size() > 1) opened.sf.reset();  // a long chain holds one decoder at a time
  }
  format.links = static_cast<uint32_t>(links.size());
  AudioResult status;
  if (!sink.start(format, status.kind)) return stopped(status);
  for (Opened& opened : links) {
    if (!opened.sf && !openSource(*opened.source, opened))
      return failed(AudioFailure::Truncated, "a link of the chain cannot be read");
    status = readInto(opened, sink);
    if (!status.ok()) return status;
    opened.sf.reset();
  }
  return status;
}

std::string describeCompressedClip(ByteSource& source) {
  const CompressedKind kind = sniffCompressed(source);
  std::string words = compressedKindName(kind);
  if (kind == CompressedKind::None || kind == CompressedKind::Mp4 || kind == CompressedKind::Adts) return words;
  std::size_t links = 1;
  std::optional<PartByteSource> first;
  ByteSource* opened = &source;
  if (kind == CompressedKind::Ogg) {
    const std::vector<uint64_t> starts = oggLinkStarts(source);
    links = starts.size();
    if (links > 1) opened = &first.emplace(source, 0, starts[1]);
  }
  Opened file;
  if (!openSource(*opened, file)) return words;
  const int channels = file.info.channels;
  words += channels == 1 ? " mono" : channels == 2 ? " stereo" : " " + std::to_string(channels) + " channels";
  words += " " + std::to_string(file.info.samplerate) + " Hz";
  if (links > 1) words += ", " + std::to_string(links) + " links";
  if (channels > 2) words += ", downmixed to stereo";
  return words;
}

void floatTo16(const float* in, std::size_t n, int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    // A damaged frame may decode to NaN or infinities: silence, never a
    // value the conversion cannot hold.
    if (!std::isfinite(in[i])) {
      out[i] = 0;
      continue;
    }
    const float v = std::nearbyint(in[i] * 32768.0f);
    out[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v);
  }
}

}  // namespace kestrova
