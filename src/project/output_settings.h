// What the soundtrack is delivered as: a format, a rate, channels, a
// loudness target with its peak ceiling, and the music's ends and joins.
// The presets name where a soundtrack goes; every value of a preset can be
// overridden. "Origine" is the historic soundtrack (IMA ADPCM, 22 050 Hz,
// mono, no loudness processing), built by the exact integer mix and byte for
// byte what it always was.
//
// The settings are kept as key=value lines ("output.*" keys, the one list
// outputSettingKeys) in the project's settings file; readOutputSettings and
// storeOutputSettings are the one reader and writer of them (the window and
// the command line both), outputSettingsFromKeys / outputSettingsToKeys
// convert between the keys and the settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

enum class OutputFormat { ImaAdpcmWav, Wav, Flac, Mp3, Opus, M4a };

enum class Mp3Mode { Cbr, Vbr };

// Chapters of the soundtrack, one per comment window: none; with the
// windows of silent comments merged into the chapter before; or with them
// left out. Written as a labels file beside the soundtrack and embedded in
// MP3, Opus and FLAC.
enum class ChapterMode { Off, PausesMerged, PausesLeftOut };

// "off", "merge", "omit"; none for another text.
std::optional<ChapterMode> parseChapterMode(const std::string& text);
const char* chapterModeId(ChapterMode mode);

// The episode's tags, written into every delivered file that carries tags
// (MP3, FLAC, Opus, M4A). Empty fields are not written; an empty title
// leaves the soundtrack's name.
struct EpisodeTags {
  std::string title, artist, album, genre, date, track, comment;
  std::string cover;  // the path of a JPEG or PNG image
};

struct OutputSettings {
  std::string preset = "Origine";
  OutputFormat format = OutputFormat::ImaAdpcmWav;
  uint32_t rate = 22050;  // 22 050, 44 100 or 48 000 Hz
  unsigned channels = 1;  // 1 or 2
  unsigned bits = 16;     // WAV and FLAC: 16 or 24
  Mp3Mode mp3Mode = Mp3Mode::Cbr;
  unsigned bitrateKbps = 128;          // MP3 CBR 64..320, Opus 32..256, AAC 64..320
  unsigned vbrQuality = 4;             // MP3 VBR 0 (best) .. 9
  std::optional<double> loudnessLufs;  // the integrated target; none: no loudness gain
  double truePeakDbtp = -1.0;          // the ceiling of the limiter (with a target)
  bool dualMono = false;               // a mono soundtrack measured as played on two speakers
  bool levelClips = false;             // "niveler les sons"
  bool speechHighPass = true;          // the comments' DC and rumble under 40 Hz taken away
  bool compressSpeech = false;         // the comments' peaks compressed before the limiter
  bool bridgePauses = false;           // the music up through the silent windows after a comment
  int32_t fadeOutTenths = 0;           // the music's fade at the end; 0: off
  int32_t crossfadeTenths = 0;         // overlap of consecutive music pieces; 0: off
  ChapterMode chapters = ChapterMode::Off;
  // With chapters on, also the podcast feeds' JSON chapters beside the
  // soundtrack (<name>.chapters.json).
  bool chaptersJson = false;
  EpisodeTags tags;
  bool id3v24 = false;  // MP3 tags as ID3v2.4 instead of ID3v2.3
  // Room tone: digital silence written before the first and after the last
  // mixed frame, in milliseconds (0: none). Audiobook stores ask for 0.5 to
  // 1 s at the head of a file and 1 to 5 s at its tail; on in "Livre audio"
  // only (0.75 s and 2 s). The chapters start after the head.
  int32_t roomToneHeadMs = 0;
  int32_t roomToneTailMs = 0;
  // One file per chapter (<name>-01.<ext>, <name>-02.<ext> ...) instead of
  // one file: the soundtrack mixed, gained and limited once, cut at the
  // chapters' bounds, each file with its own room tone and tags (its
  // chapter's title, track N/total). Off by default and in every preset;
  // not for the historic soundtrack.
  bool splitChapters = false;

  // The historic soundtrack, built by the exact mix.
  bool isOriginal() const { return format == OutputFormat::ImaAdpcmWav; }
  // ".wav", ".flac", ".mp3", ".opus" or ".m4a".
  std::string extension() const;
  // One line for the terminal: "FLAC 24 bit, 44 100 Hz, stereo".
  std::string describe() const;
};

// The presets, "Origine" first.
const std::vector<OutputSettings>& outputPresets();
// A preset by its name ("Livre audio") or by its short id ("livre-audio"),
// ignoring ASCII case; none when unknown.
std::optional<OutputSettings> findPreset(const std::string& name);
// The short ids of the presets, in order: origine, podcast, livre-audio,
// ebu-r128, streaming, podcast-aac.
std::string presetId(const std::string& presetName);

// "ima", "wav", "flac", "mp3", "opus", "m4a"; none for another text.
std::optional<OutputFormat> parseOutputFormat(const std::string& text);
const char* formatId(OutputFormat format);

// The longest room tone taken at either end, in milliseconds.
constexpr int32_t kLongestRoomToneMs = 60000;

// The loudness targets and ceilings taken.
constexpr double kLowestTargetLufs = -70.0;
constexpr double kHighestTargetLufs = -5.0;
constexpr double kHighestCeilingDbtp = 0.0;

// Why these settings cannot be delivered, starting with the command-line
// option of the value at fault ("--rate: Opus is coded at 48000 Hz only");
// empty when they can. The options are named after the fields (--format,
// --rate, --channels, --bits, --bitrate, --quality, --loudness,
// --true-peak, --fade-out, --crossfade, --level-clips, --compress-speech,
// --bridge-pauses, --room-tone, --split-chapters).
std::string validateOutputSettings(const OutputSettings& s);

// The settings kept in a key map: the preset first, then each "output.*" key
// found over it. Keys that cannot be read leave the preset's value and add a
// line to `warnings`.
OutputSettings outputSettingsFromKeys(const std::map<std::string, std::string>& keys,
                                      std::vector<std::string>* warnings = nullptr);
// Writes every "output.*" key of `s` into `keys`, leaving the other keys.
void outputSettingsToKeys(const OutputSettings& s, std::map<std::string, std::string>& keys);

// Every key the output settings keep in the settings file.
const std::vector<std::string>& outputSettingKeys();

// The output settings of the project's settings file at `path` (SETTINGS
// beside PARAMS): those it holds over the defaults ("Origine"), the
// defaults when it holds none. A file that exists but cannot be read, a key
// that cannot be read or settings that cannot be delivered give the
// defaults, with one line each in `warnings` saying why.
OutputSettings readOutputSettings(const std::string& path, std::vector<std::string>* warnings = nullptr);
// Writes them into the settings file at `path`, every other line kept and
// every output key written anew (so that one the settings leave out, the
// bit rate or the VBR quality, keeps no older value that would win on
// reading). False when the file cannot be written, or is there but cannot
// be read (a FIFO, a device, a file past its bound); it is then intact.
bool storeOutputSettings(const OutputSettings& s, const std::string& path);

// A decimal number ("-16", "-1.5", "+0.5"), nothing else.
std::optional<double> parseDecimal(const std::string& text);

}  // namespace kestrova
