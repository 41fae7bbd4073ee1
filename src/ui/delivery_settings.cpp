/*
 * Turns delivery settings into the French text of the status line and runs the dialog that edits
 * them. The controller keeps a working copy of the settings and reaches the widgets only through
 * the view given to open(), which has to be called before any other method that uses the view.
 * show() copies the working settings into the view, and accept() reads the view back into a fresh
 * copy that replaces the working one once every check has passed. Choosing a format changes the
 * view alone, whereas choosing a preset replaces the working copy and shows it again. Lists travel
 * as indexes into the constant tables below, so table order and list order have to agree.
 */
#include "ui/delivery_settings.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "audio/encode/cover_art.h"
#include "project/chapter_titles.h"
#include "project/project_settings.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

// The position of a format here is its index in the dialog's list, since open() fills the list
// from this table and at() reads the choice back. The first entry is also the fallback of
// indexOf() and at(), so moving it changes what an unknown value becomes.
constexpr OutputFormat kFormats[] = {OutputFormat::ImaAdpcmWav, OutputFormat::Wav,  OutputFormat::Flac,
                                     OutputFormat::Mp3,         OutputFormat::Opus, OutputFormat::M4a};
constexpr uint32_t kRates[] = {22050, 44100, 48000};
// open() writes the three chapter labels by hand in this same order; reordering one without the
// other would store a mode the user did not pick.
constexpr ChapterMode kChapterModes[] = {ChapterMode::Off, ChapterMode::PausesMerged, ChapterMode::PausesLeftOut};

const char* formatName(OutputFormat f) {
  switch (f) {
    case OutputFormat::Wav:
      return "WAV";
    case OutputFormat::Flac:
      return "FLAC";
    case OutputFormat::Mp3:
      return "MP3";
    case OutputFormat::Opus:
      return "Opus";
    case OutputFormat::M4a:
      return "AAC (M4A)";
    // ImaAdpcmWav lands here, and so would any format added to the enum without a case of its own.
    default:
      return "WAV IMA ADPCM";
  }
}

// "44,1 kHz", "48 kHz", "22,05 kHz".
std::string kilohertz(uint32_t rate) {
  std::string text = std::to_string(rate / 1000);
  uint32_t rest = rate % 1000;
  if (rest) {
    // Adding 1000 and dropping the leading 1 keeps the zeros in front: for 22050 the rest is 50,
    // then "1050", "050", and "05" once the trailing zero goes, giving "22,05". Plain to_string
    // would give "22,5".
    std::string decimals = std::to_string(rest + 1000).substr(1);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    text += "," + decimals;
  }
  return text + " kHz";
}

}  // namespace

std::string frenchDecimal(double value, int decimals) {
  // snprintf would write infinity as letters, so values that are not finite are answered before
  // any formatting.
  if (!std::isfinite(value)) return value < 0 ? "\xE2\x88\x92\xE2\x88\x9E" : "\xE2\x88\x9E";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
  std::string text = buf;
  for (char& c : text)
    if (c == '.') c = ',';
  // The number is formatted without its sign, and the minus is put back only when some digit other
  // than zero is left: -0.04 with one decimal gives "0,0", not a negative zero.
  return (value < 0 && text.find_first_not_of("0,") != std::string::npos ? "\xE2\x88\x92" : "") + text;
}

namespace {

// A number as the dialog's fields show it and read it back ("-16", "-1.5").
std::string fieldNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

// A length in milliseconds as the room tone fields show it, in seconds:
// "0.75", "2".
std::string secondsField(int32_t ms) { return fieldNumber(ms / 1000.0); }

// Gives a pointer to member, so that show() and typedTags() can read and write the tags in one
// loop over kTagFields. Any field that is not a tag falls through to the cover, so pass only tag
// fields or Cover.
std::string EpisodeTags::*tagMember(DeliveryText field) {
  switch (field) {
    case DeliveryText::Title:
      return &EpisodeTags::title;
    case DeliveryText::Artist:
      return &EpisodeTags::artist;
    case DeliveryText::Album:
      return &EpisodeTags::album;
    case DeliveryText::Genre:
      return &EpisodeTags::genre;
    case DeliveryText::Date:
      return &EpisodeTags::date;
    case DeliveryText::Track:
      return &EpisodeTags::track;
    case DeliveryText::Comment:
      return &EpisodeTags::comment;
    default:
      return &EpisodeTags::cover;
  }
}

// A value missing from the table gives 0, so the list shows its first entry: a stored rate of
// 32000 would appear as 22,05 kHz, and accept() would then take 22050.
template <typename T, std::size_t N>
int indexOf(const T (&values)[N], T value) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == value) return static_cast<int>(i);
  return 0;
}

// The reverse of indexOf(): an index out of range, such as -1 for a list without a selection,
// gives the first value instead of reading past the table.
template <typename T, std::size_t N>
T at(const T (&values)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? values[index] : values[0];
}

}  // namespace

// A whole loudness target is written without decimals and any other with one: -16 gives "−16",
// -16.5 gives "−16,5". Without a target the text ends after the channels.
std::string deliverySummary(const OutputSettings& s) {
  std::string text = s.preset + " \xE2\x80\x94 " + formatName(s.format) + " " + kilohertz(s.rate) + " " +
                     (s.channels == 2 ? "st\xC3\xA9r\xC3\xA9o" : "mono");
  if (s.loudnessLufs)
    text += ", " + frenchDecimal(*s.loudnessLufs, std::round(*s.loudnessLufs) == *s.loudnessLufs ? 0 : 1) + " LUFS";
  return formatString(IDS_DELIVERY_SUMMARY, text);
}

OutputSettings readDeliverySettings() { return readOutputSettings(kProjectSettingsFileName); }

bool storeDeliverySettings(const OutputSettings& s) { return storeOutputSettings(s, kProjectSettingsFileName); }

DeliverySettingsController::DeliverySettingsController(OutputSettings settings, std::string soundtrackFolder)
    : settings_(std::move(settings)), folder_(std::move(soundtrackFolder)) {}

// The lists are filled before show(), which selects entries in them by index. The folder is set
// here and not in show(), so a folder being typed survives a change of preset.
void DeliverySettingsController::open(DeliverySettingsView& view) {
  view_ = &view;
  std::vector<std::string> presets;
  for (const OutputSettings& p : outputPresets()) presets.push_back(p.preset);
  view_->setChoices(DeliveryChoice::Preset, presets);
  std::vector<std::string> formats;
  for (OutputFormat f : kFormats) formats.push_back(formatName(f));
  view_->setChoices(DeliveryChoice::Format, formats);
  std::vector<std::string> rates;
  for (uint32_t r : kRates) rates.push_back(kilohertz(r));
  view_->setChoices(DeliveryChoice::Rate, rates);
  // Index 0 is mono and 1 is stereo; show(), formatChosen() and accept() rely on this order.
  view_->setChoices(DeliveryChoice::Channels, {"mono", "st\xC3\xA9r\xC3\xA9o"});
  view_->setChoices(DeliveryChoice::Chapters, {loadString(IDS_CHAPTERS_NONE), loadString(IDS_CHAPTERS_MERGED),
                                               loadString(IDS_CHAPTERS_LEFT_OUT)});
  view_->setText(DeliveryText::Folder, folder_);
  show();
}

void DeliverySettingsController::show() {
  // Settings whose preset name matches none of the presets show the first one.
  int preset = 0;
  const std::vector<OutputSettings>& presets = outputPresets();
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].preset == settings_.preset) preset = static_cast<int>(i);
  view_->setChoice(DeliveryChoice::Preset, preset);
  view_->setChoice(DeliveryChoice::Format, indexOf(kFormats, settings_.format));
  view_->setChoice(DeliveryChoice::Rate, indexOf(kRates, settings_.rate));
  view_->setChoice(DeliveryChoice::Channels, settings_.channels == 2 ? 1 : 0);
  view_->setChoice(DeliveryChoice::Chapters, indexOf(kChapterModes, settings_.chapters));
  view_->setText(DeliveryText::Bitrate, std::to_string(settings_.bitrateKbps));
  view_->setText(DeliveryText::Loudness, settings_.loudnessLufs ? fieldNumber(*settings_.loudnessLufs) : "");
  view_->setText(DeliveryText::Ceiling, fieldNumber(settings_.truePeakDbtp));
  view_->setLevelClips(settings_.levelClips);
  view_->setSplitChapters(settings_.splitChapters);
  for (DeliveryText field : kTagFields) view_->setText(field, settings_.tags.*tagMember(field));
  view_->setText(DeliveryText::Cover, settings_.tags.cover);
  view_->setText(DeliveryText::RoomToneHead, secondsField(settings_.roomToneHeadMs));
  view_->setText(DeliveryText::RoomToneTail, secondsField(settings_.roomToneTailMs));
  enableFor(settings_.format);
}

EpisodeTags DeliverySettingsController::typedTags() const {
  EpisodeTags tags;
  for (DeliveryText field : kTagFields) tags.*tagMember(field) = oneLineText(view_->text(field));
  tags.cover = oneLineText(view_->text(DeliveryText::Cover));
  return tags;
}

// Reads the image only to learn whether it can be used; the result is dropped. An empty path
// passes, since an episode may go without a cover. On failure the message has already been shown,
// so callers just return.
bool DeliverySettingsController::coverServes(const std::string& path) {
  if (path.empty()) return true;
  CoverArt cover;
  std::string problem;
  if (readCoverArt(path, cover, problem)) return true;
  view_->showMessage(IDS_COVER_REFUSED, formatString(IDS_COVER_REFUSED, {path, problem}));
  return false;
}

void DeliverySettingsController::chooseCover() {
  const std::optional<std::string> chosen = view_->chooseCoverFile(view_->text(DeliveryText::Cover));
  if (!chosen || chosen->empty() || !coverServes(*chosen)) return;
  view_->setText(DeliveryText::Cover, *chosen);
}

// Only enables or disables; the values are adjusted by formatChosen(). The rate is locked for Opus
// because formatChosen() sets it to 48 kHz. Chapters, tags, cover and folder stay usable with
// every format.
void DeliverySettingsController::enableFor(OutputFormat format) {
  const bool original = format == OutputFormat::ImaAdpcmWav;
  const bool lossy = format == OutputFormat::Mp3 || format == OutputFormat::Opus || format == OutputFormat::M4a;
  view_->setEnabled(DeliveryControl::Rate, !original && format != OutputFormat::Opus);
  view_->setEnabled(DeliveryControl::Channels, !original);
  view_->setEnabled(DeliveryControl::Bitrate, lossy);
  view_->setEnabled(DeliveryControl::Loudness, !original);
  view_->setEnabled(DeliveryControl::Ceiling, !original);
  view_->setEnabled(DeliveryControl::LevelClips, !original);
  view_->setEnabled(DeliveryControl::RoomTone, !original);
  view_->setEnabled(DeliveryControl::SplitChapters, !original);
}

