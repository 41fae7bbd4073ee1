// kestrova-cli probe, decode and encode, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/interop_tools.h"
#include "base/byteio.h"

namespace kestrova {
namespace {

using interop::shellQuote;

std::string fixture(const std::string& name) { return std::string(KESTROVA_FIXTURES) + "/" + name; }

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs kestrova-cli with the given (unquoted) arguments.
CliRun cli(const std::vector<std::string>& args) {
  // Holds the captured stderr, so it has to live until that file has been read back below.
  interop::TempDir dir;
  std::string command = shellQuote(KESTROVA_CLI);
  // Each argument is quoted on its own, so spaces or shell characters in a path still reach the
  // program as one argument.
  for (const std::string& a : args) command += " " + shellQuote(a);
  const std::string errPath = dir.file("stderr");
  // Errors go to a file of their own so that tests can compare standard output exactly. With
  // /dev/null as input, a command that reads stdin meets the end of file at once instead of
  // waiting.
  command += " 2>" + shellQuote(errPath) + " </dev/null";
  interop::CommandResult r = interop::runCommand(command);
  std::vector<uint8_t> err = interop::readFileBytes(errPath);
  return {r.exitCode, r.out, std::string(err.begin(), err.end())};
}

// The image as loadClip holds it: the header and dataSize bytes of sound.
std::vector<uint8_t> imageBytes(const std::string& path, int mode) {
  WavImage image;
  // With "=" as the folder, the name is given as a whole path. A failed load gives an empty
  // vector, so a caller should make sure the result is not empty before it takes equality as
  // proof.
  if (loadClip("=", path, image, mode) <= 0) return {};
  return std::vector<uint8_t>(image.data(), image.data() + kWavHeaderSize + image.dataSize());
}

// --- probe ------------------------------------------------------------------

TEST(CliProbe, PrintsDurationResultAndFormatPerFile) {
  struct Case {
    const char* file;
    const char* line;  // after "PATH: "
  };
  const Case cases[] = {
      {"pcm16_mono_22050.wav", "1000 1 pcm16 mono 22050 Hz"},     // 2205 frames
      {"pcm16_stereo_44100.wav", "453 1 pcm16 stereo 44100 Hz"},  // 2001 frames
      {"pcm8_mono_11025.wav", "1000 1 pcm8 mono 11025 Hz"},
      {"alaw_stereo_11025.wav", "1000 1 a-law stereo 11025 Hz"},
      {"mulaw_mono_22050.wav", "1000 1 mu-law mono 22050 Hz"},
      {"ima_mono_22050.wav", "2061 1 ima-adpcm mono 22050 Hz"},         // 9 blocks of 505
      {"ima_stereo_44100_ff.wav", "2075 1 ima-adpcm stereo 44100 Hz"},  // 9 blocks of 1017
  };
  std::vector<std::string> args{"probe"};
  std::string expected;
  for (const Case& c : cases) {
    args.push_back(fixture(c.file));
    expected += fixture(c.file) + ": " + c.line + "\n";
  }
  CliRun r = cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(CliProbe, DescribesTheFormatTheChunkWalkReads) {
  // Extensible headers, float, other chunks before "fmt " or "data": the
  // words are those of the format read, not of bytes 20-35.
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<uint8_t> valid24 = interop::readFileBytes(fixture("general/ff_pcm32_mono_16000.wav"));
  // The patch below writes bytes 38 and 39, so the file must be long enough to hold them.
  ASSERT_GT(valid24.size(), 40u);
  putU16(&valid24[38], 24);  // 24 significant bits in 32-bit containers
  // Only the count of valid bits differs from the source clip, so the expected line keeps the
  // duration 500 and gains just the words "(24 valid bits)".
  interop::writeFileBytes(dir.file("valid24.wav"), valid24);
  struct Case {
    std::string file;
    const char* line;  // after "PATH: "
  };
  const Case cases[] = {
      {fixture("general/ff_pcm24_stereo_44100.wav"), "226 1 pcm24 stereo 44100 Hz"},
      {fixture("general/ff_pcm32_mono_16000.wav"), "500 1 pcm32 mono 16000 Hz"},
      {fixture("general/ff_pcm16_mono_96000.wav"), "100 1 pcm16 mono 96000 Hz"},
      {fixture("general/sox_pcm24_mono_22050.wav"), "500 1 pcm24 mono 22050 Hz"},
      {fixture("general/ff_float32_stereo_48000.wav"), "125 1 float32 stereo 48000 Hz"},
      {fixture("general/ff_float64_mono_22050.wav"), "226 1 float64 mono 22050 Hz"},
      {fixture("general/sox_float32_stereo_11025.wav"), "544 1 float32 stereo 11025 Hz"},
      {fixture("general/junk_bext_pcm16_stereo_22050.wav"), "500 1 pcm16 stereo 22050 Hz"},
      {fixture("general/ff_ima_mono_32000.wav"), "1913 1 ima-adpcm mono 32000 Hz"},
      {fixture("general/ff_alaw_mono_8000.wav"), "2500 1 a-law mono 8000 Hz"},
      {dir.file("valid24.wav"), "500 1 pcm32 (24 valid bits) mono 16000 Hz"},
  };
  std::vector<std::string> args{"probe"};
  std::string expected;
  for (const Case& c : cases) {
    args.push_back(c.file);
    expected += c.file + ": " + c.line + "\n";
  }
  CliRun r = cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(CliProbe, ReportsEachFileThatIsNotReadAndExitsOne) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // A clip whose extension is in capitals, one named with ".wav" that is
  // found as ".WAV" (as the program finds clips), a file with an unknown
  // format tag, one with a chunk before "data", a missing clip, a file that
  // is no WAV clip by its name, and ".wav" alone.
  std::filesystem::copy_file(fixture("pcm16_mono_22050.wav"), dir.file("Upper.WAV"));
  std::filesystem::copy_file(fixture("mulaw_mono_22050.wav"), dir.file("Other.WAV"));
  std::vector<uint8_t> odd = interop::readFileBytes(fixture("pcm16_mono_22050.wav"));
  putU16(&odd[20], 85);
  interop::writeFileBytes(dir.file("tag85.wav"), odd);
  std::vector<uint8_t> list = interop::readFileBytes(fixture("pcm16_mono_22050.wav"));
  std::copy_n("LIST", 4, list.begin() + 36);
  interop::writeFileBytes(dir.file("list.wav"), list);
  interop::writeFileBytes(dir.file("notes.txt"), {'h', 'i'});
  interop::writeFileBytes(dir.file(".wav"), odd);

  CliRun r = cli({"probe", dir.file("Upper.WAV"), dir.file("Other.wav"), dir.file("tag85.wav"), dir.file("list.wav"),
                  dir.file("missing.wav"), dir.file("notes.txt"), dir.file(".wav")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, dir.file("Upper.WAV") + ": 1000 1 pcm16 mono 22050 Hz\n" + dir.file("Other.wav") +
                       ": 1000 1 mu-law mono 22050 Hz\n" + dir.file("tag85.wav") +
                       ": 0 0 format-tag-85 mono 22050 Hz\n" + dir.file("list.wav") + ": 0 -1 pcm16 mono 22050 Hz\n" +
                       dir.file("missing.wav") + ": 0 0 unknown\n" + dir.file("notes.txt") + ": 0 0 not a clip\n" +
                       dir.file(".wav") + ": 0 0 not a clip\n");
}

TEST(CliProbe, ReadsAFileNamedWithoutAFolder) {
  // A bare file name is probed in the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // The child process inherits this folder, so KESTROVA_CLI must still resolve from here. The
  // folder belongs to the whole test process, hence the return to the earlier one before anything
  // is checked.
  std::filesystem::current_path(KESTROVA_FIXTURES);
  CliRun r = cli({"probe", "pcm8_stereo_22050.wav"});
  std::filesystem::current_path(before);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "pcm8_stereo_22050.wav: 680 1 pcm8 stereo 22050 Hz\n");
}

// --- decode -----------------------------------------------------------------

TEST(CliDecode, WritesTheImageAsLoadedInEachMode) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const char* files[] = {"pcm16_stereo_44100.wav", "pcm8_stereo_22050.wav", "mulaw_stereo_44100_ff.wav",
                         "ima_stereo_22050.wav", "ima_mono_44100_ff.wav"};
  for (const char* file : files) {
    for (int mode = 1; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(file) + " mode " + std::to_string(mode));
      // One output path serves all the runs, so each decode after the first also has to replace
      // the file left by the one before it.
      const std::string out = dir.file("out.wav");
      // The default mode is 1.
      CliRun r = mode == 1 ? cli({"decode", fixture(file), out})
                           : cli({"decode", "--mode", std::to_string(mode), fixture(file), out});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::vector<uint8_t> expected = imageBytes(fixture(file), mode);
      // An empty vector means that the load in this process failed, and comparing the output with
      // it would prove nothing about the decoder.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(interop::readFileBytes(out), expected);
    }
  }
}

TEST(CliDecode, ReportsTheLoadersCodeAndKeepsAnEarlierOutput) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<uint8_t> tag85 = interop::readFileBytes(fixture("pcm16_mono_22050.wav"));
  putU16(&tag85[20], 85);
  interop::writeFileBytes(dir.file("tag85.wav"), tag85);
  std::vector<uint8_t> mulaw16 = interop::readFileBytes(fixture("mulaw_mono_22050.wav"));
  // The tag still says mu-law while the bit depth at byte 34 now says 16. The tag is accepted and
  // the depth is refused, which gives -4 at byte 34 where tag85.wav gives -3 at byte 20.
  putU16(&mulaw16[34], 16);
  interop::writeFileBytes(dir.file("mulaw16.wav"), mulaw16);
  const std::string out = dir.file("out.wav");
  // Known bytes stand at the output path before the first run. Each refused decode must leave them
  // as they are, so they are compared again after every case.
  interop::writeFileBytes(out, {'k', 'e', 'e', 'p'});

