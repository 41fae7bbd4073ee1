/*
 * Manages the output settings of a soundtrack: named presets, their form as "output." keys, and
 * the check that the values fit together. Reading starts from the preset the keys name, lays the
 * other keys over it and notes each one it cannot use; readOutputSettings then validates the whole
 * and returns the defaults if anything was wrong. Storing goes the other way and replaces the
 * "output." lines of the settings file, keeping the other keys.
 */
#include "project/output_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "project/project_settings.h"

namespace kestrova {

namespace {

// Starts from the defaults of OutputSettings, so a field not set here keeps its default. The
// fade-out and the bridged pauses set for each preset built here are refused by
// validateOutputSettings for the IMA ADPCM soundtrack, so a preset of that format cannot be made
// with this function as it is.
OutputSettings preset(const char* name, OutputFormat format, uint32_t rate, unsigned channels, unsigned bits,
                      unsigned kbps, double lufs, double ceiling) {
  OutputSettings s;
  s.preset = name;
  s.format = format;
  s.rate = rate;
  s.channels = channels;
  s.bits = bits;
  s.mp3Mode = Mp3Mode::Cbr;
  s.bitrateKbps = kbps;
  s.loudnessLufs = lufs;
  s.truePeakDbtp = ceiling;
  s.fadeOutTenths = 30;  // 3 s
  s.bridgePauses = true;
  return s;
}

// The episode's tags by their key's field name ("title" for output.title).
constexpr const char* kEpisodeTagFields[] = {"title", "artist", "album", "genre", "date", "track", "comment", "cover"};

// Returns a pointer into `t`, valid as long as `t` is, or null for a name that is not a tag. A tag
// added here also needs its name in kEpisodeTagFields to be written and its key in
// outputSettingKeys to be stored and read.
std::string* episodeTagField(EpisodeTags& t, const std::string& field) {
  if (field == "title") return &t.title;
  if (field == "artist") return &t.artist;
  if (field == "album") return &t.album;
  if (field == "genre") return &t.genre;
  if (field == "date") return &t.date;
  if (field == "track") return &t.track;
  if (field == "comment") return &t.comment;
  if (field == "cover") return &t.cover;
  return nullptr;
}

// Folds ASCII letters only; the bytes of an accented UTF-8 letter pass through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string formatNumber(double v) {
  char buf[32];
  // Six significant digits without trailing zeros: -16.0 becomes "-16".
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A whole number within 32 signed bits: none past it, so that no value
// wraps when it is kept in a field.
std::optional<long> parseWhole(const std::string& text) {
  // The longest 32-bit value, "-2147483648", has 11 characters, so this limit turns none away that
  // is written without leading zeros.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  // strtol would skip leading blanks and stop quietly at the first character that is no digit, so
  // " 12" and "12abc" have to be refused before it runs.
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// Of the three rates offered, 22050 Hz is the one left to MPEG-2, which has its own table of bit
// rates.
bool isMpeg1Rate(uint32_t rate) { return rate == 44100 || rate == 48000; }

// The constant bit rates LAME codes at a rate, within 64..320 kbps.
bool isMp3Bitrate(unsigned kbps, uint32_t rate) {
  static const unsigned mpeg1[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  // This table stops at 160 kbps and has 144, which the other lacks, so a bit rate accepted at one
  // sample rate may be refused at another.
  static const unsigned mpeg2[] = {64, 80, 96, 112, 128, 144, 160};
  if (isMpeg1Rate(rate)) return std::find(std::begin(mpeg1), std::end(mpeg1), kbps) != std::end(mpeg1);
  return std::find(std::begin(mpeg2), std::end(mpeg2), kbps) != std::end(mpeg2);
}

}  // namespace

// Both kinds of WAV, IMA ADPCM and PCM, come out of the default branch.
std::string OutputSettings::extension() const {
  switch (format) {
    case OutputFormat::Flac:
      return ".flac";
    case OutputFormat::Mp3:
      return ".mp3";
    case OutputFormat::Opus:
      return ".opus";
    case OutputFormat::M4a:
      return ".m4a";
    default:
      return ".wav";
  }
}

// For the "Podcast" preset this gives "MP3 128 kbps CBR, 44100 Hz, stereo". The switch has no
// default, so a format added without a case would leave the text starting with a comma.
std::string OutputSettings::describe() const {
  std::string text;
  switch (format) {
    case OutputFormat::ImaAdpcmWav:
      text = "WAV IMA ADPCM";
      break;
    case OutputFormat::Wav:
      text = "WAV " + std::to_string(bits) + " bit";
      break;
    case OutputFormat::Flac:
      text = "FLAC " + std::to_string(bits) + " bit";
      break;
    case OutputFormat::Mp3:
      text = mp3Mode == Mp3Mode::Cbr ? "MP3 " + std::to_string(bitrateKbps) + " kbps CBR"
                                     : "MP3 VBR quality " + std::to_string(vbrQuality);
      break;
    case OutputFormat::Opus:
      text = "Opus " + std::to_string(bitrateKbps) + " kbps";
      break;
    case OutputFormat::M4a:
      text = "AAC " + std::to_string(bitrateKbps) + " kbps";
      break;
  }
  text += ", " + std::to_string(rate) + " Hz, " + (channels == 2 ? "stereo" : "mono");
  return text;
}

const std::vector<OutputSettings>& outputPresets() {
  // Built on the first call and then shared by all callers through the reference; findPreset hands
  // out copies.
  static const std::vector<OutputSettings> presets = [] {
    std::vector<OutputSettings> p;
    p.push_back(OutputSettings{});  // "Origine"
    p.push_back(preset("Podcast", OutputFormat::Mp3, 44100, 2, 16, 128, -16.0, -1.0));
    // p.back() is the preset just added, so such lines must stay directly below its push_back.
    p.back().chaptersJson = true;
    p.push_back(preset("Livre audio", OutputFormat::Mp3, 44100, 1, 16, 192, -20.0, -3.0));
    p.back().compressSpeech = true;
    p.back().roomToneHeadMs = 750;
    p.back().roomToneTailMs = 2000;
    p.push_back(preset("Diffusion EBU R128", OutputFormat::Wav, 48000, 2, 24, 128, -23.0, -1.0));
    p.push_back(preset("Streaming", OutputFormat::Flac, 44100, 2, 16, 128, -14.0, -1.0));
    p.push_back(preset("Podcast AAC", OutputFormat::M4a, 44100, 2, 16, 128, -16.0, -1.0));
    p.back().chaptersJson = true;
    return p;
  }();
  return presets;
}

// A name of one word is its own id in lower case, "Streaming" giving "streaming". A new preset
// with a space in its name needs a line here, or its id will hold the space.
std::string presetId(const std::string& presetName) {
  if (presetName == "Livre audio") return "livre-audio";
  if (presetName == "Diffusion EBU R128") return "ebu-r128";
  if (presetName == "Podcast AAC") return "podcast-aac";
  return lower(presetName);
}

// Matches the folded name against both the preset's name and its id, so "LIVRE AUDIO" and
// "livre-audio" find the same preset. The result is a copy that the caller can change without
// touching the shared list.
std::optional<OutputSettings> findPreset(const std::string& name) {
  const std::string wanted = lower(name);
  for (const OutputSettings& p : outputPresets())
    if (lower(p.preset) == wanted || presetId(p.preset) == wanted) return p;
  return std::nullopt;
}

// Several spellings lead to one format while formatId gives back a single one, so "aac" is stored
// as "m4a" and "adpcm" as "ima".
std::optional<OutputFormat> parseOutputFormat(const std::string& text) {
  const std::string t = lower(text);
  if (t == "ima" || t == "ima-adpcm" || t == "adpcm") return OutputFormat::ImaAdpcmWav;
  if (t == "wav") return OutputFormat::Wav;
  if (t == "flac") return OutputFormat::Flac;
  if (t == "mp3") return OutputFormat::Mp3;
  if (t == "opus") return OutputFormat::Opus;
  if (t == "m4a" || t == "aac") return OutputFormat::M4a;
  return std::nullopt;
}

// Each id must be a spelling that parseOutputFormat accepts, since outputSettingsToKeys writes it
// and outputSettingsFromKeys reads it back.
const char* formatId(OutputFormat format) {
  switch (format) {
    case OutputFormat::Wav:
      return "wav";
    case OutputFormat::Flac:
      return "flac";
    case OutputFormat::Mp3:
      return "mp3";
    case OutputFormat::Opus:
      return "opus";
    case OutputFormat::M4a:
      return "m4a";
    default:
      return "ima";
  }
}

// Accepts an optional sign, digits and at most one point: "-16", ".5" and "5." pass, while "1e3",
// "nan", "inf" and a decimal comma are refused before strtod sees them.
std::optional<double> parseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 24) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = false, point = false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] >= '0' && text[k] <= '9') {
      digits = true;
    } else if (text[k] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A sign or a point alone gets through the loop and is stopped here.
  if (!digits) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

// Returns the first problem found, or an empty text when there is none. Rate and channels come
// first for every format, then the rules of the IMA ADPCM soundtrack, those of each other format,
// and last the shared ranges. Each message starts with an option name and a space;
// readOutputSettings cuts it at that space, so a new message must keep this form.
std::string validateOutputSettings(const OutputSettings& s) {
  if (s.rate != 22050 && s.rate != 44100 && s.rate != 48000)
    return "--rate: " + std::to_string(s.rate) + " Hz is not offered (22050, 44100 or 48000)";
  if (s.channels != 1 && s.channels != 2) return "--channels: 1 (mono) or 2 (stereo)";
  if (s.isOriginal()) {
    // Choosing this format over the "Podcast" preset without giving a rate ends here, because the
    // preset's 44100 Hz stays in place.
    if (s.rate != 22050) return "--rate: the IMA ADPCM soundtrack is 22050 Hz only";
    if (s.channels != 1) return "--channels: the IMA ADPCM soundtrack is mono only";
    if (s.bits != 16) return "--bits: the IMA ADPCM soundtrack has no bit depth to choose";
    if (s.loudnessLufs) return "--loudness: the IMA ADPCM soundtrack is built without loudness processing";
    if (s.fadeOutTenths != 0) return "--fade-out: the IMA ADPCM soundtrack has no fade-out";
    if (s.crossfadeTenths != 0) return "--crossfade: the IMA ADPCM soundtrack has no cross-fade";
    if (s.levelClips) return "--level-clips: the IMA ADPCM soundtrack does not level its clips";
    if (s.compressSpeech) return "--compress-speech: the IMA ADPCM soundtrack does not compress its comments";
    if (s.bridgePauses) return "--bridge-pauses: the IMA ADPCM soundtrack keeps its music's ramps";
    if (s.roomToneHeadMs != 0 || s.roomToneTailMs != 0) return "--room-tone: the IMA ADPCM soundtrack has no room tone";
    // Shown in the window's own (French) message too.
    if (s.splitChapters)
      return "--split-chapters: la bande sonore Origine (IMA ADPCM) s'écrit en un seul fichier, elle ne se découpe "
             "pas par chapitre";
  }
  const bool pcm = s.format == OutputFormat::Wav || s.format == OutputFormat::Flac;
  if (pcm && s.bits != 16 && s.bits != 24) return "--bits: 16 or 24";
  // Coded formats must keep the depth at 16. Taking the "Diffusion EBU R128" preset and changing
  // only its format to MP3 leaves 24 here, which is reported rather than ignored.
  if (!pcm && !s.isOriginal() && s.bits != 16)
    return std::string("--bits: ") +
           (s.format == OutputFormat::Mp3    ? "MP3"
            : s.format == OutputFormat::Opus ? "Opus"
                                             : "AAC") +
           " has no bit depth of " + std::to_string(s.bits);
  if (s.format == OutputFormat::Mp3) {
    // The bit rate counts only in CBR mode and the quality only in VBR mode, so a leftover value
    // of the other mode does no harm.
    if (s.mp3Mode == Mp3Mode::Cbr && !isMp3Bitrate(s.bitrateKbps, s.rate))
      return "--bitrate: MP3 at " + std::to_string(s.rate) + " Hz is not coded at " + std::to_string(s.bitrateKbps) +
             " kbps (" + (isMpeg1Rate(s.rate) ? "64 80 96 112 128 160 192 224 256 320" : "64 80 96 112 128 144 160") +
             ")";
    if (s.mp3Mode == Mp3Mode::Vbr && s.vbrQuality > 9) return "--quality: 0 (best) to 9";
  }
  if (s.format == OutputFormat::Opus) {
    // The presets at 44100 Hz therefore need their rate changed along with the format.
    if (s.rate != 48000) return "--rate: Opus is coded at 48000 Hz only";
    if (s.bitrateKbps < 32 || s.bitrateKbps > 256) return "--bitrate: Opus takes 32 to 256 kbps";
  }
  if (s.format == OutputFormat::M4a) {
    if (s.rate != 44100 && s.rate != 48000) return "--rate: AAC is coded at 44100 or 48000 Hz";
    if (s.bitrateKbps < 64 || s.bitrateKbps > 320) return "--bitrate: AAC takes 64 to 320 kbps";
  }
  // Without a target there is nothing to check. A NaN makes both range comparisons false and would
  // pass them, which is why isfinite is asked first.
  if (s.loudnessLufs &&
      (!std::isfinite(*s.loudnessLufs) || *s.loudnessLufs < kLowestTargetLufs || *s.loudnessLufs > kHighestTargetLufs))
    return "--loudness: the target must lie within -70 to -5 LUFS, not " + formatNumber(*s.loudnessLufs);
  // The ceiling shares its lower bound with the loudness target, so a change of kLowestTargetLufs
  // moves both. The limits named in these two messages are plain text and must be changed by hand.
  if (!std::isfinite(s.truePeakDbtp) || s.truePeakDbtp > kHighestCeilingDbtp || s.truePeakDbtp < kLowestTargetLufs)
    return "--true-peak: the ceiling must lie within -70 to 0 dBTP, not " + formatNumber(s.truePeakDbtp);
  if (s.fadeOutTenths < 0) return "--fade-out: a length in tenths of a second, 0 or more";
  if (s.crossfadeTenths < 0) return "--crossfade: a length in tenths of a second, 0 or more";
  if (s.roomToneHeadMs < 0 || s.roomToneHeadMs > kLongestRoomToneMs || s.roomToneTailMs < 0 ||
      s.roomToneTailMs > kLongestRoomToneMs)
    return "--room-tone: each length in milliseconds, 0 to " + std::to_string(kLongestRoomToneMs);
  return std::string();
}

// A key that cannot be used leaves its field as the preset or the default set it, and adds a
// warning if the caller gave a list. Values are read one at a time and not weighed against each
// other: a rate of 12345 is taken here and refused later by validateOutputSettings.
OutputSettings outputSettingsFromKeys(const std::map<std::string, std::string>& keys,
                                      std::vector<std::string>* warnings) {
  const auto warn = [&](const std::string& key, const std::string& value) {
    if (warnings) warnings->push_back("ignored " + key + "=" + value);
  };
  OutputSettings s;
  // The preset comes before the loop because assigning it replaces every field. Taken in the map's
  // order, "output.preset" would follow "output.bits" and undo it.
  if (auto it = keys.find("output.preset"); it != keys.end()) {
    if (auto p = findPreset(it->second))
      s = *p;
    else
      warn(it->first, it->second);
  }
  for (const auto& [key, value] : keys) {
    if (key.rfind("output.", 0) != 0 || key == "output.preset") continue;
    // 7 is the length of "output.".
    const std::string field = key.substr(7);
    const std::optional<long> whole = parseWhole(value);
    // Zero counts as positive here, so that a fade-out of 0 can be read.
    const bool positive = whole && *whole >= 0;
    bool ok = true;
    // Most branches test the value together with the name. A known field with a bad value, such as
    // a rate of -1, thus matches no branch and falls to the last one, where it is marked as
    // ignored.
    if (field == "format") {
      if (auto f = parseOutputFormat(value))
        s.format = *f;
      else
        ok = false;
    } else if (field == "rate" && positive) {
      s.rate = static_cast<uint32_t>(*whole);
    } else if (field == "channels" && positive) {
      s.channels = static_cast<unsigned>(*whole);
    } else if (field == "bits" && positive) {
      s.bits = static_cast<unsigned>(*whole);
    } else if (field == "bitrate" && positive) {
      s.bitrateKbps = static_cast<unsigned>(*whole);
      s.mp3Mode = Mp3Mode::Cbr;
    } else if (field == "quality" && positive) {
      s.vbrQuality = static_cast<unsigned>(*whole);
      // Keys come in byte order, "bitrate" before "quality", so when both are usable this branch
      // runs last and the mode ends as VBR.
      s.mp3Mode = Mp3Mode::Vbr;
    } else if (field == "loudness") {
      // Removes the target a preset brought along, which no number could do.
      if (value == "off")
        s.loudnessLufs.reset();
      else if (auto v = parseDecimal(value))
        s.loudnessLufs = *v;
      else
        ok = false;
    } else if (field == "true_peak") {
      if (auto v = parseDecimal(value))
        s.truePeakDbtp = *v;
      else
        ok = false;
    } else if (field == "dual_mono" && (value == "0" || value == "1")) {
      // Switches take exactly "0" or "1"; "true" or "yes" is warned about and changes nothing.
      s.dualMono = value == "1";
    } else if (field == "level_clips" && (value == "0" || value == "1")) {
      s.levelClips = value == "1";
    } else if (field == "high_pass" && (value == "0" || value == "1")) {
      s.speechHighPass = value == "1";
    } else if (field == "compress_speech" && (value == "0" || value == "1")) {
      s.compressSpeech = value == "1";
    } else if (field == "bridge_pauses" && (value == "0" || value == "1")) {
      s.bridgePauses = value == "1";
    } else if (field == "chapters_json" && (value == "0" || value == "1")) {
      s.chaptersJson = value == "1";
    } else if (field == "id3v24" && (value == "0" || value == "1")) {
      s.id3v24 = value == "1";
    } else if (field == "split_chapters" && (value == "0" || value == "1")) {
      s.splitChapters = value == "1";
    } else if (std::string* tag = episodeTagField(s.tags, field)) {
      *tag = value;
    } else if (field == "fade_out" && positive && *whole <= INT32_MAX) {
      s.fadeOutTenths = static_cast<int32_t>(*whole);
    } else if (field == "chapters") {
      if (auto mode = parseChapterMode(value))
        s.chapters = *mode;
      else
        ok = false;
    } else if (field == "crossfade" && positive && *whole <= INT32_MAX) {
      s.crossfadeTenths = static_cast<int32_t>(*whole);
    } else if (field == "room_tone_head" && positive && *whole <= kLongestRoomToneMs) {
      // Milliseconds, whereas the fade-out and the cross-fade count tenths of a second. A length
      // past the bound is dropped here, before validation.
      s.roomToneHeadMs = static_cast<int32_t>(*whole);
    } else if (field == "room_tone_tail" && positive && *whole <= kLongestRoomToneMs) {
      s.roomToneTailMs = static_cast<int32_t>(*whole);
    } else {
      ok = false;  // an unknown output key or a value that cannot be read
    }
    if (!ok) warn(key, value);
  }
  return s;
}

// Writes the settings in full, not just their differences from the preset, and leaves keys outside
// "output." alone. A key added here must also be listed in outputSettingKeys, or
// storeOutputSettings will not store it and readOutputSettings will not look for it.
void outputSettingsToKeys(const OutputSettings& s, std::map<std::string, std::string>& keys) {
  keys["output.preset"] = s.preset;
  keys["output.format"] = formatId(s.format);
  keys["output.rate"] = std::to_string(s.rate);
  keys["output.channels"] = std::to_string(s.channels);
  keys["output.bits"] = std::to_string(s.bits);
  // Which of the two keys is present decides the MP3 mode on reading. Both are erased so that an
  // old "output.quality" cannot stay beside a new "output.bitrate" and turn the mode back to VBR.
  keys.erase("output.bitrate");
  keys.erase("output.quality");
  // Any format but MP3 stores its bit rate, whatever the mode field holds.
  if (s.mp3Mode == Mp3Mode::Vbr && s.format == OutputFormat::Mp3)
    keys["output.quality"] = std::to_string(s.vbrQuality);
  else
    keys["output.bitrate"] = std::to_string(s.bitrateKbps);
  // "off" has to be written out: without the key, reading would bring back the preset's own
  // target, -16 for "Podcast".
  keys["output.loudness"] = s.loudnessLufs ? formatNumber(*s.loudnessLufs) : "off";
  keys["output.true_peak"] = formatNumber(s.truePeakDbtp);
  keys["output.dual_mono"] = std::to_string(s.dualMono ? 1 : 0);
  keys["output.level_clips"] = std::to_string(s.levelClips ? 1 : 0);
  keys["output.high_pass"] = std::to_string(s.speechHighPass ? 1 : 0);
  keys["output.compress_speech"] = std::to_string(s.compressSpeech ? 1 : 0);
  keys["output.bridge_pauses"] = std::to_string(s.bridgePauses ? 1 : 0);
  keys["output.fade_out"] = std::to_string(s.fadeOutTenths);
  keys["output.crossfade"] = std::to_string(s.crossfadeTenths);
  keys["output.chapters"] = chapterModeId(s.chapters);
  keys["output.chapters_json"] = std::to_string(s.chaptersJson ? 1 : 0);
  keys["output.id3v24"] = std::to_string(s.id3v24 ? 1 : 0);
  keys["output.room_tone_head"] = std::to_string(s.roomToneHeadMs);
  keys["output.room_tone_tail"] = std::to_string(s.roomToneTailMs);
  keys["output.split_chapters"] = std::to_string(s.splitChapters ? 1 : 0);
  // episodeTagField needs an object it may point into for writing, so the tags are read from a
  // copy of the const `s`.
  OutputSettings copy = s;
  for (const char* field : kEpisodeTagFields) {
    const std::string key = std::string("output.") + field;
    // The result is used without a null test, which holds only as long as episodeTagField knows
    // every name in kEpisodeTagFields.
    keys[key] = *episodeTagField(copy.tags, field);
  }
}

// Matches the exact words, unlike formats and presets: "Merge" gives nothing, and
// outputSettingsFromKeys then warns.
std::optional<ChapterMode> parseChapterMode(const std::string& text) {
  if (text == "off") return ChapterMode::Off;
  if (text == "merge") return ChapterMode::PausesMerged;
  if (text == "omit") return ChapterMode::PausesLeftOut;
  return std::nullopt;
}

// The counterpart of parseChapterMode. A mode added without a case here would be stored as "off"
// and lost on the next reading.
const char* chapterModeId(ChapterMode mode) {
  switch (mode) {
    case ChapterMode::PausesMerged:
      return "merge";
    case ChapterMode::PausesLeftOut:
      return "omit";
    default:
      return "off";
  }
}

// Serves both directions: readOutputSettings picks only these keys from the file, so a misspelt
// "output." key there raises no warning, and storeOutputSettings sets them in this order.
const std::vector<std::string>& outputSettingKeys() {
  static const std::vector<std::string> keys = {"output.preset",
                                                "output.format",
                                                "output.rate",
                                                "output.channels",
                                                "output.bits",
                                                "output.bitrate",
                                                "output.quality",
                                                "output.loudness",
                                                "output.true_peak",
                                                "output.dual_mono",
                                                "output.level_clips",
                                                "output.fade_out",
                                                "output.crossfade",
                                                "output.chapters",
                                                "output.chapters_json",
                                                "output.high_pass",
                                                "output.compress_speech",
                                                "output.bridge_pauses",
                                                "output.id3v24",
                                                "output.title",
                                                "output.artist",
                                                "output.album",
                                                "output.genre",
                                                "output.date",
                                                "output.track",
                                                "output.comment",
                                                "output.cover",
                                                "output.room_tone_head",
                                                "output.room_tone_tail",
                                                "output.split_chapters"};
  return keys;
}

// All or nothing: one unusable value or one failed check gives the defaults, not the part that was
// good. The problems are gathered in `found` because they decide the result even when the caller
// passes no list for the warnings.
OutputSettings readOutputSettings(const std::string& path, std::vector<std::string>* warnings) {
  std::vector<std::string> found;
  std::string problem;
  const ProjectSettings file = readProjectSettings(path, &problem);
  if (!problem.empty()) {
    if (warnings) warnings->push_back("the file " + problem);
    return OutputSettings();
  }
  std::map<std::string, std::string> keys;
  for (const std::string& key : outputSettingKeys())
    if (file.has(key)) keys[key] = file.get(key);
  OutputSettings s = outputSettingsFromKeys(keys, &found);
  // Runs even when keys were ignored, so the caller can learn of both kinds of problem in one
  // call.
  const std::string invalid = validateOutputSettings(s);
  // Without the option name the command line puts first ("--rate: ...").
  if (!invalid.empty()) found.push_back(invalid.substr(invalid.find(' ') + 1));
  if (found.empty()) return s;
  if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
  return OutputSettings();
}

// Takes the file's present text, removes its "output." lines, parses the rest again and sets the
// new values on top. Returns false when the old file could not be read or the new one could not be
// written.
bool storeOutputSettings(const OutputSettings& s, const std::string& path) {
  // A file that is there but was not read is not replaced: its other lines
  // would be lost.
  std::string problem;
  const std::string old = readProjectSettings(path, &problem).format();
  if (!problem.empty()) return false;
  std::string kept;
  for (std::size_t at = 0; at < old.size();) {
    std::size_t end = old.find('\n', at);
    // The line feed belongs to its line, and a last line without one ends with the text. Either
    // way `end` lies past `at`, so the loop moves on.
    end = end == std::string::npos ? old.size() : end + 1;
    // Drops every "output." line, even one whose key is not in outputSettingKeys, so no old value
    // outlives the new settings. A line shorter than the prefix compares unequal and is kept.
    if (old.compare(at, 7, "output.") != 0) kept.append(old, at, end - at);
    at = end;
  }
  ProjectSettings file = ProjectSettings::parse(kept);
  std::map<std::string, std::string> keys;
  outputSettingsToKeys(s, keys);
  // One of "output.bitrate" and "output.quality" is missing from `keys`, hence the test before
  // each set.
  for (const std::string& key : outputSettingKeys())
    if (const auto it = keys.find(key); it != keys.end()) file.set(key, it->second);
  return writeProjectSettings(file, path);
}

}  // namespace kestrova
