// SDL's own audio drivers for the tests of the SDL sound: the "disk" driver
// writes what reaches the device to a file, read back here as samples.
//
// SDL reads SDL_AUDIODRIVER and the disk driver's settings when its audio
// subsystem starts and the device opens, so the environment is set before a
// sound service is made and cleared after it is gone.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/byteio.h"
#include "platform/sdl/sdl_sound.h"

namespace kestrova::testsupport {

inline bool sdlHasAudioDriver(const std::string& name) {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
    if (name == SDL_GetAudioDriver(i)) return true;
  return false;
}

// Sends the sound to the disk driver, writing as fast as it can (1 ms
// between buffers) to `file`.
inline void useSdlDiskDriver(const std::string& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
}

// Back to SDL's own choice of driver.
inline void clearSdlAudioDriver() {
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}

// What the disk driver wrote to `file`, as signed 16-bit samples (the
// device format). Read after the service is gone, so the driver has closed
// the file.
inline std::vector<int16_t> diskDeviceSamples(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = getI16(&bytes[2 * i]);
  return s;
}

// Waits until the service has handed its whole sound to the device; false
// when that takes longer than `limit`.
inline bool waitUntilPlayed(const SdlSoundService& s, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (s.playing()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kestrova::testsupport