  struct Case {
    std::string in;
    const char* message;
  };
  const Case cases[] = {
      {dir.file("missing.wav"), ": -1: not found"},
      {dir.file("tag85.wav"), ": -3: unsupported coding (format tag at byte 20)"},
      {dir.file("mulaw16.wav"), ": -4: unsupported coding (bit depth at byte 34)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CliRun r = cli({"decode", c.in, out});
    EXPECT_EQ(r.exitCode, 1);
    // Looks for the path and message anywhere in the error text, so other words around them do not
    // matter.
    EXPECT_NE(r.err.find(c.in + c.message), std::string::npos) << r.err;
    EXPECT_EQ(interop::readFileBytes(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  }
  // An output that cannot be created.
  CliRun r = cli({"decode", fixture("pcm16_mono_22050.wav"), dir.file("no/such/folder/out.wav")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// --- encode -----------------------------------------------------------------

TEST(CliEncode, WritesWhatTheWriterWritesAndDecodesBack) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* file : {"pcm16_mono_22050.wav", "pcm16_stereo_44100.wav", "speech_fr_ima.wav"}) {
    SCOPED_TRACE(file);
    const std::string encoded = dir.file("encoded.wav");
    CliRun r = cli({"encode", fixture(file), encoded});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, encoded + ": " + std::to_string(std::filesystem::file_size(encoded)) + " bytes written\n");

    // The same bytes as writeWav gives for the image loaded in mode 1.
    WavImage image;
    ASSERT_GT(loadClip("=", fixture(file), image, 1), 0);
    const std::string direct = dir.file("direct.wav");
    ASSERT_GT(writeWav("=", direct, &image, 17), 0);
    EXPECT_EQ(interop::readFileBytes(encoded), interop::readFileBytes(direct));

    // Decoded back: the loaded image of the encoded file, of the same length
    // as the source up to the last block's padding.
    const std::string decoded = dir.file("decoded.wav");
    r = cli({"decode", encoded, decoded});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> back = interop::readFileBytes(decoded);
    EXPECT_EQ(back, imageBytes(encoded, 1));
    ASSERT_GE(back.size(), kWavHeaderSize);
    EXPECT_EQ(getU16(&back[20]), kFormatPcm);
    EXPECT_EQ(getU16(&back[22]), image.channels());
    EXPECT_EQ(getU32(&back[24]), image.sampleRate());
    EXPECT_GE(getU32(&back[40]), image.dataSize());
    EXPECT_LT(getU32(&back[40]), image.dataSize() + 2u * image.channels() * 8);
  }
}

TEST(CliEncode, RefusesWhatTheWriterCannotWrite) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // An 8-bit clip: refused before any file is made.
  const std::string out = dir.file("out.wav");
  CliRun r = cli({"encode", fixture("pcm8_mono_11025.wav"), out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("8-bit PCM cannot be encoded"), std::string::npos) << r.err;
  // Also a precondition for the next run, which uses the same output path and must not find a file
  // there.
  EXPECT_FALSE(std::filesystem::exists(out));
  // A clip that does not load.
  r = cli({"encode", dir.file("missing.wav"), out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("-1: not found"), std::string::npos) << r.err;
  // An output that cannot be created.
  r = cli({"encode", fixture("pcm16_mono_22050.wav"), dir.file("no/such/folder/out.wav")});
  EXPECT_EQ(r.exitCode, 1);
  // Here the writer's own code, -2, is shown, whereas decode answers the same kind of path with
  // "cannot write".
  EXPECT_NE(r.err.find("-2: file could not be created"), std::string::npos) << r.err;
}

// --- usage ------------------------------------------------------------------

TEST(CliUsage, BadArgumentsExitTwoAndHelpExitsZero) {
  // A clip that loads, so that exit code 2 can only come from the arguments: a file that fails
  // gives 1.
  const std::string in = fixture("pcm16_mono_22050.wav");
  // Covers a missing or unknown command, too few or too many files, and options that a command
  // does not take. "12" begins with a valid digit, so it would pass if only the first character
  // were read, and a final "--mode" has no value to read.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"probe"},
      {"probe", "--verbose", in},
      {"decode"},
      {"decode", in},
      {"decode", in, "a.wav", "b.wav"},
      {"decode", "--mode", "4", in, "out.wav"},
      {"decode", "--mode", "0", in, "out.wav"},
      {"decode", "--mode", "12", in, "out.wav"},
      {"decode", "--mode=x", in, "out.wav"},
      {"decode", in, "out.wav", "--mode"},
      {"encode", in},
      {"encode", "--mode", "2", in, "out.wav"},
  };
  for (const auto& args : bad) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, 2);
    // A usage error speaks on stderr alone, so a script reading standard output gets nothing that
    // looks like a result.
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
  // The refused commands name out.wav relative to the current folder, so this shows that none of
  // them wrote it. It needs a working folder that held no such file before the test.
  EXPECT_FALSE(std::filesystem::exists("out.wav"));

  for (const char* command : {"probe", "decode", "encode"}) {
    SCOPED_TRACE(command);
    CliRun r = cli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("Usage:\n  " + std::string(command), 0), 0u) << r.out;
  }
  CliRun r = cli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // The leading line break and two spaces tie each entry to the start of its own line in the help
  // text.
  for (const char* line : {"\n  probe FILE...", "\n  decode [--mode 1|2|3] IN OUT", "\n  encode IN OUT"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  }
}

TEST(CliUsage, DoubleDashLetsAFileNameStartWithADash) {
  interop::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::filesystem::path before = std::filesystem::current_path();
  // The names have to be relative: with a folder in front they would start with "/" and not with a
  // dash. The copy below and both runs depend on this folder, and it is left again before dir goes
  // out of scope.
  std::filesystem::current_path(dir.path());
  std::filesystem::copy_file(fixture("pcm16_mono_22050.wav"), "-clip.wav");
  CliRun probe = cli({"probe", "--", "-clip.wav"});
  // An option before "--" is still read as one; after it, both names are taken as files.
  CliRun decode = cli({"decode", "--mode", "2", "--", "-clip.wav", "-out.wav"});
  std::filesystem::current_path(before);
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, "-clip.wav: 1000 1 pcm16 mono 22050 Hz\n");
  EXPECT_EQ(decode.exitCode, 0) << decode.err;
  // The clip was decoded in mode 2 but is compared with the image of mode 1: for this mono clip
  // the two must be equal.
  EXPECT_EQ(interop::readFileBytes(dir.file("-out.wav")), imageBytes(fixture("pcm16_mono_22050.wav"), 1));
}

}  // namespace
}  // namespace kestrova
