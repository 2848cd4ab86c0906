#include "testsupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"

extern char** environ;

namespace adtest {
namespace fs = std::filesystem;

namespace {

fs::path g_testDir;
// Recorded once, before the first change of directory, so each test returns to the directory the
// executable started in.
fs::path g_originalCwd;

void setEnv(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

// Gives each test its own HOME, XDG folders and current directory.
class TestFolders : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "adtest-XXXXXX").string();
    // mkdtemp fills in the Xs of pattern in place, so the folder's name is read back from it.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    g_testDir = pattern;
    fs::create_directories(g_testDir / ".config");
    fs::create_directories(g_testDir / ".local/share");
    fs::create_directories(g_testDir / ".cache");
    fs::create_directories(g_testDir / "run");
    ::chmod((g_testDir / "run").c_str(), 0700);
    setEnv("HOME", g_testDir);
    setEnv("XDG_CONFIG_HOME", g_testDir / ".config");
    setEnv("XDG_DATA_HOME", g_testDir / ".local/share");
    setEnv("XDG_CACHE_HOME", g_testDir / ".cache");
    setEnv("XDG_RUNTIME_DIR", g_testDir / "run");
    ::unsetenv("ZEB_REGISTRY_FILE");
    if (g_originalCwd.empty()) g_originalCwd = fs::current_path();
    fs::current_path(g_testDir);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    fs::current_path(g_originalCwd);
    // Setting AD_KEEP_TEST_DIRS keeps every test's folder for inspection; removal errors are
    // ignored.
    if (!std::getenv("AD_KEEP_TEST_DIRS")) {
      std::error_code ec;
      fs::remove_all(g_testDir, ec);
    }
  }
};

}  // namespace

// Empty until the first test starts; afterwards it names the current test's folder, or the folder
// of the last test that ran.
fs::path testDir() { return g_testDir; }

fs::path artefactDir() {
#ifdef AD_BIN_DIR
  fs::path dir = fs::path(AD_BIN_DIR).parent_path() / "test-artefacts";
#else
  fs::path dir = g_originalCwd / "test-artefacts";
#endif
  fs::create_directories(dir);
  return dir;
}

// Only the variable's presence counts, whatever its value.
bool peersRequired() { return std::getenv("ALBUMDESK_CI_PEERS") != nullptr; }

// A name with a slash is checked as a path; otherwise each non-empty PATH entry is tried, so an
// empty entry never means the current directory.
bool haveTool(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

namespace {
// Reads until end of file or a read error; on an error it returns what was read so far.
std::string drain(int fd) {
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}
}  // namespace

// Returns the program's exit status, or -1 when argv is empty, a temporary file or the spawn
// fails, or the program ends by a signal. The files are unlinked at once and stay readable through
// their descriptors.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  if (argv.empty()) return -1;
  // Output and errors go to temporary files, so a chatty program never blocks on a pipe.
  char outName[] = "/tmp/adrun-out-XXXXXX";
  char errName[] = "/tmp/adrun-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  if (outFd < 0 || errFd < 0) return -1;
  ::unlink(outName);
  ::unlink(errName);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads input sees end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  int result = -1;
  if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  // Both descriptors were rewound above, so this reads everything the program wrote from the
  // start.
  if (out) *out = drain(outFd);
  if (err) *err = drain(errFd);
  ::close(outFd);
  ::close(errFd);
  return result;
}

// nullopt only when the file cannot be opened; an empty file gives "".
std::optional<std::string> readFileIfThere(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string readFile(const fs::path& path) {
  std::optional<std::string> bytes = readFileIfThere(path);
  if (!bytes) throw std::runtime_error("cannot read " + path.string());
  return *std::move(bytes);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The return after the switch covers values outside the enumerators.
const char* describe(NotAKeptFile what) {
  switch (what) {
    case NotAKeptFile::Pipe: return "a named pipe";
    case NotAKeptFile::Socket: return "a socket";
    case NotAKeptFile::Folder: return "a folder";
    case NotAKeptFile::Oversized: return "a 200 MB file";
  }
  return "?";
}

// 200 << 20 = 209715200 bytes.
constexpr off_t kOversized = off_t{200} << 20;

// The ASSERT macros return from this function at their first failure, leaving the rest unplanted.
// Oversized uses O_EXCL, so an existing file fails it; ftruncate extends past `start` without
// writing the rest.
void plant(const fs::path& path, NotAKeptFile what, const std::string& start) {
  switch (what) {
    case NotAKeptFile::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case NotAKeptFile::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Strictly less, so the copied path keeps room for its terminating NUL.
      ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
      std::strcpy(address.sun_path, path.c_str());
      // The socket's name stays when the socket is closed; nobody listens there then.
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
      ::close(fd);
      break;
    }
    case NotAKeptFile::Folder: ASSERT_TRUE(fs::create_directory(path)) << path; break;
    case NotAKeptFile::Oversized: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << path;
      EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
      EXPECT_EQ(::ftruncate(fd, kOversized), 0);
      ::close(fd);
      break;
    }
  }
}

