// Finding a clip's file by name: one rule, whether a folder is listed for
// one name or once for many (ClipFolder).
#include "audio/clip_path.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/codec_test_files.h"
#include "audio/loader_wav_builder.h"

namespace kestrova {
namespace {

using testing::TempFolder;
using testing::writeBytes;

// The rule as written, one listing of the folder per extension tried: what
// every lookup must answer.
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string scanFor(const std::string& folder, const std::string& name, const std::string& ext) {
  const std::size_t cut = folder.rfind('/');
  const std::string dir = cut == std::string::npos ? "" : folder.substr(0, cut + 1);
  const std::string stem = folder.substr(dir.size()) + name;
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string fn = e->d_name;
      if (fn.size() == stem.size() + ext.size() + 1 && fn.compare(0, stem.size(), stem) == 0 &&
          hasExtensionIgnoringCase(fn, ext) && isFile(dir + fn))
        found.push_back(fn);
    }
    ::closedir(d);
  }
  if (found.empty()) return "";
  return dir + *std::min_element(found.begin(), found.end());
}

std::string ruleWav(const std::string& folder, const std::string& name) {
  const std::string exact = folder + name + ".wav";
  if (isFile(exact)) return exact;
  const std::string other = scanFor(folder, name, "wav");
  return other.empty() ? exact : other;
}

std::string ruleFile(const std::string& folder, const std::string& name) {
  const std::string wav = ruleWav(folder, name);
  if (isFile(wav)) return wav;
  for (const char* ext : kOtherClipExtensions) {
    const std::string found = scanFor(folder, name, ext);
    if (!found.empty()) return found;
  }
  return wav;
}

void makeFiles(const std::string& folder, const std::vector<std::string>& files) {
  std::error_code ec;  // a name made twice is made once
  for (const std::string& f : files) {
    if (f.back() == '/') {
      std::filesystem::create_directory(folder + f.substr(0, f.size() - 1), ec);
    } else {
      writeBytes(folder + f, {});
    }
  }
}

TEST(ClipPath, ANameFindsItsFileByTheOneRule) {
  struct NameCase {
    std::vector<std::string> files;  // a trailing "/" makes a folder
    std::string name;
    std::string file;  // resolveClipFile's answer
    std::string wav;   // resolveClipPath's answer
  };
  const std::vector<NameCase> cases = {
      {{"x.wav", "x.WAV", "x.flac"}, "x", "x.wav", "x.wav"},
      {{"x.WAV", "x.mp3"}, "x", "x.WAV", "x.WAV"},
      {{"x.wAV", "x.Wav", "x.WAV"}, "x", "x.WAV", "x.WAV"},  // the first in byte order
      {{"x.flac", "x.Wav"}, "x", "x.Wav", "x.Wav"},
      {{"x.wav/", "x.WAV/", "x.flac"}, "x", "x.flac", "x.wav"},  // folders are no clips
      {{"x.opus", "x.oga", "x.ogg", "x.aac", "x.m4a", "x.mp3", "x.aif", "x.aiff"}, "x", "x.aiff", "x.wav"},
      {{"x.opus", "x.oga", "x.ogg", "x.aac", "x.m4a", "x.mp3", "x.AIF"}, "x", "x.AIF", "x.wav"},
      {{"x.opus", "x.OGA", "x.Oga"}, "x", "x.OGA", "x.wav"},
      {{"X.flac", "x.txt", "x.wav.bak", "xx.mp3"}, "x", "x.wav", "x.wav"},  // the name's case counts
      {{"a.b.mp3", "a.mp3", "a.b.c.flac"}, "a.b", "a.b.mp3", "a.b.wav"},
      {{"a.b.mp3", "a.mp3"}, "a", "a.mp3", "a.wav"},
      {{"intro (2).FLAC", "intro.flac"}, "intro (2)", "intro (2).FLAC", "intro (2).wav"},
      {{"MUET.txt"}, "MUET", "MUET.wav", "MUET.wav"},
      {{".WAV", "x.mp3"}, "", ".WAV", ".WAV"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.file);
    TempFolder folder;
    makeFiles(folder.path(), c.files);
    EXPECT_EQ(resolveClipFile(folder.path(), c.name), folder.path() + c.file);
    EXPECT_EQ(resolveClipPath(folder.path(), c.name), folder.path() + c.wav);
    ClipFolder clips(folder.path());
    EXPECT_EQ(clips.clipFile("none"), folder.path() + "none.wav");  // the listing is made first
    EXPECT_EQ(clips.clipFile(c.name), folder.path() + c.file);
    EXPECT_EQ(clips.wavPath(c.name), folder.path() + c.wav);
    // The status handed on is the found file's (a plan takes it for the
    // file's stamp), none when no file was found.
    struct stat handed {};
    handed.st_mode = S_IFREG;
    clips.clipFile(c.name, nullptr, &handed);
    struct stat direct {};
    if (::stat((folder.path() + c.file).c_str(), &direct) == 0 && S_ISREG(direct.st_mode)) {
      EXPECT_EQ(handed.st_ino, direct.st_ino);
      EXPECT_TRUE(S_ISREG(handed.st_mode));
    } else {
      EXPECT_EQ(handed.st_mode, 0u);
    }
  }
}

