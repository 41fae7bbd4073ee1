// check: whether delivered files pass a destination's rules.
//
//   check --for podcast|spotify|acx|ebu FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "assembly/compliance.h"
#include "audio/delivered_file.h"
#include "cli/cli.h"

namespace kestrova::cli {

const char* const kCheckUsage =
    "  check --for podcast|spotify|acx|ebu FILE...\n"
    "                                 check each file against the rules of a\n"
    "                                 destination (coding, bit rate, rate,\n"
    "                                 loudness, true peak; for acx peaks, RMS,\n"
    "                                 noise floor and room tone): one line per\n"
    "                                 rule, exit 1 when one fails";

// Settles the destination and the file list before opening a file, so a usage error never follows
// partial results. After that one bad file does not stop the others: each is reported, and the
// status remembers that something failed.
int runCheck(const Args& args) {
  std::string destinationText;
  std::vector<std::string> files;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // From here on each argument is a file, so `check --for acx -- -take.wav` can name a file that
    // begins with a dash.
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      std::printf("Usage:\n%s\n", kCheckUsage);
      return kExitOk;
    } else if (options && a == "--for") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kestrova-cli check: --for needs a destination\nUsage:\n%s\n", kCheckUsage);
        return kExitUsage;
      }
      // Steps over the value so that the loop does not take it for a file. A repeated --for
      // replaces the earlier one.
      destinationText = args[++i];
    } else if (options && a.rfind("--for=", 0) == 0) {
      // 6 is the length of "--for=", so "--for=acx" leaves "acx".
      destinationText = a.substr(6);
    } else if (options && a.size() > 1 && a[0] == '-') {
      // The size test lets a lone "-" through to the file list.
      std::fprintf(stderr, "kestrova-cli check: unknown option '%s'\nUsage:\n%s\n", a.c_str(), kCheckUsage);
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  Destination destination;
  if (!destinationByName(destinationText, destination)) {
    // The quoted part is printed only when a destination was given, so a missing --for does not
    // read "(not '')".
    std::fprintf(stderr, "kestrova-cli check: --for takes podcast, spotify, acx or ebu%s%s%s\nUsage:\n%s\n",
                 destinationText.empty() ? "" : " (not '", destinationText.c_str(), destinationText.empty() ? "" : "')",
                 kCheckUsage);
    return kExitUsage;
  }
  if (files.empty()) {
    std::fprintf(stderr, "kestrova-cli check: give at least one file\nUsage:\n%s\n", kCheckUsage);
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& file : files) {
    DeliveredFile facts;
    std::string error;
    if (!readDeliveredFile(file, facts, error)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
      status = kExitFailed;
      continue;
    }
    const std::vector<RuleOutcome> outcomes = checkDelivered(facts, destination);
    std::fputs(describeOutcomes(file, destination, outcomes).c_str(), stdout);
    // The status only goes from kExitOk to kExitFailed, so a later file that passes cannot hide an
    // earlier failure.
    if (!allPass(outcomes)) status = kExitFailed;
  }
  return status;
}

}  // namespace kestrova::cli
