// Loudness after ITU-R BS.1770-4 / EBU R128: integrated loudness (LUFS)
// and loudness range (LU) by libebur128, true peak (dBTP) by our
// TruePeakMeter (the library's own oversamples every sample and was most
// of a build's time).
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/true_peak.h"

namespace kestrova {

struct LoudnessFigures {
  double integratedLufs = -HUGE_VAL;  // -inf for silence
  double rangeLu = 0.0;
  double truePeakDbtp = -HUGE_VAL;    // -inf for silence
  uint64_t frames = 0;
};

// "-16.0 LUFS, LRA 4.2 LU, true peak -1.3 dBTP" ("-inf" for silence).
std::string describeLoudness(const LoudnessFigures& f);

class LoudnessMeter {
 public:
  // `dualMono`: a mono signal counts as played on two speakers (+3 dB).
  // Without `truePeak` the figures' true peak is -inf (a caller measuring
  // it apart, on another thread).
  LoudnessMeter(uint32_t rate, unsigned channels, bool dualMono = false, bool truePeak = true);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  bool ok() const { return state_ != nullptr; }
  // Interleaved frames, full scale 1.0.
  void add(const float* interleaved, std::size_t frames);
  LoudnessFigures figures() const;

 private:
  void* state_ = nullptr;
  std::unique_ptr<TruePeakMeter> peak_;
  unsigned channels_ = 1;
  uint64_t frames_ = 0;
};

// The figures of a sound file (every format libsndfile reads), decoded a
// block at a time. False, with a reason in `error`, when it cannot be read.
bool measureSoundFile(const std::string& path, LoudnessFigures& figures, std::string& error,
                      bool dualMono = false);

// The figures of the historic soundtrack (the IMA ADPCM 22 050 Hz mono WAV
// the build writes), measured on several threads. False when the file is
// not laid out as the build writes it (measureSoundFile then serves).
bool measureImaSoundtrack(const std::string& path, LoudnessFigures& figures);

}  // namespace kestrova
