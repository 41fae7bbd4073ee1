// The last look at a finished soundtrack before it takes its name: the
// temporary file is read back and must be as long as what was written and
// whole in its structure, its last frame or page reachable and intact. A
// file that a failed write cut short or a library damaged is caught here,
// whatever the library said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/encode/encode.h"

namespace kestrova {

// What the encoder knows it wrote.
struct WrittenStream {
  EncodeFormat format = EncodeFormat::Wav;
  uint64_t bytes = 0;        // the file's length
  uint64_t lastFrameAt = 0;  // FLAC: where its last frame starts (0: no frame)
};

// Reads the file open as `fd` back from its start (its position is not
// used). True when it is `stream.bytes` long and, for MP3, Ogg Opus and
// FLAC, its frames or pages chain from the first to the end (MP3: frame
// headers to the ID3v1 tag or the end; Ogg: every page's checksum, one
// stream, the last page ending it; FLAC: the metadata blocks to the first
// frame and the last frame's checksums; M4A: the top-level boxes to the
// end, the movie and media data among them). Otherwise false with `reason` set
// (in French, for the refusal's message).
bool verifyWrittenStream(int fd, const WrittenStream& stream, std::string& reason);

// The length of the MPEG Layer III frame whose 4-byte header is at `h`, 0
// when it is no such header.
std::size_t mp3FrameBytes(const uint8_t* h);

// The checksum of an Ogg page (`n` bytes from its capture pattern), its own
// checksum field counted as zeros.
uint32_t oggPageCrc(const uint8_t* page, std::size_t n);

}  // namespace kestrova
