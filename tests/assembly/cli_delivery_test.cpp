// kestrova-cli build in every delivery format and preset, each soundtrack
// decoded again by ffmpeg: rate, channels, frame count, loudness (ffmpeg's
// ebur128 filter) and true peak.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writePcmFile;

// Meant for single words such as paths; the option strings of the tests hold several words and are
// not passed through it.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ShellRun {
  int status = -1;
  std::string out, err;
};

// Takes a whole shell command line, pipes included. The braces make the redirections cover every
// part of it, and the shell needs the blank and the semicolon before the closing one. For a pipe
// the status is that of its last command. The files .o and .e stay in cwd and are overwritten by
// the next run.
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
      speech[k] = static_cast<int16_t>(std::clamp(
          4000 * syllable * noise(rng) + 3000 * std::sin(2 * 3.14159 * 180 * t) * syllable, -32000.0, 32000.0));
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

  // The options are appended unquoted so that the shell splits them into words; a preset name with
  // blanks must bring its own quotes.
  ShellRun build(const std::string& options) {
    return shell(dir.path(), quote(KESTROVA_CLI) + " build --output bande --sequence s --quiet " + options);
  }

  TempDir dir;
};

struct Decoded {
  int rate = 0, channels = 0;
  long long frames = 0;
  // NAN stays when ffmpeg's summary gives no figure. Comparisons with NAN are false, so the checks
  // on it fail rather than pass unnoticed.
  double lufs = NAN, peak = NAN;
};

Decoded decode(const std::string& cwd, const std::string& file) {
  Decoded d;
  const ShellRun probe =
      shell(cwd, "ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 " + quote(file));
  std::smatch m;
  if (std::regex_search(probe.out, m, std::regex("sample_rate=(\\d+)"))) d.rate = std::stoi(m[1]);
  if (std::regex_search(probe.out, m, std::regex("channels=(\\d+)"))) d.channels = std::stoi(m[1]);
  const ShellRun count =
      shell(cwd, "ffmpeg -v error -i " + quote(file) + " -f s16le -ac 1 -ar " + std::to_string(d.rate) + " - | wc -c");
  d.frames = std::atoll(count.out.c_str()) / 2;
  const ShellRun r128 =
      shell(cwd, "ffmpeg -nostats -hide_banner -i " + quote(file) + " -af ebur128=peak=true -f null -");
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
  int roomToneMs = 0;  // head and tail together
};

TEST_F(CliDeliveryTest, EveryFormatAndPresetDecodesAsAsked) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed: the files cannot be decoded again";
  const Delivery cases[] = {
      // The file meets its target as ffmpeg reads it: within 0.3 LU for
      // the lossy formats (whose coder's loss the gain makes up for; the
      // Opus header gain corrects the rest), 0.2 LU for WAV and FLAC.
      {"--preset Podcast", "bande.mp3", 44100, 2, -16, 0.3, -1, false},
      {"--preset Podcast --loudness -14", "bande.mp3", 44100, 2, -14, 0.3, -1, false},
      {"--preset 'Livre audio'", "bande.mp3", 44100, 1, -20, 0.3, -3, false, 750 + 2000},
      {"--preset 'Diffusion EBU R128'", "bande.wav", 48000, 2, -23, 0.2, -1, true},
      {"--preset Streaming", "bande.flac", 44100, 2, -14, 0.2, -1, true},
      {"--format flac --rate 48000 --channels 2 --bits 24 --loudness -16", "bande.flac", 48000, 2, -16, 0.2, -1, true},
      {"--format wav --rate 22050 --channels 1", "bande.wav", 22050, 1, NAN, 0, 0, true},
      {"--format opus --channels 2 --loudness -16 --bitrate 64", "bande.opus", 48000, 2, -16, 0.3, -1, false},
      {"--format opus --channels 1 --loudness -19 --bitrate 32", "bande.opus", 48000, 1, -19, 0.3, -1, false},
      {"--format mp3 --quality 2 --rate 48000 --loudness -18 --true-peak -2", "bande.mp3", 48000, 1, -18, 0.3, -2,
       false},
      {"--format mp3 --bitrate 64 --rate 22050 --channels 1 --no-loudness", "bande.mp3", 22050, 1, NAN, 0, 0, false},
      {"--preset 'Podcast AAC'", "bande.m4a", 44100, 2, -16, 0.3, -1, false},
      {"--format m4a --rate 48000 --channels 1 --bitrate 96 --loudness -18", "bande.m4a", 48000, 1, -18, 0.3, -1,
       false},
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
    const long long frames =
        tenths * c.rate / 10 + static_cast<long long>(c.roomToneMs) * c.rate / 1000;  // L * R / 22 050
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
    ASSERT_TRUE(std::regex_search(run.out, m,
                                  std::regex("loudness: (-?[0-9.]+) LUFS, LRA [0-9.]+ LU, true peak (-?[0-9.]+) dBTP")))
        << run.out;
    EXPECT_NEAR(std::stod(m[1]), d.lufs, 0.15) << run.out;
    EXPECT_LE(std::stod(m[2]), c.ceiling + (std::isnan(c.lufs) ? 100.0 : 0.0)) << run.out;
    RecordProperty(c.file, std::to_string(d.lufs) + " LUFS, " + std::to_string(d.peak) + " dBTP");
  }
}

