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
#include <functional>

namespace kestrova {

class ClockService {
 public:
  virtual ~ClockService() = default;
  // Milliseconds of a clock that grows with time, as an unsigned 32-bit
  // count that wraps.
  virtual uint32_t milliseconds() = 0;
};

// What a stream hands the device: up to n samples into out, the count given.
using SoundPull = std::function<std::size_t(int16_t* out, std::size_t n)>;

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
  // Starts a stream of signed 16-bit samples at `rate` frames per second
  // and `channels` interleaved, and returns at once: the service calls
  // `pull` from a thread of its own whenever the device needs samples,
  // asking for up to n into `out`; pull never waits, and what it does not
  // give that time is silence (the stream goes on). A stream is a sound
  // like an image: a new play replaces it and stop silences it; either
  // destroys `pull` (on the caller's thread) once it can no longer be
  // called, so an owner can tell by it that its stream was replaced.
  // False, with the program silent, when the service cannot play it.
  virtual bool playStream(uint32_t /*rate*/, int /*channels*/, SoundPull /*pull*/) { return false; }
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
bool playSoundStream(uint32_t rate, int channels, SoundPull pull);
void stopSound();

}  // namespace kestrova
