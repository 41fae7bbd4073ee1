// Sequence recall from arbitrary file contents: the bytes go to a file of a
// scratch folder, which readSequenceFile and recallSequenceInto read. The
// file path must give what parsing the same bytes gives; entries are never
// empty and hold no line feed; the comment entries never begin with "/";
// and the lists survive being saved and recalled again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "project/project_state.h"
#include "project/sequence_file.h"

using namespace kestrova;

namespace {

bool roundTrips(const std::vector<std::string>& entries) {
  for (const std::string& e : entries)
    if (!e.empty() && e.back() == '\r') return false;  // "x\r\r\n" loses its "\r" next time
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder::instance().file("input.seq");
  fuzz::ScratchFolder::writeBytes(path, data, size);

  std::vector<std::string> comments{"stale(1)"}, music{"stale(2)"};
  FUZZ_CHECK(readSequenceFile(path, comments, music));

  std::vector<std::string> c2, m2;
  parseSequence(std::string(reinterpret_cast<const char*>(data), size), c2, m2);
  FUZZ_CHECK(c2 == comments && m2 == music);

  for (const std::string& e : comments) {
    FUZZ_CHECK(!e.empty() && e.find('\n') == std::string::npos && e.front() != '/');
  }
  for (const std::string& e : music) FUZZ_CHECK(!e.empty() && e.find('\n') == std::string::npos);

  EntryList cl, ml;
  cl.entries = {"x"};
  cl.selected = 0;
  FUZZ_CHECK(recallSequenceInto(path, cl, ml));
  FUZZ_CHECK(cl.entries == comments && ml.entries == music);
  FUZZ_CHECK(cl.selected == cl.count() - 1 && ml.selected == ml.count() - 1);

  if (roundTrips(comments) && roundTrips(music)) {
    std::vector<std::string> c3, m3;
    parseSequence(formatSequence(comments, music), c3, m3);
    FUZZ_CHECK(c3 == comments && m3 == music);
  }
  return 0;
}