// The room tone of an audiobook: digital silence of the stated lengths at
// the head and the tail of the file as ffmpeg decodes it (the music sounds
// up to the last mixed frame without a fade-out), the chapters and the
// duration printed moved by the head. The boundaries are where the decoded
// samples first and last rise over -54 dBFS; the MP3 coder's pre-echo
// spreads the music's edge by a few milliseconds.
TEST_F(CliDeliveryTest, RoomToneIsSilenceOfTheStatedLengthsWithChaptersAfterTheHead) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed: the file cannot be decoded again";
  const struct {
    const char* options;
    int headMs, tailMs;
  } cases[] = {
      {"--preset 'Livre audio'", 750, 2000},
      {"--preset 'Livre audio' --room-tone 500,4500", 500, 4500},
      {"--format flac --rate 48000 --channels 2 --loudness -18 --room-tone=1000,1000", 1000, 1000},
      {"--preset 'Livre audio' --no-room-tone", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const ShellRun run = build(std::string(c.options) + " --fade-out 0 --chapters");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = std::string("comments/bande.") + (std::strstr(c.options, "flac") ? "flac" : "mp3");
    const ShellRun pcm =
        shell(dir.path(), "ffmpeg -y -v error -i " + quote(file) + " -f s16le -ac 1 -ar 44100 pcm.raw");
    ASSERT_EQ(pcm.status, 0) << pcm.err;
    const std::string raw = readFileBytes(dir / "pcm.raw");
    const std::size_t n = raw.size() / 2;
    ASSERT_GE(n, 44100u * 20);
    const auto audible = [&](std::size_t k) {
      const int16_t s =
          static_cast<int16_t>(static_cast<uint8_t>(raw[2 * k]) | (static_cast<uint8_t>(raw[2 * k + 1]) << 8));
      return std::abs(s) > 64;
    };
    std::size_t first = 0, last = n - 1;
    while (first < n && !audible(first)) ++first;
    while (last > first && !audible(last)) --last;
    const double headMs = first * 1000.0 / 44100, tailMs = (n - 1 - last) * 1000.0 / 44100;
    EXPECT_NEAR(headMs, c.headMs, 20.0);
    EXPECT_NEAR(tailMs, c.tailMs, 20.0);
    RecordProperty(c.options, "head " + std::to_string(headMs) + " ms, tail " + std::to_string(tailMs) + " ms");
    // The duration printed is the file's (to a codec frame of 1 152).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("duration: (\\d+\\.\\d+) s"))) << run.out;
    EXPECT_NEAR(std::stod(m[1]), n / 44100.0, 0.03) << run.out;
    EXPECT_NEAR(std::stod(m[1]), 20.0 + (c.headMs + c.tailMs) / 1000.0, 0.001) << run.out;
    // Every chapter starts after the head, the first right at its end, and
    // the last runs to the file's end.
    std::ifstream labels(dir / (file + ".txt"));
    double start = 0, end = 0, firstStart = -1;
    std::string title;
    int chapters = 0;
    while (labels >> start >> end >> title) {
      if (firstStart < 0) firstStart = start;
      EXPECT_GE(start, c.headMs / 1000.0);
      ++chapters;
    }
    EXPECT_EQ(chapters, 3);
    EXPECT_DOUBLE_EQ(firstStart, c.headMs / 1000.0);
    EXPECT_DOUBLE_EQ(end, 20.0 + (c.headMs + c.tailMs) / 1000.0);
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
      {"--room-tone 500,1500", "--room-tone"},  // the Origine soundtrack has none
      {"--preset Podcast --room-tone 500", "--room-tone"},
      {"--preset Podcast --room-tone 500,-1", "--room-tone"},
      {"--preset Podcast --room-tone 500,60001", "--room-tone"},
      {"--preset 'Livre audio' --room-tone 1,2 --no-room-tone", "--no-room-tone"},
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
  // One bad value drops the valid preset beside it as well: the build below gives the default IMA
  // ADPCM WAV, not Podcast's MP3.
  std::ofstream(dir / "SETTINGS") << "soundtrack_folder=\noutput.preset=Podcast\noutput.rate=fast\n";
  const ShellRun run = build("");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("comments/bande.wav"), std::string::npos);
  EXPECT_NE(run.out.find("(IMA ADPCM)"), std::string::npos);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("warning"), std::string::npos);

  // Replaces the whole file. With no option on the command line, the FLAC output shows that the
  // preset was read from here, and the key other must raise no warning.
  std::ofstream(dir / "SETTINGS") << "output.preset=Streaming\noutput.loudness=-18\nother=kept\n";
  const ShellRun chosen = build("");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("comments/bande.flac"), std::string::npos) << chosen.out;
  EXPECT_TRUE(chosen.err.empty()) << chosen.err;
}

