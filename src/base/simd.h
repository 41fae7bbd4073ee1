// The vector instructions the audio loops may use. Each loop with vector
// versions takes the widest the processor has; tests and benchmarks can ask
// for a narrower one, so that every version is checked on one machine.
#pragma once

// Defined where the vector versions are built: x86-64, with GCC or Clang
// (target attributes and __builtin_cpu_supports).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTROVA_SIMD_X86 1
#endif

namespace kestrova {

enum class Simd {
  Portable,  // the baseline of the build (SSE2 on x86-64)
  Avx2,      // AVX2 with FMA
  Avx512,    // AVX-512 (F), with AVX2 and FMA
};

// The widest this processor runs (Portable off x86-64).
Simd processorSimd();

// `wanted`, or the processor's widest when that is narrower.
inline Simd simdUpTo(Simd wanted) {
  const Simd has = processorSimd();
  return static_cast<int>(wanted) < static_cast<int>(has) ? wanted : has;
}

}  // namespace kestrova
