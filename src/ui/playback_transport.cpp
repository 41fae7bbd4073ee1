/*
 * Plays a loaded WAV image through the program's one sound service and moves a position line over
 * its waveform. A play silences the program, keeps the image, hands its bytes to the service and
 * notes the clock; the next tick reads the format, shows the waveform and starts tracking. A click
 * turns x into a frame, plays a tail image built from there and shifts the start time to match.
 * g_soundOwner links the transports: a successful play takes it over and tells the previous owner.
 * Images are freed only after the sound is stopped or replaced, because the service reads them in
 * place.
 */
#include "ui/playback_transport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio.h"
#include "base/byteio.h"
#include "platform/services.h"

namespace kestrova {

namespace {

// The transport whose image the sound service is reading, if any.
PlaybackTransport* g_soundOwner = nullptr;

}  // namespace

PlaybackTransport::~PlaybackTransport() {
  if (g_soundOwner == this) silence();
}

// Stops the sound whoever owns it, but clears only this transport's ownership.
void PlaybackTransport::silence() {
  stopSound();
  if (g_soundOwner == this) g_soundOwner = nullptr;
}

void PlaybackTransport::freeImages() {
  tail_.reset();
  image_.reset();
}

void PlaybackTransport::setLine(int x) {
  if (x == lineX_) return;
  lineX_ = x;
  view_.moveLine(x);
}

bool PlaybackTransport::playTail(const uint8_t* data, std::size_t size) {
  PlaybackTransport* previous = g_soundOwner;
  if (!playSound(data, size)) {
    // The service stopped what played before refusing.
    if (previous == this) g_soundOwner = nullptr;
    return false;
  }
  g_soundOwner = this;
  if (previous && previous != this) previous->soundReplaced();
  return true;
}

// Must not call silence(): by now the service plays the new owner's sound, which that would stop.
void PlaybackTransport::soundReplaced() {
  freeImages();
  newSound_ = false;
  tracking_ = false;
  setLine(-1);
}

bool PlaybackTransport::startSound() {
  if (image_.empty()) return false;
  if (!playTail(image_.data(), image_.blockSize())) return false;
  startTime_ = timeGetTime();
  lineX_ = -1;
  newSound_ = true;
  return true;
}

bool PlaybackTransport::playClip(const std::string& folder, const std::string& name) {
  stop();
  view_.setBusy(true);
  WavImage image;
  const bool loaded =
      loadClip(folder, name, image, kModeAsStored) >= 0 && !image.empty() && image.blockSize() >= kWavHeaderSize;
  view_.setBusy(false);
  if (!loaded) return false;
  // Kept even if the service then refuses it: the result tells only whether the clip was loaded.
  image_ = std::move(image);
  startSound();
  return true;
}

bool PlaybackTransport::playImage(WavImage image) {
  release();
  image_ = std::move(image);
  return startSound();
}

bool PlaybackTransport::playFromFrame(int frame) {
  silence();
  tail_.reset();
  if (image_.empty() || frame < 0) return false;
  const int64_t remaining = static_cast<int64_t>(format_.frames) - frame;
  // With 1000 frames, frame 998 leaves 2 and plays; 999 leaves 1 and is refused.
  if (remaining <= 1) return false;
  const uint64_t frameBytes = static_cast<uint64_t>(format_.channels) * format_.bytesPerSample;
  if (frameBytes == 0) return false;
  const uint64_t n = frameBytes * static_cast<uint64_t>(remaining);
  const uint64_t from = kWavHeaderSize + frameBytes * static_cast<uint64_t>(frame);
  // The sizes must fit their 32-bit fields and the bytes must lie in the
  // loaded block.
  if (n > std::numeric_limits<uint32_t>::max() - 36u || from + n > image_.blockSize()) {
    return false;
  }
  WavImage tail = WavImage::allocate(kWavHeaderSize + n + 1);
  if (tail.empty()) return false;
  uint8_t* out = tail.data();
  std::memcpy(out, image_.data(), kWavHeaderSize);
  // The RIFF size counts the n sample bytes and the 36 header bytes that follow this field.
  putU32(out + 4, static_cast<uint32_t>(36 + n));
  putU32(out + 40, static_cast<uint32_t>(n));
  std::memcpy(out + kWavHeaderSize, image_.data() + from, n);
  out[kWavHeaderSize + n] = 0;
  tail_ = std::move(tail);
  // A refusal by the sound service is not looked at: the line goes on.
  playTail(tail_.data(), tail_.blockSize());
  return true;
}

void PlaybackTransport::stop() {
  silence();
  freeImages();
  newSound_ = false;
  if (tracking_) {
    tracking_ = false;
    setLine(-1);
  }
}

void PlaybackTransport::release() {
  silence();
  freeImages();
}

void PlaybackTransport::tick() {
  // A tick that arrives while the view is still drawing in an earlier one is dropped.
  if (inTick_) return;
  inTick_ = true;
  if (newSound_) {
    newSound_ = false;
    format_ = waveFormatOf(image_);
    lineX_ = -1;
    view_.showWaveform(image_);
    tracking_ = true;
  }
  if (tracking_) {
    // Hundredths of a second since the first frame; the clock may wrap.
    const uint32_t t = (timeGetTime() - startTime_) / 10u;
    setLine(lineXAt(view_.waveWidth(), t, format_.lengthHundredths));
  }
  inTick_ = false;
}

void PlaybackTransport::click(int x, int y) {
  if (!tracking_) return;
  const int wo = view_.waveWidth();
  const int ho = view_.waveHeight();
  if (x < 0 || y < 0 || x > wo || y > ho || wo <= 0) return;
  const int frame = frameAtX(format_.frames, x, wo);
  if (!playFromFrame(frame)) return;  // stopped; the line goes on on the old clock
  setLine(format_.lengthHundredths == 0 ? -1 : x);
  const double played = format_.rate > 0 ? std::trunc(static_cast<double>(frame) * 1000.0 / format_.rate) : 0.0;
  // Puts the start in the past by the time skipped: frame 22050 at 44100 Hz gives 500 ms, so the
  // next tick counts on from 50 hundredths.
  startTime_ = timeGetTime() - static_cast<uint32_t>(static_cast<uint64_t>(played));
}

}  // namespace kestrova
