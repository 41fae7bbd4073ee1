// The outside services the window's controllers use, behind interfaces,
// and the registry they reach them through.
//
// Each service has a real implementation (the SDL sound service in sdl/,
// the steady clock below) and fakes for tests (tests/ui/fake_views.h). One
// set is installed for the whole program (installServices /
// ScopedServices); a slot left empty falls back to a harmless default: the
// steady clock, and a sound service that refuses every image (a machine
// without sound). Windows, message boxes, the folder chooser and the wait
// cursor are the views' own (src/ui/qt), reached through the controllers'
// view interfaces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

class ClockService {
 public:
  virtual ~ClockService() = default;
  // Milliseconds of a clock that grows with time, as an unsigned 32-bit
  // count that wraps.
  virtual uint32_t milliseconds() = 0;
};

// The program's one sound: a complete WAV image in memory played
// asynchronously. A new play replaces the sound playing; the caller keeps
// the image valid and unchanged until it has called stop (or played another
// image).
class SoundService {
 public:
  virtual ~SoundService() = default;
  // Starts playing and returns at once; false (and nothing plays) when the
  // image cannot be played.
  virtual bool play(const uint8_t* image, std::size_t size) = 0;
  // Silences the sound; harmless when nothing plays.
  virtual void stop() = 0;
};

// The clock from std::chrono::steady_clock, milliseconds since its epoch
// kept to 32 bits.
class SteadyClock final : public ClockService {
 public:
  uint32_t milliseconds() override;
};

struct Services {
  ClockService* clock = nullptr;
  SoundService* sound = nullptr;
};

// The installed services (empty slots filled with the defaults above).
const Services& services();
// Installs a set and returns the one it replaces.
Services installServices(const Services& s);
// Installs a set for the life of the object, then puts the former one back.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& s) : previous_(installServices(s)) {}
  ~ScopedServices() { installServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

// The millisecond clock.
uint32_t timeGetTime();
// The sound service.
bool playSound(const uint8_t* image, std::size_t size);
void stopSound();

}  // namespace kestrova
