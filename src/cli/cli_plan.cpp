// plan: the soundtrack's plan without building it, as a picture, as JSON
// or as a table of its comment windows.
//
//   plan (--sequence NAME | --sequence-file PATH) [--output NAME]
//        [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]
//        [--slope N] [--png FILE | --svg FILE | --json] [--width N] [--height N]
#include <cstdio>
#include <string>

#include "assembly/build.h"
#include "assembly/plan.h"
#include "base/atomic_file.h"
#include "cli/cli.h"
#include "cli/cli_picture.h"
#include "cli/cli_project.h"
#include "project/output_settings.h"
#include "project/project_settings.h"
#include "resources/strings.h"
#include "timeline/picture_layout.h"
#include "timeline/timeline.h"
#include "timeline/timeline_json.h"

namespace kestrova::cli {

const char* const kPlanUsage =
    "  plan (--sequence NAME | --sequence-file PATH) [--output NAME]\n"
    "       [--comments DIR] [--music DIR] [--comment-level N] [--music-level N]\n"
    "       [--slope N] [--png FILE | --svg FILE | --json] [--width N] [--height N]\n"
    "                                 show where each comment and music piece\n"
    "                                 of the soundtrack falls, without building it";

namespace {

const char* const kPlanDetails =
    "Makes the plan of the build of the sequence, with the same checks as\n"
    "`kestrova-cli build` and the same options (folders, levels and slope from\n"
    "PARAMS unless given), probing the clips' lengths without loading them.\n"
    "Nothing is built and nothing but the picture is written.\n"
    "\n"
    "  --output NAME   the soundtrack's name: its checks are made as the build\n"
    "                  makes them; without it they are left out\n"
    "  --png FILE      the timeline picture as PNG (written atomically)\n"
    "  --svg FILE      the timeline picture as SVG\n"
    "  --json          the plan as JSON on stdout: every comment window's start,\n"
    "                  speech end and end, every music piece's start and end,\n"
    "                  the music gain envelope's corners, where the music runs\n"
    "                  out; positions in seconds and in samples at 22050 Hz\n"
    "  --width N, --height N\n"
    "                  the picture's size in pixels (1200 x 240)\n"
    "Without --png, --svg or --json, prints one line per comment window: start,\n"
    "speech end and end in seconds, and the name, tab-separated.\n"
    "\n"
    "A plan the build would refuse prints the build's message and exits with 1;\n"
    "usage errors exit with 2.\n";

// For a command line that is wrong in itself. Returns the status so that callers can report and
// leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "kestrova-cli plan: %s\nUsage:\n%s\n", message.c_str(), kPlanUsage);
  return kExitUsage;
}

// For a well-formed command that cannot be carried out: the message goes out as it is, without the
// usage text, and the status differs from that of usageError.
int refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFailed;
}

// png and svg are optional so that runPlan can tell a picture that was not asked for from one with
// an empty file name.
struct PlanOptions {
  bool help = false;
  bool json = false;
  std::optional<std::string> png, svg;
  int width = 1200, height = 240;
  ProjectOptions project;
};

// Returns the error text, or empty when all the words were understood. --help is only noted, so a
// bad word after it still wins: `plan --help --bogus` is a usage error.
std::string parseOptions(const Args& args, PlanOptions& o) {
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (parseProjectOption(args, i, o.project, error)) {
      // stored, or error set
    } else {
      std::string name, value;
      // The name is checked before a value is looked for, so an unknown option is reported as
      // unknown and not as lacking a value. Without '=' find gives npos and substr keeps the whole
      // word.
      const std::string bare = arg.substr(0, arg.find('='));
      if (bare != "--png" && bare != "--svg" && bare != "--width" && bare != "--height")
        return "unknown argument '" + arg + "'";
      // Leaves the loop for the common return, which hands back the text optionValue put in
      // `error`.
      if (!optionValue(args, i, name, value, error)) break;
      if (name == "--png") {
        o.png = value;
      } else if (name == "--svg") {
        o.svg = value;
      } else {
        // Only --width and --height get this far, so the two share one range: 16 and 16384 are
        // accepted, 15 and 16385 refused.
        const std::optional<int32_t> n = parseInt32(value);
        if (!n || *n < 16 || *n > 16384) return name + " needs a size of 16 to 16384 pixels";
        (name == "--width" ? o.width : o.height) = *n;
      }
    }
  }
  return error;
}

