// The program's renames into a folder, with a test's action before each. This file
// defines renameat for the test executable that uses BeforeRename: every call the
// program makes comes here, and the system's rename runs after the action.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "testsupport.h"

namespace {
std::atomic<const std::function<void(const char*)>*> g_act{nullptr};
// An action that renames does not run itself again.
thread_local bool t_acting = false;
}  // namespace

extern "C" int renameat(int oldDir, const char* oldName, int newDir, const char* newName) noexcept {
  const auto* act = g_act.load();
  if (act && !t_acting) {
    t_acting = true;
    (*act)(newName);
    t_acting = false;
  }
#ifdef SYS_renameat
  return static_cast<int>(::syscall(SYS_renameat, oldDir, oldName, newDir, newName));
#else
  return static_cast<int>(::syscall(SYS_renameat2, oldDir, oldName, newDir, newName, 0));
#endif
}

namespace adtest {

BeforeRename::BeforeRename(std::function<void(const char*)> act) : act_(std::move(act)) { g_act.store(&act_); }

BeforeRename::~BeforeRename() { g_act.store(nullptr); }

}  // namespace adtest
