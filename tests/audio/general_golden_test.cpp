// Files in the fixed layouts are read exactly as they were before the
// general reader existed: the loader's result and image bytes, and the
// probe's result and duration, for every fixture whole and cut, against the
// table recorded from the earlier code (fixtures/general/fixed_layout_golden.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/interop_tools.h"

namespace kestrova {
namespace {

uint64_t fnv1a64(const uint8_t* p, std::size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

TEST(GeneralGolden, FixedLayoutsReadAsBefore) {
  const std::string dir = KESTROVA_FIXTURES;
  std::ifstream table(dir + "/general/fixed_layout_golden.txt");
  ASSERT_TRUE(table) << "golden table missing";
  std::map<std::string, std::vector<uint8_t>> files;
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string file, what;
    std::size_t keep = 0;
    in >> file >> keep >> what;
    ASSERT_TRUE(in) << line;
    auto it = files.find(file);
    if (it == files.end()) it = files.emplace(file, interop::readFileBytes(dir + "/" + file)).first;
    const std::vector<uint8_t>& bytes = it->second;
    ASSERT_LE(keep, bytes.size()) << line;
    SCOPED_TRACE(line);
    MemoryByteSource source(bytes.data(), keep);
    if (what == "probe") {
      int32_t result = 0, duration = 0;
      in >> result >> duration;
      int32_t got = -99;
      EXPECT_EQ(probeClipFrom(source, got), result);
      EXPECT_EQ(got, duration);
    } else {
      ASSERT_EQ(what.rfind("mode", 0), 0u) << line;
      const int mode = std::stoi(what.substr(4));
      int32_t result = 0;
      std::string hash;
      in >> result >> hash;
      WavImage image;
      ASSERT_EQ(loadClipFrom(source, image, mode), result);
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx",
                    static_cast<unsigned long long>(fnv1a64(image.data(), image.blockSize())));
      EXPECT_EQ(std::string(hex), hash);
    }
    ++checked;
  }
  // 27 fixtures, whole and cut twice: every line of the table was read.
  EXPECT_EQ(checked, 324);
}

}  // namespace
}  // namespace kestrova
