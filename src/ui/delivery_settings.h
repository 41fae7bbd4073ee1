// The delivery settings of the window: the line that names the current
// format ("Format : Podcast — MP3 44,1 kHz stéréo, −16 LUFS"), and the
// dialog's controller behind "Changer...": the preset, the format, the
// rate, the channels, the bit rate, the loudness target, the peak ceiling,
// "Niveler les sons", the chapters, one file per chapter, the episode's
// tags and cover, the room tone at the head and tail, and the soundtrack
// folder, kept in the project's settings file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/output_settings.h"

namespace kestrova {

// The lists of choices of the dialog.
enum class DeliveryChoice { Preset, Format, Rate, Channels, Chapters };
// Its text fields.
enum class DeliveryText {
  Bitrate,
  Loudness,
  Ceiling,
  Folder,
  // The episode's tags, in the order of their labels (IDS_DELIVERY_TAGS).
  Title,
  Artist,
  Album,
  Genre,
  Date,
  Track,
  Comment,
  // The cover image's path.
  Cover,
  // The room tone at the head and at the tail, in seconds.
  RoomToneHead,
  RoomToneTail,
};
// Its controls that can be enabled or not.
enum class DeliveryControl { Rate, Channels, Bitrate, Loudness, Ceiling, LevelClips, RoomTone, SplitChapters };

// The tag fields in the order of their labels.
inline constexpr DeliveryText kTagFields[] = {DeliveryText::Title,  DeliveryText::Artist, DeliveryText::Album,
                                              DeliveryText::Genre,  DeliveryText::Date,   DeliveryText::Track,
                                              DeliveryText::Comment};

class DeliverySettingsView {
 public:
  virtual ~DeliverySettingsView() = default;
  virtual void setChoices(DeliveryChoice which, const std::vector<std::string>& texts) = 0;
  virtual void setChoice(DeliveryChoice which, int index) = 0;
  virtual int choice(DeliveryChoice which) const = 0;
  virtual void setText(DeliveryText which, const std::string& text) = 0;
  virtual std::string text(DeliveryText which) const = 0;
  virtual void setLevelClips(bool on) = 0;
  virtual bool levelClips() const = 0;
  // "Un fichier par chapitre".
  virtual void setSplitChapters(bool on) = 0;
  virtual bool splitChapters() const = 0;
  virtual void setEnabled(DeliveryControl which, bool enabled) = 0;
  // A message box over the dialog.
  virtual void showMessage(int stringId, const std::string& text) = 0;
  // The file chooser of the cover image, opened at `start` (a file or a
  // folder; empty: the project's folder); the file chosen, or nothing
  // when cancelled.
  virtual std::optional<std::string> chooseCoverFile(const std::string& /*start*/) { return std::nullopt; }
  // Ends the dialog; `accepted` when the settings were taken.
  virtual void closeDialog(bool accepted) = 0;
};

// A decimal in French form with a true minus sign: "−16,0" (decimals
// places); "−∞" for minus infinity (a silent soundtrack's loudness).
std::string frenchDecimal(double value, int decimals);

// "Format : Podcast — MP3 44,1 kHz stéréo, −16 LUFS".
std::string deliverySummary(const OutputSettings& s);

// The project's delivery settings: those of the settings file, the
// defaults ("Origine") when it has none or holds settings that cannot be
// delivered.
OutputSettings readDeliverySettings();
// Stores them in the settings file; false when it cannot be written.
bool storeDeliverySettings(const OutputSettings& s);

class DeliverySettingsController {
 public:
  DeliverySettingsController(OutputSettings settings, std::string soundtrackFolder);

  // Fills the dialog `view` with the settings; the view stays the
  // controller's until the dialog ends.
  void open(DeliverySettingsView& view);
  // A preset was chosen: its values replace the dialog's.
  void presetChosen(int index);
  // A format was chosen: the values it cannot take are set to those it
  // can, the controls it has no use for disabled.
  void formatChosen(int index);
  // "Changer..." of the cover: the chooser; a file that cannot be a cover
  // (not a JPEG or PNG image, past the size taken) is refused with the
  // build's message 240 and the field keeps its path.
  void chooseCover();
  // "OK": the dialog read and checked (a cover that cannot serve shows
  // message 240); a value that cannot be taken shows
  // why and keeps the dialog open. True when the settings were taken.
  bool accept();
  void cancel();

  bool accepted() const { return accepted_; }
  const OutputSettings& settings() const { return settings_; }
  const std::string& soundtrackFolder() const { return folder_; }

 private:
  void show();
  void enableFor(OutputFormat format);
  // The tags as typed (tabs and line ends made spaces: the settings file
  // keeps one line per key).
  EpisodeTags typedTags() const;
  // Message 240 for the cover at `path` when it cannot serve; true when it can.
  bool coverServes(const std::string& path);

  DeliverySettingsView* view_ = nullptr;
  bool accepted_ = false;
  OutputSettings settings_;
  std::string folder_;
};

}  // namespace kestrova
