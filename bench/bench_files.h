// Synthetic sounds and clip files for the benchmarks: deterministic tones
// and noise, written once per run into a private temporary folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/wav_image.h"
#include "base/byteio.h"
#include "project/list_entry.h"

namespace kestrova::bench {

inline constexpr uint64_t kOneHour = 3600ull * 22050;  // output samples
inline constexpr uint64_t kTenMinutes = 600ull * 22050;

// A private folder removed with its content when the program ends.
class BenchDir {
 public:
  static BenchDir& get() {
    static BenchDir dir;
    return dir;
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  ~BenchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

 private:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
  }
  std::string path_;
};

// Sample k of a deterministic signal: two tones and some noise, in 16 bits.
class Signal {
 public:
  explicit Signal(uint32_t seed, double rate = 22050) : state_(seed), rate_(rate) {}
  int16_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    const double t = static_cast<double>(k_++) / rate_;
    const double noise = static_cast<double>(static_cast<int32_t>(state_) >> 16) / 32768.0;
    const double v = 0.45 * std::sin(2 * M_PI * 220 * t) + 0.25 * std::sin(2 * M_PI * 331 * t) + 0.1 * noise;
    return static_cast<int16_t>(std::lround(v * 32767));
  }

 private:
  uint32_t state_;
  double rate_;
  uint64_t k_ = 0;
};

// A 16-bit PCM file of `frames` frames whose samples are a hole: the
// probe reads headers only, never samples.
inline void writeSparseClip(const std::string& path, uint64_t frames, uint16_t channels, uint32_t rate) {
  WavHeader h;
  h.channels = channels;
  h.sampleRate = rate;
  h.bitsPerSample = 16;
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = rate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(frames * h.blockAlign);
  h.riffSize = h.dataSize + 36;
  uint8_t header[kWavHeaderSize];
  h.write(header);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  std::filesystem::resize_file(path, kWavHeaderSize + uint64_t{h.dataSize});
}

// A 16-bit PCM image of `frames` frames, channels interleaved.
inline WavImage pcm16Image(uint64_t frames, uint16_t channels, uint32_t rate, uint32_t seed) {
  const uint64_t bytes = frames * channels * 2;
  WavImage image = WavImage::allocate(kWavHeaderSize + static_cast<std::size_t>(bytes));
  WavHeader h;
  h.channels = channels;
  h.sampleRate = rate;
  h.blockAlign = static_cast<uint16_t>(2 * channels);
  h.byteRate = rate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(bytes);
  h.riffSize = h.dataSize + 36;
  image.setHeader(h);
  Signal s(seed, rate);
  uint8_t* p = image.samples();
  for (uint64_t i = 0; i < frames * channels; ++i, p += 2) putI16(p, s.next());
  return image;
}

// Writes a PCM file (canonical 44-byte header) of `frames` frames of the
// signal at the given width (1 or 2 bytes) and channel count.
inline void writePcmFile(const std::string& path, uint64_t frames, uint16_t channels, uint32_t rate, uint16_t bits,
                         uint32_t seed) {
  const unsigned width = bits / 8;
  std::vector<uint8_t> data(kWavHeaderSize + frames * channels * width);
  WavHeader h;
  h.channels = channels;
  h.sampleRate = rate;
  h.bitsPerSample = bits;
  h.blockAlign = static_cast<uint16_t>(width * channels);
  h.byteRate = rate * h.blockAlign;
  h.dataSize = static_cast<uint32_t>(data.size() - kWavHeaderSize);
  h.riffSize = h.dataSize + 36;
  h.write(data.data());
  Signal s(seed, rate);
  uint8_t* p = data.data() + kWavHeaderSize;
  for (uint64_t i = 0; i < frames * channels; ++i) {
    const int16_t v = s.next();
    if (width == 1) {
      *p++ = static_cast<uint8_t>((v >> 8) + 128);
    } else {
      putI16(p, v);
      p += 2;
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// Writes a G.711 file (tag 6 or 7, 18-byte format chunk, data at 38) whose
// bytes run through every code.
inline void writeG711File(const std::string& path, uint64_t frames, uint16_t channels, uint32_t rate, uint16_t tag) {
  const uint64_t bytes = frames * channels;
  std::vector<uint8_t> data(46 + bytes);
  uint8_t* p = data.data();
  std::copy_n("RIFF", 4, p);
  putU32(p + 4, static_cast<uint32_t>(38 + bytes));
  std::copy_n("WAVEfmt ", 8, p + 8);
  putU32(p + 16, 18);
  putU16(p + 20, tag);
  putU16(p + 22, channels);
  putU32(p + 24, rate);
  putU32(p + 28, rate * channels);
  putU16(p + 32, channels);
  putU16(p + 34, 8);
  putU16(p + 36, 0);
  std::copy_n("data", 4, p + 38);
  putU32(p + 42, static_cast<uint32_t>(bytes));
  uint32_t state = 12345;
  for (uint64_t i = 0; i < bytes; ++i) {
    state = state * 1664525u + 1013904223u;
    p[46 + i] = static_cast<uint8_t>(state >> 24);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// Writes an IMA ADPCM file through the soundtrack writer.
inline void writeImaFile(const std::string& path, uint64_t frames, uint16_t channels, uint32_t rate) {
  WavImage image = pcm16Image(frames, channels, rate, 7);
  if (writeWav("=", path, &image, kFormatImaAdpcm) < 0) std::abort();
}

// prefix + n, appended (GCC 12 warns, wrongly, of an overlap in
// literal + std::to_string).
inline std::string numbered(const char* prefix, int64_t n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// The comment list of a benchmark project `tenths` tenths long: windows of
// clips "c0".."c<clips-1>" in turn (clip c lasting 3 + c % 7 seconds, its
// window 1.2 to 4.1 s longer), a pause ("MUET") every 29th window, and a
// last pause that makes up the length.
inline std::vector<std::string> commentWindows(int clips, int64_t tenths) {
  std::vector<std::string> entries;
  int64_t used = 0;
  for (int w = 0, c = 0;; ++w) {
    std::string entry;
    int64_t n;
    if (w % 29 == 17) {
      n = 20 + (w * 11) % 30;
      entry = "MUET";
    } else {
      const int clip = c++ % clips;
      n = 10 * (3 + clip % 7) + 12 + (w * 13) % 30;
      entry = numbered("c", clip);
    }
    if (used + n > tenths - 25) break;
    entries.push_back(formatListEntry(entry, static_cast<int32_t>(n)));
    used += n;
  }
  entries.push_back(formatListEntry("MUET", static_cast<int32_t>(tenths - used)));
  return entries;
}

}  // namespace kestrova::bench
