#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  return FileKind::Other;
}

}  // namespace

int openToRead(const char* path, FileKind* found) {
  FileKind kind = FileKind::Missing;
  int fd = -1;
  int error = ENOENT;
  if (path) {
    // Without O_NONBLOCK the open of a named pipe waits for a writer, and that of some
    // devices for a carrier; O_NOCTTY keeps a terminal from becoming ours.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    error = errno;
    struct stat st;
    if (fd >= 0) {
      if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
      } else {
        kind = kindOf(st.st_mode);
      }
    } else if (error == ENXIO && ::stat(path, &st) == 0) {
      kind = kindOf(st.st_mode);  // a socket cannot be opened at all
    }
  }
  if (fd >= 0 && kind != FileKind::Regular) {
    ::close(fd);
    fd = -1;
    error = kind == FileKind::Folder ? EISDIR : ENXIO;
  }
  if (fd >= 0) {
    // Reads of the file block as reads of files do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  if (found) *found = kind;
  if (fd < 0) errno = error;
  return fd;
}

std::FILE* openStreamToRead(const char* path, FileKind* found) {
  const int fd = openToRead(path, found);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

bool isAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

WholeFile readWholeFile(const std::string& path, size_t limit) {
  WholeFile file;
  const int fd = openToRead(path, &file.kind);
  if (fd < 0) {
    file.error = errno;
    file.status = file.kind != FileKind::Missing ? WholeFile::Status::NotAFile
                  : isAbsence(file.error)       ? WholeFile::Status::Absent
                                                : WholeFile::Status::Failed;
    return file;
  }
  // Read until the end or past the bound (by less than a piece): the size the system
  // gives is not trusted (files of /proc give 0, and a file may grow while it is read).
  constexpr size_t kPiece = 64 * 1024;
  size_t done = 0;
  while (done <= limit) {
    file.bytes.resize(done + kPiece);
    const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file.error = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  file.status = file.error ? WholeFile::Status::Failed
                : done > limit ? WholeFile::Status::TooLarge
                               : WholeFile::Status::Read;
  if (file.status == WholeFile::Status::Read) {
    file.bytes.resize(done);
  } else {
    file.bytes.clear();
    file.bytes.shrink_to_fit();
  }
  return file;
}

const char* describeKind(FileKind kind) {
  switch (kind) {
    case FileKind::Missing: return "nothing";
    case FileKind::Regular: return "a file";
    case FileKind::Folder: return "a folder";
    case FileKind::Pipe: return "a named pipe";
    case FileKind::Socket: return "a socket";
    case FileKind::Device: return "a device";
    case FileKind::Other: break;
  }
  return "something other than a file";
}

}  // namespace platform
