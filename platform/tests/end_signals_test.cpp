// The system's requests to end reach the program's event loop instead of ending the
// process on the spot, and have their default action again once nobody catches them.
#include "platform/end_signals.h"
#include "platform/ending_threads.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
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

// While the program starts, before its event loop runs, a signal ends the process at once
// with status 0; a write under way holds the end off until it is done; one that came
// while a write held it off reaches the event loop once that takes over.
TEST(EndSignals, DuringStartUpASignalEndsTheProcessOnceNoWriteHoldsItOff) {
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const struct {
    const char* what;
    int signal;
    std::function<void(platform::EndSignals&)> startUp;
    int status;
  } cases[] = {
      {"nothing held", SIGTERM, [](platform::EndSignals&) { ::raise(SIGTERM); }, 0},
      {"a write under way", SIGINT,
       [&](platform::EndSignals&) {
         const platform::EndSignals::Hold write;
         ::raise(SIGINT);
         [[maybe_unused]] const ssize_t n = ::write(held[1], "w", 1);  // the write went on
       },
       0},
      {"handed over while held", SIGHUP,
       [](platform::EndSignals& caught) {
         const platform::EndSignals::Hold write;
         ::raise(SIGHUP);
         caught.handOver();
       },
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = ::fork();
    if (child == 0) {
      platform::EndSignals caught([] { ::_exit(4); });  // the event loop's end
      c.startUp(caught);
      QTest::qWait(10000);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
  }
  char byte = 0;
  ::close(held[1]);
  EXPECT_EQ(::read(held[0], &byte, 1), 1) << "the held write did not go on after the signal";
  ::close(held[0]);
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
