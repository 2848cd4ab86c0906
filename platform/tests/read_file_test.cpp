// Opening a file to read never waits on what stands at its name, and reads only a
// regular file; a whole file is read within its bound.
#include "platform/read_file.h"
#include "platform/testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

using platform::FileKind;
using platform::WholeFile;
namespace fs = std::filesystem;

namespace {

// An open that waits would hang the test: SIGALRM ends it instead, as a failure.
struct Deadline {
  Deadline() { ::alarm(60); }
  ~Deadline() { ::alarm(0); }
};

}  // namespace

// What stands at a name, what the open finds there and the errno it gives: a pipe (with
// no writer, and with a writer that writes nothing) and a device are opened without
// waiting and closed again; a link is followed to what it names.
TEST(ReadFile, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
  const Deadline deadline;
  const fs::path dir = adtest::testDir() / "names";
  fs::create_directories(dir);
  adtest::writeFile(dir / "file", "bytes");
  adtest::plant(dir / "pipe", adtest::NotAKeptFile::Pipe);
  adtest::plant(dir / "written pipe", adtest::NotAKeptFile::Pipe);
  const int writer = ::open((dir / "written pipe").c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(writer, 0);
  adtest::plant(dir / "socket", adtest::NotAKeptFile::Socket);
  adtest::plant(dir / "folder", adtest::NotAKeptFile::Folder);
  fs::create_symlink(dir / "pipe", dir / "link to a pipe");
  fs::create_symlink(dir / "file", dir / "link to a file");
  const struct {
    fs::path path;
    FileKind kind;
    int error;  // 0: opened
  } cases[] = {
      {dir / "file", FileKind::Regular, 0},
      {dir / "link to a file", FileKind::Regular, 0},
      {dir / "pipe", FileKind::Pipe, ENXIO},
      {dir / "written pipe", FileKind::Pipe, ENXIO},
      {dir / "link to a pipe", FileKind::Pipe, ENXIO},
      {dir / "socket", FileKind::Socket, ENXIO},
      {dir / "folder", FileKind::Folder, EISDIR},
      {"/dev/zero", FileKind::Device, ENXIO},
      {dir / "missing", FileKind::Missing, ENOENT},
      {dir / "file" / "below a file", FileKind::Missing, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileKind found = FileKind::Other;
    errno = 0;
    const int fd = platform::openToRead(c.path.string(), &found);
    EXPECT_EQ(found, c.kind);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file would not wait for its bytes";
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
      std::FILE* stream = platform::openStreamToRead(c.path.string());
      EXPECT_EQ(stream, nullptr);
      if (stream) std::fclose(stream);
    }
  }
  // The pipes are as they were: nobody read from them, nobody waits on them.
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  ::close(writer);
}

// A whole file: read to its end (a file of /proc says it is empty and is not), within the
// bound (exactly the bound is read, one byte more is nothing at all), and what is not a
// file is told apart from what is missing and from what fails.
TEST(ReadFile, WholeFilesAreReadWithinTheirBound) {
  const Deadline deadline;
  const fs::path dir = adtest::testDir() / "whole";
  fs::create_directories(dir);
  const std::string kib(1024, 'x');
  adtest::writeFile(dir / "at the bound", kib);
  adtest::writeFile(dir / "past the bound", kib + "y");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  WholeFile f = platform::readWholeFile((dir / "at the bound").string(), kib.size());
  EXPECT_EQ(f.status, WholeFile::Status::Read);
  EXPECT_EQ(f.bytes, kib);
  f = platform::readWholeFile((dir / "past the bound").string(), kib.size());
  EXPECT_EQ(f.status, WholeFile::Status::TooLarge);
  EXPECT_TRUE(f.bytes.empty());
  f = platform::readWholeFile("/proc/self/status");
  EXPECT_EQ(f.status, WholeFile::Status::Read);
  EXPECT_NE(f.bytes.find("VmRSS"), std::string::npos);
  f = platform::readWholeFile((dir / "pipe").string());
  EXPECT_EQ(f.status, WholeFile::Status::NotAFile);
  EXPECT_EQ(f.kind, FileKind::Pipe);
  EXPECT_EQ(platform::readWholeFile((dir / "missing").string()).status, WholeFile::Status::Absent);
  EXPECT_EQ(platform::readWholeFile(dir.string()).status, WholeFile::Status::NotAFile);
  // A file that fails to read (here a folder's descriptor would; a read-protected file
  // fails its open): not absent, so not taken for a fresh start.
  adtest::writeFile(dir / "protected", "secret");
  ::chmod((dir / "protected").c_str(), 0);
  EXPECT_TRUE(adtest::asOtherUser([&] {
    return platform::readWholeFile((dir / "protected").string()).status == WholeFile::Status::Failed;
  }));
}

// A kept file of 200 MB (sparse: its bytes cost no disk) is refused having read only a
// little past the bound: the reading process's peak memory stays far below the file.
TEST(ReadFile, AKeptFileFarPastTheBoundCostsNoMoreThanTheBound) {
  const fs::path big = adtest::testDir() / "big.ini";
  adtest::plant(big, adtest::NotAKeptFile::Oversized);
  const pid_t child = ::fork();
  if (child == 0) {
    const WholeFile f = platform::readKeptFile(big.string());
    ::_exit(f.status == WholeFile::Status::TooLarge && f.bytes.empty() ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's peak counts the test process's own pages it shares; the file's 200 MB
  // would show far above this.
  EXPECT_LT(static_cast<uint64_t>(usage.ru_maxrss) << 10, uint64_t{100} << 20);
}
