// The program's flocks, with a test's action before each. This file defines flock for
// the test executable that uses BeforeLock: every call the program makes comes here, and
// the system's flock runs after the action.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "testsupport.h"

namespace {
std::atomic<const std::function<void(int)>*> g_act{nullptr};
// An action that takes a lock does not run itself again.
thread_local bool t_acting = false;
}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  const auto* act = g_act.load();
  if (act && !t_acting) {
    t_acting = true;
    (*act)(fd);
    t_acting = false;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace adtest {

BeforeLock::BeforeLock(std::function<void(int)> act) : act_(std::move(act)) { g_act.store(&act_); }

BeforeLock::~BeforeLock() { g_act.store(nullptr); }

}  // namespace adtest
