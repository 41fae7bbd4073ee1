// Subcommands of kestrova-cli. Each takes the arguments after its own name
// and returns the process exit code: 0 success, 1 the operation failed,
// 2 a usage error. Errors go to stderr.
#pragma once

#include <string>
#include <vector>

namespace kestrova::cli {

using Args = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int runProbe(const Args& args);
int runDecode(const Args& args);
int runEncode(const Args& args);
int runBuild(const Args& args);
int runPlan(const Args& args);
int runMeasure(const Args& args);
int runCache(const Args& args);
int runCheck(const Args& args);

// One-paragraph usage of each subcommand, for --help.
extern const char* const kProbeUsage;
extern const char* const kDecodeUsage;
extern const char* const kEncodeUsage;
extern const char* const kBuildUsage;
extern const char* const kPlanUsage;
extern const char* const kMeasureUsage;
extern const char* const kCacheUsage;
extern const char* const kCheckUsage;

}  // namespace kestrova::cli
