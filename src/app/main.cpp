// kestrova: the window program.
//
//   kestrova                               the main window, in the current directory
//   kestrova --screenshot FILE             the main window once shown, saved as PNG
//   kestrova --screenshot-dialog ID FILE   window 100, 129, 130 or 155 (102: the
//                                          main window) on the folders of PARAMS and
//                                          the settings of SETTINGS, as PNG
//   kestrova --play-soundtrack NAME        the main window playing soundtrack NAME
//                                          at once; with --screenshot FILE, saved
//                                          after a second of playback
//   kestrova --sequence NAME               the main window with sequence NAME recalled
//   kestrova --sequence NAME --listen-from SECONDS
//                                          its plan heard live from SECONDS; with
//                                          --screenshot FILE, saved after a second
//   kestrova --screenshot FILE --build-soundtrack NAME
//                                          the main window a second into the
//                                          build of NAME, saved, the build cancelled
//   kestrova --screenshot-dialog 129|130 FILE --search TEXT
//                                          the picker with TEXT in its search
//                                          field, once its durations are in
//
// Options beginning with a single "-" (such as -platform offscreen) are the
// toolkit's own and are handed to it.
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova_version.h"
#include "project/params.h"
#include "project/project_settings.h"
#include "project/project_state.h"
#include "project/sequence_file.h"
#include "resources/strings.h"
#include "ui/clip_picker_controller.h"
#include "ui/delivery_settings.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/clip_picker_dialog.h"
#include "ui/qt/delivery_settings_dialog.h"
#include "ui/qt/main_window.h"

#ifdef KESTROVA_HAVE_SDL_SOUND
#include "platform/sdl/sdl_sound.h"
#endif

namespace kestrova {

extern const unsigned char kApplicationIconPng[];
extern const unsigned long kApplicationIconPngSize;

namespace {

constexpr int kExitUsage = 2;

// The line said when no window can be shown.
constexpr const char* kNoDisplayMessage =
    "kestrova: no display available; use kestrova-cli to build soundtracks without a window";

const char* const kUsage =
    "Usage: kestrova [--screenshot FILE | --screenshot-dialog ID FILE]\n"
    "                [--sequence NAME] [--play-soundtrack NAME | --build-soundtrack NAME |\n"
    "                 --listen-from SECONDS] [--search TEXT]\n"
    "       kestrova --help | --version\n"
    "\n"
    "Starts the Kestrova window in the current directory, where its PARAMS file\n"
    "and SEQUENCES folder lie.\n"
    "\n"
    "  --screenshot FILE             starts as usual, saves the main window once it\n"
    "                                is shown as the PNG file FILE, and exits\n"
    "  --screenshot-dialog ID FILE   the same for window ID: 100 (about box),\n"
    "                                129 (comment selection), 130 (music\n"
    "                                selection), opened on the folders of PARAMS,\n"
    "                                or 155 (delivery settings, as in SETTINGS);\n"
    "                                102 is the main window\n"
    "  --sequence NAME               starts as usual, then recalls the sequence NAME\n"
    "  --build-soundtrack NAME       with --screenshot: puts NAME in \"sous:\", presses\n"
    "                                \"Fabriquer la bande sonore\", saves the window a\n"
    "                                second into the build, then cancels it\n"
    "  --search TEXT                 with --screenshot-dialog 129 or 130: TEXT in the\n"
    "                                picker's search field; saved once the durations\n"
    "                                of its clips are in (five seconds at most)\n"
    "  --play-soundtrack NAME        starts as usual, puts NAME in the \"sous:\" field\n"
    "                                and presses \"Jouer la bande sonore\"; with\n"
    "                                --screenshot, the main window is saved after\n"
    "                                about a second of playback, and the program\n"
    "                                exits\n"
    "  --listen-from SECONDS         with --sequence: plays its plan live from\n"
    "                                SECONDS into the soundtrack (no file is\n"
    "                                written); with --screenshot, the main window\n"
    "                                is saved after about a second of it, and the\n"
    "                                program exits (1 when it could not play)\n"
    "  -h, --help                    this text\n"
    "  --version                     the version of Kestrova\n"
    "\n"
    "Options beginning with a single '-' are the toolkit's own (e.g. -platform\n"
    "offscreen). Without a display, use kestrova-cli to build soundtracks.\n";

enum class Shot { None, Main, About, CommentPicker, MusicPicker, Delivery };

struct Options {
  bool help = false;
  bool version = false;
  Shot shot = Shot::None;
  std::string screenshotPath;
  std::optional<std::string> playSoundtrack;
  std::optional<std::string> buildSoundtrack;
  std::optional<std::string> sequence;
  std::optional<std::string> search;
  std::optional<double> listenFrom;  // seconds
  std::vector<char*> toolkitArgs;    // argv for the toolkit, program name first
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
      o.shot = Shot::Main;
      o.screenshotPath = argv[++i];
    } else if (arg == "--screenshot-dialog") {
      if (i + 2 >= argc) return "--screenshot-dialog needs a dialog id and a file name";
      const std::string id = argv[++i];
      if (id == "100")
        o.shot = Shot::About;
      else if (id == "102")
        o.shot = Shot::Main;
      else if (id == "129")
        o.shot = Shot::CommentPicker;
      else if (id == "130")
        o.shot = Shot::MusicPicker;
      else if (id == "155")
        o.shot = Shot::Delivery;
      else
        return "no dialog " + id + " to save (100, 102, 129, 130 or 155)";
      o.screenshotPath = argv[++i];
    } else if (arg == "--build-soundtrack") {
      if (i + 1 >= argc) return "--build-soundtrack needs a soundtrack name";
      o.buildSoundtrack = argv[++i];
    } else if (arg == "--sequence") {
      if (i + 1 >= argc) return "--sequence needs a sequence name";
      o.sequence = argv[++i];
    } else if (arg == "--search") {
      if (i + 1 >= argc) return "--search needs a text";
      o.search = argv[++i];
    } else if (arg == "--play-soundtrack") {
      if (i + 1 >= argc) return "--play-soundtrack needs a soundtrack name";
      o.playSoundtrack = argv[++i];
    } else if (arg == "--listen-from") {
      if (i + 1 >= argc) return "--listen-from needs a number of seconds";
      std::string text = argv[++i];
      for (char& c : text)
        if (c == ',') c = '.';
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e7)
        return "--listen-from needs a number of seconds from 0, not " + std::string(argv[i]);
      o.listenFrom = seconds;
    } else if (arg.rfind("--", 0) == 0) {
      return "unknown option " + arg;
    } else {
      o.toolkitArgs.push_back(argv[i]);
    }
  }
  if (o.playSoundtrack && o.shot != Shot::None && o.shot != Shot::Main)
    return "--play-soundtrack plays in the main window: use it with --screenshot";
  if (o.buildSoundtrack && o.shot != Shot::Main)
    return "--build-soundtrack shows a build in the main window: use it with --screenshot";
  if (o.search && o.shot != Shot::CommentPicker && o.shot != Shot::MusicPicker)
    return "--search fills a picker's search field: use it with --screenshot-dialog 129 or 130";
  if (o.listenFrom && !o.sequence) return "--listen-from plays a sequence: give it with --sequence NAME";
  if (o.listenFrom && (o.playSoundtrack || o.buildSoundtrack))
    return "--listen-from plays the plan: it cannot go with --play-soundtrack or --build-soundtrack";
  o.toolkitArgs.push_back(nullptr);
  return {};
}

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool displayAvailable() { return envSet("QT_QPA_PLATFORM") || envSet("DISPLAY") || envSet("WAYLAND_DISPLAY"); }