void DeliverySettingsController::presetChosen(int index) {
  const std::vector<OutputSettings>& presets = outputPresets();
  if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
  // Everything to be kept is read before settings_ is overwritten and before show() rewrites the
  // fields; later, the typed tags and the chosen chapter mode would be lost.
  const ChapterMode chapters = static_cast<ChapterMode>(at(kChapterModes, view_->choice(DeliveryChoice::Chapters)));
  // The chapters, one file per chapter, the episode's tags and the tag
  // version are not a part of the presets: they stay as they stand (the
  // historic soundtrack is one file).
  const EpisodeTags tags = typedTags();
  const bool id3v24 = settings_.id3v24;
  const bool split = view_->splitChapters();
  settings_ = presets[static_cast<std::size_t>(index)];
  settings_.chapters = chapters;
  settings_.tags = tags;
  settings_.id3v24 = id3v24;
  // Tested on the preset just copied in, so one file per chapter is dropped when that preset is
  // the original format.
  settings_.splitChapters = split && !settings_.isOriginal();
  show();
}

// settings_ is left alone: accept() reads the adjusted values from the view.
void DeliverySettingsController::formatChosen(int index) {
  const OutputFormat format = at(kFormats, index);
  // What the format cannot take is set to what it can.
  if (format == OutputFormat::ImaAdpcmWav) {
    // The "u" matters: indexOf() deduces one type from both table and value, and a signed literal
    // would not compile against the uint32_t table.
    view_->setChoice(DeliveryChoice::Rate, indexOf(kRates, 22050u));
    view_->setChoice(DeliveryChoice::Channels, 0);
    view_->setText(DeliveryText::Loudness, "");
    view_->setLevelClips(false);
    view_->setSplitChapters(false);
    view_->setText(DeliveryText::RoomToneHead, "0");
    view_->setText(DeliveryText::RoomToneTail, "0");
  } else if (format == OutputFormat::Opus) {
    // For M4a, by contrast, only 22050 is raised, to 44100; 44100 and 48000 stay as chosen.
    view_->setChoice(DeliveryChoice::Rate, indexOf(kRates, 48000u));
  } else if (format == OutputFormat::M4a && at(kRates, view_->choice(DeliveryChoice::Rate)) == 22050u) {
    view_->setChoice(DeliveryChoice::Rate, indexOf(kRates, 44100u));
  }
  enableFor(format);
}

