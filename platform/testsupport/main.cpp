// Test main for tests without widgets.
#include <gtest/gtest.h>

#include "platform/ending_threads.h"

namespace adtest { void installTestFolders(); }

int main(int argc, char** argv) {
  platform::awaitEndingThreadsAtExit();
  ::testing::InitGoogleTest(&argc, argv);
  adtest::installTestFolders();
  return RUN_ALL_TESTS();
}
