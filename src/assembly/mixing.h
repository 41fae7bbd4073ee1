// The arithmetic of the soundtrack mix: clip lengths in output samples, the
// sample of a clip that falls on an output position, the music gain in the
// pauses, and the two mixing formulas with their clamp to 16 bits.
//
// Every position and length is counted in output samples at 22 050 Hz; one
// tenth of a second is 2 205 samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/wav_image.h"

namespace kestrova {

// Output samples per tenth of a second (at the base rate of 22 050 Hz).
inline constexpr int64_t kSamplesPerTenth = kBaseRate / 10;

// Length of a loaded clip in output samples: its data bytes divided by the
// bytes per sample, doubled at 11 025 Hz, halved (rounded down) at 44 100 Hz,
// unchanged at any other rate. The data bytes are dataSize, limited to what
// the image's block holds. Widths other than 1 or 2 bytes per sample, which
// the loader never delivers, count 0 samples.
uint64_t clipSampleCount(const WavImage& clip);

// The clip sample that falls on output position k, as a 16-bit value:
//   1 byte per sample:  (byte - 128) * 256, at byte k/2, k or 2k of the data;
//   2 bytes per sample: signed 16-bit at sample k/2, k or 2k of the data,
// for 11 025, 22 050 (and every other rate) and 44 100 Hz. A position at or
// past clipSampleCount gives 0.
int32_t fetchSample(const WavImage& clip, uint64_t k);

// K, the ramp length: 2 205 samples per tenth of a second of slope. A
// negative slope counts as 0.
int64_t slopeSamples(int32_t slope);

// P, the window of a comment of n tenths of a second: 2 205 * n samples; 0
// for a negative n.
int64_t windowSamples(int64_t tenths);

// The three shapes of the music gain in a pause, and the positions that
// share the shape at position i (O <= i < P): from i up to, not including,
// `end`. musicGain below follows them.
enum class GainShape { Up, Plateau, Down };
struct GainRun {
  GainShape shape = GainShape::Plateau;
  int64_t end = 0;
};
GainRun gainRunAt(int64_t i, int64_t O, int64_t P, int64_t K);

// The music gain in percent at position i of a window of P samples whose
// spoken part is O samples long (O <= i < P), with ramps of K samples and the
// music level Lm:
//   short pause (P - O < 2K): Up(i) for i < (P + O) / 2, else Down(i);
//   long pause:               Up(i) for i < O + K, 100 up to P - K, then Down(i);
//   Up(i)   = ((O + K - i) * Lm + (i - O) * 100.0) / K,
//   Down(i) = ((i + K - P) * Lm + (P - i) * 100.0) / K,
// where the products with Lm are 32-bit integer products taken as unsigned.
// With K = 0 every pause is long and the gain is 100 throughout.
double musicGain(int64_t i, int64_t O, int64_t P, int64_t K, int32_t Lm);

// A music sample m scaled by the amplification A in percent: m * A / 100,
// truncated toward zero; m itself when A is 100.
int64_t amplify(int32_t m, int32_t A);

// The value stored for an output sample: v limited to -32 768 .. 32 767.
int16_t clampSample(int64_t v);

// Under speech: (m * Lm + s * Lc) / 100, truncated toward zero, clamped.
int16_t mixSpeech(int64_t m, int32_t s, int32_t Lm, int32_t Lc);

// In a pause: (m * G) * 0.01 in double precision, truncated toward zero,
// clamped.
int16_t mixPause(int64_t m, double G);

// --- The mix over runs of samples ----------------------------------------
// The loops of the mixing, over runs of output samples that share one music
// piece and one shape of the window (speech, or one shape of the pause).
// Each gives the very values of the per-sample functions above; they work
// in 32-bit integers where the levels, the amplification and the ramp
// length keep every product in range (every real project), and fall back
// to those functions otherwise.

// Clip samples k0 .. k0 + n - 1 as fetchSample gives them, into `out`.
void fetchSamples(const WavImage& clip, uint64_t k0, std::size_t n, int32_t* out);

// n output samples under speech, stored little-endian at `out`:
// mixSpeech(amplify(music[t], A), speech[t], Lm, Lc), music and speech being
// clip samples as fetchSample gives them.
void mixSpeechRun(const int32_t* music, int32_t A, const int32_t* speech, std::size_t n, int32_t Lm, int32_t Lc,
                  uint8_t* out);

// n output samples of a pause at window positions i .. i + n - 1, all of
// one shape (gainRunAt): mixPause(amplify(music[t], A), musicGain(i + t, O,
// P, K, Lm)).
void mixPauseRun(const int32_t* music, int32_t A, std::size_t n, GainShape shape, int64_t i, int64_t O, int64_t P,
                 int64_t K, int32_t Lm, uint8_t* out);

// The whole percent of the progress at output position g of L samples:
// g * 100.0 / L truncated toward zero; 0 when L is 0.
int progressPercent(uint64_t g, uint64_t L);

// Where the progress moves next: the first multiple of 100 at or after g,
// and not past L, whose progressPercent differs from `last`; UINT64_MAX
// when there is none.
uint64_t nextProgressPoint(uint64_t g, uint64_t L, int last);

}  // namespace kestrova
