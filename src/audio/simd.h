// The vector instructions the audio loops may use. Each loop with vector
// versions takes the widest the processor has; tests and benchmarks can ask
// for a narrower one, so that every version is checked on one machine.
#pragma once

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
