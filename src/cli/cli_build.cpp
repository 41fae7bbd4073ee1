// build: the soundtrack build from the command line, the same build as the
// window's button "Fabriquer la bande sonore".
//
//   build --output NAME (--sequence NAME | --sequence-file PATH)
//         [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]
//         [--slope N] [--quiet]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "assembly/chapter_plan.h"
#include "cli/cli.h"
#include "cli/cli_delivery.h"
#include "project/params.h"
#include "project/project_settings.h"
#include "project/project_state.h"
#include "project/sequence_file.h"
#include "project/soundtrack_record.h"
#include "resources/strings.h"

namespace kestrova::cli {

const char* const kBuildUsage =
    "  build --output NAME (--sequence NAME | --sequence-file PATH)\n"
    "        [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]\n"
    "        [--slope N] [--quiet]\n"
    "        [--preset NAME] [--format ima|wav|flac|mp3|opus] [--rate HZ]\n"
    "        [--channels 1|2] [--bits 16|24] [--bitrate KBPS | --quality 0-9]\n"
    "        [--loudness LUFS | --no-loudness] [--true-peak DBTP] [--dual-mono]\n"
    "        [--level-clips] [--fade-out TENTHS] [--crossfade TENTHS]\n"
    "        [--chapters[=merge|omit|off]]\n"
    "                                 build the soundtrack of a sequence into\n"
    "                                 <soundtrack folder>NAME.wav (.flac, .mp3, .opus)";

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
    "\n"
    "On success prints the soundtrack's path, duration and size. A refusal\n"
    "prints its message and exits with 1; usage errors exit with 2.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "kestrova-cli build: %s\nUsage:\n%s\n", message.c_str(), kBuildUsage);
  return kExitUsage;
}

int refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFailed;
}

// A decimal integer of the 32-bit range, optionally signed, nothing else.
std::optional<int32_t> parseInt32(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (text[0] == '-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

struct Options {
  DeliveryOptions delivery;
  bool help = false;
  bool quiet = false;
  std::optional<std::string> output, sequence, sequenceFile, comments, music;
  std::optional<int32_t> commentLevel, musicLevel, slope;
};

// Parses "--name VALUE" and "--name=VALUE". Returns an error text, or empty.
std::string parseOptions(const Args& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      const std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
    }
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--quiet" && !inlineValue) {
      o.quiet = true;
      continue;
    }
    {
      std::string error;
      std::size_t at = i;
      if (takeDeliveryOption(args, at, o.delivery, error)) {
        if (!error.empty()) return error;
        i = at;
        continue;
      }
    }
    std::optional<std::string>* text = nullptr;
    std::optional<int32_t>* number = nullptr;
    if (name == "--output") text = &o.output;
    else if (name == "--sequence") text = &o.sequence;
    else if (name == "--sequence-file") text = &o.sequenceFile;
    else if (name == "--comments") text = &o.comments;
    else if (name == "--music") text = &o.music;
    else if (name == "--comment-level") number = &o.commentLevel;
    else if (name == "--music-level") number = &o.musicLevel;
    else if (name == "--slope") number = &o.slope;
    else return "unknown argument '" + args[i] + "'";

    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return name + " needs a value";
    }
    if (text) {
      *text = value;
    } else {
      *number = parseInt32(value);
      if (!*number) return name + " needs a whole number, not '" + value + "'";
    }
  }
  return std::string();
}

