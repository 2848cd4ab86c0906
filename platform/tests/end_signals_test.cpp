// The system's requests to end reach the program's event loop instead of ending the
// process on the spot, and have their default action again once nobody catches them.
#include "platform/end_signals.h"
#include "platform/ending_threads.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(EndSignals, EachSignalReachesTheEventLoop) {
  int ends = 0;
  {
    platform::EndSignals endSignals([&] { ++ends; });
    endSignals.handOver();
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
      const int before = ends;
      ASSERT_EQ(::kill(::getpid(), s), 0);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ends > before; }, 10000)) << "signal " << s;
    }
    EXPECT_THROW(platform::EndSignals second([] {}), std::logic_error);
  }
  EXPECT_EQ(ends, 3);

  // Afterwards SIGTERM ends a process again.
  const pid_t child = ::fork();
  if (child == 0) {
    { platform::EndSignals caught([] {}); }
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// At its end a process waits for a detached thread that is still ending, and for no
// longer than that thread needs.
TEST(EndingThreads, TheEndWaitsForADetachedThreadStillEnding) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child has one thread, the one that forked.
    std::thread([] { ::usleep(200 * 1000); }).detach();
    const bool seen = platform::ending_threads::running() == 2;
    platform::ending_threads::await();
    ::_exit(seen && platform::ending_threads::running() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
