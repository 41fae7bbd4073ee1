/*
 * Reads a finished file back and decides whether it is whole. The length is compared first, then
 * the format picks a walker that hops from one header to the next by the sizes they declare, and a
 * walk must land exactly on the end. The walkers share one Reader, whose pointers last only until
 * its next call, so values needed later are copied out first. A refusal leaves its explanation in
 * the caller's reason string.
 */
#include "audio/encode/verify_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "audio/encode/encode_flac.h"

namespace kestrova {

namespace {

// The file read back through a window of a few megabytes that follows the
// walk forward.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), size_(size) {}

  // The `n` bytes at `offset`, or null when they are not all in the file
  // or cannot be read.
  const uint8_t* at(uint64_t offset, std::size_t n) {
    // The order matters: once offset is known to be within the file, size_ - offset cannot wrap,
    // and comparing n with it avoids an overflowing offset + n.
    if (offset > size_ || n > size_ - offset) return nullptr;
    // A miss refills the buffer starting at offset, which invalidates pointers returned earlier.
    // The window grows beyond kWindow when n is larger and shrinks near the file's end.
    if (offset < start_ || offset + n > start_ + held_) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size_ - offset, std::max(kWindow, n)));
      buf_.resize(want);
      std::size_t got = 0;
      while (got < want) {
        const ssize_t r = ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          // The buffer is partly overwritten by now, so the old window must not be served again.
          held_ = 0;
          return nullptr;
        }
        got += static_cast<std::size_t>(r);
      }
      start_ = offset;
      held_ = want;
    }
    return buf_.data() + (offset - start_);
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{4} << 20;
  int fd_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::size_t held_ = 0;
  std::vector<uint8_t> buf_;
};

bool verifyMp3(Reader& r, uint64_t size, std::string& reason) {
  uint64_t at = 0;
  if (const uint8_t* h = r.at(0, 10); h && h[0] == 'I' && h[1] == 'D' && h[2] == '3') {
    // The ID3v2 size holds seven bits per byte and excludes its 10-byte header: 00 00 02 01 means
    // 257, so frames start at 267, or at 277 when the footer flag is set.
    const uint64_t body =
        uint64_t{h[6] & 0x7Fu} << 21 | uint64_t{h[7] & 0x7Fu} << 14 | uint64_t{h[8] & 0x7Fu} << 7 | (h[9] & 0x7Fu);
    at = 10 + body + ((h[5] & 0x10) ? 10 : 0);
  }
  const uint8_t* tail = size >= 128 ? r.at(size - 128, 3) : nullptr;
  const uint64_t end = tail && tail[0] == 'T' && tail[1] == 'A' && tail[2] == 'G' ? size - 128 : size;
  uint64_t frames = 0;
  while (at < end) {
    const uint8_t* h = r.at(at, 4);
    const std::size_t n = h ? mp3FrameBytes(h) : 0;
    // A frame running past the end is a cut file, so the walk can only finish exactly at end. A
    // tag claiming more than the file skips the loop and is refused below for having no frame.
    if (n == 0 || n > end - at) {
      reason = "trame MP3 illisible à l'octet " + std::to_string(at) + " (fichier incomplet)";
      return false;
    }
    at += n;
    ++frames;
  }
  if (frames == 0) {
    reason = "aucune trame MP3";
    return false;
  }
  return true;
}

// Table for Ogg's CRC-32, most significant bit first, with a zero start and no final inversion.
// Passing the previous result as c continues a checksum over separate pieces.
struct OggCrc {
  std::array<uint32_t, 256> table{};
  OggCrc() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b << 24;
      for (int k = 0; k < 8; ++k) c = (c << 1) ^ ((c & 0x80000000u) ? 0x04C11DB7u : 0);
      table[b] = c;
    }
  }
  uint32_t of(const uint8_t* p, std::size_t n, uint32_t c = 0) const {
    for (std::size_t k = 0; k < n; ++k) c = (c << 8) ^ table[((c >> 24) ^ p[k]) & 0xFF];
    return c;
  }
};

