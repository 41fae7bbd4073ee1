// The options that name a project on the command line, shared by the
// commands that read one (build, plan): the sequence, the folders, the
// levels and the slope over the values of PARAMS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "project/project_state.h"

namespace kestrova::cli {

struct ProjectOptions {
  std::optional<std::string> output, sequence, sequenceFile, comments, music;
  std::optional<int32_t> commentLevel, musicLevel, slope;
};

// A decimal integer of the 32-bit range, optionally signed, nothing else.
std::optional<int32_t> parseInt32(const std::string& text);

// The value of option args[i] ("--name VALUE" or "--name=VALUE"): `name`
// gets the option's name; i moves past the value. False with `error` set
// when the value is missing.
bool optionValue(const Args& args, std::size_t& i, std::string& name, std::string& value, std::string& error);

// When args[i] is one of the project options, stores it, moves i past its
// value and returns true; `error` tells a missing or malformed value.
bool parseProjectOption(const Args& args, std::size_t& i, ProjectOptions& o, std::string& error);

// The usage error of a set of project options, or empty: exactly one of
// --sequence and --sequence-file, no empty folder.
std::string checkProjectOptions(const ProjectOptions& o);

// The project the options name: the start-up values, PARAMS of the current
// directory over them (and the soundtrack folder of its settings file),
// the options over those, the sequence's two lists.
// False with the message of the refusal (a sequence name that is not
// acceptable, a sequence that cannot be read).
bool loadProject(const ProjectOptions& o, ProjectState& state, std::string& refusal);

}  // namespace kestrova::cli
