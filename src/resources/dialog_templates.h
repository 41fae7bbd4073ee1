// The dialog templates of the program, as plain data.
//
// A template gives a dialog's caption, its size in dialog units, its font and
// its controls in template order (which is also the tab order): id, class,
// text, position and size in dialog units, and the styles that change how the
// control looks or behaves. The window layer (src/platform) builds its
// control objects from these records; no toolkit is involved here.
//
// Conventions:
// - A label or an icon has the id kNoControlId (-1); every other control has
//   its own id.
// - Positions are x, y, width, height in dialog units, as in the tables of
//   the dialogs; the layer turns them into pixels from the base units of the
//   backend's font.
// - The style bits below are our own, not a toolkit's. A control is visible
//   and enabled unless kHidden or kDisabled is set.
// - Edits, list boxes, the combo box and push buttons are tab stops; labels,
//   icons, scroll bars and the progress bar are not.
// - The icon control of the about box is a Static with kIcon whose iconId
//   names the icon resource (128); its text is empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// The id of a control that has none (labels, icons).
inline constexpr int kNoControlId = -1;

// The icon resource of the application.
inline constexpr int kApplicationIconId = 128;

// Dialog template ids.
enum DialogTemplateId : int {
  IDD_ABOUTBOX = 100,
  IDD_MAIN = 102,
  IDD_COMMENT_PICK = 129,
  IDD_MUSIC_PICK = 130,
  IDD_PREVIEW = 131,
};

enum class ControlClass : uint8_t {
  Button,
  Edit,
  Static,
  ListBox,
  ComboBox,
  ScrollBar,
  ProgressBar,
};

// Style bits of controls and dialogs.
namespace style {
// Every control.
inline constexpr uint32_t kTabStop = 1u << 0;
inline constexpr uint32_t kDisabled = 1u << 1;
inline constexpr uint32_t kHidden = 1u << 2;       // created without being shown
inline constexpr uint32_t kBorder = 1u << 3;
inline constexpr uint32_t kVScroll = 1u << 4;      // a vertical scroll bar of its own
// Buttons.
inline constexpr uint32_t kDefaultButton = 1u << 8;  // the default push button
// Edits.
inline constexpr uint32_t kAutoHScroll = 1u << 9;
// List boxes and the combo box.
inline constexpr uint32_t kNotify = 1u << 10;           // sends selection changes
inline constexpr uint32_t kSorted = 1u << 11;           // added strings go to their sorted place
inline constexpr uint32_t kNoIntegralHeight = 1u << 12;
inline constexpr uint32_t kDropDown = 1u << 13;         // combo box with an edit field
// Statics.
inline constexpr uint32_t kNoPrefix = 1u << 14;  // "&" is shown as it stands
inline constexpr uint32_t kIcon = 1u << 15;      // shows the icon resource iconId
// Scroll bars.
inline constexpr uint32_t kHorizontal = 1u << 16;

// Dialogs.
inline constexpr uint32_t kPopup = 1u << 20;
inline constexpr uint32_t kCaption = 1u << 21;
inline constexpr uint32_t kSysMenu = 1u << 22;
inline constexpr uint32_t kModalFrame = 1u << 23;
inline constexpr uint32_t kMinimizeBox = 1u << 24;
inline constexpr uint32_t kMaximizeBox = 1u << 25;
inline constexpr uint32_t kAppWindow = 1u << 26;  // a task-bar button of its own
}  // namespace style

struct ControlTemplate {
  int id = kNoControlId;
  ControlClass cls = ControlClass::Static;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t styles = 0;
  int iconId = 0;  // for a Static with style::kIcon

  bool has(uint32_t bits) const { return (styles & bits) == bits; }
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int cx = 0, cy = 0;  // dialog units
  std::string font;
  int pointSize = 0;
  uint32_t styles = 0;
  std::vector<ControlTemplate> controls;  // template order = tab order

  bool has(uint32_t bits) const { return (styles & bits) == bits; }
  // The first control with this id, or null (kNoControlId finds nothing).
  const ControlTemplate* findControl(int controlId) const;
};

// The template of the given id (100, 102, 129, 130, 131), or null.
const DialogTemplate* findDialogTemplate(int id);

}  // namespace kestrova
