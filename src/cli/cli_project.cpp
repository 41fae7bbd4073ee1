/*
 * Turns command-line options into a loaded project in three steps that callers run in order.
 * parseProjectOption collects one option at a time into ProjectOptions, checkProjectOptions judges
 * the finished set, and loadProject builds the state from it. Fields stay unset until their option
 * is seen, so loadProject can tell an option not given from one given as 0 and overrides only the
 * latter.
 */
#include "cli/cli_project.h"

#include <cstdio>

#include "project/params.h"
#include "project/project_settings.h"
#include "project/sequence_file.h"
#include "resources/strings.h"

namespace kestrova::cli {

namespace {

// A folder as a path prefix: with its trailing separator.
std::string asFolder(const std::string& dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + "/"; }

}  // namespace

// Collects the magnitude in 64 bits and applies the sign last, so "-2147483648" passes while
// "2147483648" is refused by the final range check.
std::optional<int32_t> parseInt32(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so a digit string of any length stops long before the 64-bit value
    // could overflow.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (text[0] == '-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool optionValue(const Args& args, std::size_t& i, std::string& name, std::string& value, std::string& error) {
  name = args[i];
  // Splits at the first '=' only: "--output=a=b" gives the name "--output" and the value "a=b".
  const std::size_t eq = name.rfind("--", 0) == 0 ? name.find('=') : std::string::npos;
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return false;
  }
  // The next argument is taken whatever it looks like, which lets "--slope -5" pass a negative
  // number.
  value = args[++i];
  return true;
}

bool parseProjectOption(const Args& args, std::size_t& i, ProjectOptions& o, std::string& error) {
  std::string name = args[i];
  // Works on a copy and leaves i alone, so an argument that is no project option returns false
  // with nothing consumed.
  if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) name.resize(name.find('='));
  std::optional<std::string>* text = nullptr;
  std::optional<int32_t>* number = nullptr;
  if (name == "--output")
    text = &o.output;
  else if (name == "--sequence")
    text = &o.sequence;
  else if (name == "--sequence-file")
    text = &o.sequenceFile;
  else if (name == "--comments")
    text = &o.comments;
  else if (name == "--music")
    text = &o.music;
  else if (name == "--comment-level")
    number = &o.commentLevel;
  else if (name == "--music-level")
    number = &o.musicLevel;
  else if (name == "--slope")
    number = &o.slope;
  else
    return false;

  std::string value;
  // True means the option was recognised, not that it was valid; callers must also look at error.
  if (!optionValue(args, i, name, value, error)) return true;
  if (text) {
    *text = value;
  } else {
    *number = parseInt32(value);
    if (!*number) error = name + " needs a whole number, not '" + value + "'";
  }
  return true;
}

std::string checkProjectOptions(const ProjectOptions& o) {
  // Equal has_value results mean both or neither were given.
  if (o.sequence.has_value() == o.sequenceFile.has_value()) return "give one of --sequence and --sequence-file";
  // An empty folder would otherwise become "/", the root, in asFolder.
  if ((o.comments && o.comments->empty()) || (o.music && o.music->empty())) return "a folder option needs a folder";
  return std::string();
}

bool loadProject(const ProjectOptions& o, ProjectState& state, std::string& refusal) {
  // Later layers overwrite earlier ones, so this order decides which value wins.
  state = ProjectState::startupValues();
  std::string problem;
  if (!readParams(state, kParamsFileName, &problem))
    std::fprintf(stderr, "kestrova-cli: warning: %s %s; its folders and levels are not used\n", kParamsFileName,
                 problem.c_str());
  state.soundtrackFolder = readProjectSettings().get(kSoundtrackFolderKey);
  if (o.comments) state.commentsFolder = asFolder(*o.comments);
  if (o.music) state.musicFolder = asFolder(*o.music);
  if (o.commentLevel) state.commentLevel = *o.commentLevel;
  if (o.musicLevel) state.musicLevel = *o.musicLevel;
  if (o.slope) state.slope = *o.slope;
  if (o.output) state.outputName = *o.output;

  std::string path;
  // Relies on checkProjectOptions having passed: the else branch dereferences sequenceFile without
  // testing it.
  if (o.sequence) {
    if (!isAcceptableSequenceName(*o.sequence)) {
      refusal = loadString(IDS_SELECT_SEQUENCE);
      return false;
    }
    state.sequenceName = *o.sequence;
    path = sequencePath(*o.sequence);
  } else {
    path = *o.sequenceFile;
  }
  if (!readSequenceFile(path, state.commentList.entries, state.musicList.entries, &problem)) {
    refusal = problem.empty() ? std::string(loadString(IDS_NO_SEQUENCE)) : path + " " + problem;
    return false;
  }
  return true;
}

}  // namespace kestrova::cli
