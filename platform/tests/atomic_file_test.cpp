#include "platform/atomic_file.h"
#include "platform/testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
size_t filesIn(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}
}  // namespace

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  fs::path target = adtest::testDir() / "out" / "a.bin";
  fs::create_directories(target.parent_path());
  adtest::writeFile(target, "old content that is longer");
  ASSERT_TRUE(platform::writeFileAtomic(target.string(), "new"));
  EXPECT_EQ(adtest::readFile(target), "new");
  EXPECT_EQ(filesIn(target.parent_path()), 1u);
}

TEST(AtomicFile, UncommittedWriterLeavesTheOldFile) {
  fs::path target = adtest::testDir() / "out" / "a.bin";
  fs::create_directories(target.parent_path());
  adtest::writeFile(target, "old");
  {
    platform::AtomicFileWriter w(target.string());
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("partial", 7));
    EXPECT_TRUE(fs::exists(w.tempPath()));
  }
  EXPECT_EQ(adtest::readFile(target), "old");
  EXPECT_EQ(filesIn(target.parent_path()), 1u);
}

// A write that fails (the disk full part way) fails the writer for good: later writes,
// with room again, are refused, the commit fails, and the old file stays with nothing
// beside it.
TEST(AtomicFile, ACommitAfterAFailedWriteFailsAndKeepsTheOldFile) {
  const fs::path dir = adtest::testDir() / "full";
  adtest::FullDisk disk(dir, 1 << 20);
  SCOPED_TRACE(disk.how());
  const fs::path target = dir / "album.qla";
  adtest::writeFile(target, "old album");
  disk.leave(64 << 10);
  platform::AtomicFileWriter w(target.string());
  ASSERT_TRUE(w.open());
  const std::vector<char> piece(256 << 10, 'x');
  EXPECT_FALSE(w.write(piece.data(), piece.size()));
  disk.leave(4 << 20);
  EXPECT_FALSE(w.write("end", 3)) << "a writer that lost bytes wrote on";
  EXPECT_FALSE(w.commit());
  EXPECT_EQ(adtest::readFile(target), "old album");
  EXPECT_EQ(filesIn(dir), 1u);
}

// A write that fails records its file and the system's reason, whichever step failed (the
// temporary made, written or put in place), and leaves the old file as it was. The record
// is told once; a write that succeeds records nothing.
TEST(AtomicFile, AFailedWriteRecordsItsFileAndTheSystemsReason) {
  const fs::path base = adtest::testDir() / "out";
  const std::string big(1 << 20, 'x');
  struct Case {
    const char* what;
    std::string name;
    std::function<int(const fs::path& folder)> prepare;  // the reason expected
    std::string bytes;
  };
  std::optional<adtest::ReadOnlyFolder> readOnly;
  std::optional<adtest::FullDisk> full;
  const Case cases[] = {
      {"a read-only folder", "a.bin",
       [&](const fs::path& folder) {
         readOnly.emplace(folder);
         return readOnly->error();
       },
       "new"},
      {"a full disk", "a.bin",
       [&](const fs::path& folder) {
         full.emplace(folder, 256 << 10);
         adtest::writeFile(folder / "a.bin", "old");
         full->leave(16 << 10);
         return std::string(full->how()).find("ENOSPC") != std::string::npos ? ENOSPC : EFBIG;
       },
       big},
      {"a name too long", std::string(300, 'n'), [](const fs::path&) { return ENAMETOOLONG; }, "new"},
      {"a file that may not be written", "a.bin",
       [](const fs::path& folder) {
         ::chmod((folder / "a.bin").c_str(), 0444);
         return EACCES;
       },
       "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = base / c.what;
    fs::create_directories(folder);
    adtest::writeFile(folder / "a.bin", "old");
    const int expected = c.prepare(folder);
    const std::string target = (folder / c.name).string();
    platform::takeWriteFailure();
    errno = 0;
    EXPECT_FALSE(platform::writeFileAtomic(target, c.bytes));
    EXPECT_EQ(errno, expected);
    const platform::WriteFailure failure = platform::takeWriteFailure();
    EXPECT_EQ(failure.path, target);
    EXPECT_EQ(failure.error, expected);
    EXPECT_EQ(platform::takeWriteFailure().error, 0) << "told once";
    EXPECT_EQ(adtest::readFile(folder / "a.bin"), "old");
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_FALSE(platform::isTemporaryName(e.path().filename().string())) << e.path();
    }
    readOnly.reset();
    full.reset();
  }
  ASSERT_TRUE(platform::writeFileAtomic((base / "fine.bin").string(), "new"));
  EXPECT_EQ(platform::takeWriteFailure().error, 0);
}

