// A clip folder that disappears or changes between the build's checks and
// its mix: the observer's busy-begin callback, which runs once the checks
// have passed, removes, renames or replaces a folder or a clip. The build
// must refuse with message 116 naming the clip it could not load, make the
// window idle again, and write nothing anywhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "fault_tools.h"
#include "resources/strings.h"

namespace kestrova::reliability {
namespace {

namespace fs = std::filesystem;

// Each row of the table describes a project that would build, one change to its folders, and the
// refusal that change must bring. A single test body puts the same clips on disk for every row and
// takes only the two clip lists from it, so a row can name only clips that body creates. The
// change runs inside buildSoundtrack, through the observer. The folder tree is listed straight
// after the change and again once the build has returned, and the two lists must be equal.
struct Case {
  const char* what;
  std::vector<std::string> comments;
  std::vector<std::string> music;
  std::function<void(const TempDir&)> change;  // run at busy-begin
  int message;                                 // the refusal expected
  const char* named;                           // the name the message carries
  const char* reason;                          // message 116's reason, "" for others
  // The table fills Case by position and most rows stop before this member, so it has to stay last
  // and keep its default.
  bool needsNonRoot = false;                   // the change is rights, which root ignores
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class VanishingFolderTest : public ::testing::TestWithParam<Case> {};

TEST_P(VanishingFolderTest, BuildRefusesAndWritesNothing) {
  const Case& c = GetParam();
  // Root reads through mode 0, so for root the change would stop nothing and the expected refusal
  // would not come.
  if (c.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "rights do not stop root";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  fs::create_directory(dir / "comments");
  fs::create_directory(dir / "music");
  // Half a second of sound: 11025 samples at 22050 per second.
  writeBytes(dir / "comments/voix.wav",
             pcm16MonoFile(22050, 11025, [](std::size_t k) { return 8000 * std::sin(k * 0.05); }));
  // One second against the four of theme.wav, so that a list naming both uses this one up and has
  // to load the other during the mix.
  writeBytes(dir / "music/court.wav",
             pcm16MonoFile(22050, 22050, [](std::size_t k) { return 3000 * std::sin(k * 0.02); }));
  writeBytes(dir / "music/theme.wav",
             pcm16MonoFile(22050, 4 * 22050, [](std::size_t k) { return 4000 * std::sin(k * 0.01); }));
  // Sits under the very name the build is to write, so a refused build that had already replaced
  // or cut its target would show.
  writeBytes(dir / "comments/bande.wav", "an earlier soundtrack");

  ProjectState state = ProjectState::startupValues();
  state.commentsFolder = dir / "comments/";
  state.musicFolder = dir / "music/";
  state.outputName = "bande";
  state.commentList.entries = c.comments;
  state.musicList.entries = c.music;

  // Filled by the callback below, which holds it by reference; it stays empty if the build never
  // reaches busy-begin.
  std::set<std::string> afterChange;
  HookObserver observer([&] {
    // The change comes before the listing, so that what the change itself removes or adds is not
    // put down to the build.
    c.change(dir);
    afterChange = listTree(dir.path());
  });
  const BuildOutcome out = buildSoundtrack(state, observer);

  // An assertion that ends the test, because without a busy-begin the change never ran and the
  // comparisons below would mean nothing. A count of exactly one also shows that the change was
  // not applied twice.
  ASSERT_EQ(observer.begins, 1) << "the checks did not pass";
  // The end must be reported although the build fails after its begin.
  EXPECT_EQ(observer.ends, 1);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.messageId, c.message);
  EXPECT_EQ(out.name, c.named);
  EXPECT_EQ(out.message(), formatString(c.message, {c.named, c.reason}));
  EXPECT_EQ(listTree(dir.path()), afterChange) << "the build wrote something";
  // The tree comparison sees names only, so an overwritten soundtrack would pass it; the bytes are
  // compared as well. Rows that take the folder away have no file left to read.
  if (exists(dir / "comments/bande.wav")) {
    EXPECT_EQ(readBytes(dir / "comments/bande.wav"), "an earlier soundtrack");
  }
}

// Serves for single clips as well as folders: remove_all accepts either, and it throws if the
// removal fails.
void removeAll(const std::string& path) { fs::remove_all(path); }

// voix is the only clip among the comments, so whichever entry fails to load, the message has to
// name it.
const std::vector<std::string> kSpeech = {"voix(10)", "MUET(5)", "voix(10)"};
const std::vector<std::string> kTheme = {"theme(100)"};

// The reasons are compared word for word with the build's message, so rewording one there means
// changing it here. Each row harms only one side: when the music is touched the comments stay
// whole, and the name in the message tells which side failed. The renamed folders stay inside the
// temporary folder with their clips intact, so only the old path is lost.
INSTANTIATE_TEST_SUITE_P(Changes, VanishingFolderTest,
                         ::testing::Values(Case{"comments folder removed", kSpeech, kTheme,
                                                [](const TempDir& d) { removeAll(d / "comments"); },
                                                IDS_CLIP_UNREADABLE, "voix", "fichier introuvable"},
                                           Case{"comments folder renamed", kSpeech, kTheme,
                                                [](const TempDir& d) { fs::rename(d / "comments", d / "elsewhere"); },
                                                IDS_CLIP_UNREADABLE, "voix", "fichier introuvable"},
                                           Case{"comments folder replaced by a file", kSpeech, kTheme,
                                                [](const TempDir& d) {
                                                  // The folder has to go first, since a file cannot be
                                                  // created at a path a folder holds. Afterwards
                                                  // comments/voix.wav runs through something that is
                                                  // not a folder, and the reason expected is the same
                                                  // as for a missing file.
                                                  removeAll(d / "comments");
                                                  writeBytes(d / "comments", "not a folder");
                                                },
                                                IDS_CLIP_UNREADABLE, "voix", "fichier introuvable"},
                                           Case{"comment clip replaced by a folder", kSpeech, kTheme,
                                                [](const TempDir& d) {
                                                  // The clip goes first because create_directory
                                                  // cannot replace a file. The new folder takes the
                                                  // clip's full name, extension included, so the path
                                                  // still exists and the reason must differ from that
                                                  // of a missing file.
                                                  removeAll(d / "comments/voix.wav");
                                                  fs::create_directory(d / "comments/voix.wav");
                                                },
                                                IDS_CLIP_UNREADABLE, "voix", "c'est un dossier, pas un fichier"},
                                           Case{"comment clip emptied", kSpeech, kTheme,
                                                [](const TempDir& d) { writeBytes(d / "comments/voix.wav", ""); },
                                                IDS_CLIP_UNREADABLE, "voix", "pas un fichier son"},
                                           Case{"comments folder made unreadable", kSpeech, kTheme,
                                                [](const TempDir& d) { ::chmod((d / "comments").c_str(), 0); },
                                                IDS_CLIP_UNREADABLE, "voix", "fichier illisible", true},
                                           Case{"music folder removed", kSpeech, kTheme,
                                                [](const TempDir& d) { removeAll(d / "music"); }, IDS_CLIP_UNREADABLE,
                                                "theme", "fichier introuvable"},
                                           Case{"music folder renamed", kSpeech, kTheme,
                                                [](const TempDir& d) { fs::rename(d / "music", d / "elsewhere"); },
                                                IDS_CLIP_UNREADABLE, "theme", "fichier introuvable"},
                                           Case{"music folder made unreadable", kSpeech, kTheme,
                                                [](const TempDir& d) { ::chmod((d / "music").c_str(), 0); },
                                                IDS_CLIP_UNREADABLE, "theme", "fichier illisible", true},
                                           // The first piece is loaded at the start of the mix; the second only
                                           // when the first is used up, half-way through the soundtrack.
                                           Case{"second music piece removed",
                                                kSpeech,
                                                {"court(100)", "theme(100)"},
                                                [](const TempDir& d) { removeAll(d / "music/theme.wav"); },
                                                IDS_CLIP_UNREADABLE,
                                                "theme",
                                                "fichier introuvable"},
                                           // Silent comments need no clip: the mix passes, and the soundtrack
                                           // cannot be written into a folder that is gone.
                                           Case{"comments folder removed under silent comments",
                                                {"MUET(10)", "MUET(10)"},
                                                kTheme,
                                                [](const TempDir& d) { removeAll(d / "comments"); },
                                                IDS_SOUNDTRACK_NOT_WRITTEN,
                                                "bande",
                                                ""}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs the names to be unique: "music folder removed" becomes
                           // music_folder_removed. Two descriptions that differ only in
                           // punctuation would collide.
                           std::string name = info.param.what;
                           // The cast to unsigned char matters because isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace kestrova::reliability
