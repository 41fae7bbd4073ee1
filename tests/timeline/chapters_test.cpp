// Chapters: one per comment window from the plan, the labels file, and
// the marks embedded in MP3, Opus and FLAC files made by the usual tools,
// read back by ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "assembly/chapter_plan.h"
#include "assembly/delivery/deliver.h"
#include "assembly/test_clips.h"
#include "audio/encode/chapters.h"
#include "project/chapter_titles.h"
#include "resources/strings.h"

namespace kestrova {
namespace {

using test::readFileBytes;
using test::TempDir;

// Windows of `tenths` each; "" names a silent one.
SoundtrackPlan planOf(std::initializer_list<std::pair<const char*, int64_t>> windows) {
  SoundtrackPlan plan;
  uint64_t at = 0;
  // Windows lie end to end from sample 0, at 2205 samples per tenth of a second (22050 a second).
  // {"a", 50} then {"", 20} gives "a" samples 0 to 110250 and the silence the 44100 after it; a
  // window of 0 tenths takes no samples but still counts as an entry.
  for (const auto& [name, tenths] : windows) {
    PlannedComment c;
    c.name = *name ? name : "MUET";
    c.silent = !*name;
    c.tenths = tenths;
    c.firstSample = at;
    c.samples = static_cast<uint64_t>(tenths) * 2205;
    at += c.samples;
    plan.comments.push_back(c);
  }
  plan.outputSamples = at;
  return plan;
}

// Writes each mark as a half-open range followed by a space, so expected strings end in a space
// and a plan without chapters gives "".
std::string marksText(const std::vector<ChapterMark>& marks) {
  std::string out;
  for (const ChapterMark& m : marks)
    out += m.title + "[" + std::to_string(m.startMs) + "," + std::to_string(m.endMs) + ") ";
  return out;
}

// A chapter is titled by the sequence's own title for its entry, else by its
// clip's title tag, else by the clip's name.
TEST(ChapterMarks, TitledByTheSequenceThenTheClipsTag) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  test::writePcmFile(dir / "tagged-src.wav", 22050, 16, 1, test::bytes16(std::vector<int16_t>(22050, 100)));
  // Both files carry the same title tag. "tagged" shows the tag being used, "own" shows the
  // sequence's title winning over it.
  for (const char* clip : {"tagged", "own"}) {
    const std::string make = "ffmpeg -v error -y -i '" + dir / "tagged-src.wav" +
                             "' -metadata 'title=Météo du jour' '" + dir / (std::string(clip) + ".flac") + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  test::writePcmFile(dir / "plain.wav", 22050, 16, 1, test::bytes16(std::vector<int16_t>(22050, 100)));
  // Titles are keyed by the entry's place counted from 1, silences included: "own" is entry 4, and
  // entry 2 is the silence.
  SoundtrackPlan plan = planOf({{"tagged", 10}, {"", 5}, {"plain", 10}, {"own", 10}});
  plan.commentsFolder = dir / "";
  // The title given to entry 2 must not bring the silence back: under Omit it has no chapter,
  // which leaves the gap from 1000 to 1500 ms.
  applyChapterTitles(plan, parseChapterTitles("4\tLe mot de la fin\n2\tpause\n"));
  EXPECT_EQ(marksText(chapterMarks(plan, SilentChapters::Omit)),
            "Météo du jour[0,1000) plain[1500,2500) Le mot de la fin[2500,3500) ");
}

TEST(ChapterTitlesFile, KeepsWhatItCanRead) {
  // The carriage return is stripped, and lines with no number, entry 0 or an empty title are
  // dropped. Entry 1 comes twice and the later line wins.
  const ChapterTitles titles =
      parseChapterTitles("3\tTrois\r\n1\tUn\tavec tabulation\nx\tpas un nombre\n0\tzéro\n\t\n2\t\n1\tUn encore\n");
  EXPECT_EQ(titles, (ChapterTitles{{1, "Un encore"}, {3, "Trois"}}));
  // Output goes in entry order whatever the order given. Tabs and newlines in a title become
  // spaces, since they separate fields and lines in the file, and an empty title is not written.
  EXPECT_EQ(formatChapterTitles({{2, "a\tb\nc"}, {1, "x"}, {5, ""}}), "1\tx\n2\ta b c\n");
  EXPECT_EQ(parseChapterTitles(formatChapterTitles(titles)), titles);
  EXPECT_EQ(chapterTitlesPath("semaine 12"), "SEQUENCES/semaine 12.chapters");
}

// Merge lengthens the chapter before a silence: "a" lasts 5000 ms and takes the 2000 ms after it,
// ending at 7000. Omit leaves that stretch outside any chapter. Windows of zero length give no
// chapter, and neither does a plan holding only silences.
TEST(ChapterMarks, OnePerWindowSilencesMergedOrLeftOut) {
  const struct {
    SoundtrackPlan plan;
    std::string merged, omitted;
  } cases[] = {
      {planOf({{"a", 50}, {"", 20}, {"b", 30}, {"", 0}, {"c", 10}}), "a[0,7000) b[7000,10000) c[10000,11000) ",
       "a[0,5000) b[7000,10000) c[10000,11000) "},
      // A silence at the start goes to the chapter after it.
      {planOf({{"", 30}, {"a", 50}, {"", 5}}), "a[0,8500) ", "a[3000,8000) "},
      {planOf({{"a", 0}, {"b", 1}}), "b[0,100) ", "b[0,100) "},
      {planOf({{"", 30}}), "", ""},
      {planOf({}), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marksText(chapterMarks(c.plan, SilentChapters::Merge)), c.merged);
    EXPECT_EQ(marksText(chapterMarks(c.plan, SilentChapters::Omit)), c.omitted);
  }
  // An hour of tenths stays exact in milliseconds.
  const SoundtrackPlan hour = planOf({{"a", 35999}, {"b", 1}});
  // The boundary is at sample 35999 * 2205 = 79377795. Multiplied by 1000 on the way to
  // milliseconds, that no longer fits 32 bits, so a narrow intermediate would show up here.
  EXPECT_EQ(marksText(chapterMarks(hour, SilentChapters::Merge)), "a[0,3599900) b[3599900,3600000) ");
}

TEST(LabelsFile, TextPathAndAtomicWrite) {
  const std::vector<ChapterMark> marks = {{0, 2500, "bienvenue"}, {2500, 3600123, "la\tfin\n"}};
  EXPECT_EQ(labelsText(marks),
            "0.000000\t2.500000\tbienvenue\n"
            "2.500000\t3600.123000\tla fin \n");
  EXPECT_EQ(labelsText({}), "");

  // The suffix is added to the whole name instead of replacing the extension, so bande.mp3 and
  // bande.wav get separate labels files. Dots in a folder name or at the start of a file name
  // change nothing.
  const struct {
    const char* in;
    const char* out;
  } paths[] = {{"/a/bande.mp3", "/a/bande.mp3.txt"},
               {"bande.wav", "bande.wav.txt"},
               {"/a.b/bande", "/a.b/bande.txt"},
               {"/a/.cache", "/a/.cache.txt"},
               {"/a/b.c.opus", "/a/b.c.opus.txt"}};
  for (const auto& p : paths) EXPECT_EQ(labelsPathFor(p.in), p.out);

  TempDir dir;
  const std::string path = dir / "bande.txt";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the labels replace it.
  std::ofstream(path) << "earlier";
  ASSERT_TRUE(writeLabelsFile(path, marks));
  EXPECT_EQ(readFileBytes(path), labelsText(marks));
  EXPECT_FALSE(writeLabelsFile(dir / "missing/bande.txt", marks));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file stays
}

bool haveTool(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// The chapters' start times in seconds as ffprobe reads them.
std::vector<double> probedStarts(const std::string& path, std::string* titles = nullptr) {
  // std::system hands back only a status, so ffprobe's output goes through a file beside the clip.
  const std::string out = path + ".chapters";
  const std::string command = "ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 '" +
                              path + "' > '" + out + "' 2>/dev/null";
  std::vector<double> starts;
  if (std::system(command.c_str()) != 0) return starts;
  std::istringstream lines(readFileBytes(out));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // strtod stops at the comma, so "2.500000,fin" gives 2.5; everything after the first comma is
    // the title. Titles are appended to the caller's string, which must be cleared between calls.
    starts.push_back(std::strtod(line.c_str(), nullptr));
    if (titles) *titles += line.substr(line.find(',') + 1) + ";";
  }
  std::filesystem::remove(out);
  return starts;
}

// `make` takes two "%s", filled in order with the source WAV and the coded file.
struct ToolCase {
  const char* what;
  ChapterContainer container;
  const char* tool;
  const char* extension;
  const char* make;  // the command that codes in.wav into the file "%s"
};

TEST(EmbeddedChapters, ReadBackByFfprobe) {
  for (const char* tool : {"ffmpeg", "ffprobe"})
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  const std::string wav = dir / "in.wav";
  // Twelve seconds, to match the last mark's end at 12000 ms.
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=12 "
                         "-ac 2 -fflags +bitexact '" +
                         wav + "'")
                            .c_str()),
            0);
  const ToolCase cases[] = {
      {"MP3 by lame", ChapterContainer::Mp3, "lame", "mp3", "lame --quiet --tt titre '%s' '%s'"},
      {"Opus by opusenc", ChapterContainer::OggOpus, "opusenc", "opus", "opusenc --quiet --title titre '%s' '%s'"},
      {"FLAC by flac", ChapterContainer::Flac, "flac", "flac", "flac --silent -T TITLE=titre '%s' -o '%s'"},
      {"MP3 by ffmpeg", ChapterContainer::Mp3, "ffmpeg", "mp3", "ffmpeg -v error -i '%s' '%s'"},
  };
  const std::vector<ChapterMark> marks = {
      {0, 2500, "bienvenue"}, {2500, 7300, "la promenade — été"}, {7300, 12000, "fin"}};
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.what);
    // GTEST_SKIP would leave the whole test here; moving on keeps the cases whose tools are
    // installed.
    if (!haveTool(c.tool)) {
      std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.what, c.tool);
      continue;
    }
    const std::string file = dir / (std::string("out.") + c.extension);
    // Two cases write out.mp3, and ffmpeg is run without -y, so it would not overwrite the file
    // left by lame.
    std::filesystem::remove(file);
    char command[512];
    std::snprintf(command, sizeof command, c.make, wav.c_str(), file.c_str());
    ASSERT_EQ(std::system(command), 0) << command;

    std::string error;
    ASSERT_TRUE(embedChapters(file, c.container, marks, error)) << error;
    std::string titles;
    const std::vector<double> starts = probedStarts(file, &titles);
    ASSERT_EQ(starts.size(), marks.size()) << titles;
    for (std::size_t i = 0; i < marks.size(); ++i)
      EXPECT_NEAR(starts[i], static_cast<double>(marks[i].startMs) / 1000.0, 0.001) << i;
    EXPECT_EQ(titles, "bienvenue;la promenade — été;fin;");

    // Written again, the chapters are replaced, not added to; the title tag stays.
    ASSERT_TRUE(embedChapters(file, c.container, {{0, 12000, "tout"}}, error)) << error;
    // probedStarts appends, so the three earlier titles would otherwise stay in the failure
    // message.
    titles.clear();
    EXPECT_EQ(probedStarts(file, &titles).size(), 1u) << titles;
    // The sound is still there, as long as it was.
    const std::string duration = file + ".duration";
    ASSERT_EQ(
        std::system(
            ("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' > '" + duration + "'").c_str()),
        0);
    EXPECT_NEAR(std::strtod(readFileBytes(duration).c_str(), nullptr), 12.0, 0.1);
  }
}