// lstat does not follow symbolic links, so a link in the planted place does not count; Oversized
// also needs the exact planted size.
bool stillPlanted(const fs::path& path, NotAKeptFile what) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  switch (what) {
    case NotAKeptFile::Pipe: return S_ISFIFO(st.st_mode);
    case NotAKeptFile::Socket: return S_ISSOCK(st.st_mode);
    case NotAKeptFile::Folder: return S_ISDIR(st.st_mode);
    case NotAKeptFile::Oversized: return S_ISREG(st.st_mode) && st.st_size == kOversized;
  }
  return false;
}

// Under root the child switches to uid and gid 65534 (group first, since after setuid it could no
// longer change it) and exits 2 if it cannot; otherwise check runs as the same user. True only on
// exit status 0.
bool asOtherUser(const std::function<bool()>& check) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Protocol: the child writes `bytes` and sends the temporary path down `ready`, closing it so the
// read loop below ends at end of file; it then waits on `go`. The constructor therefore returns
// only once the temporary file exists.
ChildSave::ChildSave(const fs::path& target, size_t bytes) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    platform::AtomicFileWriter writer(target.string());
    if (!writer.open()) ::_exit(2);
    // Writes whole 64 KiB pieces, so `bytes` rounds up: 100000 gives two pieces, 131072 bytes.
    const std::vector<char> piece(64 << 10, 'x');
    for (size_t done = 0; done < bytes; done += piece.size()) {
      if (!writer.write(piece.data(), piece.size())) ::_exit(3);
    }
    const std::string& name = writer.tempPath();
    if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(4);
    ::close(ready[1]);
    // Writes on until told what to do: a kill finds it writing.
    char what = 0;
    ::fcntl(go[0], F_SETFL, O_NONBLOCK);
    // The nonblocking read fails while nothing was sent; up to 32 more pieces (2 MiB) are written,
    // then it polls every millisecond.
    for (size_t more = 0; ::read(go[0], &what, 1) != 1; ++more) {
      if (more < 32 && !writer.write(piece.data(), piece.size())) ::_exit(3);
      if (more >= 32) ::usleep(1000);
    }
    ::_exit(what == 'c' && writer.commit() ? 0 : 5);
  }
  ::close(ready[1]);
  ::close(go[0]);
  go_ = go[1];
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(ready[0], buffer, sizeof buffer)) > 0) temporary_.append(buffer, static_cast<size_t>(n));
  ::close(ready[0]);
}

ChildSave::~ChildSave() { kill(); }

// The child is killed without committing, leaving whatever its writer had written; a second call
// does nothing.
void ChildSave::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ::close(go_);
}

// False when there is no child left or the child failed to commit; either way the child is reaped
// and later calls return false.
bool ChildSave::finish() {
  if (pid_ <= 0) return false;
  int status = 0;
  bool told = ::write(go_, "c", 1) == 1;
  ::close(go_);
  bool done = told && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  pid_ = -1;
  return done;
}

