/*
 * Tests FileName's path splitting, the free-name search, folder creation and the file helpers on
 * real files in the test folder. NextFreeName counts up the digits of a pattern and must skip any
 * name already taken, even by a folder or a dangling link. It must give no name where the folder
 * cannot be searched. The wait helpers take a platform::Clock, so ScriptClock can run them in
 * virtual time and flip a file's presence at a chosen moment. A QCoreApplication is built where
 * Wait and the file waits run, since Wait must deliver pending events on the GUI thread.
 */
#include "engine/file_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

using namespace engine;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The answers one path must give to GetExt, GetBaseName, RemoveExt and GetDir.
struct SplitCase {
  const char* path;
  const char* ext;
  const char* base;
  const char* removeExt;
  const char* dir;
};

TEST(FileName, SplitsPaths) {
  // GetBaseName and RemoveExt cut at the first dot of the last component: "/a/b.c.d" gives "b" and
  // "/a/b", while GetExt gives "d". "/x/photo.jpeg1" and "/x/name." have no extension at all.
  // GetDir drops the trailing separator, so "/dir/" gives "/dir" and "/top" gives "".
  const SplitCase cases[] = {
      {"/pic/photo.jpeg", "jpeg", "photo", "/pic/photo", "/pic"},
      {"/pic.old/file", "", "file", "/pic.old/file", "/pic.old"},
      {"/a/b.c.d", "d", "b", "/a/b", "/a"},
      {"/a/.txt", "txt", "", "", "/a"},
      {"/a/readme", "", "readme", "/a/readme", "/a"},
      {"file.bmp", "bmp", "file", "file", ""},
      {"", "", "", "", ""},
      // A dot in a folder name is never the extension's.
      {"/a.q/xy", "", "xy", "/a.q/xy", "/a.q"},
      {"/x/photo.jpeg1", "", "photo", "/x/photo", "/x"},
      {"/x/my.album.txt", "txt", "my", "/x/my", "/x"},
      {"/x/name.", "", "name", "/x/name", "/x"},
      {"/dir/", "", "", "/dir/", "/dir"},
      {"/top", "", "top", "/top", ""},
      {"/写真/旅行.jpg", "jpg", "旅行", "/写真/旅行", "/写真"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileName f(c.path);
    EXPECT_EQ(f.GetExt(), c.ext);
    EXPECT_EQ(f.GetBaseName(), c.base);
    EXPECT_EQ(f.RemoveExt(), c.removeExt);
    EXPECT_EQ(f.GetDir(), c.dir);
    // No path gives a drive.
    EXPECT_EQ(f.GetDrive(), "");
    EXPECT_EQ(f.Get(), c.path);  // no question changes the path
  }
}

TEST(FileName, FullPathIsAbsolute) {
  std::string cwd = fs::current_path().string();
  // An empty path stays empty; a relative one is joined to the current folder.
  EXPECT_EQ(FileName("").GetFullPath(), "");
  EXPECT_EQ(FileName("/a/b").GetFullPath(), "/a/b");
  EXPECT_EQ(FileName("a/b").GetFullPath(), cwd + "/a/b");
}

// One search: the pattern, the first number to try, and the names taken beforehand by files,
// folders and dangling links.
struct FreeNameCase {
  const char* pattern;
  uint32_t start;
  std::vector<std::string> files, folders, danglingLinks;
  const char* expected;  // relative to the test folder; "" for none
};

TEST(FileName, NextFreeNameSkipsEveryTakenName) {
  // The run of digits is replaced by the number, padded to the run's width, and counted up past
  // every taken name. A name with case differing from the one taken ("movie001.avi") does not
  // block "MOVIE001.AVI". No digits, a nine-digit run, every one-digit number taken, or a start of
  // 10 in one digit all give "". A start of 0 gives "P0.x" itself.
  const FreeNameCase cases[] = {
      {"ALBUM000.qla", 1, {}, {}, {}, "ALBUM001.qla"},
      {"ALBUM000.qla", 1, {"ALBUM001.qla"}, {}, {}, "ALBUM002.qla"},
      {"ALBUM000.qla", 1, {}, {"ALBUM001.qla"}, {}, "ALBUM002.qla"},
      {"ALBUM000.qla", 1, {}, {}, {"ALBUM001.qla"}, "ALBUM002.qla"},
      {"IMAGE000", 1, {"IMAGE001"}, {}, {}, "IMAGE002"},
      {"zbmt0000.dvf", 5, {}, {}, {}, "zbmt0005.dvf"},
      {"MOVIE000.AVI", 1, {"movie001.avi"}, {}, {}, "MOVIE001.AVI"},
      {"album.qla", 1, {}, {}, {}, ""},
      {"IMG123456789.jpg", 1, {}, {}, {}, ""},
      {"P0.x", 1, {"P1.x", "P2.x", "P3.x", "P4.x", "P5.x", "P6.x", "P7.x", "P8.x"}, {"P9.x"}, {}, ""},
      {"P0.x", 10, {}, {}, {}, ""},
      {"P0.x", 0, {}, {}, {}, "P0.x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Each case starts from an empty folder, so names from the previous case cannot count as
    // taken.
    fs::path dir = adtest::testDir() / "out";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : c.files) adtest::writeFile(dir / f, "x");
    for (const auto& f : c.folders) fs::create_directory(dir / f);
    for (const auto& f : c.danglingLinks) fs::create_symlink(dir / "nowhere", dir / f);
    // The expected name is a full path inside the folder, or "" for none.
    std::string expected = *c.expected ? (dir / c.expected).string() : "";
    EXPECT_EQ(FileName((dir / c.pattern).string()).NextFreeName(c.start), expected);
  }
}

TEST(FileName, NextFreeNameOfABareNameStaysInTheCurrentFolder) {
  adtest::writeFile("ALBUM001.qla", "x");  // the test folder is the current folder
  // A bare pattern gives a bare name, not a full path.
  EXPECT_EQ(FileName("ALBUM000.qla").NextFreeName(1), "ALBUM002.qla");
}

// A folder that cannot be searched gives no name: nothing in it can be found free. The
// folder is a file, or one this process may not search (tried as another user, since
// root may search any folder; the modes deny the owner and others alike); a folder that
// may be searched but not listed still gives its first free name.
TEST(FileName, NextFreeNameInAFolderThatCannotBeSearchedIsNone) {
  const fs::path plain = adtest::testDir() / "plain";
  adtest::writeFile(plain, "a file");
  // When the folder part is a regular file, no name is found.
  EXPECT_EQ(FileName((plain / "ALBUM000.qla").string()).NextFreeName(1), "");

  ::chmod(adtest::testDir().c_str(), 0755);
  struct Case {
    mode_t mode;
    bool named;
  } cases[] = {{0600, false}, {0644, false}, {0711, true}, {0755, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path dir = adtest::testDir() / "albums";
    fs::create_directories(dir);
    adtest::writeFile(dir / "ALBUM001.qla", "x");
    ::chmod(dir.c_str(), c.mode);
    const std::string expected = c.named ? (dir / "ALBUM002.qla").string() : "";
    const FileName pattern((dir / "ALBUM000.qla").string());
    // asOtherUser runs the check as another user, since root may search any folder.
    EXPECT_TRUE(adtest::asOtherUser([&] { return pattern.NextFreeName(1) == expected; }));
    fs::remove_all(dir);
  }
}

// Whether CheckDirs should create folders, its expected result, and which folders must then exist
// or be absent.
struct CheckDirsCase {
  const char* path;  // below the test folder
  bool create;
  bool result;
  std::vector<std::string> foldersAfter, missingAfter;
};

TEST(FileName, CheckDirsTestsAndMakesFoldersFromTheTop) {
  // Only the part up to the last separator counts as folders: "x/y" makes just x, "x/y/" makes
  // both. Without create, it only reports whether they exist. Below a file it fails and makes
  // nothing.
  const CheckDirsCase cases[] = {
      {"x/y/", true, true, {"x", "x/y"}, {}},
      {"x/y", true, true, {"x"}, {"x/y"}},
      {"x/y/", false, false, {}, {"x"}},
      {"f/y/", true, false, {}, {"f/y"}},  // f is a file
      {"d/y/", false, true, {"d/y"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fs::path base = adtest::testDir() / "t";
    fs::remove_all(base);
    // Each case starts from a fresh tree holding the folder d/y and the file f.
    fs::create_directories(base / "d/y");
    adtest::writeFile(base / "f", "x");
    EXPECT_EQ(FileName((base / c.path).string()).CheckDirs(c.create), c.result);
    for (const auto& d : c.foldersAfter) EXPECT_TRUE(fs::is_directory(base / d)) << d;
    for (const auto& d : c.missingAfter) EXPECT_FALSE(fs::is_directory(base / d)) << d;
  }
}

TEST(FileHelpers, AnswerForFilesFoldersAndMissingPaths) {
  fs::path file = adtest::testDir() / "a.bin";
  fs::path folder = adtest::testDir() / "folder";
  fs::path missing = adtest::testDir() / "missing";
  adtest::writeFile(file, "12345");
  fs::create_directory(folder);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // FileTime is nanoseconds since the epoch, built from the file's modification time.
  const FileTime fileTime = static_cast<FileTime>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;

  const fs::path dangling = adtest::testDir() / "dangling", toFolder = adtest::testDir() / "to-folder";
  fs::create_symlink(missing, dangling);
  fs::create_symlink(folder, toFolder);

  struct Case {
    fs::path path;
    bool exists;
    bool occupied;  // a save there asks first
    std::optional<uint64_t> size;
    std::optional<FileTime> time;
    std::string existingDir;
  } cases[] = {
      {file, true, true, 5, fileTime, ""},
      {folder, false, false, {}, {}, folder.string()},
      {missing, false, false, {}, {}, ""},
      {dangling, false, true, {}, {}, ""},
      {toFolder, false, true, {}, {}, toFolder.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileName f(c.path.string());
    EXPECT_EQ(f.Exists(), c.exists);
    EXPECT_EQ(f.Occupied(), c.occupied);
    // A sentinel value that must survive a failed call: failure leaves the output untouched. The
    // time below uses -1 the same way.
    uint64_t size = 77;
    EXPECT_EQ(f.GetSize(size), c.size.has_value());
    EXPECT_EQ(size, c.size.value_or(77));
    FileTime time = -1;
    EXPECT_EQ(GetFileWriteTime(c.path.string(), time), c.time.has_value());
    EXPECT_EQ(time, c.time.value_or(-1));
    EXPECT_EQ(GetExistingDir(c.path.string()), c.existingDir);
  }
}

TEST(FileHelpers, SizesBeyond4GiBAreWhole) {
  fs::path file = adtest::testDir() / "big.bin";
  adtest::writeFile(file, "");
  // 5 GiB + 3 = 5368709123 bytes, above 2^32, so a size kept in 32 bits would come out as 3.
  const uint64_t big = (uint64_t{5} << 30) + 3;
  fs::resize_file(file, big);  // sparse: takes no space
  uint64_t size = 0;
  ASSERT_TRUE(FileName(file.string()).GetSize(size));
  EXPECT_EQ(size, big);
}

// A clock whose sleeps advance it at once and run an action when time passes a mark.
class ScriptClock final : public platform::Clock {
 public:
  // Time is kept as an atomic tick count, since a worker thread sleeps on this clock in the Wait
  // test.
  time_point now() const override { return time_point(duration(now_.load())); }
  void sleepFor(duration d) override {
    // Sleeping only advances the count. Once the mark is reached, the action is taken out before
    // it is called, so it runs once.
    now_ += d.count();
    if (action_ && now() >= time_point(mark_)) std::exchange(action_, nullptr)();
  }
  // Only one mark is held; a second call replaces the first.
  void at(milliseconds mark, std::function<void()> action) {
    mark_ = mark;
    action_ = std::move(action);
  }
  milliseconds elapsed() const {
    return std::chrono::duration_cast<milliseconds>(now().time_since_epoch());
  }

 private:
  std::atomic<duration::rep> now_{0};
  duration mark_{};
  std::function<void()> action_;
};

TEST(FileHelpers, FileWaitsEndWhenTheStateHoldsOrAfterTheLimit) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  const std::string path = (adtest::testDir() / "temp.dvf").string();
  // Each case gives the file's state at the start, when it flips (if ever), which wait to run, its
  // result, and the window of virtual time it must end in.
  struct Case {
    const char* name;
    bool present;               // at the start
    std::optional<int> flipAt;  // ms after which the file appears or goes
    bool waitForPresence;
    bool result;
    int minMs, maxMs;           // elapsed virtual time
  } cases[] = {
      {"already there", true, {}, true, true, 0, 0},
      {"appears after 3 s", false, 3000, true, true, 3000, 3020},
      {"never appears", false, {}, true, false, 10000, 10040},
      {"already gone", false, {}, false, true, 0, 0},
      {"goes after 3 s", true, 3000, false, true, 3000, 3020},
      {"never goes", true, {}, false, false, 10000, 10040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    if (c.present) adtest::writeFile(path, "x");
    ScriptClock clock;
    if (c.flipAt) {
      // The file appears or goes during the wait's own sleep, once virtual time passes the mark.
      clock.at(milliseconds(*c.flipAt), [&] {
        if (c.present) fs::remove(path);
        else adtest::writeFile(path, "x");
      });
    }
    bool result = c.waitForPresence ? WaitFileExists(path, clock) : WaitFileGone(path, clock);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(clock.elapsed().count(), c.minMs);
    EXPECT_LE(clock.elapsed().count(), c.maxMs);
  }
}

TEST(FileHelpers, WaitPumpsEventsOnlyOnTheGuiThread) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  // Counts each event delivered to it; the return is true because the count is never zero after
  // the increment.
  struct Counter : QObject {
    int seen = 0;
    bool event(QEvent*) override { return ++seen; }
  } counter;
  const auto post = [&] { QCoreApplication::postEvent(&counter, new QEvent(QEvent::User)); };

  // Sleeps of 10 ms while more than 10 ms are asked for; none otherwise.
  for (uint32_t ms : {0u, 30u}) {
    SCOPED_TRACE(ms);
    counter.seen = 0;
    post();
    ScriptClock clock;
    Wait(ms, clock);
    // 30 ms passes as three sleeps of 10 ms on the script clock. The posted event is delivered
    // even by a wait of 0.
    EXPECT_EQ(clock.elapsed().count(), ms);
    EXPECT_EQ(counter.seen, 1);
  }
  // A short wait does not sleep: it keeps processing events until the time is up.
  counter.seen = 0;
  post();
  auto start = std::chrono::steady_clock::now();
  // Uses the real clock: without sleeping, the wait must still last the full 5 ms.
  Wait(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(5));
  EXPECT_EQ(counter.seen, 1);

  // A worker thread only sleeps: the GUI thread's event stays pending.
  counter.seen = 0;
  post();
  ScriptClock clock;
  // Joined before the checks, so the worker's wait has ended. The event posted to the GUI thread
  // is delivered only by the processEvents call that follows.
  std::thread([&] { Wait(25, clock); }).join();
  EXPECT_EQ(clock.elapsed().count(), 25);
  EXPECT_EQ(counter.seen, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.seen, 1);
}

}  // namespace
