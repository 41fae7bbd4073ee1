// What a destination's rules look at in a delivered sound file, read back
// as a player decodes it: its coding, bit rate, rate and channels, its
// loudness after EBU R128, its peaks and RMS, its noise floor and the room
// tone at its two ends.
#pragma once

#include <cstdint>
#include <string>

#include <cmath>

#include "audio/dsp/loudness_figures.h"

namespace kestrova {

// A stretch at an end of the file counts as room tone while each of its
// 10 ms windows stays under this RMS level (dBFS): silence or a quiet room,
// not speech or music.
inline constexpr double kRoomToneCeilingDbfs = -50.0;

struct DeliveredFile {
  std::string codec;  // "mp3", "aac", "flac", "opus", "vorbis", "pcm", "alaw", "ulaw", "ima-adpcm", ...
  uint32_t rate = 0;  // Hz
  unsigned channels = 0;
  uint64_t frames = 0;
  double seconds = 0.0;
  double bitrateKbps = 0.0;           // the file's mean bit rate; 0 for PCM
  bool constantBitrate = false;       // a lossy coding at one bit rate throughout
  LoudnessFigures loudness;           // integrated loudness, LRA, true peak
  double samplePeakDbfs = -HUGE_VAL;  // the largest sample magnitude
  double rmsDbfs = -HUGE_VAL;         // over the whole file and every channel
  double noiseFloorDbfs = -HUGE_VAL;  // the RMS of the quietest 0.5 s
  double headToneSeconds = 0.0;       // room tone before the first sound
  double tailToneSeconds = 0.0;       // room tone after the last sound
};

// Reads the file at `path` block by block: every format libsndfile decodes,
// and AAC (M4A, ADTS) through FFmpeg's module.
// False, with the reason in `error`, when it cannot be read.
bool readDeliveredFile(const std::string& path, DeliveredFile& out, std::string& error);

}  // namespace kestrova
