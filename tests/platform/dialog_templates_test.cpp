// The dialog templates hold the controls of the dialogs' tables.
#include "resources/dialog_templates.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrova {
namespace {

using namespace style;

// Checks the static dialog templates against values written out by hand: positions and texts of
// chosen controls, captions, sizes and counts, tab order, and the styles other code depends on.
// The tests find a template by its number and then a control by its id through this helper; labels
// share one id, so they are reached by position instead. When a control is missing, the helper
// records a failure and returns an empty template, so the remaining checks still run. That
// template is static because the function returns a reference, which must stay valid after the
// call.
const ControlTemplate& get(const DialogTemplate& d, int id) {
  const ControlTemplate* c = d.findControl(id);
  EXPECT_NE(c, nullptr) << "control " << id << " of dialog " << d.id;
  static const ControlTemplate none;
  return c ? *c : none;
}

// One expected control, identified by dialog and id together, since ids repeat between dialogs:
// 1024 is a button in dialog 102 and a list box in dialog 129.
struct Row {
  int dialog;
  int id;
  ControlClass cls;
  const char* text;
  int x, y, cx, cy;
};

// The rows are a selection of the controls; the total number in each dialog is checked by the next
// test.
TEST(DialogTemplates, RowsOfTheTablesAreHeldExactly) {
  const Row rows[] = {
      {102, 1, ControlClass::Button, "SORTIE", 440, 0, 50, 14},
      {102, 1000, ControlClass::Edit, "", 15, 40, 460, 14},
      {102, 1004, ControlClass::ListBox, "", 15, 110, 210, 135},
      {102, 1005, ControlClass::ListBox, "", 255, 110, 215, 135},
      {102, 1009, ControlClass::Button, "Modifier", 120, 250, 50, 14},
      {102, 1013, ControlClass::ScrollBar, "", 20, 285, 150, 11},
      {102, 1014, ControlClass::ScrollBar, "", 325, 285, 145, 11},
      {102, 1016, ControlClass::Button, "Fabriquer la bande sonore", 10, 320, 115, 14},
      {102, 1018, ControlClass::ListBox, "", 10, 340, 470, 85},
      {102, 1020, ControlClass::ProgressBar, "Progress1", 10, 305, 250, 14},
      {102, 1021, ControlClass::Button, "Sauver la séquence dans:", 5, 0, 100, 14},
      {102, 1022, ControlClass::ComboBox, "", 115, 0, 115, 30},
      {102, 1024, ControlClass::Button, "Arrêter l'exécution", 385, 320, 95, 14},
      {102, 1025, ControlClass::Button, "Modifier", 365, 250, 50, 14},
      {102, 1033, ControlClass::Static, "0s", 255, 95, 40, 8},
      {100, 1, ControlClass::Button, "OK", 178, 7, 50, 14},
      {129, 1024, ControlClass::ListBox, "", 40, 15, 270, 150},
      {129, 1025, ControlClass::Edit, "", 195, 210, 110, 14},
      {129, 2, ControlClass::Button, "Abandonner", 85, 245, 50, 14},
      {129, 1026, ControlClass::Edit, "", 200, 178, 105, 14},
      {129, 1027, ControlClass::Button, "Rentrer un commentaire muet", 85, 280, 150, 14},
      {130, 2, ControlClass::Button, "Abandonner", 80, 245, 50, 14},
      {130, 1028, ControlClass::Edit, "", 175, 185, 65, 14},
      {130, 1034, ControlClass::Edit, "", 155, 215, 50, 14},
      {131, 1, ControlClass::Button, "Arrêter le son", 145, 0, 215, 14},
      {131, 1018, ControlClass::ListBox, "", 0, 20, 530, 150},
  };
  for (const Row& r : rows) {
    // The loop uses the same checks for every row, so the trace is what tells which dialog and
    // control a failure belongs to.
    SCOPED_TRACE(testing::Message() << "dialog " << r.dialog << " control " << r.id);
    const DialogTemplate* d = findDialogTemplate(r.dialog);
    // This is fatal because the pointer is dereferenced just below.
    ASSERT_NE(d, nullptr);
    const ControlTemplate& c = get(*d, r.id);
    EXPECT_EQ(c.cls, r.cls);
    EXPECT_EQ(c.text, r.text);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.cx, r.cx);
    EXPECT_EQ(c.cy, r.cy);
  }
}

TEST(DialogTemplates, CaptionsSizesAndControlCounts) {
  struct Expect {
    int id;
    const char* caption;
    int cx, cy;
    // This count includes the labels: dialog 102 has 39 controls, 8 of them labels, which leaves
    // 31 with an id of their own.
    std::size_t controls;
    std::size_t labels;
  };
  const Expect expects[] = {
      {100, "A propos de Kestrova", 235, 55, 3, 2},
      {102, "Kestrova", 492, 430, 39, 8},
      {129, "Sélection de commentaire", 352, 311, 10, 3},
      {130, "Sélection de musique", 352, 276, 10, 4},
      {131, "", 532, 177, 2, 0},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.id);
    const DialogTemplate* d = findDialogTemplate(e.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, e.caption);
    EXPECT_EQ(d->cx, e.cx);
    EXPECT_EQ(d->cy, e.cy);
    EXPECT_EQ(d->font, "MS Sans Serif");
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_TRUE(d->has(kCaption | kSysMenu));
    EXPECT_EQ(d->controls.size(), e.controls);
    std::size_t labels = 0;
    std::set<int> ids;
    for (const ControlTemplate& c : d->controls) {
      // Labels all carry kNoControlId, so they are counted here and kept out of the duplicate
      // check, which they would fail.
      if (c.id == kNoControlId) {
        ++labels;
        EXPECT_EQ(c.cls, ControlClass::Static);
      } else {
        // insert reports false when the id is already in the set. Ids must be unique within a
        // dialog because controls are looked up by them.
        EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
      }
    }
    EXPECT_EQ(labels, e.labels);
  }
  // An unknown number answers null.
  EXPECT_EQ(findDialogTemplate(101), nullptr);
  EXPECT_FALSE(findDialogTemplate(102)->has(kMinimizeBox));
  EXPECT_FALSE(findDialogTemplate(102)->has(kMaximizeBox));
  EXPECT_TRUE(findDialogTemplate(102)->has(kAppWindow));
}

