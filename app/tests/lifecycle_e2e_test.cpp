// The life of the program's process on a real desktop, with its real lock and folders:
// - one copy owns the work folder whatever is planted where its lock file goes: what may
//   be replaced is, and a second copy still ends at once; what may not is told, and the
//   copy ends without touching the folder;
// - a main window that another program destroyed comes back with the album (at once, or
//   once the work under way has ended), so the user can save and quit, and no copy
//   without a window keeps the lock;
// - the system's requests to end (SIGTERM, SIGINT, SIGHUP) stop the work under way as its
//   Stop does, leaving nothing of it in the user's folder, and end the program as a quit
//   ends it, without waiting for answers.
#include <sys/stat.h>
#include <unistd.h>

#include "work_fixture.h"

namespace {

const fs::path kLockName = "ZEBStillImageApp4";

class Lifecycle : public ProgramAtWork {
 protected:
  fs::path lockFile() const { return workDir / kLockName; }

  // Whether a process could take the work folder's lock now (the flock tool, without waiting).
  bool lockFree() { return adtest::runProgram({"flock", "-n", lockFile().string(), "true"}) == 0; }

  bool plainFileOfOurs(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  }

  // Waits for a main window other than `old`, framed by the window manager.
  std::string anotherMainWindow(const std::string& old) {
    std::string found;
    waitFor([&] {
      found = theMainWindow();
      return !found.empty() && found != old;
    }, 60s);
    if (!found.empty() && found != old) settledFrame(found);
    return found != old ? found : std::string();
  }

  // The program ends within the deadline; its exit code, or -1.
  int ended() {
    if (!program.waitForFinished(60000)) return -1;
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  }

  fs::path picture(const std::string& name, QColor colour) {
    const fs::path path = adtest::testDir() / "Pictures" / name;
    jpeg(path, colour);
    return path;
  }
};

// Replaced where its lock file goes: a link (nothing made where it points) and a pipe. The
// copy that starts first owns the folder; a second copy ends at once without a window and
// without touching the first copy's working copies, which its quit would have deleted.
TEST_F(Lifecycle, APlantedLockFileNeverLetsASecondCopyRun) {
  AD_REQUIRE_TOOL("flock");
  const fs::path elsewhere = adtest::testDir() / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(elsewhere / "made-through-the-link", lockFile()); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0); }},
  };
  const fs::path first = picture("first.jpg", Qt::red), second = picture("second.jpg", Qt::blue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(workDir);
    fs::create_directories(elsewhere);
    fs::remove(lockFile());
    c.plant();
    startProgram({QString::fromStdString(first.string())});
    const std::string window = waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the first copy showed no window";
    ASSERT_TRUE(waitFor([&] { return fs::exists(workDir / "zbm1000TN.bmp"); })) << "the picture was not read";
    const std::vector<std::string> copies = workFiles();
    EXPECT_TRUE(plainFileOfOurs(lockFile()));
    EXPECT_FALSE(lockFree());

    std::string err;
    EXPECT_EQ(adtest::runProgram({kProgram, second.string()}, nullptr, &err), 0) << err;
    EXPECT_EQ(mainWindows(), std::vector<std::string>{window});
    EXPECT_EQ(workFiles(), copies);
    EXPECT_EQ(adtest::readFile(workDir / "zbm1000.jpg"), adtest::readFile(first));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made through the link";

    quitByWindowManager(window, true);
    EXPECT_TRUE(lockFree());
  }
}

// A folder with something in it where the lock file goes cannot be replaced: the copy
// says why in a box, and ends (exit code 1) once it is closed, leaving the work folder and
// the folder as they were.
TEST_F(Lifecycle, ALockFileThatCannotBeTakenIsToldAndTheCopyEnds) {
  fs::create_directories(lockFile() / "album");
  adtest::writeFile(lockFile() / "album" / "kept.txt", "mine");
  adtest::writeFile(workDir / "zbm1000.jpg", "another copy's working copy");
  startProgram({QString::fromStdString(picture("first.jpg", Qt::red).string())});
  std::string box;
  ASSERT_TRUE(waitFor([&] { return !(box = programWindow("DIALOG")).empty(); }, 60s)) << "nothing was told";
  EXPECT_TRUE(theMainWindow().empty()) << "the copy runs";
  ASSERT_TRUE(pressOn(box, "Return"));
  EXPECT_EQ(ended(), 1);
  const std::string told = program.readAllStandardError().toStdString();
  EXPECT_NE(told.find("albumdesk cannot start"), std::string::npos) << told;
  EXPECT_NE(told.find("A folder with files in it lies where the lock file goes"), std::string::npos) << told;
  EXPECT_NE(told.find(lockFile().string()), std::string::npos) << told;
  EXPECT_EQ(adtest::readFile(lockFile() / "album" / "kept.txt"), "mine");
  EXPECT_EQ(workFiles(), std::vector<std::string>{"zbm1000.jpg"});
}

