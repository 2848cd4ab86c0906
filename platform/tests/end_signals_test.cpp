// The system's requests to end reach the program's event loop instead of ending the
// process on the spot, and have their default action again once nobody catches them.
#include "platform/end_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(EndSignals, EachSignalReachesTheEventLoop) {
  int ends = 0;
  {
    platform::EndSignals endSignals([&] { ++ends; });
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
