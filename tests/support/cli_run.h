// Running kestrova-cli from a test: one subcommand with its arguments in a
// given folder, its exit status and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrova::testsupport {

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CliRun {
  int status = -1;  // the exit status; -1 when the tool did not exit normally
  std::string out, err;
};

// Runs `KESTROVA_CLI command args...` in `cwd`, with no standard input.
inline CliRun runCli(const std::string& cwd, const std::string& command, const std::vector<std::string>& args) {
  std::string line = "cd " + shellQuote(cwd) + " && " + shellQuote(KESTROVA_CLI) + " " + command;
  for (const std::string& a : args) line += " " + shellQuote(a);
  line += " >.stdout 2>.stderr </dev/null";
  CliRun run;
  const int raw = std::system(line.c_str());
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  run.out = slurp(cwd + "/.stdout");
  run.err = slurp(cwd + "/.stderr");
  std::filesystem::remove(cwd + "/.stdout");
  std::filesystem::remove(cwd + "/.stderr");
  return run;
}

}  // namespace kestrova::testsupport