uint32_t readLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool verifyOgg(Reader& r, uint64_t size, std::string& reason) {
  uint64_t at = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  bool ended = false;
  const auto broken = [&](const char* what) {
    reason = std::string(what) + " à l'octet " + std::to_string(at) + " (fichier incomplet)";
    return false;
  };
  while (at < size) {
    // Bytes of whatever kind after the closing page are refused, even a valid page.
    if (ended) return broken("page Ogg après la fin du flux");
    const uint8_t* h = r.at(at, 27);
    if (!h || h[0] != 'O' || h[1] != 'g' || h[2] != 'g' || h[3] != 'S' || h[4] != 0)
      return broken("page Ogg illisible");
    const std::size_t segments = h[26];
    const uint8_t* lacing = r.at(at + 27, segments);
    if (!lacing) return broken("page Ogg coupée");
    std::size_t body = 0;
    // The lacing values add up to the body length: 255, 255, 10 give 520 bytes, after a header of
    // 27 + 3. With at most 255 segments a page always fits in the reader's window.
    for (std::size_t k = 0; k < segments; ++k) body += lacing[k];
    const std::size_t header = 27 + segments;
    // Fetched again from the page's start because this read may move the buffer; h and lacing are
    // not used afterwards.
    const uint8_t* page = r.at(at, header + body);
    if (!page) return broken("page Ogg coupée");
    const uint32_t pageSerial = readLe32(page + 14);
    const uint32_t pageSequence = readLe32(page + 18);
    // The first page sets the serial and the starting sequence number; each later page must keep
    // the serial and add one, so a lost or repeated page is noticed.
    if (at == 0) {
      serial = pageSerial;
    } else if (pageSerial != serial || pageSequence != sequence + 1) {
      return broken("page Ogg hors de la suite");
    }
    sequence = pageSequence;
    if (oggPageCrc(page, header + body) != readLe32(page + 22)) return broken("page Ogg abîmée");
    ended = (page[5] & 0x04) != 0;
    at += header + body;
  }
  // An empty file also ends up here, since no page ever set the flag.
  if (!ended) return broken("flux Ogg sans sa dernière page");
  return true;
}

bool verifyFlac(Reader& r, uint64_t size, uint64_t lastFrameAt, std::string& reason) {
  const uint8_t* magic = r.at(0, 4);
  if (!magic || magic[0] != 'f' || magic[1] != 'L' || magic[2] != 'a' || magic[3] != 'C') {
    reason = "en-tête FLAC illisible";
    return false;
  }
  uint64_t at = 4;
  for (;;) {
    const uint8_t* b = r.at(at, 4);
    if (!b) {
      reason = "métadonnées FLAC coupées";
      return false;
    }
    // The 24-bit big-endian length excludes the block's 4-byte header: a first block of 34 bytes
    // moves at from 4 to 42. The top bit of the first byte marks the last block. A length beyond
    // the file is caught by the next read or by the check after the loop.
    at += 4 + (uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3]);
    if (b[0] & 0x80) break;
  }
  if (at > size) {
    reason = "métadonnées FLAC coupées";
    return false;
  }
  if (lastFrameAt == 0) {
    if (at == size) return true;
    reason = "trames FLAC inattendues";
    return false;
  }
  // The first frame's sync is looked at before the last frame is read: a
  // read may move the reader's buffer.
  const uint8_t* first = r.at(at, 2);
  // FF F8 is the sync code of a fixed-block-size frame; the variable-size form, FF F9, is not
  // accepted.
  const bool firstIsFrame = first && first[0] == 0xFF && first[1] == 0xF8;
  // Everything from the last frame to the end of the file goes to the frame check, so stray bytes
  // count against it. Frames between the first and the last are not examined.
  const std::size_t lastBytes = lastFrameAt < size ? static_cast<std::size_t>(size - lastFrameAt) : 0;
  const uint8_t* last = lastFrameAt >= at && lastBytes > 0 ? r.at(lastFrameAt, lastBytes) : nullptr;
  if (!firstIsFrame || !last || !flacFrameIntact(last, lastBytes)) {
    reason = "dernière trame FLAC illisible (fichier incomplet)";
    return false;
  }
  return true;
}