// If the display cannot be opened, Qt ends the process with a fatal
// message: the user gets one clear line instead.
void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    std::fflush(stderr);
    std::_Exit(1);
  }
  qt_message_output(type, context, text);
}

bool savePicture(QWidget& w, const std::string& path) {
  return w.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

// A window shown on the folders of PARAMS, saved, then closed.
int saveDialogPicture(const Options& o) {
  ProjectState state = ProjectState::startupValues();
  readParams(state);
  bool saved = false;
  // A picker with a search is saved once its durations are in.
  ClipPickerController* picker = nullptr;
  auto grabWhenShown = [&](QDialog& dialog) {
    auto* poll = new QTimer(&dialog);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, &dialog, [&, poll] {
      if (picker && o.search && waited.elapsed() < 5000) {
        for (int row = 0; row < static_cast<int>(picker->clips().size()); ++row)
          if (!picker->clipInfo(row).known) return;
      }
      poll->stop();
      saved = savePicture(dialog, o.screenshotPath);
      dialog.done(QDialog::Rejected);
    });
    poll->start(o.search ? 20 : 0);
    dialog.exec();
    if (picker) picker->stopProbing();
  };
  if (o.shot == Shot::About) {
    AboutDialog about(nullptr);
    grabWhenShown(about);
  } else if (o.shot == Shot::Delivery) {
    DeliverySettingsController delivery(readDeliverySettings(), readProjectSettings().get(kSoundtrackFolderKey));
    DeliverySettingsDialog dialog(delivery, nullptr);
    delivery.open(dialog);
    grabWhenShown(dialog);
  } else if (o.shot == Shot::CommentPicker) {
    CommentPickerController comments(state.commentsFolder, "", 0, false);
    ClipPickerDialog dialog(comments, &comments, nullptr);
    comments.open(dialog);
    picker = &comments;
    if (o.search) dialog.searchField()->setText(QString::fromUtf8(o.search->c_str()));
    grabWhenShown(dialog);
  } else {
    MusicPickerController music(state.musicFolder, "", 100, false);
    ClipPickerDialog dialog(music, nullptr, nullptr);
    music.open(dialog);
    picker = &music;
    if (o.search) dialog.searchField()->setText(QString::fromUtf8(o.search->c_str()));
    grabWhenShown(dialog);
  }
  if (!saved) {
    std::fprintf(stderr, "kestrova: the picture could not be saved as %s\n", o.screenshotPath.c_str());
    return 1;
  }
  return 0;
}

