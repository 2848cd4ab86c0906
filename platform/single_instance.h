// The single-instance lock: one work folder has one running copy of the program.
//
// The running copy owns the work folder: its working copies, thumbnails and temporary
// files, and what a copy that ended without cleaning up left there. The lock is an
// exclusive flock on the lock file "ZEBStillImageApp4" inside the work folder, so two
// copies that share the folder exclude each other however their environments differ
// (a runtime folder set or not, as from cron or su). The kernel drops the lock when the
// holder ends, however it ends, so a crashed copy never blocks the next start. The lock
// file is taken as every lock file is (lock_file.h): what is planted under its name is
// replaced where that is safe, it is never opened through a link, never inherited by
// programs the holder starts; when it cannot be taken, failure() says why.
#pragma once

#include <string>

#include "platform/lock_file.h"

namespace platform {

class SingleInstanceLock {
 public:
  enum class Result {
    Acquired,       // this process holds the lock now (or held it already)
    HeldElsewhere,  // another process holds it
    Unavailable,    // no lock file can be taken there (see failure())
  };

  // The lock file of the work folder (folders.h); the folder must exist to take it.
  static std::string defaultPath();

  explicit SingleInstanceLock(std::string path = defaultPath());

  Result acquire();
  // Gives the lock up; nothing happens when it is not held.
  void release() { lock_.release(); }
  bool held() const { return lock_.held(); }
  const std::string& path() const { return lock_.path(); }
  // Why the last acquire() gave Unavailable.
  const LockFailure& failure() const { return lock_.failure(); }

 private:
  LockFile lock_;
};

}  // namespace platform