// The bundled demo as an audiobook split by chapter: bienvenue (with the
// silent comment after it, 9 s), musique (7 s) and fin (5 s), each file
// with 0.75 s of room tone at the head and 2 s at the tail.
class CliSplitDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path demo =
        std::filesystem::path(KESTROVA_FIXTURES).parent_path().parent_path() / "examples/demo";
    ASSERT_TRUE(std::filesystem::exists(demo / "PARAMS")) << demo;
    std::filesystem::copy(demo, dir.path(), std::filesystem::copy_options::recursive);
  }
  ShellRun build(const std::string& options) {
    return shell(dir.path(), quote(KESTROVA_CLI) + " build --output livre --sequence demo --quiet " + options);
  }
  std::set<std::string> comments() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "comments"))
      names.insert(e.path().filename().string());
    return names;
  }
  TempDir dir;
};

// The demo with its music as FLAC, built from a warm decoded cache whose
// entries were damaged in their samples (one bit early and one in the
// middle of each entry): the build decodes again what it finds damaged and
// gives the cold build's bytes, in the specified mix (read in ranges) and
// in a delivery mix (read a block at a time).
// The demo copied as it is, for tests that are not about splitting.
class CliDemoTest : public CliSplitDemoTest {};

TEST_F(CliDemoTest, DamagedCacheEntriesAreDecodedAgainNotMixed) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the FLAC music";
  for (const auto& e : std::filesystem::directory_iterator(dir / "music")) {
    const std::string wav = e.path().string();
    const std::string flac = wav.substr(0, wav.size() - 4) + ".flac";
    ASSERT_EQ(shell(dir.path(), "ffmpeg -nostdin -v error -i " + quote(wav) + " " + quote(flac)).status, 0);
    std::filesystem::remove(wav);
  }
  const std::string cache = "XDG_CACHE_HOME=" + quote(dir / "cache") + " ";
  for (const std::string format : {"", "--format wav --rate 48000 --channels 2 --no-loudness"}) {
    SCOPED_TRACE(format);
    std::filesystem::remove_all(dir / "cache");
    const std::string made = "comments/livre.wav";
    const auto run = [&] {
      return shell(dir.path(), cache + quote(KESTROVA_CLI) + " build --output livre --sequence demo --quiet --force " +
                                   format);
    };
    ASSERT_EQ(run().status, 0);
    const std::string cold = readFileBytes(dir / made);
    std::size_t flipped = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "cache/kestrova")) {
      if (!e.path().string().ends_with(".pcm.wav")) continue;
      std::string bytes = readFileBytes(e.path().string());
      ASSERT_GT(bytes.size(), 4100u);
      bytes[4096] ^= 0x40;
      bytes[bytes.size() / 2] ^= 0x08;
      std::ofstream(e.path(), std::ios::binary) << bytes;
      ++flipped;
    }
    ASSERT_GE(flipped, 3u);  // the three pieces
    ASSERT_EQ(run().status, 0);
    EXPECT_TRUE(readFileBytes(dir / made) == cold) << "cold and damaged-warm builds differ";
  }
}

