// MPEG audio frame headers (layers I-III, MPEG 1, 2 and 2.5): enough to
// recognise a stream and to find its LAME/Xing header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"

namespace kestrova {

struct MpegFrame {
  uint32_t rate = 0;
  unsigned layer = 0;  // 1, 2 or 3
  bool mpeg1 = false;
  bool mono = false;
  std::size_t bytes = 0;  // the whole frame, header included
  unsigned kbps = 0;      // the frame's bit rate
};

// Reads the 4 header bytes at p; false when they are not a valid header
// (no sync, a reserved version, layer, rate or bit-rate index, free format).
bool parseMpegFrame(const uint8_t* p, MpegFrame& frame);

// The first audio frame of the stream, after an ID3v2 tag; false when none
// starts there.
bool firstMpegFrame(ByteSource& source, MpegFrame& frame);

// True when the first audio frame of the stream (after an ID3v2 tag) holds
// a "Xing" or "Info" header, the LAME encoder's exact frame count: only
// then is the count the stream declares more than an estimate.
bool hasXingHeader(ByteSource& source);

}  // namespace kestrova
