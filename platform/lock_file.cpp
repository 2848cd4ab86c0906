#include "lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// How often a lock is tried again when what lies under its name changes meanwhile.
constexpr int kAttempts = 16;

using Reason = LockFailure::Reason;

int flockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool plainFileOfOurs(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// The lock file when it is a plain file of ours; -1 otherwise (errno set). It is made
// when nothing lies under its name. Non-blocking, so that a pipe cannot hold the open.
int openPlain(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !plainFileOfOurs(st)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Whether `path` still names the file open at `fd`.
bool namesFile(const std::string& path, int fd) {
  struct stat named, locked;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &locked) == 0 && named.st_dev == locked.st_dev &&
         named.st_ino == locked.st_ino;
}

// Whether an open that failed with `error` found something other than a plain file of
// ours, so that what lies under the name now may differ from what failed it.
bool changedSince(int error) { return error == ELOOP || error == EISDIR || error == EPERM || error == ENXIO; }

struct Split {
  std::string folder, name;
};
Split split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// An open folder, locked while the object lives.
class LockedFolder {
 public:
  explicit LockedFolder(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && flockRetrying(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Replaces what lies under the lock file's name when it is not a plain file of ours and
// may be removed, and makes the lock file in its place. Reason::None when the caller
// may open the lock file again (also when another process replaced it meanwhile).
LockFailure replacePlanted(const std::string& path, int openError) {
  const Split s = split(path);
  const LockedFolder folder(s.folder);
  if (folder.fd() < 0) return {Reason::NotMade, errno, path};
  struct stat dir, st;
  if (::fstat(folder.fd(), &dir) != 0) return {Reason::NotMade, errno, path};
  if (::fstatat(folder.fd(), s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return {Reason::NotMade, errno, path};
    // Nothing there now: the lock file itself could not be made, unless what failed the
    // open has gone meanwhile.
    return changedSince(openError) ? LockFailure{} : LockFailure{Reason::NotMade, openError, path};
  }
  // A plain file of ours is a lock file, maybe one another process holds: never removed.
  // It came meanwhile, or its mode keeps it from being opened.
  if (plainFileOfOurs(st)) {
    return changedSince(openError) ? LockFailure{} : LockFailure{Reason::NotMade, openError, path};
  }
  if (dir.st_uid != ::geteuid()) return {Reason::NotRemovable, EPERM, path};
  if (S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder.fd(), s.name.c_str(), AT_REMOVEDIR) != 0) {
      const int e = errno;
      return {e == ENOTEMPTY || e == EEXIST ? Reason::FolderInPlace : Reason::NotRemovable, e, path};
    }
  } else if (::unlinkat(folder.fd(), s.name.c_str(), 0) != 0) {
    return {Reason::NotRemovable, errno, path};
  }
  // Made at once, while the folder is locked; a process that made it first made it for both.
  const int fd = ::openat(folder.fd(), s.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) return {Reason::NotMade, errno, path};
  if (fd >= 0) ::close(fd);
  return {};
}

}  // namespace

LockFile::LockFile(std::string path) : path_(std::move(path)) {}

LockFile::~LockFile() { release(); }

LockFile::State LockFile::take(Wait wait) {
  if (fd_ >= 0) return State::Held;
  failure_ = {Reason::NotMade, EAGAIN, path_};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = openPlain(path_);
    if (fd < 0) {
      const LockFailure replaced = replacePlanted(path_, errno);
      if (replaced.reason != Reason::None) {
        failure_ = replaced;
        return State::Unavailable;
      }
      continue;
    }
    if (flockRetrying(fd, wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return State::HeldElsewhere;
      failure_ = {Reason::NotMade, e, path_};
      return State::Unavailable;
    }
    // The file locked must be the one the path names, or two processes could each
    // hold a lock on a file of their own.
    if (namesFile(path_, fd)) {
      fd_ = fd;
      failure_ = {};
      return State::Held;
    }
    ::close(fd);
  }
  return State::Unavailable;
}

void LockFile::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

HeldLock::HeldLock(const std::string& path) : lock_(path) { lock_.take(LockFile::Wait::Yes); }

}  // namespace platform
