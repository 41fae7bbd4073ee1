// WAV byte images in the fixed layouts, for the loader and probe tests: a
// header with any field set (the format chunk's size field apart from the
// bytes that follow it), an optional "fact" chunk, further chunks, the data,
// and bytes after it. Built from the chunk pieces of general_wav_builder.h;
// also the readers of an image's samples and the loading of bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/general_wav_builder.h"
#include "base/byte_source.h"
#include "base/byteio.h"

namespace kestrova::loader_test {

using general_test::Bytes;

struct WavSpec {
  uint16_t formatTag = kFormatPcm;
  uint16_t channels = 1;
  uint32_t sampleRate = 22050;
  uint16_t bitsPerSample = 16;
  uint32_t fmtSize = 16;                       // the field at 16
  std::vector<uint8_t> fmtExtra;               // bytes after the 16 format bytes
  std::optional<uint16_t> blockAlign;          // default channels * bits / 8
  std::optional<uint32_t> byteRate;            // default sampleRate * blockAlign
  std::optional<uint32_t> riffSize;            // default: the bytes after the field
  std::optional<std::string> chunkBeforeData;  // "fact" or any other id, 12 bytes
  Bytes chunks;                                // whole chunks after it, before "data"
  std::optional<uint32_t> dataSize;            // declared size; default data.size()
  std::vector<uint8_t> data;
  std::vector<uint8_t> trailer;  // bytes after the data chunk
};

inline Bytes buildWav(const WavSpec& s) {
  using namespace general_test;
  auto id = [](Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.begin() + 4); };
  const uint16_t blockAlign = s.blockAlign.value_or(static_cast<uint16_t>(s.channels * s.bitsPerSample / 8));
  Bytes format = formatBody(s.formatTag, s.channels, s.sampleRate, s.bitsPerSample);
  putU32(format.data() + 8, s.byteRate.value_or(s.sampleRate * blockAlign));
  putU16(format.data() + 12, blockAlign);
  append(format, s.fmtExtra);

  Bytes out = riff({});
  id(out, "fmt ");
  appendU32(out, s.fmtSize);
  append(out, format);
  if (s.chunkBeforeData) {
    id(out, *s.chunkBeforeData);
    appendU32(out, 99);  // a size the fixed layouts must not follow
    appendU32(out, 0);
  }
  append(out, s.chunks);
  id(out, "data");
  appendU32(out, s.dataSize.value_or(static_cast<uint32_t>(s.data.size())));
  append(out, s.data);
  append(out, s.trailer);
  putU32(out.data() + 4, s.riffSize.value_or(static_cast<uint32_t>(out.size() - 8)));
  return out;
}

// The format chunk tail of a coded file: 2 bytes of extra size (0) for
// A-law and µ-law; extra size 2 and samplesPerBlock for IMA ADPCM.
inline std::vector<uint8_t> g711Extra() { return {0, 0}; }
inline std::vector<uint8_t> imaExtra(uint16_t samplesPerBlock) {
  return {2, 0, static_cast<uint8_t>(samplesPerBlock), static_cast<uint8_t>(samplesPerBlock >> 8)};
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

// An image the caller already holds, to see whether a failed load leaves it.
inline WavImage callerImage() {
  WavImage image = WavImage::allocate(kWavHeaderSize + 4);
  image.setHeader(WavHeader::workingForm(4));
  return image;
}

}  // namespace kestrova::loader_test
