// What stands at the names of the files the program reads, when it is not a file the
// program can read: a named pipe nobody writes, a socket, a folder, a file far past the
// size of any of its kind. At each name the program reads itself (its settings, the
// registry store, the user's folder list, its tables and splash data beside it) and at a
// picture and an album the user names, the program starts, shows its window, tells what
// it cannot keep, and quits as it always does, leaving the thing as it was.
//
// The system's requests to end reach a program that is still starting: held on a slow
// step of its start (the registry store's lock, which another process holds), it ends
// at once as a quit ends it.
#include <sys/file.h>
#include <signal.h>

#include "desktop_fixture.h"

namespace {

using adtest::NotAKeptFile;

class PlantedFiles : public Desktop {
 protected:
  fs::path settings() const { return workDir / "kbx40.ini"; }
  fs::path store() const { return adtest::testDir() / ".config/ZEB/registry.reg"; }

  // The program's window whose first type is `type` ("NORMAL", "DIALOG"); "" when none is
  // shown. (A message box is a dialog and a normal window both.)
  std::string programWindow(const std::string& type) {
    for (const std::string& w : programWindows()) {
      std::string types;
      adtest::runProgram({"xprop", "-id", w, "_NET_WM_WINDOW_TYPE"}, &types);
      if (types.find("= _NET_WM_WINDOW_TYPE_" + type) != std::string::npos) return w;
    }
    return {};
  }

  // The program starts with `args`, shows its main window and, when `told`, one box
  // (answered with Return); then it is quit by the window manager and ends as a quit ends.
  void startAndQuit(const QStringList& args, bool told, const std::string& path = kProgram) {
    startProgram(args, path);
    std::string mainWindow;
    ASSERT_TRUE(waitFor([&] { return !(mainWindow = programWindow("NORMAL")).empty(); }, 60s)) << "no main window";
    settledFrame(mainWindow);
    if (told) {
      std::string box;
      ASSERT_TRUE(waitFor([&] { return !(box = programWindow("DIALOG")).empty(); })) << "nothing was told";
      ASSERT_TRUE(pressOn(box, "Return"));
      ASSERT_TRUE(waitFor([&] { return !shown(box); }, 20s));
    }
    quitByWindowManager(mainWindow, false);
    errors = program.readAllStandardError().toStdString();
  }

  // Whether the work folder's lock is free again.
  bool lockFree() {
    return adtest::runProgram({"flock", "-n", (workDir / "ZEBStillImageApp4").string(), "true"}) == 0;
  }

