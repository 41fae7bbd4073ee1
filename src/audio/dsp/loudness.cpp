/*
 * Measures integrated loudness and range through libebur128 and true peak through an optional
 * TruePeakMeter, both fed the same interleaved blocks by add. figures reads the results gathered
 * so far. measureSoundFile runs one such meter over a whole file decoded by libsndfile, and fills
 * the caller's figures only on success.
 */
#include "audio/dsp/loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace kestrova {

namespace {

std::string decibels(double v) {
  // NaN and both infinities print as "-inf", not just the minus infinity of silence.
  if (!std::isfinite(v)) return "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

ebur128_state* meterOf(void* p) { return static_cast<ebur128_state*>(p); }

}  // namespace

std::string describeLoudness(const LoudnessFigures& f) {
  return decibels(f.integratedLufs) + " LUFS, LRA " + decibels(f.rangeLu) + " LU, true peak " +
         decibels(f.truePeakDbtp) + " dBTP";
}

LoudnessMeter::LoudnessMeter(uint32_t rate, unsigned channels, bool dualMono, bool truePeak) {
  state_ = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
  if (truePeak) peak_ = std::make_unique<TruePeakMeter>(channels);
  // The channel can only be set on a state that exists, so a failed ebur128_init is tested first.
  if (state_ && channels == 1 && dualMono) ebur128_set_channel(meterOf(state_), 0, EBUR128_DUAL_MONO);
}

LoudnessMeter::~LoudnessMeter() {
  if (state_) {
    // ebur128_destroy wants the address of a typed pointer, which the void* member cannot give,
    // hence the local copy.
    ebur128_state* st = meterOf(state_);
    ebur128_destroy(&st);
  }
}

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
  if (!state_ || frames == 0) return;
  ebur128_add_frames_float(meterOf(state_), interleaved, frames);
  if (peak_) peak_->add(interleaved, frames);
  frames_ += frames;
}

LoudnessFigures LoudnessMeter::figures() const {
  LoudnessFigures f;
  f.frames = frames_;
  if (!state_) return f;
  double v = 0;
  if (ebur128_loudness_global(meterOf(state_), &v) == EBUR128_SUCCESS) f.integratedLufs = v;
  // A range that is not finite leaves the default 0.0, while an integrated loudness of -inf is
  // kept above as the mark of silence.
  if (ebur128_loudness_range(meterOf(state_), &v) == EBUR128_SUCCESS && std::isfinite(v)) f.rangeLu = v;
  if (peak_) f.truePeakDbtp = peak_->peakDbtp();
  return f;
}

bool measureSoundFile(const std::string& path, LoudnessFigures& figures, std::string& error, bool dualMono) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!sf) {
    error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 768000) {
    sf_close(sf);
    error = "no channels or rate the meter takes";
    return false;
  }
  LoudnessMeter meter(static_cast<uint32_t>(info.samplerate), static_cast<unsigned>(info.channels), dualMono);
  if (!meter.ok()) {
    sf_close(sf);
    error = "the meter cannot be set up";
    return false;
  }
  constexpr sf_count_t kFrames = 16384;
  std::vector<float> buf(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(sf, buf.data(), kFrames);
    // Zero frames means either the end of the file or a decoding error; sf_error tells them apart
    // after the loop.
    if (got <= 0) break;
    meter.add(buf.data(), static_cast<std::size_t>(got));
  }
  // The error must be fetched before sf_close, which frees the handle that holds it.
  const int readError = sf_error(sf);
  sf_close(sf);
  if (readError != SF_ERR_NO_ERROR) {
    error = sf_error_number(readError);
    return false;
  }
  figures = meter.figures();
  return true;
}

}  // namespace kestrova
