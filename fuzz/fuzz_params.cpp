// The parameters file read back from arbitrary file contents: the bytes go
// to a file of a scratch folder, then readParams reads it as at start-up.
// The file path must give what parsing the same bytes gives, and a state
// read from a file must survive being written and read again.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "project/params.h"
#include "project/project_state.h"

using namespace kestrova;

namespace {

bool sameFileValues(const ProjectState& a, const ProjectState& b) {
  return a.commentsFolder == b.commentsFolder && a.musicFolder == b.musicFolder && a.commentLevel == b.commentLevel &&
         a.musicLevel == b.musicLevel && a.slope == b.slope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder::instance().file("PARAMS");
  fuzz::ScratchFolder::writeBytes(path, data, size);

  ProjectState fromFile = ProjectState::startupValues();
  readParams(fromFile, path);

  ProjectState parsed = ProjectState::startupValues();
  parseParams(parsed, std::string(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(sameFileValues(fromFile, parsed));
  // Nothing outside the file's values moves.
  FUZZ_CHECK(fromFile.outputName.empty() && fromFile.sequenceName.empty());
  FUZZ_CHECK(fromFile.commentList.entries.empty() && fromFile.musicList.entries.empty());

  // A folder line never holds a line feed; one ending in a carriage return
  // (a line "x\r\r\n") loses it on the next read, so such states are left out.
  const std::string& c = fromFile.commentsFolder;
  const std::string& m = fromFile.musicFolder;
  FUZZ_CHECK(c.find('\n') == std::string::npos && m.find('\n') == std::string::npos);
  if ((c.empty() || c.back() != '\r') && (m.empty() || m.back() != '\r')) {
    ProjectState again = ProjectState::startupValues();
    parseParams(again, formatParams(fromFile));
    FUZZ_CHECK(sameFileValues(fromFile, again));
  }
  return 0;
}