// A folder as a path prefix: with its trailing separator.
std::string asFolder(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// The start-up values with the folders, levels and slope of PARAMS over
// them, and the soundtrack folder of the project's settings.
ProjectState stateFromParams() {
  ProjectState state = ProjectState::startupValues();
  readParams(state);
  state.soundtrackFolder = readProjectSettings().get(kSoundtrackFolderKey);
  return state;
}

// The progress line on the terminal: the percent and the comment being
// mixed, redrawn in place on stderr.
class TerminalProgress : public BuildObserver {
 public:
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
    if (width_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    width_ = 0;
  }

 private:
  void draw() {
    std::string line = std::to_string(percent_);
    line.insert(0, 3 - std::min<std::size_t>(3, line.size()), ' ');
    line += " %";
    if (comment_ >= 0 && static_cast<std::size_t>(comment_) < comments_.size()) {
      line += "  " + std::to_string(comment_ + 1) + "/" + std::to_string(comments_.size()) + " " +
              comments_[static_cast<std::size_t>(comment_)].name;
    }
    if (line.size() > 76) {  // cut at a character boundary of the UTF-8 text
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
  if (!o.output) return usageError("--output is required");
  if (o.sequence.has_value() == o.sequenceFile.has_value())
    return usageError("give one of --sequence and --sequence-file");
  if ((o.comments && o.comments->empty()) || (o.music && o.music->empty()))
    return usageError("a folder option needs a folder");

  ProjectState state = stateFromParams();
  if (o.comments) state.commentsFolder = asFolder(*o.comments);
  if (o.music) state.musicFolder = asFolder(*o.music);
  if (o.commentLevel) state.commentLevel = *o.commentLevel;
  if (o.musicLevel) state.musicLevel = *o.musicLevel;
  if (o.slope) state.slope = *o.slope;
  state.outputName = *o.output;
  if (!isAcceptableOutputName(state.outputName)) return refuse(loadString(IDS_NAME_SOUNDTRACK));

  std::string path;
  if (o.sequence) {
    if (!isAcceptableSequenceName(*o.sequence)) return refuse(loadString(IDS_SELECT_SEQUENCE));
    state.sequenceName = *o.sequence;
    path = sequencePath(*o.sequence);
  } else {
    path = *o.sequenceFile;
  }
  if (!readSequenceFile(path, state.commentList.entries, state.musicList.entries))
    return refuse(loadString(IDS_NO_SEQUENCE));

  OutputSettings output = projectOutputSettings();
  const std::string invalid = applyDeliveryOptions(o.delivery, output);
  if (!invalid.empty()) return usageError(invalid);

  const PlanResult made = makeSoundtrackPlan(state);
  if (!made.ok) return refuse(made.message());
  const SoundtrackPlan& plan = made.plan;
  BuildObserver silent;
  TerminalProgress progress(plan.comments);
  const bool showProgress = !o.quiet && isatty(STDERR_FILENO);
  if (!output.isOriginal()) {
    const DeliveryOutcome delivered = deliverSoundtrack(plan, output, showProgress ? progress : silent);
    if (!delivered.build.ok) return refuse(delivered.build.message());
    recordSoundtrack(delivered.build.path);
    if (!writeChapterLabels(plan, delivered.build.path, output.chapters))
      return refuse(formatString(IDS_CHAPTERS_NOT_WRITTEN, labelsPathFor(delivered.build.path)));
    std::printf("soundtrack: %s\n", delivered.build.path.c_str());
    std::printf("duration: %llu.%03llu s (%llu frames at %u Hz)\n",
                static_cast<unsigned long long>(plan.commentTotalMs / 1000),
                static_cast<unsigned long long>(plan.commentTotalMs % 1000),
                static_cast<unsigned long long>(delivered.frames), output.rate);
    std::printf("size: %lld bytes\n", static_cast<long long>(delivered.build.fileBytes));
    printDeliveryFigures(delivered, output);
    return kExitOk;
  }
  const BuildOutcome out = buildFromPlan(plan, showProgress ? progress : silent);
  if (!out.ok) return refuse(out.message());
  recordSoundtrack(plan.outputPath);
  if (!writeChapterLabels(plan, plan.outputPath, output.chapters))
    return refuse(formatString(IDS_CHAPTERS_NOT_WRITTEN, labelsPathFor(plan.outputPath)));

  std::printf("soundtrack: %s\n", plan.outputPath.c_str());
  std::printf("duration: %llu.%03llu s (%llu samples at 22050 Hz, mono)\n",
              static_cast<unsigned long long>(plan.commentTotalMs / 1000),
              static_cast<unsigned long long>(plan.commentTotalMs % 1000),
              static_cast<unsigned long long>(plan.outputSamples));
  std::printf("size: %lld bytes (IMA ADPCM)\n", static_cast<long long>(out.fileBytes));
  LoudnessFigures figures;
  std::string why;
  if (measureSoundFile(plan.outputPath, figures, why)) std::printf("loudness: %s\n", describeLoudness(figures).c_str());
  return kExitOk;
}

}  // namespace kestrova::cli
