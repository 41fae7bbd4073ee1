/*
 * Detects the vector level once and keeps it; Avx512 is given only when AVX2 and FMA are present
 * too.
 */
#include "base/simd.h"

namespace kestrova {

Simd processorSimd() {
#ifdef KESTROVA_SIMD_X86
  static const Simd widest = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return Simd::Portable;
    if (!__builtin_cpu_supports("avx512f")) return Simd::Avx2;
    return Simd::Avx512;
  }();
  return widest;
#else
  return Simd::Portable;
#endif
}

}  // namespace kestrova
