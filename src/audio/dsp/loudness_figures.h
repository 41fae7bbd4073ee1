// The three loudness figures of a sound, as every meter gives them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace kestrova {

struct LoudnessFigures {
  double integratedLufs = -HUGE_VAL;  // -inf for silence
  double rangeLu = 0.0;
  double truePeakDbtp = -HUGE_VAL;  // -inf for silence
  uint64_t frames = 0;
};

// "-16.0 LUFS, LRA 4.2 LU, true peak -1.3 dBTP" ("-inf" for silence).
std::string describeLoudness(const LoudnessFigures& f);

}  // namespace kestrova
