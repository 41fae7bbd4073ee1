#include "platform/sdl/sdl_sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sdl/pcm_conversion.h"

namespace kestrova {

namespace {

// What the audio thread plays: the converted sound and the next sample to
// hand to the device. Touched only under the device lock once the device is
// open.
struct Playback {
  std::vector<int16_t> samples;
  std::size_t next = 0;
  SoundPull pull;  // a stream instead of the samples, when set
};

// Device buffer: about 20 ms, a power of two between 256 and 4096 frames.
Uint16 bufferFrames(int rate) {
  Uint16 frames = 256;
  while (frames < 4096 && frames < rate / 50) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

void SDLCALL feedDevice(void* userdata, Uint8* stream, int len) {
  auto* p = static_cast<Playback*>(userdata);
  const std::size_t room = static_cast<std::size_t>(len) / sizeof(int16_t);
  std::size_t n = 0;
  if (p->pull) {
    n = std::min(room, p->pull(reinterpret_cast<int16_t*>(stream), room));
  } else if (p->next < p->samples.size()) {
    n = std::min(room, p->samples.size() - p->next);
    std::memcpy(stream, p->samples.data() + p->next, n * sizeof(int16_t));
    p->next += n;
  }
  // The rest is silence (signed 16-bit: zero).
  std::memset(stream + n * sizeof(int16_t), 0, static_cast<std::size_t>(len) - n * sizeof(int16_t));
}

}  // namespace

struct SdlSoundService::Impl {
  std::optional<SdlDeviceFormat> fixedRequest;
  bool audioStarted = false;
  SDL_AudioDeviceID device = 0;
  SdlDeviceFormat requested;  // what the open device was asked for
  bool exact = false;         // opened refusing another rate or channel count
  SdlDeviceFormat obtained;   // what SDL gave
  Playback playback;          // its address is the callback's userdata

  bool startAudio() {
    if (audioStarted) return true;
    // SDL must not take over SIGINT/SIGTERM: the window program handles
    // its own ending.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kestrova");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audioStarted = true;
    return true;
  }

  void stopAudio() {
    closeDevice();
    if (audioStarted) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audioStarted = false;
    }
  }

  void closeDevice() {
    if (device != 0) {
      SDL_CloseAudioDevice(device);  // joins the audio thread
      device = 0;
    }
    std::vector<int16_t>().swap(playback.samples);
    playback.next = 0;
    playback.pull = nullptr;
  }

  // An open device asked for want; false when none can be opened. An
  // exact device has the very rate and channel count asked (SDL converts to
  // the hardware's behind it): a stream is played as it comes.
  bool ensureDevice(SdlDeviceFormat want, bool wantExact = false) {
    // A device SDL has lost (unplugged, server gone) reports itself
    // stopped: it is opened again.
    if (device != 0 && requested == want && exact == wantExact && SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED)
      return true;
    closeDevice();
    if (!startAudio()) return false;

    SDL_AudioSpec desired{};
    desired.freq = want.rate;
    desired.format = AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(want.channels);
    desired.samples = bufferFrames(want.rate);
    desired.callback = feedDevice;
    desired.userdata = &playback;
    SDL_AudioSpec given{};
    // The sample format is not allowed to change: SDL converts from
    // signed 16-bit to the hardware's format itself.
    const int changes =
        wantExact ? SDL_AUDIO_ALLOW_SAMPLES_CHANGE
                  : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    device = SDL_OpenAudioDevice(nullptr, 0, &desired, &given, changes);
    if (device != 0 && (given.format != AUDIO_S16SYS || given.freq <= 0 || given.channels == 0)) closeDevice();
    if (device == 0) {
      // Start afresh at the next play: the sound system may have come back.
      stopAudio();
      return false;
    }
    requested = want;
    exact = wantExact;
    obtained = SdlDeviceFormat{given.freq, given.channels};
    return true;
  }
};

SdlSoundService::SdlSoundService() : impl_(std::make_unique<Impl>()) {}

SdlSoundService::SdlSoundService(SdlDeviceFormat fixedRequest) : SdlSoundService() {
  const bool rateOk = fixedRequest.rate >= static_cast<int>(kMinPlayableRate) &&
                      fixedRequest.rate <= static_cast<int>(kMaxPlayableRate);
  if (rateOk && fixedRequest.channels >= 1 && fixedRequest.channels <= 8) impl_->fixedRequest = fixedRequest;
}

SdlSoundService::~SdlSoundService() { impl_->stopAudio(); }

bool SdlSoundService::play(const uint8_t* image, std::size_t size) {
  stop();  // one sound for the whole program; a refused image leaves silence
  const std::optional<PcmView> pcm = readPcmImage(image, size);
  if (!pcm) return false;
  SdlDeviceFormat want{static_cast<int>(pcm->sampleRate), pcm->channels};
  if (impl_->fixedRequest) want = *impl_->fixedRequest;
  if (!impl_->ensureDevice(want)) return false;

  std::optional<std::vector<int16_t>> converted = convertPcm(*pcm, impl_->obtained.rate, impl_->obtained.channels);
  if (!converted) return false;

  SDL_LockAudioDevice(impl_->device);
  impl_->playback.samples.swap(*converted);
  impl_->playback.next = 0;
  SDL_UnlockAudioDevice(impl_->device);
  SDL_PauseAudioDevice(impl_->device, 0);
  return true;  // *converted now holds the former (empty) buffer
}

bool SdlSoundService::playStream(uint32_t rate, int channels, SoundPull pull) {
  stop();
  if (!pull || rate < kMinPlayableRate || rate > kMaxPlayableRate || channels < 1 || channels > 8) return false;
  if (!impl_->ensureDevice(SdlDeviceFormat{static_cast<int>(rate), channels}, true)) return false;
  SDL_LockAudioDevice(impl_->device);
  impl_->playback.pull.swap(pull);
  SDL_UnlockAudioDevice(impl_->device);
  SDL_PauseAudioDevice(impl_->device, 0);
  return true;  // pull now holds the former (empty) stream
}

void SdlSoundService::stop() {
  if (impl_->device == 0) return;
  std::vector<int16_t> old;
  SoundPull oldPull;
  SDL_LockAudioDevice(impl_->device);
  old.swap(impl_->playback.samples);
  oldPull.swap(impl_->playback.pull);
  impl_->playback.next = 0;
  SDL_UnlockAudioDevice(impl_->device);
  SDL_PauseAudioDevice(impl_->device, 1);
  // old and oldPull are freed here, outside the lock: the audio thread can
  // no longer reach them.
}

bool SdlSoundService::playing() const {
  if (impl_->device == 0 || SDL_GetAudioDeviceStatus(impl_->device) == SDL_AUDIO_STOPPED) return false;
  SDL_LockAudioDevice(impl_->device);
  const bool left = impl_->playback.pull || impl_->playback.next < impl_->playback.samples.size();
  SDL_UnlockAudioDevice(impl_->device);
  return left;
}

std::optional<SdlDeviceFormat> SdlSoundService::deviceFormat() const {
  if (impl_->device == 0) return std::nullopt;
  return impl_->obtained;
}

}  // namespace kestrova
