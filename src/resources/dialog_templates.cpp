/*
 * Builds the program's five dialogs as constant records and finds them by id. One builder function
 * per dialog fills in a DialogTemplate, with its controls made by two small helpers. The first
 * lookup runs all the builders and keeps the result for the rest of the run, so later lookups only
 * search. A caller first finds the dialog and then asks it for a control, because control ids are
 * unique only within one dialog: 1024 is a button in the main window and a list box in both
 * selection dialogs.
 */
#include "resources/dialog_templates.h"

#include "kestrova_version.h"

namespace kestrova {

namespace {

using namespace style;

// Short names that keep each control on one line of the tables below.
constexpr ControlClass kButton = ControlClass::Button;
constexpr ControlClass kEdit = ControlClass::Edit;
constexpr ControlClass kStatic = ControlClass::Static;
constexpr ControlClass kListBox = ControlClass::ListBox;
constexpr ControlClass kComboBox = ControlClass::ComboBox;
constexpr ControlClass kScrollBar = ControlClass::ScrollBar;
constexpr ControlClass kProgressBar = ControlClass::ProgressBar;

// Styles shared by many controls.
constexpr uint32_t kPush = kTabStop;
// Used once in each dialog, on control 1.
constexpr uint32_t kDefPush = kTabStop | kDefaultButton;
constexpr uint32_t kTextEdit = kBorder | kAutoHScroll | kTabStop;
// A text edit that differs from kTextEdit only in being disabled: it shows a value and takes no
// typing.
constexpr uint32_t kDisplayEdit = kBorder | kAutoHScroll | kTabStop | kDisabled;
// The lists the user picks from: they report selection changes and scroll, unlike kViewList, which
// is disabled and does neither.
constexpr uint32_t kClipList = kNotify | kVScroll | kBorder | kTabStop | kNoIntegralHeight;
constexpr uint32_t kViewList = kDisabled | kBorder | kNoIntegralHeight | kTabStop;
constexpr uint32_t kLabel = 0;

// The four integers after the text are x, y, width and height in that order; a swap among them
// still compiles. iconId is not set here and stays 0.
ControlTemplate control(int id, ControlClass cls, const char* text, int x, int y, int cx, int cy,
                        uint32_t styles) {
  ControlTemplate c;
  c.id = id;
  c.cls = cls;
  c.text = text;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.styles = styles;
  return c;
}

// Gives the shared id kNoControlId, so findControl cannot reach the result. A text that has to be
// looked up by id is made with control() and kStatic instead, as 1032 and 1033 are in the main
// dialog.
ControlTemplate label(const char* text, int x, int y, int cx, int cy, uint32_t styles = kLabel) {
  return control(kNoControlId, kStatic, text, x, y, cx, cy, styles);
}

DialogTemplate aboutBox() {
  DialogTemplate d;
  d.id = IDD_ABOUTBOX;
  d.caption = "A propos de Kestrova";
  d.cx = 235;
  d.cy = 55;
  d.font = "MS Sans Serif";
  d.pointSize = 8;
  d.styles = kPopup | kModalFrame | kCaption | kSysMenu;
  // The styles argument replaces the default, which turns this label into an icon; its resource id
  // has to be set afterwards because the helpers do not take one.
  ControlTemplate icon = label("", 11, 17, 20, 20, kIcon);
  icon.iconId = kApplicationIconId;
  d.controls = {
      icon,
      label("Kestrova version " KESTROVA_VERSION, 40, 10, 119, 8, kNoPrefix),
      control(1, kButton, "OK", 178, 7, 50, 14, kDefPush),
  };
  return d;
}

// The main window: folders at the top, the comment list on the left and the music list on the
// right, then the levels and the soundtrack controls. The hidden progress bar has a strip of its
// own, from 305 to 319, between the scroll bars that end at 296 and the buttons that start at 320,
// so showing it covers nothing.
DialogTemplate mainDialog() {
  DialogTemplate d;
  d.id = IDD_MAIN;
  d.caption = "Kestrova";
  d.cx = 492;
  d.cy = 430;
  d.font = "MS Sans Serif";
  d.pointSize = 8;
  d.styles = kPopup | kCaption | kSysMenu | kModalFrame | kAppWindow;
  // Moving a row changes the tab order even when its coordinates stay the same. The order does not
  // always follow the screen: 1008 at x 170 comes before 1009 at x 120, and 1025 comes last
  // although it stands among the music buttons.
  d.controls = {
      control(1, kButton, "SORTIE", 440, 0, 50, 14, kDefPush),
      control(1000, kEdit, "", 15, 40, 460, 14, kTextEdit),
      label("Dossier des commentaires", 160, 30, 83, 8),
      control(1001, kButton, "Changer", 425, 25, 50, 14, kPush),
      control(1002, kEdit, "", 15, 75, 460, 14, kTextEdit),
      label("Dossier des musiques", 160, 65, 69, 8),
      control(1003, kButton, "Changer", 425, 60, 50, 14, kPush),
      control(1004, kListBox, "", 15, 110, 210, 135, kClipList),
      label("Liste des commentaires", 75, 95, 74, 8),
      control(1005, kListBox, "", 255, 110, 215, 135, kClipList),
      label("Liste des musiques", 325, 95, 60, 8),
      control(1006, kButton, "Ajouter", 15, 250, 55, 14, kPush),
      control(1007, kButton, "Insérer", 70, 250, 50, 14, kPush),
      control(1008, kButton, "Détruire", 170, 250, 55, 14, kPush),
      control(1009, kButton, "Modifier", 120, 250, 50, 14, kPush),
      control(1010, kButton, "Ajouter", 255, 250, 55, 14, kPush),
      control(1011, kButton, "Insérer", 310, 250, 55, 14, kPush),
      control(1012, kButton, "Détruire", 415, 250, 55, 14, kPush),
      control(1013, kScrollBar, "", 20, 285, 150, 11, kHorizontal),
      control(1014, kScrollBar, "", 325, 285, 145, 11, kHorizontal),
      control(1015, kEdit, "", 265, 285, 50, 14, kTextEdit),
      label("Pente", 280, 275, 20, 8),
      label("Niveau commentaire", 65, 275, 66, 8),
      label("Niveau musique", 375, 275, 52, 8),
      control(1016, kButton, "Fabriquer la bande sonore", 10, 320, 115, 14, kPush),
      control(1017, kButton, "Jouer la bande sonore", 270, 320, 105, 14, kPush),
      control(1018, kListBox, "", 10, 340, 470, 85, kViewList),
      control(1019, kEdit, "", 150, 320, 110, 14, kTextEdit),
      label("sous:", 130, 325, 18, 8),
      control(1020, kProgressBar, "Progress1", 10, 305, 250, 14, kHidden | kDisabled | kBorder),
      control(1021, kButton, "Sauver la séquence dans:", 5, 0, 100, 14, kPush),
      control(1022, kComboBox, "", 115, 0, 115, 30, kDropDown | kSorted | kVScroll | kTabStop),
      control(1023, kButton, "Rappeler la séquence", 240, 0, 95, 14, kPush),
      control(1024, kButton, "Arrêter l'exécution", 385, 320, 95, 14, kPush),
      control(1029, kButton, "Jouer", 175, 95, 50, 14, kPush),
      control(1030, kButton, "Jouer", 420, 95, 50, 14, kPush),
      control(1032, kStatic, "0s", 20, 95, 40, 8, kLabel),
      control(1033, kStatic, "0s", 255, 95, 40, 8, kLabel),
      control(1025, kButton, "Modifier", 365, 250, 50, 14, kPush),
  };
  return d;
}

// Two durations appear here, both labelled in tenths of a second: the total in 1025 can be typed,
// while the effective one in 1026 is display only.
DialogTemplate commentPick() {
  DialogTemplate d;
  d.id = IDD_COMMENT_PICK;
  d.caption = "Sélection de commentaire";
  d.cx = 352;
  d.cy = 311;
  d.font = "MS Sans Serif";
  d.pointSize = 8;
  d.styles = kPopup | kModalFrame | kCaption | kSysMenu;
  d.controls = {
      control(1024, kListBox, "", 40, 15, 270, 150, kClipList),
      label("Liste de commentaires enregistrés", 110, 5, 107, 8),
      label("Durée totale du son (dixièmes de seconde):", 45, 215, 137, 8),
      control(1025, kEdit, "", 195, 210, 110, 14, kTextEdit),
      control(1, kButton, "Valider", 185, 245, 50, 14, kDefPush),
      control(2, kButton, "Abandonner", 85, 245, 50, 14, kPush),
      label("Durée effective du son (dixièmes de seconde):", 40, 180, 147, 8),
      control(1026, kEdit, "", 200, 178, 105, 14, kDisplayEdit),
      control(1027, kButton, "Rentrer un commentaire muet", 85, 280, 150, 14, kPush),
      control(1031, kButton, "Jouer", 260, 0, 50, 14, kPush),
  };
  return d;
}

// Unlike the comment dialog, this one labels its duration in seconds and does not let it be
// edited; the typed value is the amplification in percent. The tab order starts with the two
// buttons at the bottom, before the list.
DialogTemplate musicPick() {
  DialogTemplate d;
  d.id = IDD_MUSIC_PICK;
  d.caption = "Sélection de musique";
  d.cx = 352;
  d.cy = 276;
  d.font = "MS Sans Serif";
  d.pointSize = 8;
  d.styles = kPopup | kModalFrame | kCaption | kSysMenu;
  d.controls = {
      control(1, kButton, "Valider", 185, 245, 50, 14, kDefPush),
      control(2, kButton, "Abandonner", 80, 245, 50, 14, kPush),
      control(1024, kListBox, "", 40, 15, 270, 150, kClipList),
      label("Liste de musiques", 140, 5, 57, 8),
      label("Durée du son (secondes):", 71, 186, 82, 8),
      control(1028, kEdit, "", 175, 185, 65, 14, kDisplayEdit),
      control(1031, kButton, "Jouer", 260, 0, 50, 14, kPush),
      label("Amplification:", 80, 215, 50, 8),
      control(1034, kEdit, "", 155, 215, 50, 14, kTextEdit),
      label("%", 210, 215, 8, 8),
  };
  return d;
}

// List box 1018 has the same id and styles as the one at the bottom of the main window, here 530
// units wide in a dialog of 532.
DialogTemplate preview() {
  DialogTemplate d;
  d.id = IDD_PREVIEW;
  // Replaced by "Jouer le son <name>" as the dialog opens; a dialog whose
  // clip cannot be loaded closes before it is ever shown.
  d.caption = "";
  d.cx = 532;
  d.cy = 177;
  d.font = "MS Sans Serif";
  d.pointSize = 8;
  d.styles = kPopup | kModalFrame | kCaption | kSysMenu;
  d.controls = {
      control(1, kButton, "Arrêter le son", 145, 0, 215, 14, kDefPush),
      control(1018, kListBox, "", 0, 20, 530, 150, kViewList),
  };
  return d;
}

const std::vector<DialogTemplate>& allTemplates() {
  // Built on the first call and never changed or destroyed before the program ends, so the
  // pointers handed out by findDialogTemplate and findControl stay valid for that long.
  // Initialisation of a local static is also thread-safe in C++11 and later.
  static const std::vector<DialogTemplate> templates = {aboutBox(), mainDialog(), commentPick(),
                                                        musicPick(), preview()};
  return templates;
}

}  // namespace

const ControlTemplate* DialogTemplate::findControl(int controlId) const {
  // Labels share this id, so without the check the search would return the first of them, in the
  // main dialog "Dossier des commentaires".
  if (controlId == kNoControlId) return nullptr;
  for (const ControlTemplate& c : controls) {
    if (c.id == controlId) return &c;
  }
  return nullptr;
}

// The result points into the shared table and is not owned by the caller.
const DialogTemplate* findDialogTemplate(int id) {
  for (const DialogTemplate& d : allTemplates()) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

}  // namespace kestrova
