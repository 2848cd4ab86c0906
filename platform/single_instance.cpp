/*
 * Takes the single-instance lock without waiting and maps the lock file's state onto the lock's
 * own result.
 */
#include "single_instance.h"

#include "folders.h"

namespace platform {

std::string SingleInstanceLock::defaultPath() { return workDir() + "ZEBStillImageApp4"; }

SingleInstanceLock::SingleInstanceLock(std::string path) : lock_(std::move(path)) {}

SingleInstanceLock::Result SingleInstanceLock::acquire() {
  // Wait::No makes acquire return at once when another process holds the lock.
  switch (lock_.take(LockFile::Wait::No)) {
    case LockFile::State::Held: return Result::Acquired;
    case LockFile::State::HeldElsewhere: return Result::HeldElsewhere;
    case LockFile::State::Unavailable: break;
  }
  return Result::Unavailable;
}

}  // namespace platform
