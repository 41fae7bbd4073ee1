// Clip names are bytes as the file system gave them; a name from a Latin-1
// folder, or one cut in the middle of a character, is not UTF-8. Where a
// format wants UTF-8 each stray byte becomes U+FFFD and the rest of the
// name is kept: the JSON writer did so, while the chapter titles of FLAC,
// MP3 and Opus came out empty (TagLib drops a title that is not UTF-8).
// Both now use the one repair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "fault_tools.h"

namespace kestrova::reliability {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Name {
  std::string what;
  std::string bytes;
  std::string repaired;
};

const std::vector<Name>& names() {
  static const std::vector<Name> list{
      {"UTF-8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"Latin-1", "bienvenu\xE9", "bienvenu" + kFffd},
      {"a cut sequence", "fin\xE2\x82", "fin" + kFffd + kFffd},
      {"a stray continuation byte", "\x80x", kFffd + "x"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b",
       "a" + kFffd + kFffd + "b"},
      {"a surrogate", "\xED\xA0\x80z", kFffd + kFffd + kFffd + "z"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
  };
  return list;
}

TEST(NonUtf8Names, RepairedAsTheJsonWriterDoes) {
  for (const Name& n : names()) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(repairUtf8(n.bytes), n.repaired);
    std::string json = jsonQuoted(n.bytes);
    for (std::size_t at; (at = json.find("\\ufffd")) != std::string::npos;) json.replace(at, 6, kFffd);
    EXPECT_EQ(json, "\"" + n.repaired + "\"");
  }
}

// The chapter titles ffprobe reads from a soundtrack, ";" after each.
std::string probedTitles(const std::string& path) {
  const std::string command =
      "ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 '" + path + "' 2>/dev/null";
  std::string titles;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string t = line;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      titles += t + ";";
    }
    ::pclose(pipe);
  }
  return titles;
}

// Every name kind as the first comment of a soundtrack in every format
// that carries chapters: its chapter keeps the repaired title.
TEST(NonUtf8Names, ChapterTitlesKeepTheName) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir, scratch;
  ASSERT_FALSE(dir.path().empty());
  for (const char* sub : {"comments", "music"}) std::filesystem::create_directory(dir / sub);
  writeBytes(dir / "music/theme.wav",
             pcm16MonoFile(22050, 22050 * 4, [](std::size_t k) { return 2000 * std::sin(k * 0.01); }));
  writeBytes(dir / "comments/fin.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return 5000 * std::sin(k * 0.1); }));

  struct Format {
    std::string id, extension;
    std::vector<std::string> options;
  };
  const std::vector<Format> formats{{"flac", ".flac", {}}, {"mp3", ".mp3", {}}, {"opus", ".opus", {"--rate", "48000"}}};
  int n = 0;
  for (const Name& name : names()) {
    const std::string clip = dir / ("comments/" + name.bytes + ".wav");
    writeBytes(clip, pcm16MonoFile(22050, 22050, [](std::size_t k) { return 4000 * std::sin(k * 0.05); }));
    writeBytes(dir / "demo.seq", name.bytes + "(10)\nfin(10)\n/\ntheme(100)\n");
    for (const Format& f : formats) {
      SCOPED_TRACE(name.what + " in " + f.id);
      const std::string output = "bande" + std::to_string(n++);
      std::vector<std::string> args{"build",      "--output",         output,    "--sequence-file", dir / "demo.seq",
                                    "--comments", "comments/",        "--music", "music/",          "--format",
                                    f.id,         "--chapters=merge", "--quiet"};
      args.insert(args.end(), f.options.begin(), f.options.end());
      const CliRun run = runCli(dir.path(), args, scratch.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(probedTitles(dir / ("comments/" + output + f.extension)), name.repaired + ";fin;");
    }
    std::filesystem::remove(clip);
  }
}

}  // namespace
}  // namespace kestrova::reliability