// Random folders of case variants, extensions, dotted names and folders
// named like clips: a folder listed once answers every name as the rule
// does, also when the prefix ends inside a file name or has no folder part.
TEST(ClipPath, AListedFolderAnswersAsTheRuleForEveryName) {
  const std::vector<std::string> stems = {"x", "X", "a", "a.b", "A.b", "(1)", "x.wav", ""};
  const std::vector<std::string> exts = {"wav", "WAV", "Wav", "flac", "FLAC", "aiff", "AIF",  "aif", "mp3",
                                         "Mp3", "m4a", "aac", "ogg",  "OGG",  "oga",  "opus", "txt", "seq"};
  std::vector<std::string> names = stems;
  names.insert(names.end(), {"MUET", "y", "sub/x", "x.WAV", "a.b.c"});
  std::mt19937 random(16);
  const std::filesystem::path cwd = std::filesystem::current_path();
  for (int round = 0; round < 60; ++round) {
    TempFolder folder;
    std::vector<std::string> files;
    const std::string prefix = round % 3 == 1 ? "take-" : "";
    for (int i = 0; i < 12; ++i) {
      std::string f = prefix + stems[random() % stems.size()] + "." + exts[random() % exts.size()];
      if (random() % 6 == 0) f += "/";
      files.push_back(f);
    }
    makeFiles(folder.path(), files);
    // Every third round names the folder relative to the current directory.
    std::string where = folder.path() + prefix;
    if (round % 3 == 2) {
      std::filesystem::current_path(folder.path());
      where = prefix;
    }
    ClipFolder clips(where);
    for (const std::string& name : names) {
      SCOPED_TRACE("round " + std::to_string(round) + " name '" + name + "'");
      EXPECT_EQ(clips.clipFile(name), ruleFile(where, name));
      EXPECT_EQ(clips.wavPath(name), ruleWav(where, name));
      EXPECT_EQ(resolveClipFile(where, name), ruleFile(where, name));
    }
    std::filesystem::current_path(cwd);
  }
}

// A listed file gone before it is opened: the probe answers as for a folder
// that never held it, and a file put there since is found.
TEST(ClipPath, AFileGoneSinceTheListingIsLookedUpAgain) {
  TempFolder folder;
  const std::vector<uint8_t> second = loader_test::buildWav([] {
    loader_test::WavSpec s;
    s.channels = 1;
    s.sampleRate = 22050;
    s.bitsPerSample = 16;
    s.data.assign(44100, 0);
    return s;
  }());
  writeBytes(folder.path() + "x.flac", {});
  writeBytes(folder.path() + "y.flac", {});
  ClipFolder clips(folder.path());
  ASSERT_EQ(clips.clipFile("x"), folder.path() + "x.flac");

  std::filesystem::remove(folder.path() + "x.flac");
  int32_t d = 7;
  const AudioResult listed = probeClip(clips, "x", d);
  int32_t fresh = 7;
  const AudioResult unlisted = probeClip(folder.path(), "x", fresh);
  EXPECT_EQ(listed.kind, AudioFailure::NotFound);
  EXPECT_EQ(listed.kind, unlisted.kind);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(fresh, 0);

  WavImage image;
  EXPECT_EQ(loadClip(clips, "x", image, LoadMode::AsStored).kind, AudioFailure::NotFound);
  EXPECT_EQ(loadClipForMix(clips, "x", image, LoadMode::AsStored).kind, AudioFailure::NotFound);

  std::filesystem::remove(folder.path() + "y.flac");
  writeBytes(folder.path() + "y.WAV", second);
  ASSERT_TRUE(probeClip(clips, "y", d).ok());
  EXPECT_EQ(d, 10000);  // 1 s of y.WAV
  std::filesystem::remove(folder.path() + "y.WAV");
  writeBytes(folder.path() + "y.Wav", second);
  ASSERT_TRUE(loadClipForMix(clips, "y", image, LoadMode::AsStored).ok());
  WavImage direct;
  ASSERT_TRUE(loadClipForMix("=", folder.path() + "y.Wav", direct, LoadMode::AsStored).ok());
  EXPECT_EQ(image.blockSize(), direct.blockSize());
  // The silent entry's name, never a file, is probed as not found.
  EXPECT_EQ(probeClip(clips, "MUET", d).kind, AudioFailure::NotFound);
}

}  // namespace
}  // namespace kestrova
