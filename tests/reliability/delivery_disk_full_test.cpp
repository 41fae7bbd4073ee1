// The delivered soundtrack in every format, written when the disk refuses
// part of it (a child process under a file-size limit): the earlier file
// stays byte for byte, no temporary file is left, and the build says 117.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly/delivery/deliver.h"
#include "assembly/plan.h"
#include "fault_tools.h"
#include "resources/strings.h"

namespace kestrova::reliability {
namespace {

TEST(DeliveryDiskFull, EveryFormatKeepsTheEarlierFileAndSays117) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  writeBytes(dir / "c.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return static_cast<int>(8000 * std::sin(k * 0.03)); }));
  writeBytes(dir / "m.wav",
             pcm16MonoFile(22050, 50000, [](std::size_t k) { return static_cast<int>(k * 7 % 9001) - 4500; }));
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir.path() + "/";
  state.musicFolder = dir.path() + "/";
  state.outputName = "bande";
  state.commentList.entries = {"c(15)", "MUET(5)"};
  state.musicList.entries = {"m"};
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok);
  const OutputCheck output = checkSoundtrackOutput(state);
  ASSERT_TRUE(output.ok);

  for (const char* preset : {"Diffusion EBU R128", "Streaming", "Podcast"}) {
    for (bool opus : {false, true}) {
      OutputSettings s = *findPreset(preset);
      if (opus) {
        if (s.format != OutputFormat::Mp3) continue;
        s.format = OutputFormat::Opus;
        s.rate = 48000;
        s.bitrateKbps = 64;
      }
      const std::string target = deliveryPath(output.output, s);
      const auto deliver = [&] {
        BuildObserver none;
        const DeliveryOutcome out = deliverSoundtrack(made.plan, output.output, s, none);
        if (out.build.ok) return 1;
        return out.build.messageId == IDS_SOUNDTRACK_NOT_WRITTEN ? 0 : 2;
      };
      ASSERT_EQ(deliver(), 1) << preset;
      const std::string fresh = readBytes(target);
      ASSERT_GT(fresh.size(), 100u);
      const std::set<std::string> names = listFolder(dir.path());
      const std::string earlier = "the earlier soundtrack, which must survive\n";
      for (rlim_t limit :
           {rlim_t{0}, rlim_t{1}, static_cast<rlim_t>(fresh.size() / 2), static_cast<rlim_t>(fresh.size() - 1)}) {
        SCOPED_TRACE(target + ", limit " + std::to_string(limit) + " of " + std::to_string(fresh.size()));
        writeBytes(target, earlier);
        EXPECT_EQ(runWithFileSizeLimit(limit, deliver), 0);
        EXPECT_TRUE(readBytes(target) == earlier) << "the earlier file was replaced";
        EXPECT_EQ(listFolder(dir.path()), names) << "a temporary file was left behind";
      }
      EXPECT_EQ(runWithFileSizeLimit(static_cast<rlim_t>(fresh.size() + 65536), deliver), 1);
      // The whole file again (an Ogg stream takes a new serial number each time).
      EXPECT_TRUE(opus ? readBytes(target).size() == fresh.size() : readBytes(target) == fresh) << target;
    }
  }
}

// A set split by chapter when the disk takes the first file but not the
// second (a limit between their sizes): neither earlier file is replaced,
// the first new one does not appear, nothing hidden stays, and the build
// says 117 naming the second.
TEST(DeliveryDiskFull, ASplitSetIsWrittenWholeOrNotAtAll) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  writeBytes(dir / "c.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return static_cast<int>(8000 * std::sin(k * 0.03)); }));
  writeBytes(dir / "m.wav",
             pcm16MonoFile(22050, 22050 * 8, [](std::size_t k) { return static_cast<int>(k * 7 % 9001) - 4500; }));
  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir.path() + "/";
  state.musicFolder = dir.path() + "/";
  state.outputName = "bande";
  state.commentList.entries = {"c(20)", "c(40)"};
  state.musicList.entries = {"m"};
  const PlanResult made = makeSoundtrackPlan(state);
  ASSERT_TRUE(made.ok);
  const OutputCheck output = checkSoundtrackOutput(state);
  ASSERT_TRUE(output.ok);
  OutputSettings s = *findPreset("Streaming");
  s.splitChapters = true;
  const std::string first = dir / "bande-01.flac", second = dir / "bande-02.flac";
  const auto deliver = [&] {
    BuildObserver none;
    const DeliveryOutcome out = deliverSoundtrack(made.plan, output.output, s, none);
    if (out.build.ok) return 1;
    return out.build.messageId == IDS_SOUNDTRACK_NOT_WRITTEN && out.build.name == "bande-02" ? 0 : 2;
  };
  ASSERT_EQ(deliver(), 1);
  const std::size_t small = readBytes(first).size(), large = readBytes(second).size();
  ASSERT_LT(small + 8192, large);
  writeBytes(first, "the earlier first chapter\n");
  writeBytes(second, "the earlier second chapter\n");
  const std::set<std::string> names = listFolder(dir.path());
  EXPECT_EQ(runWithFileSizeLimit(static_cast<rlim_t>(small + 4096), deliver), 0);
  EXPECT_EQ(readBytes(first), "the earlier first chapter\n");
  EXPECT_EQ(readBytes(second), "the earlier second chapter\n");
  EXPECT_EQ(listFolder(dir.path()), names) << "a new or temporary file was left behind";
  EXPECT_EQ(runWithFileSizeLimit(static_cast<rlim_t>(large + 65536), deliver), 1);
  EXPECT_EQ(readBytes(first).size(), small);
}

}  // namespace
}  // namespace kestrova::reliability