  std::string errors;
};

// The settings file and the registry store: never read, never replaced, and told (with
// the file's name) once as the program starts.
TEST_F(PlantedFiles, KeptFilesThatAreNotFilesAreToldAndLeftAsTheyAre) {
  AD_REQUIRE_TOOL("flock");
  for (const fs::path& path : {settings(), store()}) {
    for (NotAKeptFile what : adtest::kNotKeptFiles) {
      SCOPED_TRACE(path.string() + " is " + adtest::describe(what));
      fs::remove_all(path);
      fs::create_directories(path.parent_path());
      adtest::plant(path, what);
      ASSERT_NO_FATAL_FAILURE(startAndQuit({}, true));
      EXPECT_NE(errors.find(path.string() + " is "), std::string::npos) << errors;
      EXPECT_TRUE(adtest::stillPlanted(path, what));
      EXPECT_TRUE(lockFree());
      fs::remove_all(path);
    }
  }
}

// The program's own data beside it (in a copy of the program) and the user's folder list.
TEST_F(PlantedFiles, ProgramDataAndTheFolderListThatAreNotFilesAreGoneWithout) {
  AD_REQUIRE_TOOL("flock");
  const fs::path built = fs::path(kProgram).parent_path();
  const fs::path copy = adtest::testDir() / "prog";
  fs::create_directories(copy);
  fs::copy_file(kProgram, copy / "albumdesk");
  for (const auto& e : fs::directory_iterator(built)) {
    if (e.path().filename().string().rfind("lib", 0) == 0) fs::create_symlink(e.path(), copy / e.path().filename());
  }
  const char* data[] = {"kbx40.cpt", "kbx40.sty", "wro10_e.dat", "wro10_m.dat"};
  for (const char* name : data) fs::copy_file(built / name, copy / name);
  std::vector<fs::path> names{adtest::testDir() / ".config/user-dirs.dirs"};
  for (const char* name : data) names.push_back(copy / name);
  for (const fs::path& path : names) {
    const std::string kept = fs::exists(path) ? adtest::readFile(path) : std::string();
    for (NotAKeptFile what : {NotAKeptFile::Pipe, NotAKeptFile::Socket, NotAKeptFile::Folder}) {
      SCOPED_TRACE(path.string() + " is " + adtest::describe(what));
      fs::remove_all(path);
      adtest::plant(path, what);
      ASSERT_NO_FATAL_FAILURE(startAndQuit({}, false, (copy / "albumdesk").string()));
      EXPECT_TRUE(adtest::stillPlanted(path, what));
      EXPECT_TRUE(lockFree());
    }
    fs::remove_all(path);
    if (!kept.empty()) adtest::writeFile(path, kept);
  }
}

// A picture and an album the user names on the command line: refused with the message an
// unreadable file gets, and left as they were.
TEST_F(PlantedFiles, ChosenFilesThatAreNotFilesAreRefused) {
  AD_REQUIRE_TOOL("flock");
  for (const char* name : {"picture.jpg", "album.qla"}) {
    const fs::path path = adtest::testDir() / "Pictures" / name;
    fs::create_directories(path.parent_path());
    for (NotAKeptFile what : {NotAKeptFile::Pipe, NotAKeptFile::Socket, NotAKeptFile::Folder}) {
      SCOPED_TRACE(path.string() + " is " + adtest::describe(what));
      fs::remove_all(path);
      adtest::plant(path, what);
      ASSERT_NO_FATAL_FAILURE(startAndQuit({QString::fromStdString(path.string())}, true));
      EXPECT_TRUE(adtest::stillPlanted(path, what));
      EXPECT_TRUE(lockFree());
    }
  }
}

// A start with a 200 MB settings file and registry store costs what any start costs, and
// a start held on the registry store's lock (the mail program's counter is reset as the
// program starts) ends on each end signal as a quit ends it: status 0, the work folder's
// lock free, nothing left beside the store or in the work folder.
TEST_F(PlantedFiles, AStartHeldOrOversizedEndsOnEachEndSignal) {
  AD_REQUIRE_TOOL("flock");
  fs::create_directories(workDir);
  fs::create_directories(store().parent_path());
  const std::string withCounter = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\ZEB\\RLM]\n\"TIMES\"=dword:00000005\n";
  // The oversized files begin as the real ones do; nothing of them is read.
  adtest::plant(settings(), NotAKeptFile::Oversized, "[frmMain]\r\nTop=10\r\n");
  adtest::plant(store(), NotAKeptFile::Oversized, withCounter);
  startProgram();
  // Shown with the box that tells the files are not kept.
  ASSERT_TRUE(waitFor([&] { return !programWindow("NORMAL").empty() && !programWindow("DIALOG").empty(); }, 60s));
  const std::string status = adtest::readFile("/proc/" + std::to_string(program.processId()) + "/status");
  const size_t peak = status.find("VmHWM:");
  ASSERT_NE(peak, std::string::npos);
  const uint64_t peakKiB = std::strtoull(status.c_str() + peak + 6, nullptr, 10);
  std::cout << "peak memory of a start with 200 MB settings and store: " << peakKiB << " KiB" << std::endl;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory and quarantine lift every start to about 145 MB; a start
  // that read either file would pass 340 MB.
  EXPECT_LT(peakKiB, 200u * 1024);
#else
  EXPECT_LT(peakKiB, 100u * 1024);
#endif
  ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
  ASSERT_TRUE(program.waitForFinished(20000)) << "SIGTERM did not end the program";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(adtest::stillPlanted(settings(), NotAKeptFile::Oversized));
  EXPECT_TRUE(adtest::stillPlanted(store(), NotAKeptFile::Oversized));

  fs::remove(settings());
  adtest::writeFile(store(), withCounter);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const int held = ::open((store().string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    startProgram();
    const std::string waiter = " " + std::to_string(program.processId()) + " ";
    EXPECT_TRUE(waitFor([&] {
      for (const std::string& line : lines(adtest::readFile("/proc/locks")))
        if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos) return true;
      return false;
    }, 60s)) << "the start did not wait for the store's lock";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    const bool ended = program.waitForFinished(20000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ::close(held);
    ASSERT_TRUE(ended) << "the signal did not end the start";
    std::cout << strsignal(signal) << " ended a held start in " << took.count() << " ms" << std::endl;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(lockFree());
    EXPECT_EQ(adtest::readFile(store()), withCounter);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(store().parent_path())) beside.push_back(e.path().filename());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    for (const auto& e : fs::directory_iterator(workDir))
      EXPECT_EQ(e.path().filename(), "ZEBStillImageApp4") << "left in the work folder";
  }
}

}  // namespace
