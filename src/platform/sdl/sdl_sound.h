// The program's sound on SDL2 audio.
//
// Install one for the whole program:
//   SdlSoundService sound;
//   services.sound = &sound;   // before installServices(services)
//
// play() reads the WAV image, converts all of it to the device's format into
// a buffer of its own and starts it; SDL's audio thread then feeds the device
// from that buffer. The caller's image is therefore only read during the
// call, which more than keeps the promise of SoundService (the image stays
// valid until stopped).
//
// Images played: PCM, 8-bit unsigned or 16-bit signed, mono or stereo, rates
// 4 000 to 192 000 Hz, in the 44-byte canonical layout. The frames played
// are those the data size claims, bounded by the bytes given; an image with
// no frame is accepted (true, when a device opens) and plays nothing.
// Anything else is refused.
//
// The device: SDL's audio subsystem is started at the first play and one
// device is opened on demand, asked for the image's own rate and channel
// count in signed 16-bit; SDL may give another rate or channel count, and
// the image is converted to what it gives (see pcm_conversion.h: exact when
// the format is the image's, else resampled to ceil(frames * deviceRate /
// imageRate) frames, none of the clip lost). A later image of another rate
// or channel count reopens the device for that format, and so does any
// image after SDL has lost the device (unplugged, sound server gone). When
// no device can be opened, play returns false and nothing plays: a machine
// without sound stays silent, and the next play tries again. The destructor
// closes the device and stops the subsystem.
//
// A stream (playStream) is pulled by SDL's audio thread each time the
// device wants a buffer (about 20 ms); what the pull does not give is
// silence.
//
// All calls come from one thread (the user-interface thread); the audio
// thread only reads the buffer under SDL's device lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/services.h"

namespace kestrova {

// A device format: rate in frames per second and channel count.
struct SdlDeviceFormat {
  int rate = 0;
  int channels = 0;
  bool operator==(const SdlDeviceFormat&) const = default;
};

class SdlSoundService final : public SoundService {
 public:
  // The device is asked for each image's own format.
  SdlSoundService();
  // The device is asked for this format whatever the image (SDL may still
  // give another); every image is converted to what it gives. A rate
  // outside 4 000..192 000 or a channel count outside 1..8 means the
  // default above.
  explicit SdlSoundService(SdlDeviceFormat fixedRequest);
  ~SdlSoundService() override;
  SdlSoundService(const SdlSoundService&) = delete;
  SdlSoundService& operator=(const SdlSoundService&) = delete;

  // Stops what plays, then starts image; false (and the program silent)
  // when the image is refused, the device cannot be opened or the
  // conversion fails.
  bool play(const uint8_t* image, std::size_t size) override;
  // Stops what plays, then starts the stream on a device opened for its
  // very rate and channel count (SDL converts to the hardware's behind
  // it); false (silent) for a rate outside 4 000..192 000, channels
  // outside 1..8, or no device. The audio thread calls `pull` under the
  // device lock.
  bool playStream(uint32_t rate, int channels, SoundPull pull) override;
  void stop() override;

  // True while frames of the last sound are still to reach the device (a
  // device SDL has lost plays nothing more).
  bool playing() const;
  // The format of the open device, as SDL gave it; nothing before the first
  // successful opening.
  std::optional<SdlDeviceFormat> deviceFormat() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova
