// The program's own text files are read only when they are regular files
// within the bound: a FIFO must not block the reader, a link to /dev/zero
// must not fill the memory, and the writers that rewrite such a file from
// what they read must leave alone one they could not read. Each read runs in
// a child with a time limit and a bounded address space, so a fault fails
// the test instead of hanging or exhausting the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/output_settings.h"
#include "project/project_settings.h"
#include "project/soundtrack_record.h"
#include "project/temp_dir.h"
#include "project/text_file.h"
#include "support/limited_child.h"

namespace kestrova {
namespace {

using testsupport::ChildOutcome;
using testsupport::runLimitedChild;

constexpr std::chrono::seconds kPatience{5};
constexpr std::size_t kAddressSpace = std::size_t{1} << 30;

const char* statusName(TextFileRead r) {
  switch (r) {
    case TextFileRead::Read:
      return "read";
    case TextFileRead::Missing:
      return "missing";
    default:
      return "refused";
  }
}

// readTextFile in a child: "<status> <bytes read>\n<problem>".
ChildOutcome readInChild(const std::string& path) {
  return runLimitedChild(kPatience, kAddressSpace, [&](std::string& out) {
    std::string content, problem;
    const TextFileRead r = readTextFile(path, content, &problem);
    out = std::string(statusName(r)) + " " + std::to_string(content.size()) + "\n" + problem;
    return 0;
  });
}

// What stands at a project file's name.
struct Kind {
  std::string what;
  std::function<void(const std::string& path)> make;
};

const std::vector<Kind>& hostileKinds() {
  static const std::vector<Kind> kinds{
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"a file one byte past the bound",
       [](const std::string& p) {
         { std::ofstream(p, std::ios::binary) << "k=v\n"; }
         std::filesystem::resize_file(p, kMaxTextFileBytes + 1);
       }},
      {"a file far past the bound",
       [](const std::string& p) {
         { std::ofstream(p, std::ios::binary) << "k=v\n"; }
         std::filesystem::resize_file(p, std::uintmax_t{5} << 30);  // sparse
       }},
  };
  return kinds;
}

TEST(TextFile, OnlyRegularFilesWithinTheBoundAreRead) {
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> make;
    std::string expected;  // the child's report
  };
  testing::TempDir dir;
  const std::string bound = std::to_string(kMaxTextFileBytes);
  const std::string refusedTail = ", not a regular file";
  std::vector<Case> cases{
      {"a regular file", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "a\r\nb"; }, "read 4\n"},
      {"an empty file", [](const std::string& p) { std::ofstream(p, std::ios::binary); }, "read 0\n"},
      {"a file at the bound",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary);
         std::filesystem::resize_file(p, kMaxTextFileBytes);
       },
       "read " + bound + "\n"},
      {"a link to a regular file",
       [&](const std::string& p) {
         std::ofstream(dir.file("target"), std::ios::binary) << "x";
         std::filesystem::create_symlink(dir.file("target"), p);
       },
       "read 1\n"},
      {"nothing", [](const std::string&) {}, "missing 0\n"},
      {"a link to nothing", [&](const std::string& p) { std::filesystem::create_symlink(dir.file("none"), p); },
       "missing 0\n"},
      {"a link to a FIFO",
       [&](const std::string& p) {
         ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
         std::filesystem::create_symlink(dir.file("fifo"), p);
       },
       "refused 0\nis a FIFO" + refusedTail},
  };
  const std::vector<std::string> kindReasons{
      "is a FIFO" + refusedTail, "is a character device" + refusedTail, "is a folder" + refusedTail,
      "is larger than the 16 MiB a project file may hold", "is larger than the 16 MiB a project file may hold"};
  for (std::size_t k = 0; k < hostileKinds().size(); ++k)
    cases.push_back({hostileKinds()[k].what, hostileKinds()[k].make, "refused 0\n" + kindReasons[k]});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("file" + std::to_string(n++));
    c.make(path);
    const ChildOutcome run = readInChild(path);
    EXPECT_FALSE(run.timedOut) << "the read waited";
    EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal;
    EXPECT_EQ(run.output, c.expected);
  }
  // A path through a missing folder is missing, not refused.
  EXPECT_EQ(readInChild(dir.file("absent/PARAMS")).output, "missing 0\n");
}

// SETTINGS and SOUNDTRACKS are rewritten from what was read: one that is
// there but could not be read is not replaced (its other keys, its other
// paths would be lost), and the writer says so.
TEST(TextFile, WritersLeaveAFileTheyCouldNotReadAlone) {
  struct Writer {
    std::string what;
    std::function<bool(const std::string& path)> write;
  };
  const std::vector<Writer> writers{
      {"storeProjectSetting", [](const std::string& p) { return storeProjectSetting("k", "v", p); }},
      {"recordSoundtrack", [](const std::string& p) { return recordSoundtrack("/bandes/b.wav", p); }},
      {"storeOutputSettings", [](const std::string& p) { return storeOutputSettings(OutputSettings{}, p); }},
  };
  testing::TempDir dir;
  int n = 0;
  for (const Writer& w : writers) {
    for (const Kind& kind : hostileKinds()) {
      SCOPED_TRACE(w.what + " over " + kind.what);
      const std::string path = dir.file("file" + std::to_string(n++));
      kind.make(path);
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      const ChildOutcome run =
          runLimitedChild(kPatience, kAddressSpace, [&](std::string&) { return w.write(path) ? 1 : 0; });
      EXPECT_FALSE(run.timedOut) << "the writer waited";
      EXPECT_EQ(run.exitCode, 0) << "the writer must report the failure (signal " << run.signal << ")";
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
      EXPECT_EQ(after.st_size, before.st_size);
    }
  }
}

}  // namespace
}  // namespace kestrova
