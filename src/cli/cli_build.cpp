// build.
#include <cstdio>

#include "cli/cli.h"

namespace kestrova::cli {

const char* const kBuildUsage = "  build ...                      (pending)";

int runBuild(const Args&) { std::fprintf(stderr, "not built yet\n"); return kExitFailed; }

}  // namespace kestrova::cli