// Moving or inserting a control in a template changes the order in which Tab visits the controls,
// even when its position on screen stays the same.
TEST(DialogTemplates, TemplateOrderIsTheTabOrder) {
  const DialogTemplate& d = *findDialogTemplate(102);
  // The first controls and the last one, in the table's order.
  EXPECT_EQ(d.controls[0].id, 1);
  EXPECT_EQ(d.controls[1].id, 1000);
  // A label has no id to look up, so its text identifies it.
  EXPECT_EQ(d.controls[2].text, "Dossier des commentaires");
  EXPECT_EQ(d.controls[3].id, 1001);
  EXPECT_EQ(d.controls.back().id, 1025);
  const DialogTemplate& music = *findDialogTemplate(130);
  EXPECT_EQ(music.controls[0].id, 1);
  EXPECT_EQ(music.controls.back().text, "%");
  // The comment dialog begins with its list, whereas the music dialog begins with the button of id
  // 1.
  EXPECT_EQ(findDialogTemplate(129)->controls[0].id, 1024);
}

TEST(DialogTemplates, StylesThatMatter) {
  const DialogTemplate& main = *findDialogTemplate(102);
  EXPECT_TRUE(get(main, 1).has(kDefaultButton));
  EXPECT_FALSE(get(main, 1016).has(kDefaultButton));
  EXPECT_TRUE(get(main, 1000).has(kBorder | kAutoHScroll | kTabStop));
  EXPECT_TRUE(get(main, 1004).has(kBorder | kVScroll | kNotify | kNoIntegralHeight | kTabStop));
  // Without the sorted style, entries stay in the order in which they were added.
  EXPECT_FALSE(get(main, 1004).has(kSorted));
  // This list box is disabled but visible: it serves as a surface to draw on and takes no input.
  EXPECT_TRUE(get(main, 1018).has(kDisabled | kBorder | kNoIntegralHeight));
  EXPECT_FALSE(get(main, 1018).has(kHidden));
  // The progress bar starts hidden, so the code that uses it has to show it first.
  EXPECT_TRUE(get(main, 1020).has(kHidden | kDisabled | kBorder));
  EXPECT_TRUE(get(main, 1022).has(kDropDown | kSorted | kVScroll | kTabStop));
  EXPECT_TRUE(get(main, 1013).has(kHorizontal));
  // Labels, scroll bars and the progress bar are not tab stops; buttons,
  // edits, list boxes and the combo box are.
  for (const ControlTemplate& c : main.controls) {
    // The expected tab stop follows from the class alone, so a control added to this dialog later
    // is checked without a new row.
    bool stop = c.cls == ControlClass::Button || c.cls == ControlClass::Edit ||
                c.cls == ControlClass::ListBox || c.cls == ControlClass::ComboBox;
    EXPECT_EQ(c.has(kTabStop), stop) << c.id << " " << c.text;
  }

  const DialogTemplate& about = *findDialogTemplate(100);
  // The icon and the version text are both labels, so they are addressed by their place in the
  // template.
  EXPECT_TRUE(about.controls[0].has(kIcon));
  EXPECT_EQ(about.controls[0].iconId, 128);
  EXPECT_EQ(about.controls[0].x, 11);
  EXPECT_EQ(about.controls[0].y, 17);
  EXPECT_EQ(about.controls[1].text, "Kestrova version 1.0");
  // Without this style, an ampersand in the text would be taken as a shortcut mark and not
  // displayed.
  EXPECT_TRUE(about.controls[1].has(kNoPrefix));
  EXPECT_EQ(about.controls[1].x, 40);
  EXPECT_EQ(about.controls[1].cx, 119);
  EXPECT_TRUE(get(about, 1).has(kDefaultButton));

  const DialogTemplate& comment = *findDialogTemplate(129);
  EXPECT_TRUE(get(comment, 1024).has(kNotify | kVScroll | kBorder | kTabStop | kNoIntegralHeight));
  EXPECT_TRUE(get(comment, 1).has(kDefaultButton));
  EXPECT_EQ(get(comment, 1).text, "Valider");
  // The recorded duration is for display only, while the total next to it can be edited.
  EXPECT_TRUE(get(comment, 1026).has(kDisabled));
  EXPECT_FALSE(get(comment, 1025).has(kDisabled));
  EXPECT_EQ(comment.controls[2].text, "Durée totale du son (dixièmes de seconde):");

  const DialogTemplate& music = *findDialogTemplate(130);
  // The length in seconds is likewise display only; the amplification is the value the user types
  // here.
  EXPECT_TRUE(get(music, 1028).has(kDisabled));
  EXPECT_TRUE(get(music, 1034).has(kBorder | kAutoHScroll | kTabStop));
  EXPECT_TRUE(get(music, 1).has(kDefaultButton));

  const DialogTemplate& preview = *findDialogTemplate(131);
  EXPECT_TRUE(get(preview, 1).has(kDefaultButton));
  // The preview uses the same kind of disabled list box as the main window's 1018.
  EXPECT_TRUE(get(preview, 1018).has(kDisabled | kBorder | kNoIntegralHeight));
}

}  // namespace
}  // namespace kestrova
