/*
 * Checks ReentryGuard on a shared bool flag. The guard that finds the flag clear sets it, tests
 * true and clears it when its scope ends, even by exception. A guard that finds it already set
 * tests false and leaves the flag alone.
 */
#include "platform/reentry_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::ReentryGuard;

TEST(ReentryGuard, OnlyTheOutermostGuardRunsAndClearsTheFlag) {
  bool running = false;
  {
    ReentryGuard outer(running);
    EXPECT_TRUE(outer);
    EXPECT_TRUE(running);
    {
      ReentryGuard inner(running);
      EXPECT_FALSE(inner) << "a second start while the first runs is refused";
    }
    EXPECT_TRUE(running) << "the refused start must not clear the running command's flag";
    // Still refused after the inner guard has ended, because the outer guard holds the flag until
    // its own scope closes.
    ReentryGuard again(running);
    EXPECT_FALSE(again);
  }
  EXPECT_FALSE(running);
  ReentryGuard next(running);
  EXPECT_TRUE(next) << "the command starts again once the first has ended";
}

TEST(ReentryGuard, SeparateFlagsDoNotBlockEachOther) {
  bool convert = false;
  bool titles = false;
  ReentryGuard first(convert);
  ReentryGuard second(titles);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(ReentryGuard, FlagIsClearedWhenTheCommandEndsByAnException) {
  bool running = false;
  EXPECT_THROW(
      {
        ReentryGuard guard(running);
        throw std::runtime_error("failed");
      },
      std::runtime_error);
  EXPECT_FALSE(running);
}
