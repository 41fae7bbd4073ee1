// JSON chapters for podcast feeds, held to the shape of the podcast
// namespace's format 1.2.0.
#include "audio/encode/json_chapters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio/interop_tools.h"

namespace kestrova {
namespace {

// The format's rules that matter to a reader: a "version" string, a
// "chapters" array whose items each have a numeric "startTime" (seconds,
// not negative, in order) and an optional string "title"; "endTime", when
// present, a number after the start.
constexpr const char* kSchemaCheck = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert doc["version"] == "1.2.0"
assert isinstance(doc.get("title", ""), str)
last = -1
for c in doc["chapters"]:
    assert set(c) <= {"startTime", "endTime", "title", "img", "url", "toc", "location"}, c
    assert isinstance(c["startTime"], (int, float)) and c["startTime"] >= 0 and c["startTime"] >= last
    last = c["startTime"]
    if "endTime" in c: assert isinstance(c["endTime"], (int, float)) and c["endTime"] >= c["startTime"]
    if "title" in c: assert isinstance(c["title"], str)
print(len(doc["chapters"]), doc["chapters"][-1]["startTime"], doc["chapters"][1]["title"])
)";

TEST(JsonChapters, FileFollowsTheFeedFormat) {
  const std::vector<ChapterMark> marks = {
      {0, 61250, "Intro"},
      {61250, 125000, "M\xc3\xa9t\xc3\xa9o \"du jour\"\t\\ \xff"},  // accents, quotes, a tab, a byte that is no UTF-8
      {125000, 3600001, ""},
  };
  const std::string text = jsonChaptersText(marks, "Episode 12");
  EXPECT_NE(text.find("\"version\": \"1.2.0\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"startTime\": 61.25"), std::string::npos) << text;

  const std::string python = interop::findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed: the file's shape is not checked";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrova-jsonch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = jsonChaptersPathFor((dir / "bande.mp3").string());
  EXPECT_EQ(std::filesystem::path(path).filename(), "bande.chapters.json");
  ASSERT_TRUE(writeJsonChapters(path, marks, "Episode 12"));
  interop::writeFileBytes((dir / "check.py").string(),
                          std::vector<uint8_t>(kSchemaCheck, kSchemaCheck + std::strlen(kSchemaCheck)));
  const interop::CommandResult r = interop::runCommand(python + " " + interop::shellQuote((dir / "check.py").string()) +
                                                       " " + interop::shellQuote(path));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.exitCode, 0) << text;
  EXPECT_EQ(r.out, "3 125 M\xc3\xa9t\xc3\xa9o \"du jour\"\t\\ \xef\xbf\xbd\n");
}

}  // namespace
}  // namespace kestrova
