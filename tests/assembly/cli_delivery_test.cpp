// kestrova-cli build in every delivery format and preset, each soundtrack
// decoded again by ffmpeg: rate, channels, frame count, loudness (ffmpeg's
// ebur128 filter) and true peak.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>

#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writePcmFile;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ShellRun {
  int status = -1;
  std::string out, err;
};

ShellRun shell(const std::string& cwd, const std::string& command) {
  const std::string full = "cd " + quote(cwd) + " && { " + command + " ; } >.o 2>.e </dev/null";
  ShellRun run;
  const int raw = std::system(full.c_str());
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = readFileBytes(cwd + "/.o");
  run.err = readFileBytes(cwd + "/.e");
  return run;
}

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// 20 s of speech-like bursts over 24 s of stereo music (44 100 Hz): enough
// for a gated loudness, with peaks that need the limiter at -14 LUFS.
class CliDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"comments", "music", "SEQUENCES"}) std::filesystem::create_directory(dir / sub);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> speech(22050 * 6);
    for (std::size_t k = 0; k < speech.size(); ++k) {
      const double t = k / 22050.0;
      const double syllable = std::pow(std::sin(3.14159 * 4 * t), 2);
      speech[k] = static_cast<int16_t>(std::clamp(4000 * syllable * noise(rng) + 3000 * std::sin(2 * 3.14159 * 180 * t) * syllable, -32000.0, 32000.0));
    }
    writePcmFile(dir / "comments/voix.wav", 22050, 16, 1, test::bytes16(speech));
    std::vector<int16_t> music(2 * 44100 * 24);
    for (std::size_t f = 0; f < music.size() / 2; ++f) {
      const double t = f / 44100.0;
      music[2 * f] = static_cast<int16_t>(9000 * std::sin(2 * 3.14159 * 220 * t) + 2000 * noise(rng));
      music[2 * f + 1] = static_cast<int16_t>(9000 * std::sin(2 * 3.14159 * 330 * t) + 2000 * noise(rng));
    }
    writePcmFile(dir / "music/air.wav", 44100, 16, 2, test::bytes16(music));
    std::ofstream(dir / "SEQUENCES/s.seq") << "voix(60)\nMUET(20)\nvoix(60)\nvoix(60)\n/\nair\n";
    std::ofstream(dir / "PARAMS") << "comments/\nmusic/\n80 30 5\n";
  }

  ShellRun build(const std::string& options) {
    return shell(dir.path(), quote(KESTROVA_CLI) + " build --output bande --sequence s --quiet " + options);
  }

  TempDir dir;
};

struct Decoded {
  int rate = 0, channels = 0;
  long long frames = 0;
  double lufs = NAN, peak = NAN;
};

Decoded decode(const std::string& cwd, const std::string& file) {
  Decoded d;
  const ShellRun probe = shell(cwd, "ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 " + quote(file));
  std::smatch m;
  if (std::regex_search(probe.out, m, std::regex("sample_rate=(\\d+)"))) d.rate = std::stoi(m[1]);
  if (std::regex_search(probe.out, m, std::regex("channels=(\\d+)"))) d.channels = std::stoi(m[1]);
  const ShellRun count = shell(cwd, "ffmpeg -v error -i " + quote(file) + " -f s16le -ac 1 -ar " + std::to_string(d.rate) + " - | wc -c");
  d.frames = std::atoll(count.out.c_str()) / 2;
  const ShellRun r128 = shell(cwd, "ffmpeg -nostats -hide_banner -i " + quote(file) + " -af ebur128=peak=true -f null -");
  const std::string summary = r128.err.substr(std::min(r128.err.size(), r128.err.rfind("Summary:")));
  if (std::regex_search(summary, m, std::regex("I:\\s+(-?[0-9.]+) LUFS"))) d.lufs = std::stod(m[1]);
  if (std::regex_search(summary, m, std::regex("Peak:\\s+(-?[0-9.inf]+) dBFS"))) d.peak = std::stod(m[1]);
  return d;
}

