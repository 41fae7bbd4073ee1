// kestrova-cli plan: the same options and refusals as build, the plan as
// JSON exactly as the in-process model gives it, pictures written whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assembly/build.h"
#include "assembly/plan.h"
#include "assembly/test_clips.h"
#include "resources/strings.h"
#include "support/cli_run.h"
#include "timeline/timeline.h"
#include "timeline/timeline_json.h"

namespace kestrova::timeline {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeMono16;

using testsupport::CliRun;

// The tool runs with the test folder as its current folder, so PARAMS, SEQUENCES and relative
// picture names are looked up there.
CliRun runPlan(const std::string& cwd, const std::vector<std::string>& args) {
  return testsupport::runCli(cwd, "plan", args);
}

class CliPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"comments", "music", "SEQUENCES"}) std::filesystem::create_directory(dir / sub);
    // A deterministic sawtooth between -6000 and 6000: sample 0 is -6000, sample 1 is -5963, and
    // the modulus brings it back down.
    auto tone = [](std::size_t k) { return static_cast<int>(k * 37 % 12001) - 6000; };
    // The comment clip lasts exactly one second at 22 050 Hz; the window lengths in the sequences
    // below are chosen against that.
    writeMono16(dir / "comments/c.wav", 22050, 22050, tone);
    writeMono16(dir / "music/m.wav", 22050, 30000, tone);
    writeMono16(dir / "music/n.wav", 22050, 60000, tone);
    // Windows of 15 and 5 tenths make a soundtrack of 2 seconds, or 44 100 samples. The two music
    // clips hold 90 000 samples together, enough to cover it.
    std::ofstream(dir / "SEQUENCES/s.seq") << "c(15)\nMUET(5)\n/\nm(80)\nn\n";
    // Nine tenths are less than the one-second clip, so this sequence is the one that must be
    // refused.
    std::ofstream(dir / "SEQUENCES/short.seq") << "c(9)\n/\nm\n";
    std::ofstream(dir / "PARAMS", std::ios::binary) << "comments/\nmusic/\n70 30 3";
  }

  // The plan the build would make, from the folders of PARAMS.
  PlanResult plan(const std::string& sequence, const std::string& output, int32_t slope = 3) {
    ProjectState state = ProjectState::startupValues();
    state.commentsFolder = dir / "comments/";
    state.musicFolder = dir / "music/";
    state.commentLevel = 70;
    state.musicLevel = 30;
    state.slope = slope;
    state.outputName = output;
    std::ifstream in(dir / ("SEQUENCES/" + sequence + ".seq"));
    std::string line;
    bool music = false;
    while (std::getline(in, line)) {
      if (line == "/")
        music = true;
      else
        (music ? state.musicList : state.commentList).entries.push_back(line);
    }
    return makeSoundtrackPlan(state);
  }

  TempDir dir;
};

