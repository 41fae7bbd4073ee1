// Helpers of the tests that run outside programs: finding sox and ffmpeg,
// running a command and taking its output, decoding a file with a tool, and
// working folders. Header-only: the test folder builds *_test.cpp files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio/wav_image.h"
#include "base/byteio.h"

namespace kestrova::interop {

// Full path of an executable `tool` found on PATH, or "" when there is none.
inline std::string findOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// One argument for /bin/sh, single-quoted.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += "'";
  return q;
}

struct CommandResult {
  int exitCode = -1;  // -1 when the command could not be run or was killed
  std::string out;    // everything written to stdout, as bytes
};

// Runs `command` with /bin/sh and collects its standard output.
inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  std::fflush(nullptr);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-interop-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The tools that decode WAV files for comparison.
enum class Tool { Ffmpeg, Sox };

inline const char* toolName(Tool t) { return t == Tool::Ffmpeg ? "ffmpeg" : "sox"; }

// The command line that decodes `file` to raw samples on stdout, keeping its
// channels and rate: signed 16-bit little-endian, or unsigned 8-bit.
inline std::string decodeCommand(Tool tool, const std::string& exe, const std::string& file, bool eightBit) {
  if (tool == Tool::Ffmpeg) {
    return shellQuote(exe) + " -nostdin -v error -i " + shellQuote(file) +
           (eightBit ? " -f u8 -acodec pcm_u8 -" : " -f s16le -acodec pcm_s16le -") + " 2>/dev/null";
  }
  // -D: no dither, so the samples are the decoder's own.
  return shellQuote(exe) + " -D " + shellQuote(file) +
         (eightBit ? " -t raw -e unsigned-integer -b 8 -" : " -t raw -e signed-integer -b 16 -L -") + " 2>/dev/null";
}

// `file` decoded by the tool to 16-bit samples (interleaved as in the file);
// nullopt when the tool fails.
inline std::optional<std::vector<int16_t>> decodeS16(Tool tool, const std::string& exe, const std::string& file) {
  CommandResult r = runCommand(decodeCommand(tool, exe, file, false));
  if (r.exitCode != 0 || r.out.size() % 2 != 0) return std::nullopt;
  std::vector<int16_t> s(r.out.size() / 2);
  const auto* p = reinterpret_cast<const uint8_t*>(r.out.data());
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = getI16(p + 2 * i);
  return s;
}

// `file` decoded by the tool to unsigned 8-bit samples.
inline std::optional<std::vector<uint8_t>> decodeU8(Tool tool, const std::string& exe, const std::string& file) {
  CommandResult r = runCommand(decodeCommand(tool, exe, file, true));
  if (r.exitCode != 0) return std::nullopt;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// The sound of an image: its dataSize bytes as 16-bit or 8-bit samples.
inline std::vector<int16_t> imageSamplesS16(const WavImage& image) {
  std::vector<int16_t> s(image.dataSize() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = getI16(image.samples() + 2 * i);
  return s;
}
inline std::vector<uint8_t> imageSamplesU8(const WavImage& image) {
  return std::vector<uint8_t>(image.samples(), image.samples() + image.dataSize());
}

// The frames 0, 2, 4, ... of interleaved samples: how the loader takes a
// 44 100 Hz PCM file to 22 050 Hz.
template <typename T>
std::vector<T> evenFrames(const std::vector<T>& s, unsigned channels) {
  std::vector<T> out;
  const std::size_t kept = s.size() / channels / 2;  // an odd last frame has no pair
  for (std::size_t f = 0; f < kept; ++f) {
    for (unsigned c = 0; c < channels; ++c) out.push_back(s[2 * f * channels + c]);
  }
  return out;
}

// The loader's channel modes on interleaved samples: 1 keeps them, 2 keeps
// the left channel of a stereo clip, 3 the mean of both channels (16-bit
// truncating toward zero, 8-bit unsigned rounding down).
inline std::vector<int16_t> applyMode(const std::vector<int16_t>& s, unsigned channels, int mode) {
  if (channels != 2 || mode == 1) return s;
  std::vector<int16_t> out(s.size() / 2);
  for (std::size_t f = 0; f < out.size(); ++f) {
    const int l = s[2 * f], r = s[2 * f + 1];
    out[f] = static_cast<int16_t>(mode == 2 ? l : (l + r) / 2);
  }
  return out;
}
inline std::vector<uint8_t> applyMode(const std::vector<uint8_t>& s, unsigned channels, int mode) {
  if (channels != 2 || mode == 1) return s;
  std::vector<uint8_t> out(s.size() / 2);
  for (std::size_t f = 0; f < out.size(); ++f) {
    const unsigned l = s[2 * f], r = s[2 * f + 1];
    out[f] = static_cast<uint8_t>(mode == 2 ? l : (l + r) / 2);
  }
  return out;
}

}  // namespace kestrova::interop