// More chapters than comments can number: the delivery build refuses
// before mixing anything (the labels file and MP3 have no such bound).
TEST(EmbeddedChapters, TooManyForCommentsAreRefusedBeforeTheMix) {
  SoundtrackPlan plan;
  // One thousand touching comments of a tenth each, with no silence to merge, give 1000 chapters:
  // one more than the 999 named by the refusal in the last test.
  for (int j = 0; j < 1000; ++j) {
    PlannedComment c;
    c.name = "c";
    c.tenths = 1;
    c.firstSample = static_cast<uint64_t>(j) * 2205;
    c.samples = 2205;
    plan.comments.push_back(c);
  }
  plan.outputSamples = 1000 * 2205;
  plan.commentTotalMs = 100000;
  OutputSettings settings = *findPreset("streaming");
  settings.chapters = ChapterMode::PausesMerged;
  BuildObserver silent;
  SoundtrackOutput nowhere;  // refused before anything is written
  // The folder does not exist, so the message checked below tells the early refusal from a failure
  // to write.
  nowhere.folder = "/nonexistent-kestrova-folder/";
  nowhere.name = "bande";
  const DeliveryOutcome out = deliverSoundtrack(plan, nowhere, settings, silent);
  EXPECT_FALSE(out.build.ok);
  EXPECT_EQ(out.build.messageId, IDS_TOO_MANY_CHAPTERS);
  EXPECT_EQ(out.build.message(), formatString(IDS_TOO_MANY_CHAPTERS, "FLAC"));
}

TEST(EmbeddedChapters, RefusesWhatItCannotWrite) {
  TempDir dir;
  const std::string junk = dir / "junk.opus";
  std::ofstream(junk) << "not an audio file";
  std::string error;
  for (ChapterContainer container : {ChapterContainer::Mp3, ChapterContainer::OggOpus, ChapterContainer::Flac}) {
    // Cleared each round, so a message left by the previous container cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(embedChapters(junk, container, {{0, 100, "a"}}, error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(embedChapters(dir / "absent.flac", ChapterContainer::Flac, {{0, 100, "a"}}, error));
  // The file is not Opus either; finding 999 in the message shows that the count was what got
  // refused.
  const std::vector<ChapterMark> many(kMaxCommentChapters + 1, ChapterMark{0, 1, "x"});
  EXPECT_FALSE(embedChapters(junk, ChapterContainer::OggOpus, many, error));
  EXPECT_NE(error.find("999"), std::string::npos);
  // None of the refusals may have touched the file.
  EXPECT_EQ(readFileBytes(junk), "not an audio file");
}

}  // namespace
}  // namespace kestrova
