// The destinations' rules, on measured facts and on files read back.
#include "assembly/compliance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "audio/delivered_file.h"
#include "audio/interop_tools.h"
#include "support/cli_run.h"
#include "support/wav_bytes.h"

namespace kestrova {
namespace {

// An audiobook chapter that passes every rule of the store.
DeliveredFile passingChapter() {
  // Each figure sits well inside its limits, so a test can push one field out and see one rule
  // fail. The head tone of 0.75 s, for example, lies between the failing 0.2 and 1.4 s used below.
  DeliveredFile f;
  f.codec = "mp3";
  f.rate = 44100;
  f.channels = 1;
  f.seconds = 600;
  f.bitrateKbps = 192;
  f.constantBitrate = true;
  f.loudness.integratedLufs = -19.5;
  f.loudness.truePeakDbtp = -3.5;
  f.samplePeakDbfs = -3.8;
  f.rmsDbfs = -20.0;
  f.noiseFloorDbfs = -65.0;
  f.headToneSeconds = 0.75;
  f.tailToneSeconds = 2.0;
  return f;
}

// The outcome of one rule by name; fails the test when the rule is absent.
const RuleOutcome* ruleNamed(const std::vector<RuleOutcome>& outcomes, const std::string& rule) {
  // The pointer returned points into the caller's vector, which must therefore be a named local
  // that outlives it, not a temporary.
  for (const RuleOutcome& o : outcomes)
    if (o.rule == rule) return &o;
  // ADD_FAILURE records the failure but does not leave the function, so null still reaches the
  // caller, which has to check it before use.
  ADD_FAILURE() << "no rule " << rule;
  return nullptr;
}

// One way to spoil the passing chapter: `change` edits a fresh copy, and `rule` is the name of the
// one outcome expected to turn to a failure.
struct Breach {
  const char* rule;
  std::function<void(DeliveredFile&)> change;
};

TEST(Compliance, EachAudiobookRuleFailsAloneWhenItsFigureIsOut) {
  // If the untouched chapter already failed a rule, the loop below could not tell which change
  // caused what, so the test stops here.
  ASSERT_TRUE(allPass(checkDelivered(passingChapter(), Destination::Acx)));
  // Rules with a lower and an upper limit appear twice, once for each side: RMS at -23.2 and
  // -17.9, the head tone at 0.2 and 1.4 s, the tail tone at 0.5 and 6.0 s.
  const Breach breaches[] = {
      {"coding", [](DeliveredFile& f) { f.codec = "opus"; }},
      {"bit rate", [](DeliveredFile& f) { f.bitrateKbps = 128; }},
      {"bit rate mode", [](DeliveredFile& f) { f.constantBitrate = false; }},
      {"sample rate", [](DeliveredFile& f) { f.rate = 48000; }},
      {"peak", [](DeliveredFile& f) { f.samplePeakDbfs = -2.9; }},
      {"RMS", [](DeliveredFile& f) { f.rmsDbfs = -23.2; }},
      {"RMS", [](DeliveredFile& f) { f.rmsDbfs = -17.9; }},
      {"noise floor", [](DeliveredFile& f) { f.noiseFloorDbfs = -58.0; }},
      {"room tone at the head", [](DeliveredFile& f) { f.headToneSeconds = 0.2; }},
      {"room tone at the head", [](DeliveredFile& f) { f.headToneSeconds = 1.4; }},
      {"room tone at the tail", [](DeliveredFile& f) { f.tailToneSeconds = 0.5; }},
      {"room tone at the tail", [](DeliveredFile& f) { f.tailToneSeconds = 6.0; }},
      {"length", [](DeliveredFile& f) { f.seconds = 121 * 60; }},
  };
  for (const Breach& b : breaches) {
    DeliveredFile f = passingChapter();
    b.change(f);
    const std::vector<RuleOutcome> outcomes = checkDelivered(f, Destination::Acx);
    // The expected value is false for the rule broken and true for the others, so a change that
    // also upsets a second rule is caught.
    for (const RuleOutcome& o : outcomes) EXPECT_EQ(o.pass, o.rule != b.rule) << b.rule << ": " << o.rule;
  }
}

TEST(Compliance, LoudnessIsJudgedAtThePrecisionShown) {
  struct Case {
    Destination destination;
    double lufs;
    bool pass;
  };
  // Pairs close to a limit pin it down: -16.96, which is -17.0 to one decimal, passes where -17.1
  // fails, and -23.5 passes where -23.6 fails. Minus infinity, the loudness of silence, must fail
  // too.
  const Case cases[] = {
      {Destination::Podcast, -16.0, true},  {Destination::Podcast, -16.96, true}, {Destination::Podcast, -17.1, false},
      {Destination::Podcast, -14.9, false}, {Destination::Spotify, -14.0, true},  {Destination::Spotify, -15.2, false},
      {Destination::Ebu, -23.5, true},      {Destination::Ebu, -23.6, false},     {Destination::Ebu, -HUGE_VAL, false},
  };
  for (const Case& c : cases) {
    DeliveredFile f = passingChapter();
    f.loudness.integratedLufs = c.lufs;
    const std::vector<RuleOutcome> outcomes = checkDelivered(f, c.destination);
    // The chapter is made for the audiobook rules and may break others of these destinations, so
    // only the loudness outcome is looked at.
    const RuleOutcome* o = ruleNamed(outcomes, "integrated loudness");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pass, c.pass) << destinationName(c.destination) << " " << c.lufs;
  }
}

TEST(Compliance, DestinationNames) {
  for (Destination d : {Destination::Podcast, Destination::Spotify, Destination::Acx, Destination::Ebu}) {
    Destination back;
    // `back` has no value until the lookup succeeds, hence an assertion that stops before the
    // comparison.
    ASSERT_TRUE(destinationByName(destinationName(d), back));
    EXPECT_EQ(back, d);
  }
  Destination unused;
  // Names are matched with their case, and an empty name is no destination.
  EXPECT_FALSE(destinationByName("Podcast", unused));
  EXPECT_FALSE(destinationByName("", unused));
}

// A 44.1 kHz mono WAV: `head` s of silence, `tone` s of a 1 kHz sine at
// `amplitude`, `tail` s of silence.
std::vector<uint8_t> toneBetweenSilences(double head, double tone, double tail, double amplitude) {
  constexpr uint32_t kRate = 44100;
  std::vector<int16_t> s;
  // Rounded rather than cut, so that a product falling just under a whole number does not lose a
  // frame; 0.75 s gives 33 075 frames.
  const auto frames = [](double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); };
  s.resize(frames(head), 0);
  for (std::size_t i = 0; i < frames(tone); ++i)
    s.push_back(static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * 1000.0 * i / kRate))));
  s.resize(s.size() + frames(tail), 0);
  return testsupport::wavBytes(1, 16, kRate, testsupport::bytes16(s));
}

class DeliveredFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() / ("kestrova-compliance-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(DeliveredFileTest, ReadsLevelsAndRoomToneOfAFile) {
  const std::string path = (dir_ / "chapter.wav").string();
  interop::writeFileBytes(path, toneBetweenSilences(0.75, 3.0, 2.0, 0.5));
  DeliveredFile f;
  std::string error;
  ASSERT_TRUE(readDeliveredFile(path, f, error)) << error;
  EXPECT_EQ(f.codec, "pcm");
  EXPECT_EQ(f.rate, 44100u);
  EXPECT_EQ(f.channels, 1u);
  EXPECT_NEAR(f.seconds, 5.75, 1e-6);
  // A sine of amplitude 0.5: peak -6.02 dBFS, RMS -9.03 dBFS over its
  // 3 s, so 10 log10(3 / 5.75) lower over the file.
  EXPECT_NEAR(f.samplePeakDbfs, -6.02, 0.01);
  // That is about -9.03 - 2.83 = -11.86 dBFS: the silences count in the mean.
  EXPECT_NEAR(f.rmsDbfs, -9.03 + 10 * std::log10(3.0 / 5.75), 0.02);
  // The silences are all zeros, so the floor is minus infinity. It is compared with EXPECT_EQ
  // because the difference of two infinities is NaN, which no tolerance accepts.
  EXPECT_EQ(f.noiseFloorDbfs, -HUGE_VAL);
  EXPECT_NEAR(f.headToneSeconds, 0.75, 0.01);
  EXPECT_NEAR(f.tailToneSeconds, 2.0, 0.01);
  EXPECT_TRUE(std::isfinite(f.loudness.integratedLufs));

  const std::string missing = (dir_ / "nothing.wav").string();
  EXPECT_FALSE(readDeliveredFile(missing, f, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(DeliveredFileTest, ReadsTheBitRateAndItsModeOfAnMp3) {
  const std::string lame = interop::findOnPath("lame");
  if (lame.empty()) GTEST_SKIP() << "lame is not installed";
  const std::string wav = (dir_ / "in.wav").string();
  interop::writeFileBytes(wav, toneBetweenSilences(0.5, 2.0, 0.5, 0.3));
  struct Case {
    const char* options;
    double kbps;  // 0: not checked
    bool constant;
  };
  const Case cases[] = {{"-b 192 --cbr", 192, true}, {"-b 128 --cbr", 128, true}, {"-V 2", 0, false}};
  for (const Case& c : cases) {
    const std::string mp3 = (dir_ / "out.mp3").string();
    // The cases share one output name, so a failed encoding must stop the test; otherwise the
    // previous case's file would be read in its place.
    ASSERT_EQ(interop::runCommand(lame + " --quiet " + c.options + " " + interop::shellQuote(wav) + " " +
                                  interop::shellQuote(mp3))
                  .exitCode,
              0);
    DeliveredFile f;
    std::string error;
    ASSERT_TRUE(readDeliveredFile(mp3, f, error)) << error;
    EXPECT_EQ(f.codec, "mp3");
    // The average rate of a VBR file depends on the signal and the encoder, so only its mode is
    // checked.
    if (c.kbps > 0) {
      EXPECT_EQ(f.bitrateKbps, c.kbps) << c.options;
    }
    EXPECT_EQ(f.constantBitrate, c.constant) << c.options;
  }
}

TEST_F(DeliveredFileTest, CheckCommandExitsWithTheVerdict) {
  const std::string quiet = (dir_ / "quiet.wav").string();
  // An amplitude of 0.01 peaks at -40 dBFS: far too quiet for the loudness rule, yet well under a
  // peak ceiling, so one run shows both a failure and a pass.
  interop::writeFileBytes(quiet, toneBetweenSilences(0.1, 2.0, 0.1, 0.01));
  testsupport::CliRun run = testsupport::runCli(dir_.string(), "check", {"--for", "ebu", "quiet.wav"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("FAIL integrated loudness"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("pass true peak"), std::string::npos) << run.out;
  // An unknown destination is a usage error with its own status, 2, apart from the 1 of a failed
  // check.
  run = testsupport::runCli(dir_.string(), "check", {"--for", "radio", "quiet.wav"});
  EXPECT_EQ(run.status, 2);
  run = testsupport::runCli(dir_.string(), "check", {"--for", "ebu", "absent.wav"});
  EXPECT_EQ(run.status, 1);
  // A file that cannot be read exits with 1, as a failed rule does, so the name in the error
  // output is what tells the two apart.
  EXPECT_NE(run.err.find("absent.wav"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
