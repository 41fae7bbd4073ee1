// kestrova-cli: the headless tools of Kestrova.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "kestrova_version.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing.
// The format's eight %s must stay matched by the eight usage strings.
void printHelp(std::FILE* out) {
  using namespace kestrova::cli;
  std::fprintf(out,
               "Usage: kestrova-cli COMMAND [ARGS...]\n"
               "       kestrova-cli --help | --version\n"
               "\n"
               "Commands:\n"
               "%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n"
               "Exit status: 0 success, 1 the operation failed, 2 usage error.\n",
               kProbeUsage, kDecodeUsage, kEncodeUsage, kBuildUsage, kPlanUsage, kMeasureUsage, kCheckUsage,
               kCacheUsage);
}

}  // namespace

// Dispatches on the first argument alone, so "build --help" reaches runBuild with "--help" as its
// argument. What the command returns becomes the exit status.
int main(int argc, char** argv) {
  using namespace kestrova::cli;
  if (argc < 2) {
    printHelp(stderr);
    return kExitUsage;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    printHelp(stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("kestrova-cli %s\n", KESTROVA_VERSION);
    return kExitOk;
  }
  // The argc check above keeps this range valid; with a command and nothing after it, args is
  // empty.
  Args args(argv + 2, argv + argc);
  if (command == "probe") return runProbe(args);
  if (command == "decode") return runDecode(args);
  if (command == "encode") return runEncode(args);
  if (command == "build") return runBuild(args);
  if (command == "plan") return runPlan(args);
  if (command == "measure") return runMeasure(args);
  if (command == "check") return runCheck(args);
  if (command == "cache") return runCache(args);
  // Reached only when no command matched, since each branch above returns.
  std::fprintf(stderr, "kestrova-cli: unknown command '%s' (try --help)\n", command.c_str());
  return kExitUsage;
}
