// The clip levels kept in the decoded cache: to the bit, checked, cleared.
#include "assembly/delivery/clip_levels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio/compressed/decoded_cache.h"
#include "test_clips.h"

namespace kestrova {
namespace {

std::vector<std::string> records(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().string().ends_with(".rec")) out.push_back(e.path().string());
  return out;
}

TEST(ClipLevels, KeptToTheBitCheckedAndCleared) {
  test::TempDir dir;
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  const std::string folder = dir / "kestrova/";
  std::filesystem::create_directory(folder);
  test::writeMono16(dir / "clip.wav", 22050, 22050, [](std::size_t k) { return static_cast<int>(k % 5000); });
  // A value printed with six decimals would lose its last bits.
  const double lufs = -21.123456789012345;
  keepClipLoudness(dir / "clip.wav", lufs);
  ASSERT_TRUE(keptClipLoudness(dir / "clip.wav"));
  EXPECT_EQ(*keptClipLoudness(dir / "clip.wav"), lufs);
  ASSERT_EQ(records(folder).size(), 1u);
  // Any byte of the record changed: measured again, never a wrong level.
  const std::string record = records(folder)[0];
  std::ifstream in(record, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x04);
    std::ofstream(record, std::ios::binary | std::ios::trunc) << bad;
    const std::optional<double> kept = keptClipLoudness(dir / "clip.wav");
    EXPECT_FALSE(kept.has_value() && *kept != lufs) << "byte " << at;
  }
  // Counted and cleared with the cache's entries.
  keepClipLoudness(dir / "clip.wav", lufs);
  EXPECT_EQ(decodedCacheStats().entries, 1u);
  const std::string oldForm = folder + "level-0123456789abcdef.txt";  // as levels were once kept
  std::ofstream(oldForm) << "/x.wav\n1\n2\n-20.000000\n";
  EXPECT_TRUE(clearDecodedCache());
  EXPECT_TRUE(records(folder).empty());
  EXPECT_FALSE(std::filesystem::exists(oldForm));
  EXPECT_FALSE(keptClipLoudness(dir / "clip.wav"));
  if (before)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrova
