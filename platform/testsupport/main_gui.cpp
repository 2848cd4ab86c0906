// Test main for widget tests: one QApplication on the offscreen platform (unless the
// test runs under a real or virtual display that asked for another platform).
//
// Built with AD_TEST_DESKTOP for the desktop tests: these run on a desktop of their own,
// a virtual display with a window manager, started before the application and stopped
// after the last test.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/ending_threads.h"

#ifdef AD_TEST_DESKTOP
#include <QWidget>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "desktop.h"
#include "testsupport.h"
#endif

namespace adtest { void installTestFolders(); }

#ifdef AD_TEST_DESKTOP
namespace {

// The value of the option "--NAME=value" and the option taken out of the arguments, or
// `otherwise` when it is not given.
std::string takeOption(int& argc, char** argv, const char* name, const std::string& otherwise) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
    const std::string value = argv[i] + prefix.size();
    for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return value;
  }
  return otherwise;
}

// openbox names itself on the root window before it has finished starting, and a window
// mapped in that moment is never managed: it stays unmapped for good. So before the first
// test shows a window, a probe window is mapped, and mapped again, until openbox frames
// it. False when it never does.
bool awaitManagedWindows() {
  using Clock = std::chrono::steady_clock;
  QWidget probe;
  probe.setWindowTitle("desktop probe");
  probe.resize(64, 64);
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < limit) {
    probe.show();
    const auto again = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < again) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (!adtest::windowProperty(probe.winId(), "_NET_WM_ALLOWED_ACTIONS").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    probe.hide();
    QCoreApplication::processEvents();
  }
  return false;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  platform::awaitEndingThreadsAtExit();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef AD_TEST_DESKTOP
  // Listing the tests needs no desktop.
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  // The desktop's screen, and the scale the program draws at on it, as the test asks
  // (ad_add_test's SCREEN and SCALE).
  const std::string screen = takeOption(argc, argv, "ad-screen", "1280x1024");
  const std::string scale = takeOption(argc, argv, "ad-scale", "");
  if (!scale.empty()) ::setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
  adtest::VirtualDesktop desktop;
  if (!listing) {
    std::string why;
    if (!desktop.start(&why, screen)) {
      std::fprintf(stderr, "No desktop for the tests: %s\n", why.c_str());
      // A missing tool skips the tests (CTest's skip code) unless the run requires them.
      return adtest::peersRequired() || why.rfind("outside tool missing", 0) != 0 ? 1 : adtest::kSkipCode;
    }
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
#endif
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#ifdef AD_TEST_DESKTOP
  if (!listing && !awaitManagedWindows()) {
    std::fprintf(stderr, "No desktop for the tests: openbox framed no window within 60 s\n");
    return 1;
  }
#endif
  adtest::installTestFolders();
  return RUN_ALL_TESTS();
}
