// Lock files: files that exist only to carry an flock, so that processes take turns.
//
// Every lock of the program is taken by one rule. The lock file is a plain file of the
// user's own; it is opened without following a symbolic link and without blocking on a
// pipe. Anything else found under its name was planted there, or left by something else,
// and is replaced where that is safe, in a folder of the user's own and never through a
// link: a link (to anything, or dangling), a pipe, a socket, a device or a file of
// another user is unlinked, an empty folder is removed. A folder with something in it,
// anything in a folder that is not the user's, and anything that cannot be removed or
// made is not touched: the lock then cannot be taken, and the caller says why. A lock is
// never skipped.
//
// Replacing goes under an flock on the folder itself, so that two processes that find a
// planted file at the same time cannot each remove what the other made and lock files of
// their own. Once a lock is taken, the path must still name the file locked; when it
// names another (the file was replaced meanwhile), the lock is taken again on the file it
// names now. The descriptor is closed on exec, so programs started by the holder do not
// keep a lock alive after it has gone; the kernel drops the lock however the holder ends.
#pragma once

#include <string>

namespace platform {

// Why a lock file could not be taken.
struct LockFailure {
  enum class Reason {
    None,
    FolderInPlace,  // a folder that is not empty lies under the lock file's name
    NotRemovable,   // something that is not a plain file of ours lies there and may not be removed
    NotMade,        // the lock file cannot be made or opened (no folder, no right, no room)
  };
  Reason reason = Reason::None;
  int error = 0;  // the system's error number of the step that failed
  std::string path;
};

// A lock file and the exclusive lock on it, held while the object lives or until released.
class LockFile {
 public:
  enum class State { Held, HeldElsewhere, Unavailable };
  enum class Wait { Yes, No };

  explicit LockFile(std::string path);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes the lock; with Wait::Yes it waits while another process holds it (then it never
  // gives HeldElsewhere). Unavailable when the rule above finds no file it may lock:
  // failure() says why.
  State take(Wait wait);
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const LockFailure& failure() const { return failure_; }

 private:
  std::string path_;
  int fd_ = -1;
  LockFailure failure_;
};

// An exclusive lock on the lock file at `path`, waited for, held while the object lives.
// When the lock cannot be taken, held() is false and failure() says why: the caller must
// not go on with what the lock guards.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  bool held() const { return lock_.held(); }
  const LockFailure& failure() const { return lock_.failure(); }

 private:
  LockFile lock_;
};

}  // namespace platform