TEST(AtomicFile, MissingFolderFails) {
  EXPECT_FALSE(platform::writeFileAtomic((adtest::testDir() / "no/such/x").string(), "x"));
  platform::AtomicFileWriter w((adtest::testDir() / "no/such/x").string());
  EXPECT_FALSE(w.open());
  EXPECT_FALSE(w.write("x", 1));
  EXPECT_FALSE(w.commit());
}

TEST(AtomicFile, ReplacedFilesKeepTheirPermissionsAndNewOnesFollowTheUmask) {
  fs::path dir = adtest::testDir() / "out";
  fs::create_directories(dir);
  mode_t oldMask = ::umask(027);
  struct Case {
    const char* name;
    int before;  // -1: no file yet
    mode_t after;
  } cases[] = {{"private.ini", 0600, 0600}, {"shared.reg", 0664, 0664}, {"script", 0750, 0750},
               {"new.qla", -1, 0640}};
  for (const auto& c : cases) {
    fs::path target = dir / c.name;
    if (c.before >= 0) {
      adtest::writeFile(target, "old");
      ::chmod(target.c_str(), static_cast<mode_t>(c.before));
    }
    ASSERT_TRUE(platform::writeFileAtomic(target.string(), "new")) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
  }
  ::umask(oldMask);
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedAndWhatItNamesIsLeftAlone) {
  fs::path real = adtest::testDir() / "real";
  fs::path links = adtest::testDir() / "links";
  fs::create_directories(real);
  fs::create_directories(links);
  adtest::writeFile(real / "settings.ini", "old");
  fs::create_symlink(real / "settings.ini", links / "absolute.ini");
  fs::create_symlink("../real/settings.ini", links / "relative.ini");
  fs::create_symlink("relative.ini", links / "chained.ini");
  fs::create_symlink("../real/made.ini", links / "dangling.ini");
  for (const char* link : {"absolute.ini", "relative.ini", "chained.ini", "dangling.ini"}) {
    ASSERT_TRUE(platform::writeFileAtomic((links / link).string(), link)) << link;
    EXPECT_FALSE(fs::is_symlink(links / link)) << link;
    EXPECT_EQ(adtest::readFile(links / link), link);
  }
  EXPECT_EQ(adtest::readFile(real / "settings.ini"), "old");
  EXPECT_FALSE(fs::exists(real / "made.ini"));
  EXPECT_EQ(filesIn(links), 4u);  // no temporary left in either folder
  EXPECT_EQ(filesIn(real), 1u);
}

TEST(AtomicFile, AFileThatMayNotBeWrittenIsLeftAsItWas) {
  fs::path dir = adtest::testDir() / "out";
  fs::create_directories(dir);
  ::chmod(adtest::testDir().c_str(), 0755);
  ::chmod(dir.c_str(), 0777);  // the folder lets anyone replace a file in it
  struct Case {
    const char* name;
    mode_t mode;
    bool ours;  // written by this process (else by another user)
    bool written;
  } cases[] = {{"read-only.jpg", 0444, true, false},   {"no bits.jpg", 0, true, false},
               {"owner writes.jpg", 0644, true, true}, {"others' file.jpg", 0644, false, false},
               {"all write.jpg", 0666, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = dir / c.name;
    adtest::writeFile(target, "kept");
    ::chmod(target.c_str(), c.mode);
    auto save = [&] {
      errno = 0;
      bool ok = platform::writeFileAtomic(target.string(), "new");
      return ok == c.written && (ok || errno == EACCES);
    };
    EXPECT_TRUE(c.ours ? save() : adtest::asOtherUser(save));
    ::chmod(target.c_str(), 0644);
    EXPECT_EQ(adtest::readFile(target), c.written ? "new" : "kept");
    EXPECT_EQ(filesIn(dir), static_cast<size_t>(&c - cases + 1)) << "a temporary was left";
  }

  // A target made read-only while the new file was being written stays too.
  fs::path target = dir / "late.jpg";
  adtest::writeFile(target, "kept");
  platform::AtomicFileWriter w(target.string());
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.write("new", 3));
  ::chmod(target.c_str(), 0444);
  EXPECT_FALSE(w.commit());
  EXPECT_EQ(adtest::readFile(target), "kept");
  EXPECT_FALSE(fs::exists(w.tempPath()));
}

