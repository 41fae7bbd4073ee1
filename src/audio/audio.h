// The three entry points of the audio files: loading a clip into a PCM
// image, probing a clip's duration from its header, writing the soundtrack.
//
// Each answers with an AudioResult (audio_result.h): the kind of a failure
// and where in the file it was found. The integer forms below keep the
// documented results for the callers that test them; they are the typed
// answer passed through resultCode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova {

class ClipFolder;  // clip_path.h

// --- Typed -----------------------------------------------------------------------
// Results as the integer forms below say, with value = the block size of
// the image loaded or the length of the file written; `image` follows the
// same rules (reset on NoMemory and TooLarge, untouched on other failures).
AudioResult loadClip(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode);
AudioResult loadClipFrom(ByteSource& source, WavImage& image, LoadMode mode);
AudioResult loadClipForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode);
// loadClip with a 44 100 Hz clip at its own rate (not halved): every clip
// then comes at the rate it was recorded at (the delivery mix).
AudioResult loadClipAtOwnRate(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode);
AudioResult loadClipForMixFrom(ByteSource& source, WavImage& image, LoadMode mode);
// The same for many names of one folder, listed once (clip_path.h).
AudioResult loadClip(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode);
AudioResult loadClipForMix(ClipFolder& folder, const std::string& name, WavImage& image, LoadMode mode);
// Success also for an empty name (duration 0).
AudioResult probeClip(const std::string& folder, const std::string& name, int32_t& duration);
// The same for many names of one folder, listed once (clip_path.h).
AudioResult probeClip(ClipFolder& folder, const std::string& name, int32_t& duration);
AudioResult probeClip(ByteSource& source, int32_t& duration);
// The probe of many clip files at once (whole paths, each probed as the
// file itself: a WAV file by its header, a compressed clip from the
// decoded cache or decoded into it), side by side on the shared worker
// pool; the answers in the order of `paths`. What is not a file is
// named and never read. For the pickers' durations and a plan's clips.
struct ClipProbe {
  AudioResult result;
  int32_t duration = 0;
};
std::vector<ClipProbe> probeClipFiles(const std::vector<std::string>& paths);
// The same for the file at `path`, already open in `source`: a compressed
// clip is then measured through the decoded cache, as probeClip by name does.
AudioResult probeClip(ByteSource& source, const std::string& path, int32_t& duration);
AudioResult writeWavFile(const std::string& folder, const std::string& name, const WavImage* image, int formatCode);

// --- Integer forms ---------------------------------------------------------------

// Loads clip `name` of `folder` (or the path `name` when folder is "=").
// On success returns the new image's block size (> 0) and moves the image
// into `image`. On -2 `image` is reset; on -1, -3, -4 it is left untouched.
int32_t loadClip(const std::string& folder, const std::string& name, WavImage& image, int mode);
// The same on an open source (the file path goes through it).
int32_t loadClipFrom(ByteSource& source, WavImage& image, int mode);

// loadClip for the build's mix: a clip whose image is not at 11 025, 22 050
// or 44 100 Hz is then resampled to 22 050 Hz, 16 bits, in the same channel
// layout, so that it keeps its pitch and duration in the soundtrack. The
// results and the `image` rules are those of loadClip (-2 also when the
// resampled image cannot be had; -3 for a rate below 8 000 Hz or above
// 768 000 Hz, which no recording has). Playback and the preview keep
// loadClip: the sound service plays any rate.
int32_t loadClipForMix(const std::string& folder, const std::string& name, WavImage& image, int mode);
int32_t loadClipForMixFrom(ByteSource& source, WavImage& image, int mode);

// Duration of clip `name` of `folder` in ten-thousandths of a second, from
// its header alone. Result 1 (read, or empty name), 0 (not opened, tag not
// handled), -1 ("data" not found). `duration` is 0 whenever none is read.
int32_t probeClipDuration(const std::string& folder, const std::string& name, int32_t& duration);
int32_t probeClipDuration(ClipFolder& folder, const std::string& name, int32_t& duration);
// The same on an open source.
int32_t probeClipFrom(ByteSource& source, int32_t& duration);

// Writes a 16-bit PCM image as an IMA ADPCM WAV file (formatCode 17).
// Returns the file length 48 + D, or -1 (null image), -2 (not written),
// -3 (image not PCM or code not 17), -4 (image not 16-bit).
int32_t writeWav(const std::string& folder, const std::string& name, const WavImage* image, int formatCode);

}  // namespace kestrova
