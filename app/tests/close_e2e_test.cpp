// Closing the program while it works. While the wait window is up (an import, an album
// save, an HTML album), the main window takes no close however the user asks for one: its
// close box, Alt+F4, the window manager's close (as a task bar asks for it) and the Quit
// command from the keyboard do nothing, nothing is asked and no file goes. Once the work
// is done, the close the user then asks for ends the program and its working copies go.
#include "work_fixture.h"

namespace {

class CloseDuringWork : public ProgramAtWork {
 protected:
  // Once `started` holds (the work has begun: the wait window was shown before it), the
  // program is held still while the user asks for the main window's close every way
  // there is, so that every request reaches it while its work runs. Then the work goes on.
  void closeWhileWorking(const std::function<bool()>& started) {
    const auto held = holdWhileWorking(started);
    ASSERT_FALSE(HasFailure());
    const std::string mainWindow = theMainWindow();
    ASSERT_FALSE(mainWindow.empty());
    // Alt+F4 and Alt+F, Q reach the window that has the keyboard.
    ASSERT_EQ(std::atol(xdotool({"getactivewindow"}).c_str()), std::atol(mainWindow.c_str()));
    xdotool({"key", "alt+F4"});
    xdotool({"key", "alt+f", "q"});
    // The close box at the right end of the window manager's title bar.
    const QRect outer = frame(mainWindow);
    ASSERT_TRUE(adtest::clickAt(outer.right() - 12, outer.top() + 10));
    ASSERT_TRUE(adtest::askWindowManagerToClose(std::stoul(mainWindow)));
    ASSERT_TRUE(adtest::sendCloseRequest(std::stoul(mainWindow)));
    // The window manager passes its requests on.
    std::this_thread::sleep_for(1s);
  }

  // Watches the program until the wait window has gone: true when it asked something
  // (showed any other window) while the wait window was still up.
  bool askedDuringTheWork(const std::string& mainWindow) {
    bool asked = false;
    EXPECT_TRUE(waitFor([&] {
      const bool other = !otherWindows(mainWindow).empty();
      const bool working = !waitWindow().empty();
      asked = other && working;
      return asked || !working;
    }, 120s)) << "the work did not end";
    return asked;
  }

  // No question comes after the work either: the program runs on with its main window.
  void nothingAskedAfterTheWork(const std::string& mainWindow) {
    EXPECT_FALSE(waitFor([&] { return !otherWindows(mainWindow).empty(); }, 3s)) << "a question came";
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(theMainWindow(), mainWindow);
  }

  // The user's own close once the work is done: one question, Yes, and the program ends,
  // its working copies gone.
  void closeEndsTheProgram(const std::string& mainWindow) {
    quitByWindowManager(mainWindow, false);
    EXPECT_EQ(workFiles(), std::vector<std::string>{});
  }
};

TEST_F(CloseDuringWork, ImportTakesNoClose) {
  ASSERT_NO_FATAL_FAILURE(makeAlbum());
  startProgram({QString::fromStdString(albumFile.string())});
  // The album of the command line is read under the wait window.
  ASSERT_NO_FATAL_FAILURE(closeWhileWorking([&] { return !workingCopies().empty(); }));
  const std::string mainWindow = theMainWindow();
  EXPECT_FALSE(askedDuringTheWork(mainWindow)) << "a question came while the album was read";
  nothingAskedAfterTheWork(mainWindow);
  workingCopiesKept();
  closeEndsTheProgram(mainWindow);
}

TEST_F(CloseDuringWork, AlbumSaveTakesNoClose) {
  ASSERT_NO_FATAL_FAILURE(makeAlbum());
  const std::string mainWindow = startWithTheAlbum();
  ASSERT_FALSE(mainWindow.empty());
  const fs::path folder = adtest::testDir() / "saved";
  fs::create_directories(folder);
  // Export, Album.
  const std::vector<std::string> known = programWindows();
  ASSERT_TRUE(pressOn(mainWindow, "alt+x"));
  xdotool({"key", "a"});
  ASSERT_NO_FATAL_FAILURE(saveAs(known, folder / "trip.qla"));
  // The album is written beside its name first.
  ASSERT_NO_FATAL_FAILURE(closeWhileWorking([&] { return !files(folder).empty(); }));
  EXPECT_FALSE(askedDuringTheWork(mainWindow)) << "a question came while the album was saved";
  nothingAskedAfterTheWork(mainWindow);
  EXPECT_EQ(files(folder), std::vector<std::string>{"trip.qla"});
  EXPECT_EQ(fs::file_size(folder / "trip.qla"), 16 + kPictures * (16 + pictureBytes.size()));
  workingCopiesKept();
  closeEndsTheProgram(mainWindow);
  EXPECT_EQ(fs::file_size(folder / "trip.qla"), 16 + kPictures * (16 + pictureBytes.size()));
}

TEST_F(CloseDuringWork, HtmlAlbumTakesNoClose) {
  const std::string mainWindow = startAnHtmlAlbum();
  ASSERT_FALSE(mainWindow.empty());
  const fs::path folder = webFolder();
  ASSERT_NO_FATAL_FAILURE(closeWhileWorking([&] { return !files(albumPictures()).empty(); }));
  EXPECT_FALSE(askedDuringTheWork(mainWindow)) << "a question came while the album was written";

  // The album was written whole; the question to show it, No.
  const std::string question = newWindow({mainWindow});
  ASSERT_FALSE(question.empty()) << "no question to show the album";
  ASSERT_TRUE(pressOn(question, "Escape"));
  nothingAskedAfterTheWork(mainWindow);
  EXPECT_TRUE(fs::exists(folder / "page.htm"));
  const std::vector<std::string> written = files(folder / "page");
  EXPECT_EQ(files(folder / "page", "fs").size(), kPictures) << "a picture each";
  EXPECT_EQ(files(folder / "page", "tn").size(), kPictures) << "a thumbnail each";
  workingCopiesKept();
  closeEndsTheProgram(mainWindow);
  EXPECT_EQ(files(folder / "page"), written);
}

}  // namespace
