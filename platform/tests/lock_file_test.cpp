// The one rule by which every lock file is taken, on real files in the test's folders:
// what is planted under a lock file's name is replaced where that is safe and told where
// it is not, and processes that meet a planted file at the same time still take turns.
#include "platform/lock_file.h"
#include "platform/single_instance.h"
#include "platform/testsupport/testsupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::LockFailure;
using platform::LockFile;
using Reason = LockFailure::Reason;

namespace {

constexpr uid_t kOtherUser = 65534;

// The lock file of the test's work folder, the folder made.
fs::path workLock() {
  fs::create_directories(adtest::testDir() / "Documents/ZEB");
  const fs::path path = platform::SingleInstanceLock::defaultPath();
  EXPECT_EQ(path, adtest::testDir() / "Documents/ZEB/ZEBStillImageApp4");
  return path;
}

bool plainFileOfOurs(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// What another process gets when it tries the lock at `path` without waiting.
LockFile::State takeInChild(const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    LockFile lock(path.string());
    ::_exit(static_cast<int>(lock.take(LockFile::Wait::No)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<LockFile::State>(WEXITSTATUS(status)) : LockFile::State::Unavailable;
}

void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::copy(name.begin(), name.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Plants something under `lock`; "" when this machine cannot make it (with the reason).
using Planter = std::function<std::string(const fs::path& lock, const fs::path& elsewhere)>;

struct Planted {
  const char* what;
  Planter plant;
};

const Planted kReplaced[] = {
    {"a link to a file",
     [](const fs::path& lock, const fs::path& elsewhere) {
       adtest::writeFile(elsewhere / "file", "kept");
       fs::create_symlink(elsewhere / "file", lock);
       return std::string("ok");
     }},
    {"a dangling link",
     [](const fs::path& lock, const fs::path& elsewhere) {
       fs::create_symlink(elsewhere / "made-through-the-link", lock);
       return std::string("ok");
     }},
    {"a link to a folder",
     [](const fs::path& lock, const fs::path& elsewhere) {
       fs::create_directories(elsewhere / "folder");
       fs::create_directory_symlink(elsewhere / "folder", lock);
       return std::string("ok");
     }},
    {"a FIFO", [](const fs::path& lock, const fs::path&) { return ::mkfifo(lock.c_str(), 0600) == 0 ? "ok" : ""; }},
    {"a socket",
     [](const fs::path& lock, const fs::path&) {
       makeSocket(lock);
       return std::string("ok");
     }},
    {"an empty folder",
     [](const fs::path& lock, const fs::path&) { return fs::create_directory(lock) ? "ok" : ""; }},
    {"a file of another user",
     [](const fs::path& lock, const fs::path&) {
       adtest::writeFile(lock, "theirs");
       ::chmod(lock.c_str(), 0644);
       return ::geteuid() == 0 && ::chown(lock.c_str(), kOtherUser, kOtherUser) == 0 ? "ok" : "";
     }},
};

// Nothing outside the lock's folder was made or changed through what was planted.
void nothingElsewhereChanged(const fs::path& elsewhere) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(elsewhere)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_TRUE(found.empty() || found == std::vector<std::string>{"file"} ||
              found == std::vector<std::string>{"folder"})
      << found.size() << " entries, first " << found.front();
  if (fs::exists(elsewhere / "file")) {
    EXPECT_EQ(adtest::readFile(elsewhere / "file"), "kept");
  }
}

}  // namespace

// Whatever is planted where the single-instance lock goes and may go is replaced by a
// plain file of ours, the lock is taken on it, and another process is refused.
TEST(LockFile, WhatIsPlantedIsReplacedByALockFileOfOurs) {
  const fs::path lock = workLock();
  for (const Planted& p : kReplaced) {
    SCOPED_TRACE(p.what);
    const fs::path elsewhere = adtest::testDir() / "elsewhere";
    fs::create_directories(elsewhere);
    if (p.plant(lock, elsewhere).empty()) {
      std::cout << "not tried: " << p.what << " (needs root)" << std::endl;
      continue;
    }
    for (LockFile::Wait wait : {LockFile::Wait::No, LockFile::Wait::Yes}) {
      LockFile taken(lock.string());
      ASSERT_EQ(taken.take(wait), LockFile::State::Held);
      EXPECT_TRUE(plainFileOfOurs(lock));
      EXPECT_EQ(taken.failure().reason, Reason::None);
      EXPECT_EQ(takeInChild(lock), LockFile::State::HeldElsewhere);
    }
    nothingElsewhereChanged(elsewhere);
    fs::remove_all(elsewhere);
    fs::remove(lock);
  }
}

// What may not be removed is left as it is, the lock is not taken and the failure says why.
TEST(LockFile, WhatMayNotBeReplacedIsTold) {
  const fs::path lock = workLock();
  const fs::path folder = lock.parent_path();

  // A folder with something in it.
  fs::create_directories(lock / "inside");
  adtest::writeFile(lock / "inside" / "file", "mine");
  for (LockFile::Wait wait : {LockFile::Wait::No, LockFile::Wait::Yes}) {
    LockFile taken(lock.string());
    EXPECT_EQ(taken.take(wait), LockFile::State::Unavailable);
    EXPECT_FALSE(taken.held());
    EXPECT_EQ(taken.failure().reason, Reason::FolderInPlace);
    EXPECT_EQ(taken.failure().path, lock.string());
  }
  EXPECT_EQ(adtest::readFile(lock / "inside" / "file"), "mine");
  fs::remove_all(lock);

  // No folder to make it in.
  LockFile missing((folder / "gone" / "lock").string());
  EXPECT_EQ(missing.take(LockFile::Wait::No), LockFile::State::Unavailable);
  EXPECT_EQ(missing.failure().reason, Reason::NotMade);
  EXPECT_EQ(missing.failure().error, ENOENT);

  // A link in a folder that is not ours, and a folder we may not write to.
  if (::geteuid() != 0) {
    std::cout << "not tried: a folder of another user (needs root)" << std::endl;
  } else {
    fs::create_symlink(folder / "elsewhere", lock);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    LockFile foreign(lock.string());
    EXPECT_EQ(foreign.take(LockFile::Wait::No), LockFile::State::Unavailable);
    EXPECT_EQ(foreign.failure().reason, Reason::NotRemovable);
    EXPECT_TRUE(fs::is_symlink(lock));
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
    fs::remove(lock);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  EXPECT_TRUE(adtest::asOtherUser([&] {
    LockFile unwritable(lock.string());
    return unwritable.take(LockFile::Wait::No) == LockFile::State::Unavailable &&
           unwritable.failure().reason == Reason::NotMade && unwritable.failure().error == EACCES;
  }));
  ::chmod(folder.c_str(), 0700);
}

// Many processes meeting the same planted file at once: exactly one holds the lock, and
// it stays the only one while it holds it (no two processes each replace what is there
// and lock files of their own).
TEST(LockFile, ProcessesMeetingAPlantedFileTogetherTakeTurns) {
  const fs::path lock = workLock();
  const fs::path elsewhere = adtest::testDir() / "elsewhere";
  constexpr int kProcesses = 8, kRounds = 24;
  const Planted* kinds[] = {&kReplaced[0], &kReplaced[3], &kReplaced[5]};  // a link, a FIFO, a folder
  for (int round = 0; round < kRounds; ++round) {
    const Planted& kind = *kinds[round % 3];
    SCOPED_TRACE(std::string(kind.what) + ", round " + std::to_string(round));
    fs::remove_all(lock);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    ASSERT_FALSE(kind.plant(lock, elsewhere).empty());
    int go[2], results[2], end[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(end), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        ::close(end[1]);
        char c;
        while (::read(go[0], &c, 1) > 0) {
        }  // all start together when the parent closes the pipe
        LockFile taken(lock.string());
        const char state = static_cast<char>(taken.take(LockFile::Wait::No));
        if (::write(results[1], &state, 1) != 1) ::_exit(2);
        while (::read(end[0], &c, 1) > 0) {
        }  // the holder holds on until every result is in
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(end[0]);
    ::close(go[1]);
    int held = 0, refused = 0;
    char state;
    for (int i = 0; i < kProcesses && ::read(results[0], &state, 1) == 1; ++i) {
      held += state == static_cast<char>(LockFile::State::Held);
      refused += state == static_cast<char>(LockFile::State::HeldElsewhere);
    }
    ::close(end[1]);
    ::close(results[0]);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(refused, kProcesses - 1);
    EXPECT_TRUE(plainFileOfOurs(lock));
  }
}

// Waiting locks over a lock file planted as a FIFO count every change of processes that
// run at the same time: none goes on without the lock.
TEST(LockFile, WaitingLocksOverAPlantedFifoLoseNoChange) {
  const fs::path folder = adtest::testDir() / ".config/ZEB";
  fs::create_directories(folder);
  const fs::path lock = folder / "counter.lock", counter = folder / "counter";
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  adtest::writeFile(counter, "0");
  constexpr int kProcesses = 6, kChanges = 40;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int n = 0; n < kChanges; ++n) {
        const platform::HeldLock held(lock.string());
        if (!held.held()) ::_exit(1);
        const int value = std::stoi(adtest::readFile(counter));
        adtest::writeFile(counter, std::to_string(value + 1));
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change went without the lock";
  }
  EXPECT_EQ(adtest::readFile(counter), std::to_string(kProcesses * kChanges));
  EXPECT_TRUE(plainFileOfOurs(lock));
}

// A lock file replaced between its open and its lock (renamed away or removed, made anew
// and taken by another holder meanwhile) is no lock: the path names another file than the
// one locked, and the lock is taken again on the file it names now. Without waiting that
// is refused while the other holds it; waiting, it is held once the other lets go. Never
// do both hold it.
TEST(LockFile, ALockFileReplacedBetweenItsOpenAndItsLockGivesOneHolder) {
  const fs::path lock = workLock();
  const fs::path away = lock.string() + ".away";
  struct Case {
    const char* what;
    bool renamed;  // else removed
    LockFile::Wait wait;
  } cases[] = {{"renamed, no wait", true, LockFile::Wait::No},
               {"removed, no wait", false, LockFile::Wait::No},
               {"renamed, waiting", true, LockFile::Wait::Yes},
               {"removed, waiting", false, LockFile::Wait::Yes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(lock);
    fs::remove(away);
    std::optional<LockFile> other;
    LockFile taken(lock.string());
    LockFile::State state;
    {
      adtest::BeforeLock hook([&](int) {
        if (!other) {
          // The first lock taken: its file goes and the new one at its name is held.
          if (c.renamed) {
            fs::rename(lock, away);
          } else {
            fs::remove(lock);
          }
          other.emplace(lock.string());
          other->take(LockFile::Wait::No);
        } else if (c.wait == LockFile::Wait::Yes) {
          other->release();  // the taker is about to wait for it
        }
      });
      state = taken.take(c.wait);
    }
    ASSERT_TRUE(other) << "the file was not replaced";
    EXPECT_FALSE(taken.held() && other->held()) << "two holders";
    if (c.wait == LockFile::Wait::No) {
      EXPECT_EQ(state, LockFile::State::HeldElsewhere);
      EXPECT_TRUE(other->held());
    } else {
      EXPECT_EQ(state, LockFile::State::Held);
      EXPECT_EQ(takeInChild(lock), LockFile::State::HeldElsewhere) << "the file the path names is held";
    }
  }
}
