// What loading, probing and writing a sound answer: success with a value,
// or a failure of one kind with the place it was found (which chunk or
// field, at which byte of the file). The documented integer results of the
// audio files (audio.h) are made from it by resultCode alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestrova {

// How a stereo clip is loaded.
enum class LoadMode {
  AsStored = 1,  // stereo stays stereo
  Left = 2,      // stereo becomes its left channel
  Average = 3,   // stereo becomes the mean of both channels
};

// The rate a 44 100 Hz PCM clip is loaded at: halved to 22 050 Hz (every
// even frame), as the soundtrack's mix takes it, or its own (the delivery
// mix, which resamples every clip once to its output rate).
enum class ClipRate { Halved44100, Own };

// Result codes of the audio files.
constexpr int32_t kWavNotFound = -1;     // not opened, or "data" not where expected
constexpr int32_t kWavNoMemory = -2;     // allocation failed / file not created
constexpr int32_t kWavBadFormat = -3;    // format tag not handled
constexpr int32_t kWavBadBitDepth = -4;  // bit depth not allowed for the format

// Loading modes as integers (LoadMode's values), for the integer forms.
constexpr int kModeAsStored = static_cast<int>(LoadMode::AsStored);
constexpr int kModeLeft = static_cast<int>(LoadMode::Left);
constexpr int kModeAverage = static_cast<int>(LoadMode::Average);

enum class AudioFailure : uint8_t {
  None,
  NotFound,           // no file of that name
  NotReadable,        // the file exists but cannot be opened or read
  NotASoundFile,      // no sound where a WAV file has it (an empty file, no "data" chunk, no image)
  UnsupportedCoding,  // a format tag, bit depth, channel count or rate not handled
  Truncated,          // the file ends before its header does
  TooLarge,           // the sound would not fit the sizes of a WAV image
  NoMemory,           // the memory for the image could not be had
  WriteFailed,        // the file could not be written (nothing replaced)
  IsFolder,           // the clip's name is a folder, not a file
  IsPipe,             // the clip's name is a named pipe (never read: it could block)
  IsDevice,           // the clip's name is a device or a socket
  // A kind added here gets its row in kFailureTexts (audio_result.cpp) and
  // becomes the last kind below.
};

// How many kinds there are (None included): the kinds run from 0 to
// kAudioFailureKinds - 1.
inline constexpr int kAudioFailureKinds = static_cast<int>(AudioFailure::IsDevice) + 1;

// The texts of a failure kind: its English words, for logs and the command
// line's tools (AudioResult::describe), and the string id of its short
// French reason, for the window and message 116.
struct FailureText {
  AudioFailure kind;
  const char* english;
  int frenchId;  // a StringId (resources/strings.h)
};

// The row of `kind` in the one table of failure texts; an unknown value
// gets the row of NotASoundFile.
const FailureText& failureText(AudioFailure kind);

// Where a failure was found.
enum class AudioField : uint8_t {
  None,
  Header,           // the file's first bytes (RIFF header, format fields)
  FormatTag,        // the format tag (byte 20 in the fixed layouts)
  Channels,         // the channel count (byte 22)
  SampleRate,       // the sample rate (byte 24)
  BitsPerSample,    // the bit depth (byte 34)
  SamplesPerBlock,  // IMA ADPCM samples per block (byte 38)
  FmtChunk,         // the "fmt " chunk
  DataChunk,        // the "data" chunk
  Image,            // the image handed to the writer
};

struct AudioResult {
  AudioFailure kind = AudioFailure::None;
  AudioField field = AudioField::None;
  uint64_t byte = 0;  // the byte of the file where `field` lies or was looked for
  int32_t value = 0;  // on success: the image's block size (load), the file's length (write)
  // What a library said of a failure, in its words (a decoder's message),
  // or empty: for logs and the command line's tools, never for the window.
  std::string detail;

  bool ok() const { return kind == AudioFailure::None; }

  static AudioResult success(int32_t value) {
    AudioResult r;
    r.value = value;
    return r;
  }
  static AudioResult failure(AudioFailure kind, AudioField field = AudioField::None, uint64_t byte = 0) {
    AudioResult r;
    r.kind = kind;
    r.field = field;
    r.byte = byte;
    return r;
  }
  // A failure with what the library said of it.
  static AudioResult failure(AudioFailure kind, std::string detail) {
    AudioResult r = failure(kind);
    r.detail = std::move(detail);
    return r;
  }

  // The failure in a few English words with its place and detail, for logs
  // and the command line's tools: "unsupported coding (bit depth at byte
  // 34)", "truncated (header at byte 0): Internal psf_fseek() failed.".
  std::string describe() const;
};

// The operations whose documented integers differ.
enum class AudioCall { Load, Probe, Write };

// The documented integer result of a call (audio.h):
//   Load and Write: the value on success; -1 (not found, not readable, not a
//     sound file, truncated, a folder, pipe or device), -2 (no memory, too large, not written), -3
//     (coding not handled), -4 (bit depth, or for Load the channels or IMA
//     block, not allowed);
//   Probe: 1 on success; -1 when no "data" chunk is found (no "data" chunk
//     where one was looked for, a truncated header); 0 otherwise (not
//     opened, a tag or fields that count no duration).
int32_t resultCode(const AudioResult& result, AudioCall call);

// Why the file at `path` could not be opened as a clip: NotFound when
// nothing is there, IsFolder, IsPipe or IsDevice for what is there and is
// not a file, NotReadable otherwise (permissions, a folder on the way that
// cannot be searched).
AudioResult openFailure(const std::string& path);

// IsFolder, IsPipe or IsDevice when `path` names such a thing (links
// followed); success for a regular file and when nothing is there.
AudioResult specialFileFailure(const std::string& path);

// The mode of a documented integer (1, 2, 3); any other value loads as
// stored, as the loader always has.
LoadMode loadModeOf(int mode);

}  // namespace kestrova
