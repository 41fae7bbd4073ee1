// The episode's tags and cover in every delivery format that carries tags,
// read back by ffprobe and metaflac; MP3 chapters in ID3v2.3, which FFmpeg
// 5.1 reads whatever the length of their titles.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/cli_run.h"
#include "test_clips.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;
using testsupport::shellQuote;

// Runs a shell command and returns what it wrote to standard output, caught in a temporary file;
// its error output is dropped. A non-zero exit gives "(failed)", which holds none of the texts
// looked for below, so the caller's checks fail and can print it.
std::string run(const std::string& command) {
  // The process id keeps two runs of the test program apart; calls within one process share the
  // name, so they must follow one another.
  const std::string out = std::filesystem::temp_directory_path() / ("kestrova-tags-" + std::to_string(::getpid()));
  if (std::system((command + " >" + shellQuote(out) + " 2>/dev/null").c_str()) != 0) return "(failed)";
  std::string text = readFileBytes(out);
  std::filesystem::remove(out);
  return text;
}

// Writes a small project on disk for each test: forty spoken clips, one piece of music, a
// sequence, chapter titles, parameters and a cover.
class EpisodeTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves SetUp at once, and GoogleTest then doesn't run the test body.
    if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    for (const char* sub : {"comments", "music", "SEQUENCES"}) std::filesystem::create_directory(dir / sub);
    std::vector<int16_t> voice(22050 * 2), music(22050 * 5);
    // The subtraction is unsigned and wraps below zero; the cast to 16 bits brings the negative
    // value back: k = 0 gives -1000, k = 1 gives -963. The values stay within -1000 to 999.
    for (std::size_t k = 0; k < voice.size(); ++k) voice[k] = static_cast<int16_t>((k * 37 % 2000) - 1000);
    for (std::size_t k = 0; k < music.size(); ++k) music[k] = static_cast<int16_t>((k * 11 % 3000) - 1500);
    for (int i = 0; i < 40; ++i)
      test::writePcmFile(dir / ("comments/c" + std::to_string(i) + ".wav"), 22050, 16, 1, test::bytes16(voice));
    test::writePcmFile(dir / "music/m.wav", 22050, 16, 1, test::bytes16(std::vector<int16_t>(22050 * 100, 500)));
    std::string seq;
    // The entries c0(20) to c39(20) name the clips written above, without their extension.
    for (int i = 0; i < 40; ++i) seq += "c" + std::to_string(i) + "(20)\n";
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // build reads it.
    std::ofstream(dir / "SEQUENCES/s.seq") << seq << "/\nm\n";
    // 200-byte titles: a CHAP frame of well over 128 bytes.
    std::string titles;
    // Chapter numbers start at 1. A title is 196 letters, the two UTF-8 bytes of é and a digit,
    // 199 bytes; titles 10, 20, 30 and 40 end in 0.
    for (int i = 1; i <= 40; ++i)
      titles += std::to_string(i) + "\t" + std::string(196, 'a') + "é" + std::to_string(i % 10) + "\n";
    std::ofstream(dir / "SEQUENCES/s.chapters") << titles;
    std::ofstream(dir / "PARAMS") << "comments/\nmusic/\n80 40 5\n";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -v error -f lavfi -i color=c=red:s=64x48 -frames:v 1 " + shellQuote(dir / "cover.png")).c_str()),
        0);
  }

  // Runs the build command with a fixed set of tags and the cover; the tests find the result at
  // comments/ep.<format>. What is in `more` goes after the fixed options.
  testsupport::CliRun build(const std::string& format, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--output",   "ep",
                                     "--sequence", "s",
                                     "--quiet",    "--format",
                                     format,       "--no-loudness",
                                     "--title",    "Épisode 12",
                                     "--artist",   "Les Voix",
                                     "--album",    "Le Podcast",
                                     "--genre",    "Podcast",
                                     "--date",     "2027",
                                     "--track",    "12",
                                     "--comment",  "Un épisode d'essai",
                                     "--cover",    "cover.png"};
    args.insert(args.end(), more.begin(), more.end());
    return testsupport::runCli(dir.path(), "build", args);
  }

  // GoogleTest makes a new fixture for each test, so a test may overwrite the cover or the output
  // without touching the others.
  TempDir dir;
};