TEST_F(CliSplitDemoTest, EveryChapterFileHasItsToneItsTagsAndPassesTheStoreCheck) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed: the files cannot be read back";
  const ShellRun run = build(
      "--preset 'Livre audio' --split-chapters --chapters --chapters-json --artist 'Une voix' "
      "--album 'Le livre'");
  ASSERT_EQ(run.status, 0) << run.err;
  // No labels and no JSON chapters beside a split set; no single file.
  EXPECT_EQ(comments(), (std::set<std::string>{"bienvenue.wav", "fin.wav", "musique.wav", "livre-01.mp3",
                                               "livre-02.mp3", "livre-03.mp3"}));
  const struct {
    const char* file;
    const char* title;
    double seconds;
  } chapters[] = {{"livre-01.mp3", "bienvenue", 9.0}, {"livre-02.mp3", "musique", 7.0}, {"livre-03.mp3", "fin", 5.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string file = std::string("comments/") + chapters[i].file;
    SCOPED_TRACE(file);
    // The duration: the chapter and its room tone, to a codec frame.
    const Decoded d = decode(dir.path(), file);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(d.frames / 44100.0, chapters[i].seconds + 2.75, 1152 / 44100.0);
    // The room tone as ffmpeg's silence detector finds it: from the start,
    // and up to the end (a chapter may end quietly: the tail is at least
    // the 2 s written).
    const ShellRun silences = shell(
        dir.path(), "ffmpeg -hide_banner -nostats -i " + quote(file) + " -af silencedetect=n=-60dB:d=0.3 -f null -");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(silences.err, m, std::regex("silence_start: 0\\n[^\\n]*silence_end: ([0-9.]+)")))
        << silences.err;
    EXPECT_GE(std::stod(m[1]), 0.74);
    EXPECT_LE(std::stod(m[1]), 1.0);
    double lastStart = -1;
    const std::regex startLine("silence_start: ([0-9.]+)");
    for (auto it = std::sregex_iterator(silences.err.begin(), silences.err.end(), startLine);
         it != std::sregex_iterator(); ++it)
      lastStart = std::stod((*it)[1]);
    EXPECT_GE(d.frames / 44100.0 - lastStart, 1.99);
    EXPECT_LE(d.frames / 44100.0 - lastStart, 5.0);
    // The tags as ffprobe reads them.
    const ShellRun tags =
        shell(dir.path(),
              "ffprobe -v error -show_entries format_tags=title,track,artist,album -of default=nw=1 " + quote(file));
    EXPECT_NE(tags.out.find(std::string("TAG:title=") + chapters[i].title + "\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("TAG:track=" + std::to_string(i + 1) + "/3\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("TAG:artist=Une voix\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("TAG:album=Le livre\n"), std::string::npos) << tags.out;
    const ShellRun chaptersIn = shell(dir.path(), "ffprobe -v error -show_chapters -of csv " + quote(file));
    EXPECT_EQ(chaptersIn.out, "") << "a chapter's file holds no chapters";
    // The store's rules, every one, on the file alone.
    const ShellRun check = shell(dir.path(), quote(KESTROVA_CLI) + " check --for acx " + quote(file));
    EXPECT_EQ(check.status, 0) << check.out;
    RecordProperty(chapters[i].file, check.out);
  }
  // The build says as much, file by file.
  std::size_t passes = 0;
  for (std::size_t at = run.out.find("check: acx: pass\n"); at != std::string::npos;
       at = run.out.find("check: acx: pass\n", at + 1))
    ++passes;
  EXPECT_EQ(passes, 3u) << run.out;
  EXPECT_NE(run.out.find("chapter: 3/3 fin\n"), std::string::npos) << run.out;
}

// Nothing new when a build fails or is refused, the earlier set intact;
// a chapter's file this project did not build is replaced only with
// --force; the Origine soundtrack is never split.
TEST_F(CliSplitDemoTest, AFailedOrRefusedBuildLeavesTheFolderAsItWas) {
  std::ofstream(dir / "comments/livre-01.mp3") << "an earlier first chapter";
  std::filesystem::create_directory(dir / "comments/livre-02.mp3");
  const std::set<std::string> before = comments();
  ShellRun run = build("--preset 'Livre audio' --split-chapters --force");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("livre-02"), std::string::npos) << run.err;
  EXPECT_EQ(comments(), before);
  EXPECT_EQ(readFileBytes(dir / "comments/livre-01.mp3"), "an earlier first chapter");

  std::filesystem::remove(dir / "comments/livre-02.mp3");
  run = build("--preset 'Livre audio' --split-chapters");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("comments/livre-01.mp3"), std::string::npos) << run.err;
  EXPECT_EQ(readFileBytes(dir / "comments/livre-01.mp3"), "an earlier first chapter");
  run = build("--preset 'Livre audio' --split-chapters --force");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(std::filesystem::file_size(dir / "comments/livre-01.mp3"), 100000u);
  // Built here now: rebuilt without a question.
  EXPECT_EQ(build("--preset 'Livre audio' --split-chapters").status, 0);

  run = build("--split-chapters");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("kestrova-cli build: --split-chapters: la bande sonore Origine"), std::string::npos)
      << run.err;
}

TEST_F(CliDeliveryTest, MeasurePrintsTheThreeFigures) {
  ASSERT_EQ(build("--preset Streaming").status, 0);
  const ShellRun run =
      shell(dir.path(), quote(KESTROVA_CLI) + " measure comments/bande.flac comments/voix.wav missing.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("comments/bande.flac: -1[34]\\.\\d LUFS, LRA \\d+\\.\\d LU, true peak -\\d+\\.\\d dBTP")))
      << run.out;
  EXPECT_NE(run.out.find("comments/voix.wav: "), std::string::npos);
  EXPECT_NE(run.err.find("missing.wav: "), std::string::npos);
}

}  // namespace
}  // namespace kestrova