struct Delivery {
  const char* options;
  const char* file;
  int rate, channels;
  double lufs, tolerance, ceiling;  // NAN: no target
  bool exactFrames;
};

TEST_F(CliDeliveryTest, EveryFormatAndPresetDecodesAsAsked) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed: the files cannot be decoded again";
  const Delivery cases[] = {
      // The file meets its target as ffmpeg reads it: within 0.3 LU for
      // the lossy formats (whose coder's loss the gain makes up for; the
      // Opus header gain corrects the rest), 0.2 LU for WAV and FLAC.
      {"--preset Podcast", "bande.mp3", 44100, 2, -16, 0.3, -1, false},
      {"--preset Podcast --loudness -14", "bande.mp3", 44100, 2, -14, 0.3, -1, false},
      {"--preset 'Livre audio'", "bande.mp3", 44100, 1, -20, 0.3, -3, false},
      {"--preset 'Diffusion EBU R128'", "bande.wav", 48000, 2, -23, 0.2, -1, true},
      {"--preset Streaming", "bande.flac", 44100, 2, -14, 0.2, -1, true},
      {"--format flac --rate 48000 --channels 2 --bits 24 --loudness -16", "bande.flac", 48000, 2, -16, 0.2, -1, true},
      {"--format wav --rate 22050 --channels 1", "bande.wav", 22050, 1, NAN, 0, 0, true},
      {"--format opus --channels 2 --loudness -16 --bitrate 64", "bande.opus", 48000, 2, -16, 0.3, -1, false},
      {"--format opus --channels 1 --loudness -19 --bitrate 32", "bande.opus", 48000, 1, -19, 0.3, -1, false},
      {"--format mp3 --quality 2 --rate 48000 --loudness -18 --true-peak -2", "bande.mp3", 48000, 1, -18, 0.3, -2, false},
      {"--format mp3 --bitrate 64 --rate 22050 --channels 1 --no-loudness", "bande.mp3", 22050, 1, NAN, 0, 0, false},
      {"--preset 'Podcast AAC'", "bande.m4a", 44100, 2, -16, 0.3, -1, false},
      {"--format m4a --rate 48000 --channels 1 --bitrate 96 --loudness -18", "bande.m4a", 48000, 1, -18, 0.3, -1, false},
  };
  const long long tenths = 60 + 20 + 60 + 60;
  for (const Delivery& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove_all(dir / "comments/bande.mp3");
    const ShellRun run = build(c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("loudness: "), std::string::npos) << run.out;
    // A preset's build says how its file fares against its destination's rules.
    if (std::string(c.options).rfind("--preset", 0) == 0) {
      EXPECT_NE(run.out.find("check: "), std::string::npos) << run.out;
    }
    const Decoded d = decode(dir.path(), "comments/" + std::string(c.file));
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.channels, c.channels);
    const long long frames = tenths * c.rate / 10;  // L * R / 22 050
    if (c.exactFrames) {
      EXPECT_EQ(d.frames, frames);
    } else {  // gapless trimming: within one codec frame (1 152 for MP3, 960 for Opus, 1 024 for AAC)
      EXPECT_LE(std::llabs(d.frames - frames), 1152) << d.frames << " vs " << frames;
    }
    if (!std::isnan(c.lufs)) {
      EXPECT_NEAR(d.lufs, c.lufs, c.tolerance);
      EXPECT_LE(d.peak, c.ceiling);
    }
    // The figures printed are the file's (both to a tenth: 0.1 apart at most
    // from rounding, 0.05 more from the meters).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("loudness: (-?[0-9.]+) LUFS, LRA [0-9.]+ LU, true peak (-?[0-9.]+) dBTP")))
        << run.out;
    EXPECT_NEAR(std::stod(m[1]), d.lufs, 0.15) << run.out;
    EXPECT_LE(std::stod(m[2]), c.ceiling + (std::isnan(c.lufs) ? 100.0 : 0.0)) << run.out;
    RecordProperty(c.file, std::to_string(d.lufs) + " LUFS, " + std::to_string(d.peak) + " dBTP");
  }
}

