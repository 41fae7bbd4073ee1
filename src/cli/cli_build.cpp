// build: the soundtrack build from the command line, the same build as the
// window's button "Fabriquer la bande sonore".
//
//   build --output NAME (--sequence NAME | --sequence-file PATH)
//         [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]
//         [--slope N] [--quiet]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "assembly/build.h"
#include "assembly/chapter_plan.h"
#include "assembly/produce.h"
#include "audio/encode/chapters.h"
#include "audio/encode/json_chapters.h"
#include "cli/cli.h"
#include "cli/cli_delivery.h"
#include "cli/cli_project.h"
#include "project/project_state.h"
#include "project/soundtrack_record.h"
#include "resources/strings.h"

namespace kestrova::cli {

const char* const kBuildUsage =
    "  build --output NAME (--sequence NAME | --sequence-file PATH)\n"
    "        [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]\n"
    "        [--slope N] [--quiet]\n"
    "        [--preset NAME] [--format ima|wav|flac|mp3|opus|m4a]\n"
    "        [--rate HZ] [--channels 1|2] [--bits 16|24] [--bitrate KBPS | --quality 0-9]\n"
    "        [--loudness LUFS | --no-loudness] [--true-peak DBTP] [--dual-mono]\n"
    "        [--level-clips] [--fade-out TENTHS] [--crossfade TENTHS]\n"
    "        [--chapters[=merge|omit|off]]\n"
    "        [--split-chapters | --no-split-chapters] [--force]\n"
    "                                 build the soundtrack of a sequence into\n"
    "                                 <soundtrack folder>NAME.wav (.flac, .mp3, .opus,\n"
    "                                 .m4a)";

namespace {

const char* const kBuildDetails =
    "Builds the soundtrack exactly as the button \"Fabriquer la bande sonore\"\n"
    "does. The folders, levels and slope come from the file PARAMS of the\n"
    "current directory (the start-up values \"/\", 80, 40 and 5 when there is\n"
    "none); the options replace them for this build only. PARAMS and the\n"
    "sequence files are never written; the soundtrack is recorded in\n"
    "SOUNDTRACKS, so that the window rebuilds it without a question.\n"
    "\n"
    "  --output NAME         the soundtrack's name, without extension; it is\n"
    "                        written as <soundtrack folder>NAME.wav (the\n"
    "                        soundtrack_folder of SETTINGS, else the comments\n"
    "                        folder); names with\n"
    "                        '/' or '\\', and '.' or '..', are refused\n"
    "  --sequence NAME       the lists of SEQUENCES/NAME.seq\n"
    "  --sequence-file PATH  the lists of the sequence file PATH\n"
    "  --comments DIR        the comments folder\n"
    "  --music DIR           the music folder\n"
    "                        (a folder given without a trailing '/' gets one)\n"
    "  --comment-level N     the comment level, percent\n"
    "  --music-level N       the music level under speech, percent\n"
    "  --slope N             the music ramp, tenths of a second\n"
    "  --quiet               no progress line (it is shown only on a terminal)\n"
    "  --force               replace a file of the soundtrack's name (or its\n"
    "                        labels, or a chapter's file of a split set) that\n"
    "                        this project did not build; without it such a\n"
    "                        build is refused\n"
    "\n"
    "On success prints the soundtrack's path, duration and size (split by\n"
    "chapter: each file's, with its chapter, loudness and check lines). A refusal\n"
    "prints its message and exits with 1; usage errors exit with 2. When the\n"
    "soundtrack is made but its labels file or SOUNDTRACKS cannot be written,\n"
    "the lines are printed, the failure is said on stderr and the exit is 1.\n"
    "Interrupted (SIGINT, SIGTERM), the build stops replacing nothing and\n"
    "leaving no temporary file; the exit is 130 or 143.\n";

std::string formatDecibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

// Returns the status so that a caller can print and leave in one statement. The usage text is
// printed here but not in refuse(), which serves command lines that were well formed but whose
// build cannot go on.
int usageError(const std::string& message) {
  std::fprintf(stderr, "kestrova-cli build: %s\nUsage:\n%s\n", message.c_str(), kBuildUsage);
  return kExitUsage;
}

int refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFailed;
}

struct Options {
  DeliveryOptions delivery;
  bool help = false;
  bool quiet = false;
  bool force = false;
  ProjectOptions project;
};

// Parses "--name VALUE" and "--name=VALUE". Returns an error text, or empty.
std::string parseOptions(const Args& args, Options& o) {
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--force") {
      o.force = true;
    } else if (!parseProjectOption(args, i, o.project, error) && !takeDeliveryOption(args, i, o.delivery, error)) {
      return "unknown argument '" + arg + "'";
    }
  }
  return error;
}