// One sample at 22050 Hz lasts about 0.000045 s, so six decimals keep neighbouring samples apart.
// The name is appended outside `buf`, so its length is not bound by the 96 characters.
std::string windowsTable(const timeline::Timeline& t) {
  std::string out;
  char buf[96];
  for (const timeline::Window& w : t.windows) {
    std::snprintf(buf, sizeof buf, "%.6f\t%.6f\t%.6f\t", timeline::secondsOf(w.start), timeline::secondsOf(w.speechEnd),
                  timeline::secondsOf(w.end));
    out += buf;
    out += w.name;
    out += '\n';
  }
  return out;
}

}  // namespace

// Goes from the cheapest check to the costliest: the command line, whether pictures can be drawn,
// the soundtrack's name, the project, the output, then the plan. The timeline is made once from
// the plan and feeds whichever output was asked for, so JSON, picture and table agree.
int runPlan(const Args& args) {
  PlanOptions o;
  const std::string error = parseOptions(args, o);
  if (!error.empty()) return usageError(error);
  if (o.help) {
    std::printf("Usage:\n%s\n\n%s", kPlanUsage, kPlanDetails);
    return kExitOk;
  }
  // Each bool counts as 0 or 1, so --json with --png adds up to 2 and is refused. The output code
  // below relies on this.
  if (int(o.json) + int(o.png.has_value()) + int(o.svg.has_value()) > 1)
    return usageError("give at most one of --png, --svg and --json");
  // Catches a name such as that in "--png=" here, before the plan is made and the picture drawn
  // for nothing.
  if ((o.png && o.png->empty()) || (o.svg && o.svg->empty())) return usageError("a picture option needs a file");
  const std::string projectError = checkProjectOptions(o.project);
  if (!projectError.empty()) return usageError(projectError);
  // Asked before the project is loaded. The command line is right but this build cannot serve it,
  // hence a refusal and not a usage error.
  if ((o.png || o.svg) && !picturesAvailable())
    return refuse("kestrova-cli plan: pictures are unavailable: this kestrova-cli was built without Qt");

  // The build's order: the soundtrack's name before the sequence.
  if (o.project.output && !isAcceptableOutputName(*o.project.output)) return refuse(loadString(IDS_NAME_SOUNDTRACK));
  ProjectState state;
  std::string refusal;
  if (!loadProject(o.project, state, refusal)) return refuse(refusal);
  // With a soundtrack's name, the build's output check comes first.
  std::string outputPath;
  // Without --output these checks are skipped and outputPath stays empty, which is what
  // timelineJson is then given.
  if (o.project.output) {
    const OutputCheck output = checkSoundtrackOutput(state);
    if (!output.ok) return refuse(output.message());
    outputPath = output.output.path;
  }
  // A plan that cannot be made ends the command with the plan's own message, before any output is
  // written.
  const PlanResult made = makeSoundtrackPlan(state);
  if (!made.ok) return refuse(made.message());
  // The envelope the build will mix: the project's output settings say
  // whether it bridges pauses and fades the music out.
  const OutputSettings delivery = readOutputSettings(kProjectSettingsFileName);
  const timeline::Timeline t = timeline::makeTimeline(
      made.plan, timeline::envelopeShapingOf(!delivery.isOriginal(), delivery.bridgePauses, delivery.fadeOutTenths));

  if (o.json) {
    const std::string json = timeline::timelineJson(made.plan, t, outputPath);
    // Written by size, with nothing added after the JSON.
    std::fwrite(json.data(), 1, json.size(), stdout);
    return kExitOk;
  }
  if (o.png || o.svg) {
    // At most one of the two is set, so testing png is enough to find the file, and svg having a
    // value selects the kind of picture.
    const std::string& file = o.png ? *o.png : *o.svg;
    const std::string bytes = renderPicture(t, o.svg.has_value(), o.width, o.height);
    // renderPicture reports failure by an empty string. Stopping here keeps an existing picture
    // from being replaced by an empty file.
    if (bytes.empty()) return refuse("kestrova-cli plan: the picture could not be drawn");
    if (!writeFileAtomically(file, bytes)) return refuse("kestrova-cli plan: " + file + " could not be written");
    return kExitOk;
  }
  // Reached only when neither JSON nor a picture was asked for. A plan without windows prints
  // nothing and still succeeds.
  const std::string table = windowsTable(t);
  std::fwrite(table.data(), 1, table.size(), stdout);
  return kExitOk;
}

}  // namespace kestrova::cli