namespace {
std::vector<std::string> temporariesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) {
    if (platform::isTemporaryName(e.path().filename().string())) names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST(AtomicFile, ASaveKilledHalfWayLeavesATemporaryThatTheNextSaveRemoves) {
  fs::path dir = adtest::testDir() / "out";
  fs::create_directories(dir);
  fs::path target = dir / "album.qla";
  adtest::writeFile(target, "old album");

  // Another save of the same target is at work all the while: its temporary stays.
  adtest::ChildSave live(target);
  ASSERT_FALSE(live.temporary().empty());
  adtest::ChildSave killed(target);
  ASSERT_FALSE(killed.temporary().empty());
  killed.kill();
  EXPECT_GE(fs::file_size(killed.temporary()), 1u << 20);
  EXPECT_TRUE(platform::isTemporaryNameOf(fs::path(killed.temporary()).filename().string(), "album.qla"));
  std::vector<std::string> both = {live.temporary(), killed.temporary()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(temporariesIn(dir), both);
  EXPECT_EQ(adtest::readFile(target), "old album");

  ASSERT_TRUE(platform::writeFileAtomic(target.string(), "new album"));
  EXPECT_EQ(adtest::readFile(target), "new album");
  EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{live.temporary()});
  EXPECT_TRUE(live.finish());
  EXPECT_GE(fs::file_size(target), 1u << 20) << "the live save completed";
  EXPECT_EQ(filesIn(dir), 1u);
}

TEST(AtomicFile, StaleTemporariesOfAFolderAreRemovedAndNothingElse) {
  fs::path dir = adtest::testDir() / "work";
  fs::create_directories(dir);
  std::vector<std::string> kept = {"notes.tmp", "a.~Ab3.tmp", "b.~Ab3dE!9x.tmp", "c.~Ab3dEf9x.tmpx", "zbm0001.bmp"};
  for (const auto& name : kept) adtest::writeFile(dir / name, "user's");
  fs::create_symlink("zbm0001.bmp", dir / "link.~Ab3dEf9x.tmp");
  for (const char* target : {"temp.dvf", "zbm0002.jpg"}) {
    adtest::ChildSave killed(dir / target, 64 << 10);
    ASSERT_FALSE(killed.temporary().empty());
    killed.kill();
  }
  adtest::ChildSave live(dir / "settings.ini", 64 << 10);
  ASSERT_EQ(temporariesIn(dir).size(), 4u);  // two killed, one live, the link

  EXPECT_EQ(platform::removeStaleTemporaries(dir.string() + "/"), 2u);
  std::vector<std::string> left = {(dir / "link.~Ab3dEf9x.tmp").string(), live.temporary()};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(temporariesIn(dir), left);
  for (const auto& name : kept) EXPECT_EQ(adtest::readFile(dir / name), "user's") << name;
  EXPECT_TRUE(live.finish());
}

// The names the program owns in a folder are "<name>.~<tag>.tmp": a name of one byte or
// more, then ".~", a tag of exactly eight ASCII letters or digits, and ".tmp". A file of
// that form that no writer holds is cleaned; every other name is the user's, also one
// that only looks like it: no name before the mark, a tag one character short or long, a
// character just outside each range of the tag.
TEST(AtomicFile, OnlyNamesOfTheTemporaryFormAreCleaned) {
  const fs::path dir = adtest::testDir() / "work";
  fs::create_directories(dir);
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"a.~Ab3dEf9x.tmp", true},    {".~Ab3dEf9x.tmp", false},    {"a.~Ab3dEf9.tmp", false},
      {"a.~Ab3dEf9xY.tmp", false},  {"a.~AZaz09Mm.tmp", true},    {"a.~@Zaz09Mm.tmp", false},
      {"a.~A[az09Mm.tmp", false},   {"a.~AZ`z09Mm.tmp", false},   {"a.~AZa{09Mm.tmp", false},
      {"a.~AZaz:9Mm.tmp", false},   {"a.~AZaz0\xC3\xA9M.tmp", false}, {"a.-Ab3dEf9x.tmp", false},
      {"a~~Ab3dEf9x.tmp", false},   {"a.~Ab3dEf9x.TMP", false},   {".~.~Ab3dEf9x.tmp", true},
  };
  size_t ours = 0;
  for (const Case& c : cases) {
    adtest::writeFile(dir / c.name, "user's");
    ours += c.ours;
  }
  EXPECT_EQ(platform::removeStaleTemporaries(dir.string()), ours);
  for (const Case& c : cases) {
    EXPECT_EQ(platform::isTemporaryName(c.name), c.ours) << c.name;
    EXPECT_EQ(fs::exists(dir / c.name), !c.ours) << c.name;
  }
}

