/*
 * Routes the program's clock and sound calls through one set of service pointers. Calls use a copy
 * with empty slots filled; installing returns the set as given, so putting it back restores its
 * empty slots too.
 */
#include "platform/services.h"

#include <chrono>
#include <utility>

namespace kestrova {

namespace {

class DefaultSound final : public SoundService {
 public:
  bool play(const uint8_t*, std::size_t) override { return false; }
  void stop() override {}
};

SteadyClock gDefaultClock;
DefaultSound gDefaultSound;
Services gInstalled;  // as given
Services gEffective;  // with the defaults filled in

void fillDefaults() {
  gEffective = gInstalled;
  if (!gEffective.clock) gEffective.clock = &gDefaultClock;
  if (!gEffective.sound) gEffective.sound = &gDefaultSound;
}

}  // namespace

uint32_t SteadyClock::milliseconds() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits: 4294967297 ms gives 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

const Services& services() {
  // The clock is null only before the first fill, as fillDefaults always sets it.
  if (!gEffective.clock) fillDefaults();
  return gEffective;
}

Services installServices(const Services& s) {
  Services previous = gInstalled;
  gInstalled = s;
  fillDefaults();
  return previous;
}

uint32_t timeGetTime() { return services().clock->milliseconds(); }

bool playSound(const uint8_t* image, std::size_t size) {
  if (!image || size == 0) return false;
  return services().sound->play(image, size);
}

bool playSoundStream(uint32_t rate, int channels, SoundPull pull) {
  if (!pull || rate == 0 || channels <= 0) {
    // A stream refused here still silences the current sound, whereas playSound leaves it playing
    // on a null or empty image.
    stopSound();
    return false;
  }
  return services().sound->playStream(rate, channels, std::move(pull));
}

void stopSound() { services().sound->stop(); }

}  // namespace kestrova
