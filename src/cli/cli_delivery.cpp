/*
 * Turns command-line words into delivery settings in two steps. takeDeliveryOption collects words
 * into a DeliveryOptions, checking little more than that numbers are numbers; applyDeliveryOptions
 * then lays them over an OutputSettings in a fixed order: preset, format, single fields, final
 * validation. That order, not the one typed, decides the result, so `--rate 48000 --preset
 * Podcast` keeps the 48000. Errors travel as text naming the option, empty when all is well. The
 * remaining functions load the project's settings, which serve as the base, and print a finished
 * build's figures.
 */
#include "cli/cli_delivery.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "project/project_settings.h"

namespace kestrova::cli {

const char* const kDeliveryDetails =
    "\n"
    "What the soundtrack is delivered as (the project's output settings, then\n"
    "these options over them):\n"
    "  --preset NAME         \"Origine\" (IMA ADPCM WAV, 22050 Hz mono, as built\n"
    "                        always; the default), \"Podcast\" (MP3 44100 Hz\n"
    "                        stereo 128 kbps, -16 LUFS, -1 dBTP), \"Livre audio\"\n"
    "                        (MP3 44100 Hz mono 192 kbps, -20 LUFS, -3 dBTP),\n"
    "                        \"Diffusion EBU R128\" (WAV 24 bit 48000 Hz stereo,\n"
    "                        -23 LUFS, -1 dBTP), \"Streaming\" (FLAC 44100 Hz\n"
    "                        stereo, -14 LUFS, -1 dBTP), \"Podcast AAC\" (AAC in\n"
    "                        M4A 44100 Hz stereo 128 kbps, -16 LUFS, -1 dBTP);\n"
    "                        or podcast, livre-audio, ebu-r128, streaming,\n"
    "                        podcast-aac, origine. Every preset but\n"
    "                        Origine fades the music out over 3 s.\n"
    "  --format F            ima, wav, flac, mp3, opus or m4a (written as\n"
    "                        NAME.wav, .flac, .mp3, .opus, .m4a: AAC)\n"
    "  --rate HZ             22050, 44100 or 48000 (Opus: 48000 only; AAC:\n"
    "                        44100 or 48000)\n"
    "  --channels N          1 (mono) or 2 (stereo)\n"
    "  --bits N              WAV and FLAC: 16 (dithered) or 24\n"
    "  --bitrate KBPS        MP3 constant bit rate (64-320), Opus (32-256),\n"
    "                        AAC (64-320)\n"
    "  --quality Q           MP3 variable bit rate, 0 (best) to 9\n"
    "  --loudness LUFS       the integrated loudness to reach (-70 to -5), with\n"
    "                        a true-peak limiter\n"
    "  --no-loudness         no loudness gain (the figures are still measured)\n"
    "  --true-peak DBTP      the limiter's ceiling (at most 0)\n"
    "  --dual-mono           a mono soundtrack measured as played on two speakers\n"
    "  --level-clips         bring every clip to a common loudness first, as it\n"
    "                        will sound; the noise between a comment's words\n"
    "                        rises by at most 6 dB\n"
    "  --compress-speech     compress the comments' peaks before the limiter\n"
    "                        (on in \"Livre audio\"; --no-compress-speech)\n"
    "  --no-bridge-pauses    let the music dip at every silent window after a\n"
    "                        comment, as the historic soundtrack does (every\n"
    "                        preset but Origine keeps it up until the next\n"
    "                        speech; --bridge-pauses)\n"
    "  --no-high-pass        keep the comments' DC and rumble (taken away under\n"
    "                        40 Hz by default)\n"
    "  --chapters[=merge|omit|off]\n"
    "                        one chapter per comment window: a labels file\n"
    "                        NAME.EXT.txt beside the soundtrack (start, end, name,\n"
    "                        tab-separated seconds), embedded too in MP3, Opus\n"
    "                        and FLAC; silent comments merged into the chapter\n"
    "                        before (merge, the default) or left out (omit)\n"
    "  --chapters-json, --no-chapters-json\n"
    "                        with chapters, also NAME.chapters.json, the JSON\n"
    "                        chapters podcast feeds link (on in the Podcast\n"
    "                        presets)\n"
    "  --fade-out TENTHS     the music's fade at the end (0: none)\n"
    "  --crossfade TENTHS    consecutive music pieces overlap (0: none)\n"
    "  --title T, --artist A, --album A, --genre G, --date D, --track N,\n"
    "  --comment C           the episode's tags in MP3, FLAC, Opus and M4A files\n"
    "                        (the title is the soundtrack's name by default)\n"
    "  --cover FILE          the episode's cover, a JPEG or PNG image of at most\n"
    "                        8 MB, in the same files\n"
    "  --room-tone HEAD,TAIL digital silence at the head and the tail of the\n"
    "                        file, in milliseconds (\"Livre audio\": 750,2000,\n"
    "                        as audiobook stores ask); the chapters start\n"
    "                        after the head\n"
    "  --no-room-tone        none at either end\n"
    "  --id3v2.4             MP3 tags as ID3v2.4 (default: ID3v2.3, whose\n"
    "                        chapters every player reads)\n"
    "  --split-chapters, --no-split-chapters\n"
    "                        one file per chapter, NAME-01.EXT, NAME-02.EXT ...\n"
    "                        (the silent comments in the chapter before), as\n"
    "                        audiobook stores ask: mixed and brought to the\n"
    "                        loudness once, each file with its own room tone,\n"
    "                        the chapter's title and track N/total; no labels\n"
    "                        or JSON chapters (off by default; not Origine).\n"
    "                        After a preset whose store sets an RMS range\n"
    "                        (Livre audio), a file outside it is trimmed to\n"
    "                        1 dB inside, its peaks limited\n"
    "Every build prints the soundtrack's integrated loudness, loudness range\n"
    "and true peak.\n";

namespace {

// Accepts an optional sign followed by digits and nothing else: "12.5", "48k", " 5" and a lone "+"
// give nullopt. The limit of 10 characters counts the sign and keeps strtol from overflowing where
// long has 64 bits, the largest value being 9999999999.
std::optional<long> wholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::size_t k = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (k == text.size()) return std::nullopt;
  for (; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // Every character has been checked by now, so strtol has no unread tail to report.
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

// On false, neither `i` nor `o` has changed, so the caller can offer the same word to another
// parser. On true, `i` stands on the last word used, which leaves the caller's own loop to step
// past it, and `error` must still be looked at: true means only that the option was recognized.
bool takeDeliveryOption(const Args& args, std::size_t& i, DeliveryOptions& o, std::string& error) {
  std::string name = args[i];
  std::optional<std::string> inlineValue;
  // Only words that begin with "--" are split, and at the first '=', so "--title=a=b" gives the
  // value "a=b".
  if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
    inlineValue = name.substr(eq + 1);
    name.resize(eq);
  }
  if (name == "--chapters") {
    // The mode can come only after '='. Bare --chapters means merge and never looks at the next
    // word, so in `--chapters omit` the "omit" is left for the caller.
    o.chapters = parseChapterMode(inlineValue.value_or("merge"));
    // Reading *inlineValue relies on parseChapterMode accepting "merge": only then does a failure
    // imply that a value was given.
    if (!o.chapters) error = "--chapters takes merge, omit or off, not '" + *inlineValue + "'";
    return true;
  }
  if (name == "--chapters-json" || name == "--no-chapters-json") {
    if (inlineValue) error = name + " takes no value";
    // Both spellings write the same optional, so the last one typed wins, and giving neither
    // leaves the choice of the preset or the project.
    o.chaptersJson = name == "--chapters-json";
    return true;
  }
  if (name == "--split-chapters" || name == "--no-split-chapters") {
    if (inlineValue) error = name + " takes no value";
    o.splitChapters = name == "--split-chapters";
    return true;
  }
  // Options without a value only ever set their bool to true. A --no- form here has a field of its
  // own, so that applyDeliveryOptions can see both forms given and refuse the pair.
  bool* flag = nullptr;
  if (name == "--id3v2.4")
    flag = &o.id3v24;
  else if (name == "--level-clips")
    flag = &o.levelClips;
  else if (name == "--compress-speech")
    flag = &o.compressSpeech;
  else if (name == "--no-compress-speech")
    flag = &o.noCompressSpeech;
  else if (name == "--bridge-pauses")
    flag = &o.bridgePauses;
  else if (name == "--no-bridge-pauses")
    flag = &o.noBridgePauses;
  else if (name == "--no-high-pass")
    flag = &o.noHighPass;
  else if (name == "--no-loudness")
    flag = &o.noLoudness;
  else if (name == "--dual-mono")
    flag = &o.dualMono;
  else if (name == "--no-room-tone")
    flag = &o.noRoomTone;
  if (flag) {
    // The flag is still set below in this case; `error` alone tells the caller that the word was
    // wrong.
    if (inlineValue) error = name + " takes no value";
    *flag = true;
    return true;
  }
  // Exactly one of these pointers is set by the chain below, and its type decides how the value is
  // read. An unknown name returns false before a value is taken, which keeps `i` unchanged.
  std::optional<std::string>* text = nullptr;
  std::optional<long>* whole = nullptr;
  std::optional<double>* decimal = nullptr;
  if (name == "--preset")
    text = &o.preset;
  else if (name == "--title")
    text = &o.title;
  else if (name == "--artist")
    text = &o.artist;
  else if (name == "--album")
    text = &o.album;
  else if (name == "--genre")
    text = &o.genre;
  else if (name == "--date")
    text = &o.date;
  else if (name == "--track")
    text = &o.track;
  else if (name == "--comment")
    text = &o.comment;
  else if (name == "--cover")
    text = &o.cover;
  else if (name == "--room-tone")
    text = &o.roomTone;
  else if (name == "--format")
    text = &o.format;
  else if (name == "--rate")
    whole = &o.rate;
  else if (name == "--channels")
    whole = &o.channels;
  else if (name == "--bits")
    whole = &o.bits;
  else if (name == "--bitrate")
    whole = &o.bitrate;
  else if (name == "--quality")
    whole = &o.quality;
  else if (name == "--fade-out")
    whole = &o.fadeOut;
  else if (name == "--crossfade")
    whole = &o.crossfade;
  else if (name == "--loudness")
    decimal = &o.loudness;
  else if (name == "--true-peak")
    decimal = &o.truePeak;
  else
    return false;
  // A value after '=' is preferred, even an empty one: "--title=" is an empty title, not a missing
  // value. Otherwise the next word is taken whatever it looks like, which is what lets `--loudness
  // -16` work.
  std::string value;
  if (inlineValue) {
    value = *inlineValue;
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = name + " needs a value";
    return true;
  }
  // A repeated option replaces the earlier value. A number that cannot be read leaves its optional
  // empty, with `error` set.
  if (text) {
    *text = value;
  } else if (whole) {
    *whole = wholeNumber(value);
    if (!*whole) error = name + " needs a whole number, not '" + value + "'";
  } else {
    *decimal = parseDecimal(value);
    if (!*decimal) error = name + " needs a number, not '" + value + "'";
  }
  return true;
}

// Changes `s` in place and returns at the first error, so after a non-empty result `s` may be half
// changed and must not be used. Each step relies on the earlier ones: the format adjusts what the
// preset gave, and the single fields override both.
std::string applyDeliveryOptions(const DeliveryOptions& o, OutputSettings& s) {
  if (o.preset) {
    const std::optional<OutputSettings> p = findPreset(*o.preset);
    if (!p)
      return "--preset: no preset '" + *o.preset +
             "' (Origine, Podcast, \"Livre audio\", \"Diffusion EBU R128\", Streaming, \"Podcast AAC\")";
    // Replaces the settings as a whole, not field by field, so what the project had set does not
    // survive a --preset.
    s = *p;
  }
  if (o.format) {
    const std::optional<OutputFormat> f = parseOutputFormat(*o.format);
    if (!f) return "--format: ima, wav, flac, mp3, opus or m4a, not '" + *o.format + "'";
    // Naming the format already in force changes nothing, so `--preset Podcast --format mp3` keeps
    // the preset's bit rate.
    if (*f != s.format) {
      if (*f == OutputFormat::ImaAdpcmWav) {
        // The historic soundtrack takes none of the delivery's processing.
        OutputSettings original;
        // Drops a preset given on the same command line as well: `--preset Podcast --format ima`
        // ends on the default settings, and the single options below are still applied to them.
        s = original;
      } else {
        // Original settings lose their preset name when they leave that format; those of another
        // preset keep theirs.
        if (s.isOriginal()) s.preset.clear();
        s.format = *f;
        // These are starting values: --rate and --bitrate are applied further down and can still
        // replace them.
        if (*f == OutputFormat::Opus) {
          s.rate = 48000;
          s.bitrateKbps = 96;
        }
        // AAC has no 22 050 Hz rate of its own in the presets' sense.
        if (*f == OutputFormat::M4a && s.rate == 22050) s.rate = 44100;
        // Only WAV and FLAC keep a chosen depth: "Diffusion EBU R128" with --format mp3 goes from
        // 24 bits back to 16.
        if (*f != OutputFormat::Wav && *f != OutputFormat::Flac) s.bits = 16;
      }
    }
  }
  // Both options set mp3Mode, so without this test the later block would silently win.
  if (o.bitrate && o.quality) return "--quality: give --bitrate or --quality, not both";
  if (o.noLoudness && o.loudness) return "--no-loudness: give --loudness or --no-loudness, not both";
  // Keeps an out-of-range number out of range instead of letting it wrap into a plausible one.
  // 4295015296 is 2^32 + 48000 and a bare cast to 32 bits would make it 48000; here it becomes
  // 2147483647. Negative numbers become 4294967295. Judging the result is left to
  // validateOutputSettings.
  const auto narrow = [](long v) { return v < 0 ? 0xFFFFFFFFu : static_cast<unsigned>(std::min<long>(v, 0x7FFFFFFF)); };
  if (o.rate) s.rate = narrow(*o.rate);
  if (o.channels) s.channels = narrow(*o.channels);
  if (o.bits) s.bits = narrow(*o.bits);
  // Tested against the format after --preset and --format, so `--preset Podcast --format flac
  // --bitrate 128` is refused.
  if (o.bitrate) {
    if (s.format != OutputFormat::Mp3 && s.format != OutputFormat::Opus && s.format != OutputFormat::M4a)
      return "--bitrate: only MP3, Opus and AAC have a bit rate";
    s.bitrateKbps = narrow(*o.bitrate);
    // Needed when the settings so far had a variable bit rate, since the bit rate alone would not
    // change the mode.
    s.mp3Mode = Mp3Mode::Cbr;
  }
  // The range is checked here, before the cast, because a negative quality would turn into a huge
  // unsigned number.
  if (o.quality) {
    if (s.format != OutputFormat::Mp3) return "--quality: only MP3 has a variable bit rate quality";
    if (*o.quality < 0 || *o.quality > 9) return "--quality: 0 (best) to 9";
    s.vbrQuality = static_cast<unsigned>(*o.quality);
    s.mp3Mode = Mp3Mode::Vbr;
  }
  if (o.loudness) s.loudnessLufs = *o.loudness;
  // Removes the target that a preset or the project set; an empty loudnessLufs means no gain
  // towards a target.
  if (o.noLoudness) s.loudnessLufs.reset();
  if (o.truePeak) s.truePeakDbtp = *o.truePeak;
  if (o.dualMono) s.dualMono = true;
  if (o.levelClips) s.levelClips = true;
  if (o.compressSpeech && o.noCompressSpeech)
    return "--no-compress-speech: give --compress-speech or --no-compress-speech, not both";
  if (o.bridgePauses && o.noBridgePauses)
    return "--no-bridge-pauses: give --bridge-pauses or --no-bridge-pauses, not both";
  // With neither form given, the value from the preset or the project stands; the same goes for
  // the pauses below.
  if (o.compressSpeech) s.compressSpeech = true;
  if (o.noCompressSpeech) s.compressSpeech = false;
  if (o.bridgePauses) s.bridgePauses = true;
  if (o.noBridgePauses) s.bridgePauses = false;
  if (o.noHighPass) s.speechHighPass = false;
  if (o.chapters) s.chapters = *o.chapters;
  if (o.chaptersJson) s.chaptersJson = *o.chaptersJson;
  if (o.id3v24) s.id3v24 = true;
  if (o.splitChapters) s.splitChapters = *o.splitChapters;
  // A tag is one line in the settings file: line ends become spaces.
  const auto tag = [](const std::optional<std::string>& given, std::string& field) {
    // An absent option keeps the project's tag, while an empty one, as in "--title=", clears it.
    if (!given) return;
    field = *given;
    for (char& c : field)
      if (c == '\n' || c == '\r') c = ' ';
  };
  tag(o.title, s.tags.title);
  tag(o.artist, s.tags.artist);
  tag(o.album, s.tags.album);
  tag(o.genre, s.tags.genre);
  tag(o.date, s.tags.date);
  tag(o.track, s.tags.track);
  tag(o.comment, s.tags.comment);
  tag(o.cover, s.tags.cover);
  if (o.roomTone && o.noRoomTone) return "--no-room-tone: give --room-tone or --no-room-tone, not both";
  if (o.noRoomTone) s.roomToneHeadMs = s.roomToneTailMs = 0;
  if (o.roomTone) {
    const std::size_t comma = o.roomTone->find(',');
    // Without a comma both halves stay empty and the test below refuses the text. "750,2000" gives
    // 750 and 2000; "750,2000,1" fails because the tail "2000,1" is not a whole number, and so
    // does a space after the comma.
    const std::optional<long> head =
        comma == std::string::npos ? std::nullopt : wholeNumber(o.roomTone->substr(0, comma));
    const std::optional<long> tail =
        comma == std::string::npos ? std::nullopt : wholeNumber(o.roomTone->substr(comma + 1));
    // Checked as long, before the casts to int32_t below, so that a large number cannot be cut
    // down to one that fits.
    if (!head || !tail || *head < 0 || *tail < 0 || *head > kLongestRoomToneMs || *tail > kLongestRoomToneMs)
      return "--room-tone: HEAD,TAIL in milliseconds, each 0 to " + std::to_string(kLongestRoomToneMs) + ", not '" +
             *o.roomTone + "'";
    s.roomToneHeadMs = static_cast<int32_t>(*head);
    s.roomToneTailMs = static_cast<int32_t>(*tail);
  }
  if (o.fadeOut) {
    // 0x7FFFFFFF is the largest int32_t, so the cast below keeps the value. The crossfade follows
    // the same rule.
    if (*o.fadeOut < 0 || *o.fadeOut > 0x7FFFFFFF) return "--fade-out: a length in tenths of a second, 0 or more";
    s.fadeOutTenths = static_cast<int32_t>(*o.fadeOut);
  }
  if (o.crossfade) {
    if (*o.crossfade < 0 || *o.crossfade > 0x7FFFFFFF) return "--crossfade: a length in tenths of a second, 0 or more";
    s.crossfadeTenths = static_cast<int32_t>(*o.crossfade);
  }
  // Runs last because it has to see the settings with every option applied. Its text is passed on
  // as this function's own result.
  return validateOutputSettings(s);
}

// Warnings never stop the command: they go to stderr and the settings that were read are returned
// either way.
OutputSettings projectOutputSettings() {
  std::vector<std::string> warnings;
  OutputSettings s = readOutputSettings(kProjectSettingsFileName, &warnings);
  if (!warnings.empty()) {
    std::string line;
    // Joins the warnings with "; " so that a file with several problems still gives a single line.
    for (const std::string& w : warnings) line += (line.empty() ? "" : "; ") + w;
    std::fprintf(stderr, "kestrova-cli: warning: %s: %s; the default output settings apply\n", kProjectSettingsFileName,
                 line.c_str());
  }
  return s;
}

// Which lines appear depends on the build: the overall loudness only when there are no parts, the
// gain only when a loudness target was set, the limiter only when it had work to do.
void printDeliveryFigures(const DeliveryOutcome& out, const OutputSettings& s) {
  std::printf("format: %s\n", s.describe().c_str());
  // Split, each file's loudness is printed with it.
  if (out.parts.empty()) std::printf("loudness: %s\n", describeLoudness(out.loudness).c_str());
  if (s.loudnessLufs) {
    std::printf("gain: %+.1f dB to %.1f LUFS (mix at %s)%s\n", out.gainDb, *s.loudnessLufs,
                describeLoudness(out.mixLoudness).c_str(), out.limited ? "" : ", no limiting needed");
    // The stored gain is negative when peaks were reduced, so it is negated for display: -3.2
    // prints as 3.2 dB of reduction.
    if (out.limited)
      std::printf("limiter: peaks under %.1f dBTP, at most %.1f dB of reduction\n", s.truePeakDbtp,
                  -out.lowestLimiterGainDb);
  }
  if (out.clampedSamples > 0)
    std::printf("%llu échantillons écrêtés\n", static_cast<unsigned long long>(out.clampedSamples));
}

}  // namespace kestrova::cli