// The signal that interrupted the build (0: none). Set by the handler, read
// by the build's observer from any thread.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void interruptBuild(int signal) { g_interrupted.store(signal); }

// SIGINT and SIGTERM stop the build at its next comment or percent, for
// the life of this object.
class InterruptScope {
 public:
  InterruptScope() {
    struct sigaction action {};
    action.sa_handler = interruptBuild;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~InterruptScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// A build that stops when interrupted.
class InterruptibleBuild : public BuildObserver {
 public:
  bool cancelled() override { return g_interrupted.load() != 0; }
};

// The first file the build would replace that this project did not build:
// beside a soundtrack it did not build, its labels and JSON chapters too
// (beside one it built, they are its own); split by chapter, any chapter's
// file. Empty when the build may replace them all.
std::string foreignFile(const std::vector<std::string>& files, const OutputSettings& settings) {
  std::error_code ec;
  if (settings.splitChapters) {
    for (const std::string& file : files)
      if (std::filesystem::exists(file, ec) && !isRecordedSoundtrack(file)) return file;
    return {};
  }
  if (std::filesystem::is_regular_file(files.front(), ec) && isRecordedSoundtrack(files.front())) return {};
  for (const std::string& file : files)
    if (std::filesystem::exists(file, ec)) return file;
  return {};
}

// The progress line on the terminal: the percent and the comment being
// mixed, redrawn in place on stderr.
class TerminalProgress : public InterruptibleBuild {
 public:
  // Keeps a reference, not a copy, so the plan must outlive this observer; runBuild declares the
  // plan first for that reason.
  explicit TerminalProgress(const std::vector<PlannedComment>& comments) : comments_(comments) {}

  void onBusyBegin() override { draw(); }
  void onMixingComment(int j) override {
    comment_ = j;
    draw();
  }
  void onProgress(int percent) override {
    percent_ = percent;
    draw();
  }
  void onBusyEnd() override {
    // Blanks the line and leaves the cursor at its start, so the result or refusal printed next
    // does not run into leftover progress text.
    if (width_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    width_ = 0;
  }

 private:
  void draw() {
    std::string line = std::to_string(percent_);
    // Pads to three places so the text after the percent does not shift: "7" gets two spaces,
    // "100" none. The min keeps the unsigned subtraction from wrapping on a longer number.
    line.insert(0, 3 - std::min<std::size_t>(3, line.size()), ' ');
    line += " %";
    // comment_ is -1 until the first onMixingComment, and the line then holds the percent alone.
    // The second test keeps an index past the list from being read.
    if (comment_ >= 0 && static_cast<std::size_t>(comment_) < comments_.size()) {
      line += "  " + std::to_string(comment_ + 1) + "/" + std::to_string(comments_.size()) + " " +
              comments_[static_cast<std::size_t>(comment_)].name;
    }
    if (line.size() > 76) {  // cut at a character boundary of the UTF-8 text
      // line[cut] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut
      // moves back: with a two-byte letter at bytes 75 and 76 it goes from 76 to 75, and the whole
      // letter is dropped rather than its second half.
      std::size_t cut = 76;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line.resize(cut);
    }
    const std::size_t shown = line.size();
    if (shown < width_) line.append(width_ - shown, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    width_ = std::max(width_, shown);
  }

  const std::vector<PlannedComment>& comments_;
  int comment_ = -1;
  int percent_ = 0;
  std::size_t width_ = 0;
};

}  // namespace

int runBuild(const Args& args) {
  Options o;
  const std::string error = parseOptions(args, o);
  if (!error.empty()) return usageError(error);
  if (o.help) {
    std::printf("Usage:\n%s\n\n%s%s", kBuildUsage, kBuildDetails, kDeliveryDetails);
    return kExitOk;
  }
  if (!o.project.output) return usageError("--output is required");
  const std::string projectError = checkProjectOptions(o.project);
  if (!projectError.empty()) return usageError(projectError);

  // From here an interruption stops the build at its next stage, comment
  // or percent: nothing is replaced.
  g_interrupted = 0;
  InterruptScope interrupts;
  // The build's order: the soundtrack's name before the sequence is read.
  if (!isAcceptableOutputName(*o.project.output)) return refuse(loadString(IDS_NAME_SOUNDTRACK));
  ProjectState state;
  std::string refusal;
  if (!loadProject(o.project, state, refusal)) return refuse(refusal);

  OutputSettings settings = projectOutputSettings();
  const std::string invalid = applyDeliveryOptions(o.delivery, settings);
  if (!invalid.empty()) return usageError(invalid);

  OutputCheck output;
  PlanResult made = checkAndPlan(state, planOptionsFor(settings), output);
  if (!made.ok) return refuse(made.message());
  SoundtrackPlan& plan = made.plan;
  if (settings.chapters != ChapterMode::Off || settings.splitChapters) {
    // The sequence's own chapter titles, then the clips' title tags.
    ChapterTitles titles;
    std::string problem;
    if (o.project.sequence && !readChapterTitles(chapterTitlesPath(*o.project.sequence), titles, &problem))
      std::fprintf(stderr, "kestrova-cli build: warning: %s %s: the clips' own titles are used\n",
                   chapterTitlesPath(*o.project.sequence).c_str(), problem.c_str());
    applyChapterTitles(plan, titles);
  }
  // A file this project did not build is replaced only when asked to.
  const std::string foreign =
      o.force ? std::string() : foreignFile(soundtrackFiles(plan, output.output, settings), settings);
  if (!foreign.empty()) return refuse(formatString(IDS_CLI_FOREIGN_FILE, foreign));
  InterruptibleBuild silent;
  TerminalProgress progress(plan.comments);
  const bool showProgress = !o.quiet && isatty(STDERR_FILENO);
  const SoundtrackOutcome out = produceSoundtrack(plan, output.output, settings, showProgress ? progress : silent);
  if (out.build.cancelled) {
    const int signal = g_interrupted.load();
    std::fprintf(stderr, "%s\n", formatString(IDS_BUILD_CANCELLED, output.output.name).c_str());
    return 128 + (signal ? signal : SIGINT);
  }
  if (!out.build.ok) return refuse(out.build.message());

  const std::string& path = out.build.path;
  const unsigned long long seconds = out.durationMs / 1000, ms = out.durationMs % 1000;
  if (!out.delivery.parts.empty()) {
    // Split by chapter: each file's lines, then what they share.
    const std::size_t total = out.delivery.parts.size();
    for (std::size_t i = 0; i < total; ++i) {
      const DeliveredPart& part = out.delivery.parts[i];
      std::printf("soundtrack: %s\n", part.path.c_str());
      std::printf("chapter: %zu/%zu %s\n", i + 1, total, part.title.c_str());
      std::printf("duration: %llu.%03llu s (%llu frames at %u Hz)\n",
                  static_cast<unsigned long long>(part.frames * 1000 / out.rate / 1000),
                  static_cast<unsigned long long>(part.frames * 1000 / out.rate % 1000),
                  static_cast<unsigned long long>(part.frames), out.rate);
      std::printf("size: %lld bytes\n", static_cast<long long>(part.fileBytes));
      std::printf("loudness: %s\n", describeLoudness(part.loudness).c_str());
      if (part.trimDb != 0.0)
        std::printf("trim: %+.1f dB to bring the file's RMS within the destination's range%s\n", part.trimDb,
                    part.trimLimiterDb > 0.05
                        ? (", its peaks limited by at most " + formatDecibels(part.trimLimiterDb) + " dB").c_str()
                        : "");
      if (out.destination) std::fputs(describeOutcomes("check", *out.destination, part.compliance).c_str(), stdout);
    }
    std::printf("files: %zu, %llu.%03llu s, %lld bytes in all\n", total, seconds, ms,
                static_cast<long long>(out.build.fileBytes));
    printDeliveryFigures(out.delivery, settings);
  } else if (out.delivered) {
    std::printf("soundtrack: %s\n", path.c_str());
    std::printf("duration: %llu.%03llu s (%llu frames at %u Hz)\n", seconds, ms,
                static_cast<unsigned long long>(out.frames), out.rate);
    std::printf("size: %lld bytes\n", static_cast<long long>(out.build.fileBytes));
    printDeliveryFigures(out.delivery, settings);
    // What the preset's destination asks of the file, rule by rule.
    if (out.destination) std::fputs(describeOutcomes("check", *out.destination, out.compliance).c_str(), stdout);
  } else {
    std::printf("soundtrack: %s\n", path.c_str());
    std::printf("duration: %llu.%03llu s (%llu samples at %u Hz, mono)\n", seconds, ms,
                static_cast<unsigned long long>(out.frames), out.rate);
    std::printf("size: %lld bytes (IMA ADPCM)\n", static_cast<long long>(out.build.fileBytes));
    LoudnessFigures figures = out.loudness;
    std::string why;
    if (out.measured || measureSoundFile(path, figures, why))
      std::printf("loudness: %s\n", describeLoudness(figures).c_str());
  }
  // The soundtrack is made; what beside it could not be written makes the
  // command fail all the same.
  int status = kExitOk;
  if (!out.labelsWritten) status = refuse(formatString(IDS_CHAPTERS_NOT_WRITTEN, out.labelsPath));
  if (!out.recorded) {
    std::fprintf(stderr,
                 "kestrova-cli build: warning: %s could not be written: the soundtrack is not recorded as "
                 "built here, and the window will ask before replacing it\n",
                 kSoundtrackRecordFileName);
    status = kExitFailed;
  }
  return status;
}

}  // namespace kestrova::cli
