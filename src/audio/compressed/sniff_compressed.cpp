// Which container a clip's first bytes hold. Every container is told by its
// own signature; an MPEG audio stream, which has none, must begin with an
// ID3v2 tag or with two frame headers in a row, so that a file of another
// kind (a picture, a text given a .mp3 name) is never taken for noise.
#include <cstring>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/mpeg_header.h"

namespace kestrova {

namespace {

constexpr std::size_t kSniffBytes = 12;

}  // namespace

CompressedKind sniffCompressed(ByteSource& source) {
  uint8_t b[kSniffBytes] = {};
  const std::size_t got = source.readAt(0, b, kSniffBytes);
  if (got < 4) return CompressedKind::None;
  if (std::memcmp(b, "fLaC", 4) == 0) return CompressedKind::Flac;
  if (std::memcmp(b, "OggS", 4) == 0) return CompressedKind::Ogg;
  if (got >= 12 && std::memcmp(b, "FORM", 4) == 0 &&
      (std::memcmp(b + 8, "AIFF", 4) == 0 || std::memcmp(b + 8, "AIFC", 4) == 0))
    return CompressedKind::Aiff;
  if (got >= 8 && std::memcmp(b + 4, "ftyp", 4) == 0) return CompressedKind::Mp4;
  if (std::memcmp(b, "ID3", 3) == 0) return CompressedKind::Mpeg;
  // ADTS: a 12-bit sync, layer 0, and a sampling index that exists.
  if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0 && ((b[2] >> 2) & 0x0F) < 13) return CompressedKind::Adts;
  MpegFrame first;
  if (parseMpegFrame(b, first)) {
    uint8_t next[4] = {};
    if (source.readAt(first.bytes, next, 4) == 4) {
      MpegFrame second;
      if (parseMpegFrame(next, second) && second.rate == first.rate) return CompressedKind::Mpeg;
    }
  }
  return CompressedKind::None;
}

const char* compressedKindName(CompressedKind kind) {
  switch (kind) {
    case CompressedKind::Flac:
      return "flac";
    case CompressedKind::Ogg:
      return "ogg";
    case CompressedKind::Aiff:
      return "aiff";
    case CompressedKind::Mpeg:
      return "mpeg";
    case CompressedKind::Mp4:
      return "mp4";
    case CompressedKind::Adts:
      return "adts";
    case CompressedKind::None:
      break;
  }
  return "none";
}

}  // namespace kestrova