// The main window destroyed by another program while the program waits for the user: a
// new main window comes at once with the album; the user quits by it and the lock is free.
TEST_F(Lifecycle, ADestroyedMainWindowComesBackWithTheAlbum) {
  AD_REQUIRE_TOOL("flock");
  ASSERT_NO_FATAL_FAILURE(makeAlbum());
  const std::string window = startWithTheAlbum();
  ASSERT_FALSE(window.empty());
  xdotool({"windowclose", window});
  const std::string back = anotherMainWindow(window);
  ASSERT_FALSE(back.empty()) << "no main window came back";
  EXPECT_EQ(program.state(), QProcess::Running);
  workingCopiesKept();
  quitByWindowManager(back, false);
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
  EXPECT_TRUE(lockFree());
}

// Destroyed while an HTML album is written: the album is written whole, and the main
// window comes back once the work is done; the user quits by it and the lock is free.
TEST_F(Lifecycle, AMainWindowDestroyedDuringWorkComesBackWhenTheWorkIsDone) {
  AD_REQUIRE_TOOL("flock");
  const std::string window = startAnHtmlAlbum();
  ASSERT_FALSE(window.empty());
  const fs::path folder = webFolder();
  {
    const auto held = holdWhileWorking([&] { return !files(albumPictures()).empty(); });
    ASSERT_FALSE(HasFailure());
    xdotool({"windowclose", window});
  }
  // The question to show the album comes when the work is done; No.
  std::string question;
  ASSERT_TRUE(waitFor([&] { return !(question = programWindow("DIALOG")).empty(); }, 120s))
      << "no question to show the album";
  ASSERT_TRUE(pressOn(question, "Escape"));
  const std::string back = anotherMainWindow(window);
  ASSERT_FALSE(back.empty()) << "no main window came back";
  EXPECT_TRUE(fs::exists(folder / "page.htm"));
  EXPECT_EQ(files(folder / "page", "fs").size(), kPictures);
  EXPECT_EQ(files(folder / "page", "zbn").size(), kPictures);
  workingCopiesKept();
  quitByWindowManager(back, false);
  EXPECT_TRUE(lockFree());
}

// SIGTERM (a session's log-out) while an HTML album is written: the work stops as its Stop
// stops it, nothing of the album is left in the user's folder, nothing is asked, and the
// program ends as a quit ends it: an unchanged album's working copies go, the lock is free.
TEST_F(Lifecycle, SigtermDuringAnHtmlAlbumLeavesNothingOfIt) {
  AD_REQUIRE_TOOL("flock");
  fs::create_directories(webFolder());
  adtest::writeFile(webFolder() / "notes.txt", "the user's own");
  ASSERT_FALSE(startAnHtmlAlbum().empty());
  const fs::path folder = webFolder();
  {
    const auto held = holdWhileWorking([&] { return !files(albumPictures()).empty(); });
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(::kill(pid(), SIGTERM), 0);
  }
  EXPECT_EQ(ended(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(files(folder), std::vector<std::string>{"notes.txt"}) << "what Stop removes is left";
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
  EXPECT_TRUE(lockFree());
}

// SIGHUP and SIGINT while the program waits for an answer: the question is not waited
// for. A changed album keeps its working copies (nobody could be asked to save it, and the
// next start cleans the folder); an unchanged one loses them as at a quit. The lock is free.
TEST_F(Lifecycle, EndSignalsDoNotWaitForAnAnswer) {
  AD_REQUIRE_TOOL("flock");
  struct Case {
    const char* what;
    int signal;
    bool changed;  // a picture added to the empty album changes it; an album file read does not
  } cases[] = {
      {"SIGHUP, a changed album", SIGHUP, true},
      {"SIGINT, an unchanged album", SIGINT, false},
  };
  const fs::path added = picture("added.jpg", Qt::green), album = adtest::testDir() / "one.qla";
  writeAlbum(album, {adtest::readFile(added)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startProgram({QString::fromStdString((c.changed ? added : album).string())});
    const std::string window = waitForMainWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitFor([&] { return fs::exists(workDir / "zbm1000TN.bmp") && waitWindow().empty(); }))
        << "the picture was not read";
    // Alt+F4 asks first whether to save a changed album, else whether to quit. (A close
    // that reaches the program while it still settles after its start may be refused; it
    // is asked again until the question comes.)
    const std::vector<std::string> known = programWindows();
    ASSERT_TRUE(waitFor([&] { return pressOn(window, "alt+F4") && !newWindow(known, 5s).empty(); }, 40s))
        << "no question";
    ASSERT_EQ(::kill(pid(), c.signal), 0);
    EXPECT_EQ(ended(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(workFiles().empty(), !c.changed);
    EXPECT_TRUE(lockFree());
    fs::remove_all(workDir);
  }
}

}  // namespace
