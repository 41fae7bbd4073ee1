// Small helpers for the codec, probe and writer tests: WAV byte images
// built field by field, and a private temporary folder.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/byteio.h"

namespace kestrova::testing {

// The fields of a WAV file to build. The format chunk's body is fmtSize
// bytes: the 16 common bytes, then (from 18 bytes) the extra-size field and
// (from 20 bytes) samplesPerBlock; further bytes are zero.
struct WavSpec {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  uint8_t fmtSize = 16;
  uint16_t samplesPerBlock = 0;
  bool fact = false;           // a 12-byte "fact" chunk before "data"
  std::string otherChunk;      // id of a 4-byte chunk before "data" (after any fact)
  uint32_t dataSize = 0;       // the size the header declares
  int64_t bytesPresent = -1;   // sample bytes really in the file (-1: dataSize)
};

inline std::vector<uint8_t> buildWav(const WavSpec& s) {
  std::vector<uint8_t> b(20 + s.fmtSize, 0);
  std::copy_n("RIFF", 4, b.begin());
  std::copy_n("WAVE", 4, b.begin() + 8);
  std::copy_n("fmt ", 4, b.begin() + 12);
  putU32(&b[16], s.fmtSize);
  putU16(&b[20], s.tag);
  putU16(&b[22], s.channels);
  putU32(&b[24], s.rate);
  const uint32_t align = s.channels * s.bits / 8;
  putU32(&b[28], s.rate * (align ? align : 1));
  putU16(&b[32], static_cast<uint16_t>(align));
  putU16(&b[34], s.bits);
  if (s.fmtSize >= 18) putU16(&b[36], static_cast<uint16_t>(s.fmtSize - 18));
  if (s.fmtSize >= 20) putU16(&b[38], s.samplesPerBlock);
  auto chunk = [&b](const char* id, uint32_t size) {
    std::size_t at = b.size();
    b.resize(at + 8);
    std::copy_n(id, 4, b.begin() + at);
    putU32(&b[at + 4], size);
  };
  if (s.fact) {
    chunk("fact", 4);
    b.resize(b.size() + 4, 0);
  }
  if (!s.otherChunk.empty()) {
    chunk(s.otherChunk.c_str(), 4);
    b.resize(b.size() + 4, 0);
  }
  chunk("data", s.dataSize);
  const std::size_t present =
      s.bytesPresent < 0 ? s.dataSize : static_cast<std::size_t>(s.bytesPresent);
  const std::size_t at = b.size();
  b.resize(at + present);
  for (std::size_t i = 0; i < present; ++i) b[at + i] = static_cast<uint8_t>(i * 7 + 3);
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  putU32(&b[4], riff);
  return b;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes. path() ends with the separator.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-codec-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = std::string(buf.data()) + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace kestrova::testing
