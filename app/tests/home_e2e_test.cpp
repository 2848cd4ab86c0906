// A user whose home folder's name is not UTF-8 (bytes of another character set), with a
// desktop folder of such a name in the user's folder list: the program reads the album of
// its command line into its work folder there and shows its pictures, Qt's own save dialog
// proposes the album in the real desktop folder, taking the proposal saves it there, and
// no folder of the name Qt's text makes of the home folder is ever made.
#include <cstdlib>

#include "desktop_fixture.h"

namespace {

class HomeNotInUtf8 : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    home = adtest::testDir() / "h\xe9";
    desk = home / "Bur\xe9" "au";
    fs::create_directories(desk);
    fs::create_directories(home / ".config");
    adtest::writeFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bur\xe9" "au\"\n");
    workDir = home / "Documents/ZEB";
    // The program's environment is this one's: HOME goes to it as its bytes.
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // Every name under the test's folder that holds a replacement character.
  std::vector<std::string> mangledNames() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(adtest::testDir())) {
      if (e.path().string().find("\xef\xbf\xbd") != std::string::npos) out.push_back(e.path().string());
    }
    return out;
  }

  fs::path home, desk;
};

TEST_F(HomeNotInUtf8, TheAlbumIsProposedAndSavedInTheRealDesktop) {
  const fs::path albumFile = adtest::testDir() / "trip.qla";
  writeAlbum(albumFile, {jpeg(adtest::testDir() / "red.jpg", QColor(220, 30, 30)),
                         jpeg(adtest::testDir() / "blue.jpg", QColor(30, 30, 220))});
  startProgram({QString::fromStdString(albumFile.string())});
  const std::string window = waitForMainWindow();
  ASSERT_FALSE(window.empty()) << "no main window appeared";
  ASSERT_TRUE(waitFor([&] { return thumbnails() == 2; }, 60s)) << "the album was not read into " << workDir;

  // The first picture in the grid (150 + 8 pixels from the left, below the menu bar).
  const fs::path shot = adtest::artefactDir() / "albumdesk-home-not-utf8.png";
  EXPECT_TRUE(waitFor([&] {
    const QImage image = screenshot(window, shot);
    return !image.isNull() && near(image.pixelColor(150 + 8 + 50, 75), QColor(220, 30, 30));
  }, 20s)) << "the thumbnail is not shown; see " << shot;

  // Export, Album; the dialog's proposal taken as it stands.
  const std::vector<std::string> known = programWindows();
  ASSERT_TRUE(pressOn(window, "alt+x"));
  xdotool({"key", "a"});
  const std::string dialog = newWindow(known);
  ASSERT_FALSE(dialog.empty()) << "no save dialog";
  ASSERT_TRUE(pressOn(dialog, "Return"));
  const fs::path saved = desk / "ALBUM001.qla";
  ASSERT_TRUE(waitFor([&] { return fs::exists(saved) && !shown(dialog); }, 60s)) << "the album was not saved";
  EXPECT_TRUE(waitFor([&] { return adtest::readFile(saved).substr(0, 8) == std::string("QLA\0\x02\0\0\0", 8); }));
  EXPECT_EQ(programWindows().size(), known.size()) << "a question or an error came";

  quitByWindowManager(window, false);
  EXPECT_EQ(thumbnails(), 0);
  EXPECT_TRUE(fs::exists(home / ".config/QtProject.conf")) << "Qt's dialog settings are in the real folder";
  EXPECT_EQ(mangledNames(), std::vector<std::string>{});
}

}  // namespace
