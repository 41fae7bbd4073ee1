// G.711 expansions of A-law and µ-law bytes to 16-bit samples.
#pragma once

#include <cstdint>

namespace kestrova {

// 256-entry tables, built once.
const int16_t* muLawTable();
const int16_t* aLawTable();

inline int16_t expandMuLaw(uint8_t b) { return muLawTable()[b]; }
inline int16_t expandALaw(uint8_t b) { return aLawTable()[b]; }

}  // namespace kestrova