TEST_F(CliPlanTest, JsonIsTheBuildsPlan) {
  const CliRun run = runPlan(dir.path(), {"--sequence", "s", "--output", "bande", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // PARAMS names relative folders: the plan's paths are relative too.
  const PlanResult made = plan("s", "bande");
  ASSERT_TRUE(made.ok);
  const SoundtrackPlan& expected = made.plan;
  EXPECT_EQ(run.out, timelineJson(expected, makeTimeline(expected), "comments/bande.wav"));
  EXPECT_NE(run.out.find("\"endSample\": 44100"), std::string::npos);

  // Options replace PARAMS as in build; without --output, no path.
  const CliRun steep = runPlan(dir.path(), {"--sequence-file", "SEQUENCES/s.seq", "--slope=10", "--json"});
  ASSERT_EQ(steep.status, 0) << steep.err;
  EXPECT_NE(steep.out.find("\"output\": null"), std::string::npos);
  EXPECT_NE(steep.out.find("\"rampSamples\": 22050"), std::string::npos);

  // The plain table: start, speech end, end, name.
  const CliRun table = runPlan(dir.path(), {"--sequence", "s"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "0.000000\t1.000000\t1.500000\tc\n"
            "1.500000\t1.500000\t2.000000\tMUET\n");
}

// Status 1 means the project was understood but refused, status 2 that the command line itself was
// wrong. The first rows carry the same texts as the string resources; the output name c is refused
// because it would overwrite the comment clip c.wav.
TEST_F(CliPlanTest, RefusalsAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of stderr
  } cases[] = {
      {{"--sequence", "short", "--json"}, 1, formatString(IDS_COMMENT_TOO_SHORT, "c") + "\n"},
      {{"--sequence", "absent"}, 1, std::string(loadString(IDS_NO_SEQUENCE)) + "\n"},
      {{"--sequence", "s", "--output", "a/b"}, 1, std::string(loadString(IDS_NAME_SOUNDTRACK)) + "\n"},
      {{"--sequence", "s", "--output", "c"}, 1, formatString(IDS_SOUNDTRACK_REPLACES_CLIP, "c") + "\n"},
      {{"--sequence", "s", "--json", "--png", "p.png"}, 2, "kestrova-cli plan: give at most one"},
      {{"--json"}, 2, "kestrova-cli plan: give one of --sequence"},
      {{"--sequence", "s", "--width", "9"}, 2, "kestrova-cli plan: --width needs a size"},
      {{"--sequence", "s", "--slope", "x"}, 2, "kestrova-cli plan: --slope needs a whole number"},
      {{"--sequence", "s", "--frob"}, 2, "kestrova-cli plan: unknown argument '--frob'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = runPlan(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    // Only the start is compared, so a usage message may go on after the expected words.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    // A script reading standard output must not take a refusal for a plan.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // A refused plan draws no picture, and leaves an earlier one as it was.
  std::ofstream(dir / "p.png") << "earlier";
  EXPECT_EQ(runPlan(dir.path(), {"--sequence", "short", "--png", "p.png"}).status, 1);
  EXPECT_EQ(readFileBytes(dir / "p.png"), "earlier");
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/bande.wav"));
}

// build --chapters: the labels file beside every soundtrack, the chapters
// inside an MP3; the IMA ADPCM soundtrack unchanged by them.
TEST_F(CliPlanTest, BuildWithChapters) {
  const auto build = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--sequence", "s", "--quiet"});
    return testsupport::runCli(dir.path(), "build", args);
  };
  ASSERT_EQ(build({"--output", "plain"}).status, 0);
  const CliRun run = build({"--output", "bande", "--chapters"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav"), readFileBytes(dir / "comments/plain.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/plain.wav.txt"));
  // c(15) then MUET(5), merged into it. The labels file follows the
  // soundtrack's name and format.
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav.txt"), "0.000000\t2.000000\tc\n");
  ASSERT_EQ(build({"--output", "bande", "--chapters=omit"}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav.txt"), "0.000000\t1.500000\tc\n");
  EXPECT_EQ(build({"--output", "bande", "--chapters=all"}).status, 2);
  // The JSON chapters of podcast feeds, asked for; a build that fails
  // leaves the earlier file as it was.
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/bande.chapters.json"));
  ASSERT_EQ(build({"--output", "bande", "--chapters", "--chapters-json"}).status, 0);
  const std::string json = readFileBytes(dir / "comments/bande.chapters.json");
  EXPECT_NE(json.find("\"version\": \"1.2.0\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"endTime\": 2,"), std::string::npos) << json;
  // Without an episode title the feed's title is the soundtrack's name; with
  // one, the episode's.
  EXPECT_NE(json.find("\"title\": \"bande\","), std::string::npos) << json;
  ASSERT_EQ(build({"--output", "titled", "--chapters", "--chapters-json", "--title", "\xC3\x89pisode 12"}).status, 0);
  const std::string titled = readFileBytes(dir / "comments/titled.chapters.json");
  EXPECT_NE(titled.find("\"title\": \"\xC3\x89pisode 12\","), std::string::npos) << titled;
  EXPECT_NE(build({"--output", "bande", "--chapters", "--chapters-json", "--music", "nowhere/"}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "comments/bande.chapters.json"), json);
  // The sequence's own title for its first entry.
  std::ofstream(dir / "SEQUENCES/s.chapters") << "1\tIntroduction\n";
  ASSERT_EQ(build({"--output", "bande", "--chapters"}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav.txt"), "0.000000\t2.000000\tIntroduction\n");
  std::filesystem::remove(dir / "SEQUENCES/s.chapters");

  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  const CliRun mp3 = build({"--output", "bande", "--format", "mp3", "--chapters"});
  ASSERT_EQ(mp3.status, 0) << mp3.err;
  EXPECT_EQ(readFileBytes(dir / "comments/bande.mp3.txt"), "0.000000\t2.000000\tc\n");
  // The two formats keep a labels file each.
  EXPECT_EQ(readFileBytes(dir / "comments/bande.wav.txt"), "0.000000\t2.000000\tIntroduction\n");
  const std::string probe =
      "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
      "-of csv=p=0 '" +
      dir / "comments/bande.mp3" + "' > '" + dir / "probe.txt" + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  EXPECT_EQ(readFileBytes(dir / "probe.txt"), "0.000000,2.000000,c\n");
}

TEST_F(CliPlanTest, Pictures) {
#ifdef KESTROVA_TEST_PICTURES
  // No display is needed, whatever the environment says.
  const CliRun png = runPlan(dir.path(), {"--sequence", "s", "--png", "t.png", "--width", "400"});
  ASSERT_EQ(png.status, 0) << png.err;
  // These eight bytes are the signature that begins every PNG file.
  EXPECT_EQ(readFileBytes(dir / "t.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  const CliRun svg = runPlan(dir.path(), {"--sequence", "s", "--svg=t.svg"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string text = readFileBytes(dir / "t.svg");
  EXPECT_NE(text.find("<svg"), std::string::npos);
  // The names must be in the SVG as readable text, not as drawn outlines, for this search to find
  // them.
  EXPECT_NE(text.find("MUET"), std::string::npos);
  EXPECT_NE(text.find("Durée totale : 0:02,0"), std::string::npos);
  // No temporary file stays behind.
  std::size_t files = 0;
  // runCli removes its own .stdout and .stderr, and folders are not counted, so an extra file here
  // can only come from the drawing.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);  // PARAMS, t.png, t.svg
#else
  // In a build without pictures the request must fail with a message and leave no file, not
  // succeed without drawing.
  const CliRun run = runPlan(dir.path(), {"--sequence", "s", "--png", "t.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("unavailable"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.png"));
#endif
}

}  // namespace
}  // namespace kestrova::timeline
