// kestrova: the window program.
//
//   kestrova                               the main window, in the current directory
//   kestrova --screenshot FILE             the main window once initialised, saved as PNG
//   kestrova --screenshot-dialog ID FILE   dialog 100, 129 or 130 (102: the main
//                                          window) on the folders of PARAMS, as PNG
//   kestrova --play-soundtrack NAME        the main window playing soundtrack NAME
//                                          at once; with --screenshot FILE, saved
//                                          after a second of playback
//
// Options beginning with a single "-" (such as -platform offscreen) are the
// toolkit's own and are handed to it.
#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/about_box.h"
#include "mainwindow/track_app.h"
#include "mainwindow/track_dlg.h"
#include "pickers/comment_pick_dlg.h"
#include "pickers/music_pick_dlg.h"
#include "kestrova_version.h"
#include "platform/qt/qt_program.h"
#include "project/params.h"
#include "project/project_state.h"

#ifdef KESTROVA_HAVE_SDL_SOUND
#include "platform/sdl/sdl_sound.h"
#endif

namespace kestrova {

extern const unsigned char kApplicationIconPng[];
extern const unsigned long kApplicationIconPngSize;

namespace {

constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: kestrova [--screenshot FILE | --screenshot-dialog ID FILE]\n"
    "                [--play-soundtrack NAME]\n"
    "       kestrova --help | --version\n"
    "\n"
    "Starts the Kestrova window in the current directory, where its PARAMS file\n"
    "and SEQUENCES folder lie.\n"
    "\n"
    "  --screenshot FILE             starts as usual, saves the main window once it\n"
    "                                is initialised as the PNG file FILE, and exits\n"
    "  --screenshot-dialog ID FILE   the same for dialog ID: 100 (about box),\n"
    "                                129 (comment selection) or 130 (music\n"
    "                                selection), opened on the folders of PARAMS;\n"
    "                                102 is the main window\n"
    "  --play-soundtrack NAME        starts as usual, puts NAME in the \"sous:\" field\n"
    "                                and presses \"Jouer la bande sonore\"; with\n"
    "                                --screenshot, the main window is saved after\n"
    "                                about a second of playback, and the program\n"
    "                                exits\n"
    "  -h, --help                    this text\n"
    "  --version                     the version of Kestrova\n"
    "\n"
    "Options beginning with a single '-' are the toolkit's own (e.g. -platform\n"
    "offscreen). Without a display, use kestrova-cli to build soundtracks.\n";

struct Options {
  bool help = false;
  bool version = false;
  std::optional<int> screenshotDialog;  // the template to save
  std::string screenshotPath;
  std::optional<std::string> playSoundtrack;  // the soundtrack to play at once
  std::vector<char*> toolkitArgs;       // argv for the toolkit, program name first
};

// Our own options out of argv; an error text, or empty.
std::string parseOptions(int argc, char** argv, Options& o) {
  o.toolkitArgs.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--screenshot") {
      if (i + 1 >= argc) return "--screenshot needs a file name";
      o.screenshotDialog = IDD_MAIN;
      o.screenshotPath = argv[++i];
    } else if (arg == "--screenshot-dialog") {
      if (i + 2 >= argc) return "--screenshot-dialog needs a dialog id and a file name";
      const std::string id = argv[++i];
      if (id == "100") o.screenshotDialog = IDD_ABOUTBOX;
      else if (id == "102") o.screenshotDialog = IDD_MAIN;
      else if (id == "129") o.screenshotDialog = IDD_COMMENT_PICK;
      else if (id == "130") o.screenshotDialog = IDD_MUSIC_PICK;
      else return "no dialog " + id + " to save (100, 102, 129 or 130)";
      o.screenshotPath = argv[++i];
    } else if (arg == "--play-soundtrack") {
      if (i + 1 >= argc) return "--play-soundtrack needs a soundtrack name";
      o.playSoundtrack = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return "unknown option " + arg;
    } else {
      o.toolkitArgs.push_back(argv[i]);
    }
  }
  if (o.screenshotDialog && o.screenshotPath.empty()) return "the screenshot needs a file name";
  if (o.playSoundtrack && o.screenshotDialog && *o.screenshotDialog != IDD_MAIN)
    return "--play-soundtrack plays in the main window: use it with --screenshot";
  o.toolkitArgs.push_back(nullptr);
  return {};
}

