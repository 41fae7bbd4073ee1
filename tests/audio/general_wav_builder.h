// WAV byte images in any chunk layout, for the tests of the general reader:
// format chunk bodies of every kind (plain, with extra size, IMA ADPCM,
// extensible with a sub-format GUID), chunks with their pad byte, and the
// RIFF wrapping around them.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav/wav_chunks.h"
#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova::general_test {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, const Bytes& more) {
  for (uint8_t b : more) out.push_back(b);
}
inline void appendU16(Bytes& out, uint16_t v) {
  uint8_t b[2];
  putU16(b, v);
  for (uint8_t x : b) out.push_back(x);
}
inline void appendU32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  putU32(b, v);
  for (uint8_t x : b) out.push_back(x);
}

// One chunk: id, size (the body's unless given), body, a pad byte when the
// body's length is odd.
inline Bytes chunk(const std::string& id, const Bytes& body, int64_t declaredSize = -1) {
  Bytes out;
  out.reserve(8 + body.size() + 1);
  for (std::size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
  appendU32(out, declaredSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declaredSize));
  append(out, body);
  if (body.size() % 2) out.push_back(0);
  return out;
}

// "RIFF", the size of what follows, "WAVE", then the chunks as given.
inline Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) append(out, c);
  putU32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

// The 16 common bytes of a format chunk.
inline Bytes formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
  if (blockAlign == 0) blockAlign = static_cast<uint16_t>(channels * bits / 8);
  Bytes out;
  appendU16(out, tag);
  appendU16(out, channels);
  appendU32(out, rate);
  appendU32(out, rate * blockAlign);
  appendU16(out, blockAlign);
  appendU16(out, bits);
  return out;
}

// A format chunk body with the extra-size field and `extra` after it.
inline Bytes formatBodyEx(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& extra,
                          uint16_t blockAlign = 0) {
  Bytes out = formatBody(tag, channels, rate, bits, blockAlign);
  appendU16(out, static_cast<uint16_t>(extra.size()));
  append(out, extra);
  return out;
}

inline Bytes imaFormatBody(uint16_t channels, uint32_t rate, uint16_t samplesPerBlock) {
  Bytes extra;
  appendU16(extra, samplesPerBlock);
  return formatBodyEx(kFormatImaAdpcm, channels, rate, 4, extra,
                      static_cast<uint16_t>(channels * ((samplesPerBlock + 7) / 2)));
}

// WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, the GUID of `subTag`
// (or a GUID of another family when `foreignGuid`).
inline Bytes extensibleBody(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits,
                            bool foreignGuid = false) {
  Bytes extra;
  appendU16(extra, validBits);
  appendU32(extra, channels == 2 ? 3u : 4u);
  appendU16(extra, subTag);
  const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  append(extra, tail);
  if (foreignGuid) extra.back() = 0x72;
  return formatBodyEx(kFormatExtensible, channels, rate, bits, extra);
}

inline Bytes s16(const std::vector<int16_t>& v) {
  Bytes out;
  for (int16_t x : v) appendU16(out, static_cast<uint16_t>(x));
  return out;
}
inline Bytes s24(const std::vector<int32_t>& v) {
  Bytes out;
  for (int32_t x : v) {
    const auto u = static_cast<uint32_t>(x);
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u >> 16));
  }
  return out;
}
inline Bytes s32(const std::vector<int32_t>& v) {
  Bytes out;
  for (int32_t x : v) appendU32(out, static_cast<uint32_t>(x));
  return out;
}
inline Bytes f32(const std::vector<float>& v) {
  Bytes out;
  for (float x : v) appendU32(out, std::bit_cast<uint32_t>(x));
  return out;
}
inline Bytes f64(const std::vector<double>& v) {
  Bytes out;
  for (double x : v) {
    const auto u = std::bit_cast<uint64_t>(x);
    appendU32(out, static_cast<uint32_t>(u));
    appendU32(out, static_cast<uint32_t>(u >> 32));
  }
  return out;
}

// The same format and samples in the fixed layout: "fmt " at 12 (its body
// as given) and "data" right after it.
inline Bytes fixedLayout(const Bytes& format, const Bytes& data) {
  return riff({chunk("fmt ", format), chunk("data", data)});
}

// A LIST/INFO chunk as ffmpeg writes it.
inline Bytes listInfo() {
  const std::string software = "Lavf59.27.100";
  Bytes text(software.begin(), software.end());
  text.push_back(0);
  Bytes body = {'I', 'N', 'F', 'O'};
  append(body, chunk("ISFT", text));
  return chunk("LIST", body);
}

}  // namespace kestrova::general_test
