// AAC in M4A, read back by ffprobe and ffmpeg: gapless, its chapters and
// title where a player finds them, a failure leaving nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/encode/encode.h"
#include "audio/interop_tools.h"

namespace kestrova {
namespace {

class M4aEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = interop::findOnPath("ffmpeg");
    ffprobe_ = interop::findOnPath("ffprobe");
    if (ffmpeg_.empty() || ffprobe_.empty()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    dir_ = std::filesystem::temp_directory_path() / ("kestrova-m4a-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string probe(const std::string& entries, const std::string& file) {
    return interop::runCommand(ffprobe_ + " -v error " + entries + " -of default=nw=1 " + interop::shellQuote(file))
        .out;
  }
  std::string ffmpeg_, ffprobe_;
  std::filesystem::path dir_;
};

// A 440 Hz tone on the left, 660 Hz on the right, at -12 dBFS.
std::vector<float> tone(std::size_t frames, uint32_t rate) {
  std::vector<float> s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
    s[2 * i + 1] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 660.0 * i / rate));
  }
  return s;
}

TEST_F(M4aEncoderTest, GaplessWithChaptersAndTitle) {
  for (uint32_t rate : {44100u, 48000u}) {
    const std::size_t frames = 3 * rate + 777;  // not a whole number of AAC frames
    const std::string path = (dir_ / ("ep" + std::to_string(rate) + ".m4a")).string();
    EncodeRequest r;
    r.format = EncodeFormat::M4a;
    r.rate = rate;
    r.channels = 2;
    r.bitrateKbps = 128;
    r.title = "Épisode 12";
    r.encoder = "Kestrova";
    r.chapters = {{0, 1500, "Intro"}, {1500, 3017, "Météo"}};
    std::unique_ptr<SoundEncoder> e = openEncoder(path, r);
    ASSERT_TRUE(e);
    const std::vector<float> in = tone(frames, rate);
    for (std::size_t at = 0; at < frames; at += 1000)
      ASSERT_TRUE(e->write(in.data() + 2 * at, std::min<std::size_t>(1000, frames - at)));
    ASSERT_TRUE(e->finish());

    EXPECT_EQ(probe("-select_streams a -show_entries stream=codec_name,sample_rate,channels,duration_ts", path),
              "codec_name=aac\nsample_rate=" + std::to_string(rate) +
                  "\nchannels=2\nduration_ts=" + std::to_string(frames) + "\n");
    EXPECT_EQ(probe("-show_entries format_tags=title", path), "TAG:title=Épisode 12\n");
    const std::string chapters = probe("-show_chapters", path);
    EXPECT_NE(chapters.find("TAG:title=Intro"), std::string::npos) << chapters;
    EXPECT_NE(chapters.find("TAG:title=Météo"), std::string::npos) << chapters;
    EXPECT_NE(chapters.find("start_time=1.500000"), std::string::npos) << chapters;

    // Gapless: the edit list above spans exactly the frames given, from
    // the first one (the priming samples are skipped, so the decoded
    // stream lines up with the input). FFmpeg 5.1's decoder does not cut
    // the last frame's padding the edit list excludes: it gives up to
    // 1 023 frames more.
    const interop::CommandResult decoded =
        interop::runCommand(ffmpeg_ + " -v error -i " + interop::shellQuote(path) + " -f f32le -");
    ASSERT_EQ(decoded.exitCode, 0);
    const std::size_t decodedFrames = decoded.out.size() / (2 * sizeof(float));
    ASSERT_GE(decodedFrames, frames) << rate;
    ASSERT_LT(decodedFrames, frames + 1024) << rate;
    const float* out = reinterpret_cast<const float*>(decoded.out.data());
    double signal = 0, error = 0;
    for (std::size_t i = 2 * rate / 10; i < 2 * (frames - rate / 10); ++i) {
      signal += double{in[i]} * in[i];
      error += (double{out[i]} - in[i]) * (double{out[i]} - in[i]);
    }
    // Measured at 128 kbps on these tones: 39.2 dB at 44.1 kHz, 29.1 dB at
    // 48 kHz; a stream shifted by its priming samples would be near 0 dB.
    EXPECT_GT(10 * std::log10(signal / error), 25.0) << rate;
  }
}

TEST_F(M4aEncoderTest, RefusedRequestLeavesNothing) {
  const std::string path = (dir_ / "bad.m4a").string();
  EncodeRequest r;
  r.format = EncodeFormat::M4a;
  r.rate = 44100;
  r.channels = 2;
  r.bitrateKbps = 128;
  // A folder that does not exist: nothing can be written.
  EXPECT_FALSE(openEncoder((dir_ / "absent" / "x.m4a").string(), r));
  // Dropped before finish: no file and no temporary file stay.
  {
    std::unique_ptr<SoundEncoder> e = openEncoder(path, r);
    ASSERT_TRUE(e);
    const std::vector<float> in = tone(10000, 44100);
    ASSERT_TRUE(e->write(in.data(), 10000));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace kestrova