void installApplicationIcon(QtBackend& backend) {
  QPixmap pixmap;
  if (!pixmap.loadFromData(kApplicationIconPng, static_cast<unsigned>(kApplicationIconPngSize),
                           "PNG")) {
    return;
  }
  QIcon icon(pixmap);
  backend.setApplicationIcon(icon);
  QApplication::setWindowIcon(icon);
}

// Shows one dialog modally on the folders of PARAMS.
void runDialogOnParams(int templateId) {
  ProjectState state = ProjectState::startupValues();
  readParams(state);
  if (templateId == IDD_ABOUTBOX) {
    CAboutBox about;
    about.DoModal();
  } else if (templateId == IDD_COMMENT_PICK) {
    CCommentPickDlg pick;
    pick.m_strFolder = state.commentsFolder;
    pick.DoModal();
  } else if (templateId == IDD_MUSIC_PICK) {
    CMusicPickDlg pick;
    pick.m_strFolder = state.musicFolder;
    pick.DoModal();
  }
}

// What --play-soundtrack leaves to report: whether the picture was saved and
// whether the soundtrack was seen playing.
struct PlayOutcome {
  std::optional<bool> saved;
  bool played = false;
};

// Once the main window shows: NAME into the "sous:" field, taken into the
// window's values as the build would take it, then "Jouer la bande sonore"
// pressed. With a picture to save, the timer draws the waveform and moves
// the line for about a second before the window is saved and closed.
void playOnStart(QtBackend& backend, CDialog& dlg, const Options& o, PlayOutcome& outcome) {
  dlg.SetDlgItemText(track::kOutputNameEdit, *o.playSoundtrack);
  dlg.UpdateData(true);
  if (auto* button = dynamic_cast<QAbstractButton*>(backend.widgetOf(dlg, track::kPlaySoundtrack))) {
    button->click();
  } else {
    dlg.SendMessage(Message::command(track::kPlaySoundtrack, BN_CLICKED));
  }
  if (!o.screenshotDialog) return;
  // The window goes with the dialog: a dialog closed meanwhile is not
  // touched.
  QPointer<QDialog> window = backend.windowOf(&dlg);
  QTimer::singleShot(1000, qApp, [window, &dlg, &o, &outcome] {
    if (!window || !dlg.isOpen() || dlg.isEnded()) return;
    if (const auto* main = dynamic_cast<const CTrackDlg*>(&dlg))
      outcome.played = main->waveView().m_bTracking != 0;
    outcome.saved = grabDialog(dlg, o.screenshotPath);
    dlg.EndDialog(IDCANCEL);
  });
}

int run(int argc, char** argv) {
  Options o;
  const std::string error = parseOptions(argc, argv, o);
  if (!error.empty()) {
    std::fprintf(stderr, "kestrova: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("kestrova %s\n", KESTROVA_VERSION);
    return 0;
  }

#ifdef KESTROVA_HAVE_SDL_SOUND
  SdlSoundService sound;
  SoundService* soundService = &sound;
#else
  SoundService* soundService = nullptr;
#endif

  int toolkitArgc = static_cast<int>(o.toolkitArgs.size()) - 1;
  return runQtProgram(
      toolkitArgc, o.toolkitArgs.data(),
      [&](QtBackend& backend) {
        installApplicationIcon(backend);
        PlayOutcome playOutcome;
        if (o.playSoundtrack) {
          backend.whenShown(IDD_MAIN, [&](CDialog& dlg) { playOnStart(backend, dlg, o, playOutcome); });
        } else if (o.screenshotDialog) {
          backend.grabWhenShown(*o.screenshotDialog, o.screenshotPath);
        }
        if (!o.screenshotDialog || *o.screenshotDialog == IDD_MAIN) {
          CTrackApp app;
          app.InitInstance();
        } else {
          runDialogOnParams(*o.screenshotDialog);
        }
        const std::optional<bool> saved = o.playSoundtrack ? playOutcome.saved : backend.grabResult();
        if (o.screenshotDialog && saved != std::optional<bool>(true)) {
          std::fprintf(stderr, "kestrova: the picture could not be saved as %s\n",
                       o.screenshotPath.c_str());
          return 1;
        }
        if (o.playSoundtrack && o.screenshotDialog && !playOutcome.played) {
          std::fprintf(stderr,
                       "kestrova: the soundtrack %s was not played (no such file in the comments "
                       "folder, or no sound device); the picture shows no waveform\n",
                       o.playSoundtrack->c_str());
          return 1;
        }
        return 0;
      },
      soundService);
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) { return kestrova::run(argc, argv); }