bool DeliverySettingsController::accept() {
  // Starting from the working copy carries along what no control shows, such as the preset's name,
  // the bit depth and the tag version. Working on a copy also means that a refusal halfway leaves
  // settings_ untouched.
  OutputSettings s = settings_;
  s.format = at(kFormats, view_->choice(DeliveryChoice::Format));
  s.rate = at(kRates, view_->choice(DeliveryChoice::Rate));
  s.channels = view_->choice(DeliveryChoice::Channels) == 1 ? 2 : 1;
  s.chapters = at(kChapterModes, view_->choice(DeliveryChoice::Chapters));
  s.levelClips = view_->levelClips();
  s.splitChapters = view_->splitChapters();
  const bool pcm = s.format == OutputFormat::Wav || s.format == OutputFormat::Flac;
  // Only WAV and FLAC keep the bit depth they came with; otherwise a depth left from an earlier
  // preset would follow into another format.
  if (!pcm) s.bits = 16;

  // A number typed with a decimal comma, as French is written, or a point.
  const auto number = [&](DeliveryText field, const std::string& name, double& value) {
    std::string typed = view_->text(field);
    for (char& c : typed)
      if (c == ',') c = '.';
    const std::optional<double> v = parseDecimal(typed);
    if (!v) {
      view_->showMessage(IDS_DELIVERY_NOT_A_NUMBER, formatString(IDS_DELIVERY_NOT_A_NUMBER, name));
      return false;
    }
    value = *v;
    return true;
  };
  if (s.format == OutputFormat::Mp3 || s.format == OutputFormat::Opus || s.format == OutputFormat::M4a) {
    double kbps = 0;
    if (!number(DeliveryText::Bitrate, loadString(IDS_DELIVERY_BITRATE), kbps)) return false;
    // The range is tested before the cast because converting a negative or huge double to unsigned
    // is undefined. Fractions are cut (128.7 gives 128), and anything out of range becomes 0, left
    // for validateOutputSettings() to judge.
    s.bitrateKbps = kbps > 0 && kbps < 10000 ? static_cast<unsigned>(kbps) : 0;
    // The dialog has no control for the mode, so accepting it stores Cbr whatever the settings
    // held before.
    s.mp3Mode = Mp3Mode::Cbr;
  }
  if (!s.isOriginal()) {
    // An empty field means no loudness target, which is not the same as a target of 0; show()
    // writes a missing target as an empty field too.
    if (view_->text(DeliveryText::Loudness).empty()) {
      s.loudnessLufs.reset();
    } else {
      double lufs = 0;
      if (!number(DeliveryText::Loudness, loadString(IDS_DELIVERY_LOUDNESS), lufs)) return false;
      s.loudnessLufs = lufs;
    }
    if (!number(DeliveryText::Ceiling, loadString(IDS_DELIVERY_CEILING), s.truePeakDbtp)) return false;
    // The room tone in seconds, kept to the millisecond.
    const auto roomTone = [&](DeliveryText field, int part, int32_t& ms) {
      const std::string name = stringPart(IDS_DELIVERY_ROOM_TONE, part);
      double seconds = 0;
      if (!number(field, name, seconds)) return false;
      // Written as a negated "inside the range", so that a NaN, which fails every comparison, is
      // refused as well. It also comes before the conversion below, which needs a value that fits.
      if (!(seconds >= 0 && seconds <= kLongestRoomToneMs / 1000.0)) {
        // "Silence en tête (s) : de 0 à 60 secondes".
        std::string bound = stringPart(IDS_DELIVERY_ROOM_TONE, 2);
        if (const std::size_t at = bound.find("%s"); at != std::string::npos) bound.replace(at, 2, name);
        view_->showMessage(IDS_DELIVERY_INVALID, formatString(IDS_DELIVERY_INVALID, bound));
        return false;
      }
      // Rounded, not cut, because a decimal such as 0.29 has no exact binary form and could come
      // out one millisecond short.
      ms = static_cast<int32_t>(std::lround(seconds * 1000.0));
      return true;
    };
    if (!roomTone(DeliveryText::RoomToneHead, 0, s.roomToneHeadMs)) return false;
    if (!roomTone(DeliveryText::RoomToneTail, 1, s.roomToneTailMs)) return false;
  } else {
    // The historic soundtrack: every sound setting back to its value; the
    // chapters and the episode's tags (kept for the other formats) stay.
    const bool id3v24 = s.id3v24;
    // This wipes everything read so far, so the chapters are read from the view again here and the
    // tags are only filled in after both branches.
    s = OutputSettings();
    s.chapters = at(kChapterModes, view_->choice(DeliveryChoice::Chapters));
    s.id3v24 = id3v24;
  }
  s.tags = typedTags();
  if (!coverServes(s.tags.cover)) return false;
  const std::string invalid = validateOutputSettings(s);
  if (!invalid.empty()) {
    // The reason as the command line words it, after the option it names.
    const std::size_t colon = invalid.find(": ");
    // Keeps what follows the first ": ", or the whole text when there is none.
    const std::string reason = colon == std::string::npos ? invalid : invalid.substr(colon + 2);
    view_->showMessage(IDS_DELIVERY_INVALID, formatString(IDS_DELIVERY_INVALID, reason));
    return false;
  }
  // The point of commitment: every check that can refuse has passed, and the dialog closes with
  // the settings taken.
  settings_ = s;
  folder_ = view_->text(DeliveryText::Folder);
  // The folder is kept with a closing slash, "sons" becoming "sons/"; an empty one stays empty,
  // since a lone slash would mean the root.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  accepted_ = true;
  view_->closeDialog(true);
  return true;
}

// settings_ is not rolled back and may already hold a preset chosen in the dialog, so callers
// should use settings() only when accepted() is true.
void DeliverySettingsController::cancel() { view_->closeDialog(false); }

}  // namespace kestrova
