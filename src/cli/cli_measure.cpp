// measure: the loudness figures of sound files.
//
//   measure [--dual-mono] FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "audio/dsp/loudness.h"
#include "cli/cli.h"

namespace kestrova::cli {

const char* const kMeasureUsage =
    "  measure [--dual-mono] FILE...  print each file's integrated loudness\n"
    "                                 (LUFS), loudness range (LU) and true\n"
    "                                 peak (dBTP), after EBU R128";

// Reads all the options before measuring, so --dual-mono applies to every file, even those named
// before it.
int runMeasure(const Args& args) {
  bool dualMono = false;
  std::vector<std::string> files;
  bool options = true;
  for (const std::string& a : args) {
    // After "--" even words that begin with a dash are files.
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      std::printf("Usage:\n%s\n", kMeasureUsage);
      return kExitOk;
    } else if (options && a == "--dual-mono") {
      dualMono = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this test and is taken as a file name.
      std::fprintf(stderr, "kestrova-cli measure: unknown option '%s'\nUsage:\n%s\n", a.c_str(), kMeasureUsage);
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "kestrova-cli measure: give at least one file\nUsage:\n%s\n", kMeasureUsage);
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& file : files) {
    // Declared inside the loop so that no file starts with the figures or the error of the one
    // before.
    LoudnessFigures f;
    std::string error;
    // A file that cannot be measured is reported on stderr and the rest are still measured, but
    // the exit status stays kExitFailed.
    if (!measureSoundFile(file, f, error, dualMono)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
      status = kExitFailed;
      continue;
    }
    std::printf("%s: %s\n", file.c_str(), describeLoudness(f).c_str());
  }
  return status;
}

}  // namespace kestrova::cli