// A bind mount onto itself followed by a read-only remount needs mount privileges; without them
// the folder falls back to mode 0555.
ReadOnlyFolder::ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder);
  mounted_ = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
  // The first bind ignores MS_RDONLY, so read-only takes a separate remount; if that fails the
  // bind is undone.
  if (mounted_ && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    ::umount2(folder.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  if (!mounted_) ::chmod(folder.c_str(), 0555);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // Without a mount the mode is set to 0755, not to the mode the folder had before.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  else ::chmod(folder_.c_str(), 0755);
}

// A tmpfs of `bytes` size when mounting is allowed; otherwise RLIMIT_FSIZE caps each file the
// process writes, with SIGXFSZ ignored so writes past it fail instead of ending the process.
FullDisk::FullDisk(const fs::path& folder, size_t bytes) : folder_(folder) {
  fs::create_directories(folder);
  const std::string size = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
  if (mounted_) return;
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  oldLimit_ = limit.rlim_cur;
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Without a mount the file size limit becomes `room`. With one, filler takes all but `room` of the
// free space: 1048576 free and room 4096 write 1044480 bytes, 15 chunks of 65536 and a last of
// 61440.
void FullDisk::leave(size_t room) {
  if (!mounted_) {
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    if (!limited_) {
      oldLimit_ = limit.rlim_cur;
      oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    limit.rlim_cur = room;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return;
  }
  ::unlink((folder_ / ".filler").c_str());
  struct statvfs fs;
  if (::statvfs(folder_.c_str(), &fs) != 0) return;
  const unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  if (free <= room) return;
  const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> zeros(1 << 16, 0);
  for (unsigned long long left = free - room; left > 0;) {
    const ssize_t n = ::write(fd, zeros.data(), std::min<unsigned long long>(left, zeros.size()));
    if (n <= 0) break;
    left -= static_cast<unsigned long long>(n);
  }
  ::close(fd);
}

// The limit and handler are restored only if setting the limit succeeded.
FullDisk::~FullDisk() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  if (!limited_) return;
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = oldLimit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler_);
}

// gtest owns the appended listener and deletes it.
void installTestFolders() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
}

// ---- stand-in programs --------------------------------------------------------------------

StandInProgram::StandInProgram(const std::string& name, const std::string& commands)
    : name_(name), dir_(testDir() / ("stand-in-" + name)) {
  fs::create_directories(dir_);
  then(commands);
  // The PATH saved here is restored by the destructor; when PATH was unset, the default given here
  // is set instead.
  path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (dir_.string() + ":" + path_).c_str(), 1);
}

StandInProgram::~StandInProgram() { ::setenv("PATH", path_.c_str(), 1); }

// The script records its arguments one per line and a "---" line, then runs `commands`; an
// argument holding a newline reads back as several. $$ keeps each run's temporary file apart.
void StandInProgram::then(const std::string& commands) {
  const fs::path record = dir_ / "runs";
  // Each run writes its own file and appends it whole, so that runs at the same time do
  // not mix their lines.
  writeFile(dir_ / name_, "#!/bin/sh\n"
                          "run=\"" + record.string() + ".$$\"\n"
                          "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo ---; } > \"$run\"\n"
                          "cat \"$run\" >> \"" + record.string() + "\"\n"
                          "rm -f \"$run\"\n" +
                          commands + "\n");
  // Replaces all permission bits: the owner may read, write and run it, nobody else.
  fs::permissions(dir_ / name_, fs::perms::owner_all);
}

// Lines after the last "---", from a run still writing, are left out; no runs file gives an empty
// list.
std::vector<std::vector<std::string>> StandInProgram::runs() const {
  std::vector<std::vector<std::string>> runs;
  std::istringstream in(fs::exists(dir_ / "runs") ? readFile(dir_ / "runs") : std::string());
  std::vector<std::string> run;
  for (std::string line; std::getline(in, line);) {
    if (line == "---") {
      runs.push_back(run);
      run.clear();
    } else {
      run.push_back(line);
    }
  }
  return runs;
}

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
uint64_t statusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    // Fields are in kB: "VmRSS:   12345 kB" gives 12345 × 1024 = 12641280; stoull skips the
    // leading spaces and stops at " kB". 0 when the field is missing.
    if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

}  // namespace

MemoryRise::MemoryRise(uint64_t abortAbove) {
  // Writing 5 resets the peak resident size to the present one.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = statusBytes("VmRSS");
  // Checks every 2 ms and ends the whole process with status 3 once resident memory passes start
  // plus the limit; _Exit runs no destructors or gtest reporting.
  watchdog_ = std::thread([this, abortAbove] {
    while (!done_) {
      const uint64_t now = statusBytes("VmRSS");
      if (now > start_ + abortAbove) {
        std::fprintf(stderr, "resident memory rose by %llu MiB, past the test's limit of %llu MiB: ended\n",
                     static_cast<unsigned long long>((now - start_) >> 20),
                     static_cast<unsigned long long>(abortAbove >> 20));
        std::_Exit(3);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

MemoryRise::~MemoryRise() {
  // The watchdog must be joined before `this` goes, since its lambda reads start_ and done_.
  done_ = true;
  watchdog_.join();
}

uint64_t MemoryRise::rise() const {
  // The peak since the reset in the constructor, so a short rise between watchdog checks still
  // counts; 0 when it stayed below the start.
  const uint64_t peak = statusBytes("VmHWM");
  return peak > start_ ? peak - start_ : 0;
}

}  // namespace adtest
