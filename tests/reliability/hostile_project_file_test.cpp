// Project files that are not what their name says: PARAMS, SETTINGS, the
// sequence file or SOUNDTRACKS made a FIFO (which would block its reader
// until a writer comes), a link to /dev/zero (endless bytes), a folder, or a
// regular file past the bound of a project text file. kestrova-cli builds
// the project in a child killed after a few seconds and bounded to 1 GiB of
// address space, so a hang or a runaway allocation fails the test instead
// of the suite. At every point:
//   - the build ends by itself, by exiting;
//   - the file is left as it stood;
//   - the message names the file and says what it is;
//   - a refused sequence is a refusal with nothing written; a refused
//     PARAMS, SETTINGS or SOUNDTRACKS leaves a soundtrack built as without
//     that file (SOUNDTRACKS then not recorded: exit 1).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fault_tools.h"
#include "project/text_file.h"

namespace kestrova::reliability {
namespace {

constexpr std::chrono::seconds kPatience{10};
constexpr std::size_t kAddressSpace = std::size_t{1} << 30;

struct Kind {
  std::string what;
  std::string reason;  // how the message says what it is
  std::function<void(const std::string& path)> make;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> list{
      {"FIFO", "is a FIFO, not a regular file", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
      {"link to /dev/zero", "is a character device, not a regular file",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"folder", "is a folder, not a regular file", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"file past the bound", "is larger than the 16 MiB a project file may hold",
       [](const std::string& p) {
         writeBytes(p, "comments/\nmusic/\n80 40 5\n");
         std::filesystem::resize_file(p, kMaxTextFileBytes + 1);
       }},
  };
  return list;
}

// What a file that is not regular looked like, to see it was left alone.
struct Standing {
  ino_t inode = 0;
  mode_t mode = 0;
  off_t size = 0;
  bool operator==(const Standing&) const = default;
};

Standing standingOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mode, st.st_size};
}

class HostileProjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    for (const char* sub : {"project", "project/SEQUENCES", "project/comments", "project/music"})
      std::filesystem::create_directory(dir / sub);
    writeBytes(dir / "project/comments/voix.wav",
               pcm16MonoFile(22050, 2205, [](std::size_t k) { return 5000 * std::sin(k * 0.1); }));
    writeBytes(dir / "project/music/theme.wav",
               pcm16MonoFile(22050, 22050, [](std::size_t k) { return 2000 * std::sin(k * 0.01); }));
    // The folders come from the command line, so the build needs no PARAMS.
    writeBytes(dir / "project/PARAMS", "comments/\nmusic/\n80 40 5");
    writeBytes(dir / "project/SEQUENCES/demo.seq", "voix(2)\n/\ntheme(100)\n");
    writeBytes(dir / "project/SETTINGS", "soundtrack_folder=\n");
    writeBytes(dir / "project/SOUNDTRACKS", "/elsewhere/old.wav\n");
  }

  CliRun build() {
    return runCli(
        dir / "project",
        {"build", "--output", "bande", "--sequence", "demo", "--comments", "comments/", "--music", "music/", "--quiet"},
        scratch.path(), kPatience, kAddressSpace);
  }

  TempDir dir;
  TempDir scratch;
};

TEST_F(HostileProjectFile, RefusedAtOnceAndLeftAlone) {
  // The soundtrack of the intact project, which a refused PARAMS, SETTINGS
  // or SOUNDTRACKS must not change.
  const CliRun intact = build();
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  const std::string soundtrack = readBytes(dir / "project/comments/bande.wav");
  ASSERT_FALSE(soundtrack.empty());

  struct File {
    std::string name;
    bool refusesTheBuild;
    int exitCode;
    std::string named;  // how the message begins, before what the file is
    bool saysWhat;      // the record's warning does not say what the file is
  };
  const std::vector<File> files{
      {"PARAMS", false, 0, "kestrova-cli: warning: PARAMS ", true},
      {"SETTINGS", false, 0, "kestrova-cli: warning: SETTINGS: the file ", true},
      {"SEQUENCES/demo.seq", true, 1, "SEQUENCES/demo.seq ", true},
      {"SOUNDTRACKS", false, 1, "kestrova-cli build: warning: SOUNDTRACKS could not be written", false},
  };
  for (const File& file : files) {
    const std::string path = dir / ("project/" + file.name);
    const std::string earlier = readBytes(path);
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(file.name + " as a " + kind.what);
      std::filesystem::remove(path);
      std::filesystem::remove(dir / "project/comments/bande.wav");
      kind.make(path);
      const Standing before = standingOf(path);

      const CliRun run = build();
      EXPECT_FALSE(run.timedOut) << "the build waited on the file";
      EXPECT_EQ(run.signal, 0) << "the build was ended by a signal";
      EXPECT_EQ(standingOf(path), before) << "the file was changed";
      EXPECT_EQ(run.err.find(file.named + (file.saysWhat ? kind.reason : "")), 0u) << run.err;
      EXPECT_EQ(run.exitCode, file.exitCode) << run.err;
      if (file.refusesTheBuild) {
        EXPECT_FALSE(exists(dir / "project/comments/bande.wav"));
      } else {
        EXPECT_EQ(readBytes(dir / "project/comments/bande.wav"), soundtrack);
      }

      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      writeBytes(path, earlier);
    }
  }
}

// A number of SETTINGS past 32 bits was kept modulo 2^32: 4294989346 read
// as 22 050 Hz, 4295011396 as 44 100 Hz. It is refused like any value that
// cannot be read, with the warning naming the key, and the default settings
// apply: the soundtrack is the intact project's.
TEST_F(HostileProjectFile, SettingsNumbersPast32BitsAreRefused) {
  const CliRun intact = build();
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  const std::string soundtrack = readBytes(dir / "project/comments/bande.wav");
  const std::vector<std::string> lines{
      "output.rate=4294989346",
      "output.preset=Streaming\noutput.rate=4295011396",
      "output.preset=Podcast\noutput.bitrate=4294967424",
      "output.preset=Streaming\noutput.channels=4294967297",
      "output.preset=Streaming\noutput.bits=4294967312",
  };
  for (const std::string& settings : lines) {
    SCOPED_TRACE(settings);
    writeBytes(dir / "project/SETTINGS", settings + "\n");
    std::filesystem::remove(dir / "project/comments/bande.wav");
    const CliRun run = build();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string key = settings.substr(settings.rfind('\n') + 1);
    EXPECT_EQ(run.err, "kestrova-cli: warning: SETTINGS: ignored " + key + "; the default output settings apply\n");
    EXPECT_EQ(readBytes(dir / "project/comments/bande.wav"), soundtrack);
  }
}

}  // namespace
}  // namespace kestrova::reliability
