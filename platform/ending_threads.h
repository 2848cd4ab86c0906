// The end of a process built with AddressSanitizer: the leak check runs once every exit
// handler has run, and must not find the thread data of a thread that is still ending.
//
// The toolkit's own threads (the session bus's, the thread pool's) are detached: waiting
// for one returns before the thread has freed its thread data, so the last of them may
// be freeing it still when the check runs, which then counts that data as lost. The
// handler installed here waits, after every handler installed later has run, until the
// process is the only thread left (a second at most). Without the sanitizer it is not
// installed.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace ending_threads {

// The threads of the process that still run.
inline int running() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 1;
  int n = 0;
  while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
  closedir(tasks);
  return n;
}

inline void await() {
  for (int i = 0; i < 200 && running() > 1; ++i) usleep(5000);
}

}  // namespace ending_threads

// Call first in main, before anything installs an exit handler of its own.
inline void awaitEndingThreadsAtExit() {
#if defined(__SANITIZE_ADDRESS__)
  std::atexit(ending_threads::await);
#endif
}

}  // namespace platform