// MP4 (M4A): the top-level boxes chain from the start to the end of the
// file, with the movie (moov) and the media data (mdat) among them.
bool verifyMp4(Reader& r, uint64_t size, std::string& reason) {
  uint64_t at = 0;
  bool movie = false;
  bool media = false;
  while (at < size) {
    const uint8_t* b = r.at(at, 8);
    if (!b) break;
    uint64_t box = uint64_t{b[0]} << 24 | uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3];
    // Copied before the 64-bit size is read, since that read may move the buffer under b.
    const std::string type(reinterpret_cast<const char*>(b + 4), 4);
    // A size of 1 means the real size follows the type as 64 bits; 0 means the box runs to the end
    // of the file.
    if (box == 1) {
      const uint8_t* large = r.at(at + 8, 8);
      if (!large) break;
      box = 0;
      for (int k = 0; k < 8; ++k) box = box << 8 | large[k];
    } else if (box == 0) {
      box = size - at;
    }
    // Refusing sizes below the 8-byte header also keeps the loop advancing. Leaving by break keeps
    // at on the bad box, which the message then names.
    if (box < 8 || box > size - at) break;
    movie = movie || type == "moov";
    media = media || type == "mdat";
    at += box;
  }
  if (at != size || !movie || !media) {
    reason = "boîte MP4 illisible à l'octet " + std::to_string(at) + " (fichier incomplet)";
    return false;
  }
  return true;
}

}  // namespace

std::size_t mp3FrameBytes(const uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const unsigned version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = (h[1] >> 1) & 3;    // 1: Layer III
  const unsigned rateIndex = h[2] >> 4;
  const unsigned freqIndex = (h[2] >> 2) & 3;
  // Reserved values, free-format and invalid bit rates are refused here, which also keeps the
  // indexes below within their tables.
  if (version == 1 || layer != 1 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return 0;
  static constexpr std::array<unsigned, 15> kMpeg1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<unsigned, 15> kMpeg2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<unsigned, 3> kFreq = {44100, 48000, 32000};
  const unsigned kbps = version == 3 ? kMpeg1[rateIndex] : kMpeg2[rateIndex];
  // MPEG-2 halves the base rate and MPEG-2.5 quarters it: 44100, 22050, 11025.
  const unsigned freq = kFreq[freqIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const unsigned padding = (h[2] >> 1) & 1;
  // FF FB 90 00 gives 128 kbps at 44100 Hz: 144000 * 128 / 44100 truncates to 417 bytes, or 418
  // with the padding bit. The lower versions carry half the samples per frame, hence 72000.
  return (version == 3 ? 144000u : 72000u) * kbps / freq + padding;
}

uint32_t oggPageCrc(const uint8_t* page, std::size_t n) {
  static const OggCrc crc;
  static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
  if (n < 27) return 0;
  // Bytes 22 to 25 hold the stored checksum, so four zeros stand in for them between the two runs.
  uint32_t c = crc.of(page, 22);
  c = crc.of(kZero, 4, c);
  return crc.of(page + 26, n - 26, c);
}

bool verifyWrittenStream(int fd, const WrittenStream& stream, std::string& reason) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    reason = "fichier temporaire illisible";
    return false;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size != stream.bytes) {
    reason = std::to_string(size) + " octets écrits sur " + std::to_string(stream.bytes) + " (disque plein ?)";
    return false;
  }
  Reader r(fd, size);
  switch (stream.format) {
    case EncodeFormat::Mp3:
      return verifyMp3(r, size, reason);
    case EncodeFormat::Opus:
      return verifyOgg(r, size, reason);
    case EncodeFormat::Flac:
      return verifyFlac(r, size, stream.lastFrameAt, reason);
    case EncodeFormat::M4a:
      return verifyMp4(r, size, reason);
    // WAV is judged by its length alone.
    case EncodeFormat::Wav:
      break;
  }
  return true;
}

}  // namespace kestrova