TEST(AtomicFile, TemporaryNamesStayWithinTheLimitAndWholeCharacters) {
  // 85 three-byte characters: a 255-byte name.
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xE3\x81\x82";
  struct Case {
    std::string name;
    size_t kept;  // bytes of the name in the temporary's
  } cases[] = {{"a.jpg", 5}, {std::string(241, 'n'), 241}, {std::string(242, 'n'), 241}, {japanese, 240}};
  for (const Case& c : cases) {
    const std::string temp = platform::temporaryName(c.name, "Ab3dEf9x");
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(temp, c.name.substr(0, c.kept) + ".~Ab3dEf9x.tmp");
    EXPECT_TRUE(platform::isTemporaryNameOf(temp, c.name));
    EXPECT_FALSE(platform::isTemporaryNameOf(temp, "b" + c.name.substr(1)));
  }
}

TEST(AtomicFile, NewWorkFilesAreNeverMadeThroughALink) {
  fs::path dir = adtest::testDir() / "work";
  fs::create_directories(dir);
  fs::create_symlink(adtest::testDir() / "elsewhere", dir / "zbmt.jpg");
  EXPECT_LT(platform::createNewFile((dir / "zbmt.jpg").string()), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(fs::exists(adtest::testDir() / "elsewhere"));
  const int fd = platform::createNewFile((dir / "zbmt.bmp").string());
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST(AtomicFile, NamesAtTheLengthLimitCanBeWritten) {
  fs::path dir = adtest::testDir() / "out";
  fs::create_directories(dir);
  for (size_t len : {250u, 255u}) {
    fs::path target = dir / (std::string(len - 4, 'n') + ".JPG");
    ASSERT_TRUE(platform::writeFileAtomic(target.string(), "x")) << len;
    EXPECT_EQ(adtest::readFile(target), "x");
    ASSERT_TRUE(platform::writeFileAtomic(target.string(), "y")) << len;
    EXPECT_EQ(adtest::readFile(target), "y");
  }
  EXPECT_EQ(filesIn(dir), 2u);
}

namespace {

// A folder and a link to another folder that change places, so that the folder's path
// names the other folder: by exchanging the two names where the file system can (the
// path names one of the two folders at every moment), else by renaming and linking.
class FolderSwap {
 public:
  FolderSwap(fs::path folder, const fs::path& other) : folder_(std::move(folder)), link_(folder_.string() + ".link") {
    fs::create_symlink(other, link_);
  }
  // The folder's path names the other folder after one call, its own after the next.
  void swap() {
    if (exchange_ && ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
      swapped_ = !swapped_;
      return;
    }
    exchange_ = false;
    const fs::path away = folder_.string() + ".away";
    if (!swapped_) {
      fs::rename(folder_, away);
      fs::rename(link_, folder_);
    } else {
      fs::rename(folder_, link_);
      fs::rename(away, folder_);
    }
    swapped_ = !swapped_;
  }
  bool swapped() const { return swapped_; }

 private:
  fs::path folder_, link_;
  bool exchange_ = true;
  bool swapped_ = false;
};

// Swaps on and on, on a thread of its own, between go() and stop(); stop() leaves the
// folder in its place.
class Swapper {
 public:
  explicit Swapper(FolderSwap& swap) : swap_(swap), thread_([this] { loop(); }) {}
  ~Swapper() {
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Starts swapping and returns once the folder has changed places at least once.
  void go() {
    std::unique_lock lock(m_);
    running_ = true;
    cv_.notify_all();
    const size_t before = swaps_;
    cv_.wait(lock, [&] { return swaps_ > before; });
  }
  void stop() {
    std::unique_lock lock(m_);
    running_ = false;
    cv_.notify_all();
    cv_.wait(lock, [&] { return idle_; });
  }
  size_t swaps() {
    std::lock_guard lock(m_);
    return swaps_;
  }

 private:
  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      idle_ = !running_ && !swap_.swapped();
      cv_.notify_all();
      cv_.wait(lock, [&] { return quit_ || running_ || swap_.swapped(); });
      if (quit_ && !swap_.swapped()) return;
      lock.unlock();
      swap_.swap();
      lock.lock();
      ++swaps_;
    }
  }

  FolderSwap& swap_;
  std::mutex m_;
  std::condition_variable cv_;
  bool running_ = false, quit_ = false, idle_ = true;
  size_t swaps_ = 0;
  std::thread thread_;
};

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return {adtest::readFile(file), st.st_ino};
}

}  // namespace

