// The delivery options of `kestrova-cli build` (--preset, --format, ...)
// and what they make of the project's output settings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "assembly/delivery/deliver.h"
#include "cli/cli.h"
#include "project/output_settings.h"

namespace kestrova::cli {

extern const char* const kDeliveryDetails;  // their paragraph in --help

struct DeliveryOptions {
  std::optional<std::string> preset, format;
  std::optional<long> rate, channels, bits, bitrate, quality, fadeOut, crossfade;
  std::optional<double> loudness, truePeak;
  bool levelClips = false, noLoudness = false, dualMono = false;
  bool compressSpeech = false, noCompressSpeech = false, bridgePauses = false, noBridgePauses = false;
  bool noHighPass = false;
  std::optional<ChapterMode> chapters;
  std::optional<bool> chaptersJson;
  // The episode's tags: --title, --artist, --album, --genre, --date,
  // --track, --comment, --cover FILE; --id3v2.4.
  std::optional<std::string> title, artist, album, genre, date, track, comment, cover;
  bool id3v24 = false;
  // --room-tone HEAD,TAIL (milliseconds), --no-room-tone.
  std::optional<std::string> roomTone;
  bool noRoomTone = false;
  // --split-chapters, --no-split-chapters.
  std::optional<bool> splitChapters;
};

// Takes args[i] (and its value, "--name VALUE" or "--name=VALUE") when it is
// a delivery option. Returns false when it is not one; on a bad value sets
// `error` (naming the option) and returns true.
bool takeDeliveryOption(const Args& args, std::size_t& i, DeliveryOptions& o, std::string& error);

// The options over the project's settings; a usage error naming the option,
// or empty.
std::string applyDeliveryOptions(const DeliveryOptions& o, OutputSettings& s);

// The project's output settings: those of the settings file beside PARAMS,
// the defaults ("Origine") when there is none; a file that cannot be read
// or a value that cannot be taken gives one warning line on stderr.
OutputSettings projectOutputSettings();

// The lines a delivery build prints after the soundtrack's path (split by
// chapter: after the files' own lines, the format and the gain of them
// all).
void printDeliveryFigures(const DeliveryOutcome& out, const OutputSettings& s);

}  // namespace kestrova::cli
