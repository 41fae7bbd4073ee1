// Synthetic clips for the build tests: images made in memory, WAV files
// written into a private temporary folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "assembly/plan.h"
#include "audio/wav_image.h"
#include "base/byteio.h"
#include "project/project_state.h"
#include "support/wav_bytes.h"

namespace kestrova::test {

// A private folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-asm-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `relative` inside the folder.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The 44-byte header of a PCM clip.
using testsupport::putPcmHeader;

// A PCM image holding `data` as its sample bytes.
inline WavImage pcmImage(uint32_t rate, uint16_t bits, uint16_t channels, const std::vector<uint8_t>& data) {
  WavImage image = WavImage::allocate(kWavHeaderSize + data.size());
  putPcmHeader(image.data(), rate, bits, channels, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), image.samples());
  return image;
}

// Sample bytes of 16-bit samples (frames interleaved by the caller).
inline std::vector<uint8_t> bytes16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> data(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) putI16(data.data() + 2 * i, samples[i]);
  return data;
}

// n bytes of noise, the same for the same seed.
inline std::vector<uint8_t> noiseBytes(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Writes a PCM WAV file: the canonical 44-byte header and the sample bytes.
inline void writePcmFile(const std::string& path, uint32_t rate, uint16_t bits, uint16_t channels,
                         const std::vector<uint8_t>& data) {
  uint8_t header[kWavHeaderSize];
  putPcmHeader(header, rate, bits, channels, static_cast<uint32_t>(data.size()));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A 16-bit mono file of n samples at `rate`, sample k = f(k).
template <typename F>
void writeMono16(const std::string& path, uint32_t rate, std::size_t n, F f) {
  std::vector<int16_t> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<int16_t>(f(k));
  writePcmFile(path, rate, 16, 1, bytes16(s));
}

// One clip of a project: its name and its length in samples (22 050 Hz mono).
struct ClipLength {
  const char* name;
  std::size_t samples;
};

// The folders "comments" and "music" in `dir`, each clip a 16-bit tone
// (sample k = tone(k)), and the start-up state naming both folders, with the
// output name "bande".
template <typename F>
ProjectState clipProject(const TempDir& dir, std::initializer_list<ClipLength> comments,
                         std::initializer_list<ClipLength> music, F tone) {
  std::filesystem::create_directory(dir / "comments");
  std::filesystem::create_directory(dir / "music");
  for (const ClipLength& c : comments)
    writeMono16(dir / ("comments/" + std::string(c.name) + ".wav"), 22050, c.samples, tone);
  for (const ClipLength& c : music)
    writeMono16(dir / ("music/" + std::string(c.name) + ".wav"), 22050, c.samples, tone);
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = "bande";
  return state;
}

// A plan written by hand with its windows in tenths: the positions the
// plan carries (as makeSoundtrackPlan lays them out), which the mixes read.
inline void layOut(SoundtrackPlan& plan) {
  uint64_t at = 0;
  for (PlannedComment& c : plan.comments) {
    c.firstSample = at;
    c.samples = static_cast<uint64_t>(c.tenths) * 2205;
    at += c.samples;
  }
  plan.outputSamples = at;
  plan.rampSamples = plan.slopeTenths > 0 ? int64_t{plan.slopeTenths} * 2205 : 0;
}

inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, without its path.
inline std::set<std::string> folderNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace kestrova::test