// The folder of a save is the one its path named when the save began: a folder swapped
// for a link to another folder while the save runs (by another program, on purpose or
// not) does not take the file, and nothing of that name in the other folder is replaced
// or made. A link on the way to the folder is followed when the save begins.
TEST(AtomicFile, ASaveLandsInTheFolderItBeganIn) {
  const fs::path chosen = adtest::testDir() / "chosen", other = adtest::testDir() / "other";
  fs::create_directories(chosen);
  fs::create_directories(other);
  adtest::writeFile(chosen / "album.qla", "old album");
  adtest::writeFile(other / "album.qla", "the other folder's own");
  const FileState others = stateOf(other / "album.qla");
  struct stat st;
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  const ino_t chosenFolder = st.st_ino;
  FolderSwap swap(chosen, other);
  const std::string target = (chosen / "album.qla").string();

  // Where the save has landed: only in the chosen folder, and nothing else is there.
  auto landedWhole = [&](const std::string& bytes) {
    struct stat now;
    return !swap.swapped() && ::stat(chosen.c_str(), &now) == 0 && now.st_ino == chosenFolder &&
           filesIn(chosen) == 1 && adtest::readFile(chosen / "album.qla") == bytes &&
           stateOf(other / "album.qla") == others && filesIn(other) == 1;
  };

  // Swapped once or twice between the steps of a save: after the temporary was made,
  // and as the file is put in place.
  struct Case {
    const char* when;
    int afterOpen, beforeRename;  // swaps at each point
  } cases[] = {{"after the temporary was made", 1, 0},
               {"as the file is put in place", 0, 1},
               {"at both", 1, 1},
               {"after the temporary was made and back", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string bytes = std::string("saved, swapped ") + c.when;
    {
      platform::AtomicFileWriter w(target);
      ASSERT_TRUE(w.open());
      for (int i = 0; i < c.afterOpen; ++i) swap.swap();
      ASSERT_TRUE(w.write(bytes.data(), bytes.size()));
      adtest::BeforeRename hook([&](const char*) {
        for (int i = 0; i < c.beforeRename; ++i) swap.swap();
      });
      EXPECT_TRUE(w.commit());
    }
    if (swap.swapped()) swap.swap();
    EXPECT_TRUE(landedWhole(bytes));
  }

  // Swapped on and on while saves are written and put in place.
  constexpr int kSaves = 500;
  int landed = 0;
  std::string last = adtest::readFile(target);
  {
    Swapper swapper(swap);
    for (int i = 0; i < kSaves; ++i) {
      const std::string bytes = "save " + std::to_string(i);
      platform::AtomicFileWriter w(target);
      ASSERT_TRUE(w.open());
      swapper.go();
      const bool committed = w.write(bytes.data(), bytes.size()) && w.commit();
      swapper.stop();
      if (committed) last = bytes;
      ASSERT_TRUE(landedWhole(last)) << "save " << i;
      landed += committed;
    }
    EXPECT_GE(swapper.swaps(), size_t{2 * kSaves});
  }
  EXPECT_EQ(landed, kSaves) << "a save that held its folder failed";

  // A link on the way to the folder: the save goes where the link leads.
  fs::create_symlink(chosen, adtest::testDir() / "Desktop");
  ASSERT_TRUE(platform::writeFileAtomic((adtest::testDir() / "Desktop/album.qla").string(), "through a link"));
  EXPECT_EQ(adtest::readFile(chosen / "album.qla"), "through a link");
  EXPECT_TRUE(fs::is_symlink(adtest::testDir() / "Desktop"));
}