int runWindow(const Options& o) {
  MainWindow window;
  window.show();
  int status = 0;
  bool recalled = false;
  if (o.sequence) {
    // For a picture, a sequence that is not there is said here, not in a
    // message box that would wait for a user.
    const bool there = isAcceptableSequenceName(*o.sequence) && sequenceFileExists(sequencePath(*o.sequence));
    if (!there && o.shot == Shot::Main) {
      std::fprintf(stderr, "kestrova: there is no sequence %s in SEQUENCES\n", o.sequence->c_str());
      status = 1;
    } else {
      window.field(Field::SequenceName)->setText(QString::fromUtf8(o.sequence->c_str()));
      window.button(QStringLiteral("Rappeler la séquence"))->click();
      recalled = true;
    }
  }
  if (o.listenFrom && recalled) {
    const auto& plan = window.controller().shownPlan();
    const uint64_t from = static_cast<uint64_t>(*o.listenFrom * kBaseRate);
    if (!plan) {
      std::fprintf(stderr, "kestrova: the sequence %s has no plan to play (its lists are refused)\n",
                   o.sequence->c_str());
      status = 1;
    } else if (from >= plan->outputSamples) {
      std::fprintf(stderr, "kestrova: the sequence %s lasts %.1f s: nothing to play from %.1f s\n", o.sequence->c_str(),
                   static_cast<double>(plan->outputSamples) / kBaseRate, *o.listenFrom);
      status = 1;
    } else {
      window.controller().clickPlan(from);
      if (!window.controller().live().playing()) {
        std::fprintf(stderr, "kestrova: the plan of %s could not be played live (no sound device)\n",
                     o.sequence->c_str());
        status = 1;
      }
    }
  }
  if (o.playSoundtrack) {
    window.field(Field::OutputName)->setText(QString::fromUtf8(o.playSoundtrack->c_str()));
    window.button(QStringLiteral("Jouer la bande sonore"))->click();
  }
  if (o.buildSoundtrack) {
    window.field(Field::OutputName)->setText(QString::fromUtf8(o.buildSoundtrack->c_str()));
    window.button(QStringLiteral("Fabriquer la bande sonore"))->click();
  }
  if (o.shot == Shot::Main) {
    // With a soundtrack or the plan playing, or a build running, the
    // window runs for about a second first.
    const int delayMs = o.playSoundtrack || o.buildSoundtrack || o.listenFrom ? 1000 : 0;
    QTimer::singleShot(delayMs, &window, [&] {
      if (o.listenFrom && status == 0 && window.controller().live().firstSoundMicros() == 0) {
        std::fprintf(stderr, "kestrova: the plan of %s was not heard (the sound device took nothing)\n",
                     o.sequence->c_str());
        status = 1;
      }
      if (o.playSoundtrack && !window.controller().transport().tracking()) {
        std::fprintf(stderr,
                     "kestrova: the soundtrack %s was not played (no such file in the "
                     "soundtrack folder, or no sound device); the picture shows no waveform\n",
                     o.playSoundtrack->c_str());
        status = 1;
      }
      if (o.buildSoundtrack && !window.controller().building()) {
        std::fprintf(stderr,
                     "kestrova: the build of %s was not running a second after it was "
                     "asked for; the picture shows no build\n",
                     o.buildSoundtrack->c_str());
        status = 1;
      }
      if (!savePicture(window, o.screenshotPath)) {
        std::fprintf(stderr, "kestrova: the picture could not be saved as %s\n", o.screenshotPath.c_str());
        status = 1;
      }
      window.controller().cancelBuild();
      window.controller().closing();
      QApplication::quit();
    });
  }
  const int result = QApplication::exec();
  return status != 0 ? status : result;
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
  if (!displayAvailable()) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    return 1;
  }

  QtMessageHandler previous = qInstallMessageHandler(startupHandler);
  int toolkitArgc = static_cast<int>(o.toolkitArgs.size()) - 1;
  QApplication app(toolkitArgc, o.toolkitArgs.data());
  qInstallMessageHandler(previous);
  QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
  QApplication::setApplicationDisplayName(QString());
  // The installed desktop entry, by which Wayland finds the window's icon.
  QApplication::setDesktopFileName(QStringLiteral(KESTROVA_APP_ID));
  // The program speaks French: so do the texts the toolkit shows itself,
  // when its French translation is installed.
  QTranslator toolkitFrench;
  if (toolkitFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkitFrench);
  }
  QPixmap icon;
  if (icon.loadFromData(kApplicationIconPng, static_cast<unsigned>(kApplicationIconPngSize), "PNG"))
    QApplication::setWindowIcon(QIcon(icon));

  SteadyClock clock;
  Services services;
  services.clock = &clock;
#ifdef KESTROVA_HAVE_SDL_SOUND
  SdlSoundService sound;
  services.sound = &sound;
#endif
  ScopedServices installed(services);

  const int status = o.shot == Shot::None || o.shot == Shot::Main ? runWindow(o) : saveDialogPicture(o);
  // The window has gone: the process ends now, without waiting for the
  // sound device and the toolkit to be taken down (which took over a
  // second). Nothing is left to write: every file is written when its
  // command ran.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) { return kestrova::run(argc, argv); }
