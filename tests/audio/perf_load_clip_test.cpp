// Large clips, which the loader reads in ranges on several threads when it
// opens the file itself (loadClip): the image and the result are those of
// the same bytes read in one pass (loadClipFrom on the bytes in memory),
// for every coding and mode, a data chunk cut short and an IMA ADPCM file
// ending with a short block.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// A WAV file: the canonical header of a PCM or G.711 file (data at 36 or
// 38) and `data`, or data declared `declared` bytes long.
std::vector<uint8_t> clipFile(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, int64_t declared = -1) {
  const bool g711 = tag != 1;
  const std::size_t head = g711 ? 46 : 44;
  std::vector<uint8_t> f(head + data.size(), 0);
  std::copy_n("RIFF", 4, f.begin());
  std::copy_n("WAVEfmt ", 8, f.begin() + 8);
  putU32(&f[16], g711 ? 18 : 16);
  putU16(&f[20], tag);
  putU16(&f[22], channels);
  putU32(&f[24], rate);
  putU32(&f[28], rate * channels * bits / 8);
  putU16(&f[32], static_cast<uint16_t>(channels * bits / 8));
  putU16(&f[34], bits);
  const std::size_t dataAt = g711 ? 38 : 36;
  std::copy_n("data", 4, f.begin() + static_cast<std::ptrdiff_t>(dataAt));
  const uint32_t size = static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(data.size()));
  putU32(&f[dataAt + 4], size);
  putU32(&f[4], static_cast<uint32_t>(f.size() - 8));
  std::copy(data.begin(), data.end(), f.begin() + static_cast<std::ptrdiff_t>(head));
  return f;
}

std::vector<uint8_t> noiseBytes(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

class LargeClips : public ::testing::Test {
 protected:
  // Loads `name` both ways in `mode` and compares.
  void expectSameLoad(const std::string& name, int mode) {
    SCOPED_TRACE(name + " mode " + std::to_string(mode));
    const std::vector<uint8_t> bytes = readBytes(dir.path() + name + ".wav");
    ASSERT_GT(bytes.size(), 8u << 20) << "too small to be read on several threads";
    MemoryByteSource memory(bytes.data(), bytes.size());
    WavImage onePass, inRanges;
    const int32_t expected = loadClipFrom(memory, onePass, mode);
    const int32_t got = loadClip(dir.path(), name, inRanges, mode);
    ASSERT_EQ(got, expected);
    if (expected < 0) return;
    ASSERT_EQ(inRanges.blockSize(), onePass.blockSize());
    EXPECT_TRUE(std::equal(onePass.data(), onePass.data() + onePass.blockSize(), inRanges.data()));
  }

  TempFolder dir;
};

TEST_F(LargeClips, PcmOfEveryLayoutAndMode) {
  // 16-bit stereo at 44 100 Hz (halved), an odd frame count.
  writeBytes(dir.path() + "s16_44.wav", clipFile(1, 2, 44100, 16, noiseBytes(4 * 2750001, 1)));
  // 8-bit stereo at 11 025 Hz, 16-bit mono at 22 050 Hz (read as it stands).
  writeBytes(dir.path() + "u8_11.wav", clipFile(1, 2, 11025, 8, noiseBytes(2 * 5000000, 2)));
  writeBytes(dir.path() + "s16_22.wav", clipFile(1, 1, 22050, 16, noiseBytes(2 * 5000000, 3)));
  // A data chunk declared longer than the file, ending inside a frame.
  writeBytes(dir.path() + "cut.wav", clipFile(1, 2, 44100, 16, noiseBytes(4 * 2600000 + 3, 4), 0x7FFFF000));
  for (const char* name : {"s16_44", "u8_11", "s16_22", "cut"}) {
    for (int mode : {1, 2, 3}) expectSameLoad(name, mode);
  }
}

TEST_F(LargeClips, WidePcmAndG711) {
  // 24-bit stereo at 48 kHz: read by the chunk walk, converted to 16 bits.
  writeBytes(dir.path() + "s24.wav", clipFile(1, 2, 48000, 24, noiseBytes(6 * 1600000, 5)));
  // µ-law stereo with an odd byte count, A-law mono.
  writeBytes(dir.path() + "mulaw.wav", clipFile(7, 2, 22050, 8, noiseBytes(9000001, 6)));
  writeBytes(dir.path() + "alaw.wav", clipFile(6, 1, 8000, 8, noiseBytes(9000000, 7)));
  for (const char* name : {"s24", "mulaw", "alaw"}) {
    for (int mode : {1, 2, 3}) expectSameLoad(name, mode);
  }
}

TEST_F(LargeClips, ImaAdpcmWithAShortLastBlock) {
  for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
    const uint32_t frames = 20000000u / channels + 123;
    WavImage pcm = WavImage::allocate(kWavHeaderSize + 2u * channels * frames);
    WavHeader h = WavHeader::workingForm(2u * channels * frames);
    h.channels = channels;
    h.sampleRate = channels == 2 ? 44100 : 22050;
    h.blockAlign = static_cast<uint16_t>(2 * channels);
    h.byteRate = h.sampleRate * h.blockAlign;
    pcm.setHeader(h);
    const std::vector<uint8_t> noise = noiseBytes(2u * channels * frames, 8 + channels);
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
      // A slow wave with some noise: the coder's steps stay moderate.
      putI16(pcm.samples() + i, static_cast<int16_t>(static_cast<int>((i / 2) % 4000) * 8 - 16000 + noise[i]));
    }
    const std::string name = channels == 1 ? "ima_mono" : "ima_stereo";
    ASSERT_GT(writeWav(dir.path(), name, &pcm, kFormatImaAdpcm), 0);
    for (int mode : {1, 2, 3}) expectSameLoad(name, mode);
  }
}

}  // namespace
}  // namespace kestrova