TEST_F(EpisodeTagsTest, EveryTaggedFormatCarriesTheTagsAndTheCover) {
  for (const char* format : {"mp3", "flac", "opus", "m4a"}) {
    SCOPED_TRACE(format);
    const testsupport::CliRun made =
        build(format,
              std::string(format) == "m4a" ? std::vector<std::string>{"--rate", "44100"} : std::vector<std::string>{});
    // A failed build ends the whole test: the formats after it are not tried.
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string file = dir / (std::string("comments/ep.") + format);
    // Ogg files keep their comments with the stream, the others with the file.
    const std::string tags = run("ffprobe -v error -show_entries format_tags:stream_tags -of flat " + shellQuote(file));
    for (const char* value : {"Épisode 12", "Les Voix", "Le Podcast", "Podcast", "2027", "12", "Un épisode d'essai"})
      EXPECT_NE(tags.find(value), std::string::npos) << value << " in\n" << tags;
    // The comment players show is the episode's, not the encoder's name.
    std::string lowered = tags;
    // The case of tag names may differ between formats, hence the lowering. Only ASCII bytes
    // change, so the two bytes of é stay whole; the text looked for is in lower case too.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    EXPECT_NE(lowered.find("tags.comment=\"un épisode d'essai\""), std::string::npos) << tags;
    // The cover, as a player sees it: an attached picture of 64 x 48.
    const std::string pictures =
        run("ffprobe -v error -show_entries stream=width,height:stream_disposition=attached_pic -of flat " +
            shellQuote(file));
    EXPECT_NE(pictures.find("width=64"), std::string::npos) << pictures;
    EXPECT_NE(pictures.find("disposition.attached_pic=1"), std::string::npos) << pictures;
  }
  // Unlike ffmpeg, metaflac is optional: without it only these checks are left out. They read the
  // ep.flac the loop left behind.
  if (std::system("metaflac --version >/dev/null 2>&1") == 0) {
    const std::string picture = run("metaflac --list --block-type=PICTURE " + shellQuote(dir / "comments/ep.flac"));
    EXPECT_NE(picture.find("MIME type: image/png"), std::string::npos) << picture;
    EXPECT_NE(picture.find("width: 64"), std::string::npos) << picture;
    EXPECT_NE(picture.find("type: 3 (Cover (front))"), std::string::npos) << picture;
  }
}

TEST_F(EpisodeTagsTest, Mp3ChaptersWithLongTitlesAreReadInId3v23) {
  ASSERT_EQ(build("mp3", {"--chapters"}).status, 0);
  const std::string mp3 = readFileBytes(dir / "comments/ep.mp3");
  ASSERT_GT(mp3.size(), 4u);
  // An ID3v2 tag opens with "ID3" and then its major version as a raw byte, 3 here and 4 below.
  EXPECT_EQ(mp3.substr(0, 4), std::string("ID3\x03", 4));
  const std::string chapters =
      run("ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 " + shellQuote(dir / "comments/ep.mp3"));
  std::size_t lines = 0;
  // ffprobe prints one title per line, so the newlines count the chapters.
  for (char c : chapters) lines += c == '\n';
  EXPECT_EQ(lines, 40u);
  // The final 0 shows that a long title came through to its last byte.
  EXPECT_NE(chapters.find(std::string(196, 'a') + "é0"), std::string::npos);
  // ID3v2.4 when asked.
  ASSERT_EQ(build("mp3", {"--chapters", "--id3v2.4"}).status, 0);
  // The second build wrote to the same path, so this reads the new file.
  EXPECT_EQ(readFileBytes(dir / "comments/ep.mp3").substr(0, 4), std::string("ID3\x04", 4));
}

TEST_F(EpisodeTagsTest, ACoverThatIsNoImageIsRefusedBeforeMixing) {
  // Replaces the valid PNG from SetUp under the same name.
  std::ofstream(dir / "cover.png", std::ios::trunc) << "not a picture";
  const testsupport::CliRun refused = build("mp3");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(
      refused.err.find("La pochette cover.png ne peut pas servir : elle n'est ni une image JPEG ni une image PNG"),
      std::string::npos)
      << refused.err;
  // The folder is new for this test, so an ep.mp3 here could only come from the refused build.
  EXPECT_FALSE(std::filesystem::exists(dir / "comments/ep.mp3"));
}

}  // namespace
}  // namespace kestrova
