/*
 * Decodes the four-byte header that opens an MPEG audio frame into its rate, layer, channel mode
 * and length, and looks at the start of a stream for such a frame. The two stream functions first
 * skip an ID3v2 tag by its computed length, then hand the bytes found there to the header parser.
 * Nothing is kept between calls, and no search is made for a later sync.
 */
#include "audio/compressed/mpeg_header.h"

#include <cstring>

namespace kestrova {

namespace {

// kbit/s by [version is MPEG-1][layer - 1][index]; 0 marks free format.
constexpr uint16_t kBitRates[2][3][15] = {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
                                          {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                           {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                           {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
constexpr uint32_t kRates[3] = {44100, 48000, 32000};

// An ID3v2 tag's whole length, or 0 when there is none.
uint64_t id3Length(ByteSource& source) {
  uint8_t h[10] = {};
  if (source.readAt(0, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) return 0;
  // Each size byte carries 7 bits, so 00 00 02 01 gives 2 * 128 + 1 = 257.
  const uint64_t size =
      (uint64_t{h[6] & 0x7Fu} << 21) | (uint64_t{h[7] & 0x7Fu} << 14) | (uint64_t{h[8] & 0x7Fu} << 7) | (h[9] & 0x7Fu);
  // The size leaves out the 10-byte header, and the 10-byte footer that flag 0x10 announces.
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

bool parseMpegFrame(const uint8_t* p, MpegFrame& frame) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const unsigned version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const unsigned layerBits = (p[1] >> 1) & 3;
  const unsigned rateIndex = (p[2] >> 2) & 3;
  const unsigned bitIndex = p[2] >> 4;
  // These refusals also keep the table lookups below in range and the bit rate above zero.
  if (version == 1 || layerBits == 0 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15) return false;
  frame.mpeg1 = version == 3;
  frame.layer = 4 - layerBits;
  // Index 0 gives 44100, 22050 or 11025 Hz for MPEG-1, 2 and 2.5.
  frame.rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  frame.mono = (p[3] >> 6) == 3;
  frame.kbps = kBitRates[frame.mpeg1 ? 1 : 0][frame.layer - 1][bitIndex];
  const uint32_t bitRate = 1000u * frame.kbps;
  const unsigned padding = (p[2] >> 1) & 1;
  if (frame.layer == 1) {
    frame.bytes = (12 * bitRate / frame.rate + padding) * 4;
  } else {
    const unsigned perSlot = (frame.layer == 3 && !frame.mpeg1) ? 72 : 144;
    // MPEG-1 layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417, or 418 with
    // padding.
    frame.bytes = perSlot * bitRate / frame.rate + padding;
  }
  return frame.bytes >= 4;
}

bool firstMpegFrame(ByteSource& source, MpegFrame& frame) {
  uint8_t h[4] = {};
  return source.readAt(id3Length(source), h, sizeof h) == sizeof h && parseMpegFrame(h, frame);
}

bool hasXingHeader(ByteSource& source) {
  const uint64_t at = id3Length(source);
  uint8_t buf[64] = {};
  if (source.readAt(at, buf, sizeof buf) != sizeof buf) return false;
  MpegFrame frame;
  if (!parseMpegFrame(buf, frame) || frame.layer != 3) return false;
  // The tag follows the side information, whose length depends on the
  // version and the channels.
  const std::size_t side = frame.mpeg1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
  // Ends at most 4 + 32 + 4 = 40 bytes in, within buf.
  const uint8_t* tag = buf + 4 + side;
  return std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0;
}

}  // namespace kestrova
