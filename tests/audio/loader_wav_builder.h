// Small WAV byte images for the loader tests: a header with any field set,
// an optional "fact" chunk, the data, and bytes after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/byte_source.h"
#include "audio/byteio.h"

namespace kestrova::loader_test {

struct WavSpec {
  uint16_t formatTag = kFormatPcm;
  uint16_t channels = 1;
  uint32_t sampleRate = 22050;
  uint16_t bitsPerSample = 16;
  uint32_t fmtSize = 16;                 // the field at 16
  std::vector<uint8_t> fmtExtra;         // bytes after the 16 format bytes
  std::optional<uint16_t> blockAlign;    // default channels * bits / 8
  std::optional<uint32_t> byteRate;      // default sampleRate * blockAlign
  std::optional<uint32_t> riffSize;      // default: the bytes after the field
  std::optional<std::string> chunkBeforeData;  // "fact" or any other id, 12 bytes
  std::optional<uint32_t> dataSize;      // declared size; default data.size()
  std::vector<uint8_t> data;
  std::vector<uint8_t> trailer;          // bytes after the data chunk
};

inline std::vector<uint8_t> buildWav(const WavSpec& s) {
  std::vector<uint8_t> out;
  auto id = [&](const std::string& text) { out.insert(out.end(), text.begin(), text.begin() + 4); };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2];
    putU16(b, v);
    out.insert(out.end(), b, b + 2);
  };
  auto u32 = [&](uint32_t v) {
    uint8_t b[4];
    putU32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  const uint16_t blockAlign =
      s.blockAlign.value_or(static_cast<uint16_t>(s.channels * s.bitsPerSample / 8));
  id("RIFF");
  u32(0);  // patched below
  id("WAVE");
  id("fmt ");
  u32(s.fmtSize);
  u16(s.formatTag);
  u16(s.channels);
  u32(s.sampleRate);
  u32(s.byteRate.value_or(s.sampleRate * blockAlign));
  u16(blockAlign);
  u16(s.bitsPerSample);
  out.insert(out.end(), s.fmtExtra.begin(), s.fmtExtra.end());
  if (s.chunkBeforeData) {
    id(*s.chunkBeforeData);
    u32(99);  // a size the loader must not follow
    u32(0);
  }
  id("data");
  u32(s.dataSize.value_or(static_cast<uint32_t>(s.data.size())));
  out.insert(out.end(), s.data.begin(), s.data.end());
  out.insert(out.end(), s.trailer.begin(), s.trailer.end());
  putU32(out.data() + 4, s.riffSize.value_or(static_cast<uint32_t>(out.size() - 8)));
  return out;
}

// The format chunk tail of a coded file: 2 bytes of extra size (0) for
// A-law and µ-law; extra size 2 and samplesPerBlock for IMA ADPCM.
inline std::vector<uint8_t> g711Extra() { return {0, 0}; }
inline std::vector<uint8_t> imaExtra(uint16_t samplesPerBlock) {
  return {2, 0, static_cast<uint8_t>(samplesPerBlock), static_cast<uint8_t>(samplesPerBlock >> 8)};
}

inline std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) putI16(out.data() + 2 * i, samples[i]);
  return out;
}

inline std::vector<int16_t> samples16(const WavImage& image) {
  std::vector<int16_t> out(image.dataSize() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = getI16(image.samples() + 2 * i);
  return out;
}

inline std::vector<uint8_t> samples8(const WavImage& image) {
  return {image.samples(), image.samples() + image.dataSize()};
}

inline int32_t loadBytes(const std::vector<uint8_t>& bytes, WavImage& image, int mode) {
  MemoryByteSource source(bytes.data(), bytes.size());
  return loadClipFrom(source, image, mode);
}

}  // namespace kestrova::loader_test
