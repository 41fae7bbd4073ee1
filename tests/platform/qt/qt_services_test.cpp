// The Qt services: the folder chooser and its filter string, the wait
// cursor.
#include <gtest/gtest.h>

#include <QFileDialog>

#include <filesystem>
#include <fstream>

#include "qt_test_support.h"

namespace kestrova::qttest {
namespace {

namespace fs = std::filesystem;

// Checks how a filter string is split, drives the modal folder chooser against a temporary folder
// tree, and counts nested wait cursors. Each chooser test registers its callback before calling
// chooseFolder, because that call returns only once the dialog has ended. The callback inspects
// the dialog and then accepts or rejects it, which decides what chooseFolder returns.
class QtServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kestrova-folders-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "Sons");
    // The escapes are the UTF-8 bytes of "é", so this name covers both a space and non-ASCII
    // letters.
    fs::create_directories(root_ / "Voix \xc3\xa9t\xc3\xa9");
    std::ofstream(root_ / "Voix \xc3\xa9t\xc3\xa9" / "bonjour.WAV") << "RIFF";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  QtServices qt;
  fs::path root_;
};

TEST(FolderFilterTest, SplitsDescriptionAndPattern) {
  struct Case {
    const char* filter;
    const char* description;
    const char* pattern;
  };
  // A closing bar adds nothing to the pattern; with no bar, the whole text is the description and
  // the pattern is empty.
  const Case cases[] = {
      {"Dossier des commentaires|*.WAV", "Dossier des commentaires", "*.WAV"},
      {"Dossier des musiques|*.WAV|", "Dossier des musiques", "*.WAV"},
      {"Sans motif", "Sans motif", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    FolderFilter f = parseFolderFilter(c.filter);
    EXPECT_EQ(f.description, c.description) << c.filter;
    EXPECT_EQ(f.pattern, c.pattern) << c.filter;
  }
}

TEST_F(QtServicesTest, TheChosenFolderEndsWithASlash) {
  std::string voix = (root_ / "Voix \xc3\xa9t\xc3\xa9").string();
  whenTopLevel<QFileDialog>([&](QFileDialog* fd) {
    EXPECT_EQ(fd->windowTitle(), "Dossier des commentaires");
    EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(QFile::encodeName(fd->directory().absolutePath()).toStdString(), (root_ / "Sons").string());
    fd->setDirectory(QFile::decodeName(QByteArray::fromStdString(voix)));
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's own version through the cast.
    static_cast<QDialog*>(fd)->accept();  // as the "Choose" button does
  });
  std::optional<std::string> chosen =
      chooseFolder({(root_ / "Sons").string() + "/", IDS_FILTER_COMMENTS});
  EXPECT_EQ(chosen, voix + "/");
}

TEST_F(QtServicesTest, AMissingStartFolderOpensTheNearestOneAbove) {
  whenTopLevel<QFileDialog>([&](QFileDialog* fd) {
    // Neither "parti" nor "loin" exists, so the search climbs two levels to "Sons".
    EXPECT_EQ(QFile::encodeName(fd->directory().absolutePath()).toStdString(), (root_ / "Sons").string());
    EXPECT_EQ(fd->windowTitle(), "Dossier des musiques");
    fd->reject();
  });
  std::optional<std::string> chosen =
      chooseFolder({(root_ / "Sons" / "parti" / "loin").string() + "/", IDS_FILTER_MUSIC});
  // Cancelling gives no value at all, which callers can tell apart from an empty path.
  EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(QtServicesTest, TheWaitCursorIsTheApplicationsOverrideCursor) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Calls nest: after two begins, the first end leaves the cursor in place and the second removes
  // it. An unmatched begin would leak into later tests, as they share one QApplication.
  beginWaitCursor();
  beginWaitCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  endWaitCursor();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  endWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kestrova::qttest
