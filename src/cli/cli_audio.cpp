// probe, decode, encode.
#include <cstdio>

#include "cli/cli.h"

namespace kestrova::cli {

const char* const kProbeUsage = "  probe FILE...                  (pending)";
const char* const kDecodeUsage = "  decode [--mode 1|2|3] IN OUT   (pending)";
const char* const kEncodeUsage = "  encode IN OUT                  (pending)";

int runProbe(const Args&) { std::fprintf(stderr, "not built yet\n"); return kExitFailed; }
int runDecode(const Args&) { std::fprintf(stderr, "not built yet\n"); return kExitFailed; }
int runEncode(const Args&) { std::fprintf(stderr, "not built yet\n"); return kExitFailed; }

}  // namespace kestrova::cli