TEST_F(CliDeliveryTest, ClampedSamplesAreCountedWithoutALimiter) {
  std::ofstream(dir / "PARAMS") << "comments/\nmusic/\n100 100 5\n";  // both at full level
  std::vector<int16_t> loud(22050 * 6, 30000);
  writePcmFile(dir / "comments/voix.wav", 22050, 16, 1, test::bytes16(loud));
  // A constant comment is all DC: kept, without the speech high-pass.
  const ShellRun run = build("--format wav --rate 44100 --channels 2 --no-high-pass");
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\\n(\\d+) échantillons écrêtés\\n"))) << run.out;
  EXPECT_GT(std::stoll(m[1]), 1000);
}

TEST_F(CliDeliveryTest, ImpossibleCombinationsAreUsageErrorsNamingTheOption) {
  const struct {
    const char* options;
    const char* option;
  } cases[] = {
      {"--format opus --rate 44100", "--rate"},
      {"--format mp3 --bits 24", "--bits"},
      {"--format mp3 --bitrate 100", "--bitrate"},
      {"--format wav --bitrate 128", "--bitrate"},
      {"--preset Podcast --loudness -80", "--loudness"},
      {"--preset Podcast --loudness -4", "--loudness"},
      {"--preset Podcast --true-peak 0.5", "--true-peak"},
      {"--preset Podcast --loudness -16 --no-loudness", "--no-loudness"},
      {"--preset Nowhere", "--preset"},
      {"--format ogg", "--format"},
      {"--loudness -16", "--loudness"},  // the Origine soundtrack takes no loudness processing
      {"--preset Podcast --rate fast", "--rate"},
      {"--bridge-pauses", "--bridge-pauses"},  // the Origine soundtrack keeps its ramps
      {"--compress-speech", "--compress-speech"},
      {"--preset Podcast --bridge-pauses --no-bridge-pauses", "--no-bridge-pauses"},
      {"--preset Podcast --compress-speech --no-compress-speech", "--no-compress-speech"},
  };
  for (const auto& c : cases) {
    const ShellRun run = build(c.options);
    EXPECT_EQ(run.status, 2) << c.options;
    EXPECT_NE(run.err.find(std::string("kestrova-cli build: ") + c.option), std::string::npos) << c.options << "\n"
                                                                                                << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/bande.wav"));
}

TEST_F(CliDeliveryTest, ABadSettingsFileGivesTheDefaultsAndOneWarning) {
  std::ofstream(dir / "SETTINGS") << "soundtrack_folder=\noutput.preset=Podcast\noutput.rate=fast\n";
  const ShellRun run = build("");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("comments/bande.wav"), std::string::npos);
  EXPECT_NE(run.out.find("(IMA ADPCM)"), std::string::npos);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("warning"), std::string::npos);

  std::ofstream(dir / "SETTINGS") << "output.preset=Streaming\noutput.loudness=-18\nother=kept\n";
  const ShellRun chosen = build("");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("comments/bande.flac"), std::string::npos) << chosen.out;
  EXPECT_TRUE(chosen.err.empty()) << chosen.err;
}

TEST_F(CliDeliveryTest, MeasurePrintsTheThreeFigures) {
  ASSERT_EQ(build("--preset Streaming").status, 0);
  const ShellRun run = shell(dir.path(), quote(KESTROVA_CLI) + " measure comments/bande.flac comments/voix.wav missing.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_search(run.out, std::regex("comments/bande.flac: -1[34]\\.\\d LUFS, LRA \\d+\\.\\d LU, true peak -\\d+\\.\\d dBTP")))
      << run.out;
  EXPECT_NE(run.out.find("comments/voix.wav: "), std::string::npos);
  EXPECT_NE(run.err.find("missing.wav: "), std::string::npos);
}

}  // namespace
}  // namespace kestrova
