// The tests of compressed clips and of the decoded cache: a temporary home
// for the cache (XDG_CACHE_HOME) and a folder of clips copied from the
// compressed fixtures, with the cache's entries listed. Header-only: the
// test folder builds *_test.cpp files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "interop_tools.h"

namespace kestrova::interop {

inline std::string compressedFixture(const std::string& name) {
  return std::string(KESTROVA_FIXTURES) + "/compressed/" + name;
}

class CacheFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ::mkdir(dir_.file("cache").c_str(), 0700);
    ::mkdir(dir_.file("clips").c_str(), 0700);
    setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
    unsetenv("KESTROVA_CACHE_MAX");
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    unsetenv("KESTROVA_CACHE_MAX");
  }
  std::string clips() const { return dir_.file("clips") + "/"; }
  std::string folder() const { return dir_.file("cache") + "/kestrova/"; }
  void copy(const std::string& from, const std::string& to) const {
    writeFileBytes(clips() + to, readFileBytes(compressedFixture(from)));
  }
  // The cache's entries (its index and records aside).
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec))
      if (e.path().string().ends_with(".pcm.wav")) out.push_back(e.path().string());
    return out;
  }

  TempDir dir_;
};

}  // namespace kestrova::interop
