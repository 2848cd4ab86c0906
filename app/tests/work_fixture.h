// The program on the test's desktop with an album that takes a moment to read and to
// export, so that a test can reach it while it works: the album of the command line, the
// program's windows by their type, the files it makes, and the HTML album command driven
// by the keyboard.
#pragma once

#include <signal.h>

#include <QImage>
#include <memory>
#include <random>

#include "desktop_fixture.h"

namespace {

class ProgramAtWork : public Desktop {
 protected:
  static constexpr size_t kPictures = 12;

  void TearDown() override {
    if (program.state() != QProcess::NotRunning) ::kill(pid(), SIGCONT);
    Desktop::TearDown();
  }

  pid_t pid() const { return static_cast<pid_t>(program.processId()); }

  // An album file of kPictures copies of one JPEG picture of noise: large in bytes, and
  // each picture a moment's work to read in full and to write.
  void makeAlbum() {
    QImage noise(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(noise.scanLine(y));
      for (int x = 0; x < noise.width(); ++x) line[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    const fs::path picture = adtest::testDir() / "noise.jpg";
    ASSERT_TRUE(noise.save(QString::fromStdString(picture.string()), "JPG", 90));
    pictureBytes = adtest::readFile(picture);
    albumFile = adtest::testDir() / "noise.qla";
    writeAlbum(albumFile, std::vector<std::string>(kPictures, pictureBytes));
  }

  // The first window type a window names ("NORMAL", "SPLASH", "DIALOG"), and the
  // program's visible windows of that type and of the program's name.
  std::string typeOf(const std::string& window) {
    const std::string types = adtest::windowProperty(std::stoul(window), "_NET_WM_WINDOW_TYPE");
    const std::string prefix = "_NET_WM_WINDOW_TYPE_";
    return types.rfind(prefix, 0) == 0 ? types.substr(prefix.size(), types.find(',') - prefix.size()) : types;
  }
  std::string programWindow(const std::string& type) {
    for (const std::string& w : programWindows())
      if (windowName(w) == "albumdesk" && typeOf(w) == type) return w;
    return {};
  }
  std::string theMainWindow() { return programWindow("NORMAL"); }
  std::string waitWindow() { return programWindow("SPLASH"); }
  // The program's visible windows besides the main window and the wait window: the
  // questions it asks, its dialogs.
  std::vector<std::string> otherWindows(const std::string& mainWindow) {
    std::vector<std::string> out;
    for (const std::string& w : programWindows())
      if (w != mainWindow && typeOf(w) != "SPLASH") out.push_back(w);
    return out;
  }

  // The names of the files in a folder that begin with `prefix`.
  std::vector<std::string> files(const fs::path& folder, const std::string& prefix = "") {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The program's working files in the work folder, and of them the pictures' working
  // copies and thumbnails ("zbm1000.jpg", "zbm1000TN.bmp", ...).
  std::vector<std::string> workFiles() { return files(workDir, "zbm"); }
  std::vector<std::string> workingCopies() { return files(workDir, "zbm1"); }

  // The album of the command line read: a working copy and a thumbnail for each picture,
  // the wait window gone.
  std::string startWithTheAlbum() {
    startProgram({QString::fromStdString(albumFile.string())});
    EXPECT_TRUE(waitFor([&] { return workingCopies().size() == 2 * kPictures && waitWindow().empty(); }, 120s))
        << workingCopies().size() << " working copies and thumbnails";
    const std::string window = theMainWindow();
    EXPECT_FALSE(window.empty()) << "no main window";
    if (!window.empty()) settledFrame(window);
    return window;
  }

  // Every working copy is there, whole, with its thumbnail.
  void workingCopiesKept() {
    const std::vector<std::string> kept = workingCopies();
    EXPECT_EQ(kept.size(), 2 * kPictures);
    for (const std::string& name : kept) {
      if (fs::path(name).extension() == ".jpg") {
        EXPECT_EQ(adtest::readFile(workDir / name), pictureBytes) << name;
      }
    }
  }

  // Types a path into the save dialog that opens now, and takes it.
  void saveAs(const std::vector<std::string>& known, const fs::path& path) {
    const std::string dialog = newWindow(known);
    ASSERT_FALSE(dialog.empty()) << "no save dialog";
    ASSERT_TRUE(pressOn(dialog, "ctrl+a"));
    xdotool({"type", path.string()});
    xdotool({"key", "Return"});
  }

  // The folder the HTML album is written to, and its picture folder.
  fs::path webFolder() const { return adtest::testDir() / "web"; }
  fs::path albumPictures() const { return webFolder() / "page"; }

  // The program started with the album of makeAlbum(), then Select All; Export, HTML
  // Album; OK to the options; the index page "page.htm" in webFolder(). The pictures are
  // then written into albumPictures() one by one. The main window, or "" when the album
  // did not get under way.
  std::string startAnHtmlAlbum() {
    makeAlbum();
    const std::string mainWindow = startWithTheAlbum();
    if (HasFatalFailure() || mainWindow.empty()) return {};
    fs::create_directories(webFolder());
    std::vector<std::string> known = programWindows();
    if (!pressOn(mainWindow, "ctrl+a")) return {};
    xdotool({"key", "alt+x", "h"});
    const std::string options = newWindow(known);
    EXPECT_FALSE(options.empty()) << "no options";
    known.push_back(options);
    if (options.empty() || !pressOn(options, "Return")) return {};
    saveAs(known, webFolder() / "page.htm");
    return HasFatalFailure() ? std::string() : mainWindow;
  }

  // The program held still once `started` holds (the work has begun: the wait window was
  // shown before it) and while the wait window is still up; it goes on when the returned
  // object goes.
  struct HeldStill {
    pid_t pid;
    ~HeldStill() { ::kill(pid, SIGCONT); }
  };
  std::unique_ptr<HeldStill> holdWhileWorking(const std::function<bool()>& started) {
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!started() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(started()) << "the work did not begin";
    EXPECT_EQ(::kill(pid(), SIGSTOP), 0);
    std::unique_ptr<HeldStill> held(new HeldStill{pid()});
    EXPECT_TRUE(waitFor([&] { return !waitWindow().empty(); }, 20s)) << "no wait window while the work runs";
    return held;
  }

  fs::path albumFile;
  std::string pictureBytes;
};

}  // namespace
