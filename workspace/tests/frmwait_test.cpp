// The wait window on offscreen widgets, driven by its messages as the program drives it.
#include "workspace/frmwait.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include <gtest/gtest.h>

#include "engine/lang.h"
#include "workspace/program.h"

using namespace workspace;
using platform::sendMessage;
using platform::WM_WAIT_ABORT;
using platform::WM_WAIT_CLOSE;
using platform::WM_WAIT_PROGRESS;
using platform::WM_WAIT_SHOW;

namespace {

class WaitWindow : public ::testing::Test {
 protected:
  WaitWindow() {
    // Styles are parsed before captions because every caption row below names the STD style listed
    // here.
    lang.ParseStyles("none\t$$\t$$\t$$\r\nSTD\t$$\t9\ttrue\r\n");
    // Each row gives form, control, text and style; the tests read back Working as the title and
    // the frmWait rows on the label and the two buttons.
    lang.ParseCaptions(
        "PrgLevel\tMB_TI_CLOSE\tWorking\tSTD\r\n"
        "frmWait\tlblWait\tPlease wait...\tSTD\r\n"
        "frmWait\tbtnAbort\tStop\tSTD\r\n"
        "frmWait\tbtnErr\tBlock error\tSTD\r\n");
    // The four widgets go into the program-wide window table that the wait window walks to disable
    // and later restore windows; the table is global, so the destructor empties it again.
    auto& w = ProgramWindows();
    w.frmAvCtl = &avCtl;
    w.frmView = &view;
    w.frmMain = &main;
    w.frmVarnDev = &varnDev;
    DiagnosticFlag = 0;
  }
  // Clearing the shared table and DiagnosticFlag keeps one test's windows or flag from leaking
  // into the next.
  ~WaitWindow() override {
    ProgramWindows() = {};
    DiagnosticFlag = 0;
  }
  // Messages go through the same platform send call the program uses; w carries a caption pointer,
  // progress value or abort mode, and l carries the show flags.
  void send(uint32_t msg, platform::WPARAM w = 0, platform::LPARAM l = 0) { sendMessage(wait.get(), msg, w, l); }
  // The order is avCtl, view, main, varnDev, which is how the expected arrays below read.
  std::array<bool, 4> enabled() const {
    return {avCtl.isEnabled(), view.isEnabled(), main.isEnabled(), varnDev.isEnabled()};
  }

  engine::MLang lang;
  QWidget avCtl, view, main, varnDev;
  std::unique_ptr<TfrmWait> wait;
  // The window is built inside each test rather than in the constructor, so a test can first
  // change DiagnosticFlag or the window table, which construction and showing read.
  void make() { wait = std::make_unique<TfrmWait>(lang); }
};

TEST_F(WaitWindow, IsDressedFromTheTablesAndStaysOnTopWithoutCloseBox) {
  make();
  EXPECT_EQ(wait->objectName(), "frmWait");
  EXPECT_EQ(wait->windowTitle(), "Working");
  EXPECT_EQ(wait->lblWait()->text(), "Please wait...");
  EXPECT_EQ(wait->btnAbort()->text(), "Stop");
  EXPECT_TRUE(wait->btnAbort()->font().bold());
  // A client area of 246 by 57 below its own caption, within its border.
  const int frame = 2 * TfrmWait::kBorder;
  EXPECT_EQ(wait->size(), QSize(246 + frame, 57 + TfrmWait::kCaptionHeight + frame));
  EXPECT_EQ(wait->lblWait()->pos(), QPoint(48, 3) + QPoint(TfrmWait::kBorder, TfrmWait::kBorder + TfrmWait::kCaptionHeight));
  EXPECT_EQ(wait->Caption()->text(), "Working");
  EXPECT_EQ(wait->Gauge1()->maximum(), 100);
  Qt::WindowFlags f = wait->windowFlags();
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
  EXPECT_EQ(wait->cursor().shape(), Qt::WaitCursor);
  EXPECT_FALSE(wait->isVisible());
}

TEST_F(WaitWindow, ShowFlagsSetItsParts) {
  make();
  // The flags act as bits: 1 shows Stop, 2 shows the progress panel and zeroes the bar, and 4
  // leaves Stop disabled. For example, 5 = 1|4 shows a disabled Stop, and 7 sets all three.
  struct Case {
    platform::LPARAM flags;
    bool stopShown, progressShown, stopEnabled;
  } cases[] = {
      {0, false, false, true}, {1, true, false, true},  {2, false, true, true},
      {3, true, true, true},   {5, true, false, false}, {7, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // The bar is set to 40 before each showing, so a case can tell whether bit 2 reset it to 0.
    wait->Gauge1()->setValue(40);
    send(WM_WAIT_SHOW, 0, c.flags);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->btnAbort()->isVisible(), c.stopShown);
    EXPECT_EQ(wait->Panel1()->isVisible(), c.progressShown);
    EXPECT_EQ(wait->btnAbort()->isEnabled(), c.stopEnabled);
    EXPECT_EQ(wait->Gauge1()->value(), c.progressShown ? 0 : 40);
    send(WM_WAIT_CLOSE);
    EXPECT_FALSE(wait->isVisible());
  }
}

TEST_F(WaitWindow, CaptionIsKeptUnlessAShowRequestGivesOne) {
  make();
  const QString mine = "Saving pictures";
  send(WM_WAIT_SHOW, 0, 1);
  EXPECT_EQ(wait->windowTitle(), "Working");
  // WPARAM carries a pointer to a QString title; both 0 and -1 keep the current title.
  send(WM_WAIT_SHOW, reinterpret_cast<platform::WPARAM>(&mine), 1);
  EXPECT_EQ(wait->windowTitle(), mine);
  send(WM_WAIT_SHOW, -1, 1);
  EXPECT_EQ(wait->windowTitle(), mine);
}

TEST_F(WaitWindow, DisablesTheShownWindowsAndRestoresTheirStates) {
  make();
  main.show();
  avCtl.show();
  varnDev.show();  // the viewer stays hidden
  main.setEnabled(false);  // its caller disabled it already
  // Only windows that are shown get disabled, so the hidden viewer stays enabled. main was already
  // disabled, and that state is what gets saved for it.
  send(WM_WAIT_SHOW, 0, 3);
  EXPECT_EQ(enabled(), (std::array<bool, 4>{false, true, false, false}));

  // A second request while shown changes no state.
  view.setEnabled(false);
  // Both flags are set here to prove that a repeated show request, unlike the first one, clears
  // neither of them.
  wait->btnAbort()->click();
  wait->BlockErrFlag = 1;
  send(WM_WAIT_SHOW, 0, 1);
  EXPECT_EQ(wait->AbortFlag, 1);
  EXPECT_EQ(wait->BlockErrFlag, 1);

  send(WM_WAIT_CLOSE);
  // Each gets the state it had when the window was shown.
  EXPECT_EQ(enabled(), (std::array<bool, 4>{true, true, false, true}));

  // Closing while hidden does nothing.
  avCtl.setEnabled(false);
  send(WM_WAIT_CLOSE);
  // CloseIfShown is the direct counterpart of WM_WAIT_CLOSE and, like it, does nothing while the
  // window is hidden.
  wait->CloseIfShown();
  EXPECT_FALSE(avCtl.isEnabled());
}

TEST_F(WaitWindow, WindowsNotMadeYetAreLeftAlone) {
  // Only frmMain is set, so the other table entries are null and must be skipped.
  ProgramWindows() = {};
  ProgramWindows().frmMain = &main;
  main.show();
  make();
  send(WM_WAIT_SHOW, 0, 1);
  EXPECT_FALSE(main.isEnabled());
  // A window registered after showing had no saved state, so closing leaves its enabled state
  // untouched.
  ProgramWindows().frmView = &view;  // made while the wait window is shown
  view.setEnabled(false);
  send(WM_WAIT_CLOSE);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_FALSE(view.isEnabled());
}

TEST_F(WaitWindow, StopSetsTheAbortFlagUntilTheNextShowing) {
  make();
  send(WM_WAIT_SHOW, 0, 1);
  EXPECT_EQ(wait->AbortFlag, 0);
  QTest::mouseClick(wait->btnAbort(), Qt::LeftButton);
  EXPECT_EQ(wait->AbortFlag, 1);
  // Stop disables itself after one press, yet the window stays up until the running operation
  // closes it.
  EXPECT_FALSE(wait->btnAbort()->isEnabled());
  EXPECT_TRUE(wait->isVisible());  // the operation closes it
  send(WM_WAIT_CLOSE);
  // The flag survives closing so the operation can still read it; only the next show clears it.
  EXPECT_EQ(wait->AbortFlag, 1);
  send(WM_WAIT_SHOW, 0, 1);
  EXPECT_EQ(wait->AbortFlag, 0);
}

TEST_F(WaitWindow, OnlyTheProgramClosesIt) {
  make();
  send(WM_WAIT_SHOW, 0, 1);
  // close() returning false shows the close event is refused; Escape is ignored as well.
  EXPECT_FALSE(wait->close());
  QTest::keyClick(wait.get(), Qt::Key_Escape);
  EXPECT_TRUE(wait->isVisible());
  wait->CloseIfShown();
  EXPECT_FALSE(wait->isVisible());
}

TEST_F(WaitWindow, ProgressIsHeldToItsRange) {
  make();
  send(WM_WAIT_SHOW, 0, 3);
  struct Case {
    platform::WPARAM sent;
    int shown;
  } cases[] = {{42, 42}, {100, 100}, {150, 100}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) {
    send(WM_WAIT_PROGRESS, c.sent);
    EXPECT_EQ(wait->Gauge1()->value(), c.shown) << c.sent;
  }
}

TEST_F(WaitWindow, AbortMessageEnablesAndFocusesStop) {
  make();
  struct Case {
    platform::LPARAM showFlags;
    platform::WPARAM w;
    bool enabled, focused;
  } cases[] = {
      {5, 1, true, true}, {5, 2, true, false}, {1, 0, false, false}, {4, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    send(WM_WAIT_SHOW, 0, c.showFlags);
    // Focus is put on the window first, so any focus on Stop can only come from the abort message.
    wait->setFocus();
    send(WM_WAIT_ABORT, c.w);
    EXPECT_EQ(wait->btnAbort()->isEnabled(), c.enabled);
    EXPECT_EQ(wait->focusWidget() == wait->btnAbort(), c.focused);
    send(WM_WAIT_CLOSE);
  }
}

TEST_F(WaitWindow, BlockErrorButtonShowsOnlyWithTheDiagnosticFlag) {
  // The flag is set before make() because the window reads it when built. The two showings check
  // that BlockErrFlag goes back to 0 at each show.
  for (uint8_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    DiagnosticFlag = flag;
    make();
    for (int showing = 0; showing < 2; ++showing) {
      send(WM_WAIT_SHOW, 0, 3);
      EXPECT_EQ(wait->btnErr()->isVisible(), flag == 1);
      // The client height grows from 57 to 115 when the block error button is present.
      EXPECT_EQ(wait->height(), (flag ? 115 : 57) + TfrmWait::kCaptionHeight + 2 * TfrmWait::kBorder);
      EXPECT_EQ(wait->BlockErrFlag, 0);
      if (flag) QTest::mouseClick(wait->btnErr(), Qt::LeftButton);
      EXPECT_EQ(wait->BlockErrFlag, flag);
      send(WM_WAIT_CLOSE);
    }
  }
}

TEST_F(WaitWindow, DirectShowKeepsBarAndStopState) {
  make();
  main.show();
  wait->Gauge1()->setValue(30);
  wait->btnAbort()->setEnabled(false);
  // Unlike WM_WAIT_SHOW, a direct show keeps the bar value and Stop's enabled state, but it still
  // disables the shown windows; calling it again while shown only updates which parts are visible.
  wait->ShowDirect("Scanning", true, true);
  EXPECT_TRUE(wait->isVisible());
  EXPECT_EQ(wait->windowTitle(), "Scanning");
  EXPECT_TRUE(wait->Panel1()->isVisible());
  EXPECT_TRUE(wait->btnAbort()->isVisible());
  EXPECT_EQ(wait->Gauge1()->value(), 30);
  EXPECT_FALSE(wait->btnAbort()->isEnabled());
  EXPECT_FALSE(main.isEnabled());
  wait->ShowDirect("Scanning", false, false);
  EXPECT_FALSE(wait->Panel1()->isVisible());
  EXPECT_FALSE(wait->btnAbort()->isVisible());
  wait->CloseIfShown();
  EXPECT_FALSE(wait->isVisible());
  EXPECT_TRUE(main.isEnabled());
}

// A worker thread drives the window as the capture does: it sends its messages, waits
// for the user's Stop through the abort flag, and closes the window.
TEST_F(WaitWindow, WorkerThreadDrivesItThroughSentMessages) {
  make();
  main.show();
  const QString caption = "Receiving";
  // Atomics are used because these are written on the GUI thread and read on the test thread after
  // exec returns.
  std::atomic<int> gaugeSeen{-1};
  std::atomic<bool> mainDisabledSeen{false};
  std::thread worker([&] {
    // With flags 7, Stop starts out disabled, so the abort message with 1 must enable it before
    // the click below can register.
    send(WM_WAIT_SHOW, reinterpret_cast<platform::WPARAM>(&caption), 7);
    send(WM_WAIT_ABORT, 1);
    send(WM_WAIT_PROGRESS, 55);
    // Each send returns only after the GUI thread handled it, so what it did is visible.
    QMetaObject::invokeMethod(
        wait.get(),
        [&] {
          // BlockingQueuedConnection runs this on the GUI thread while the worker waits, so the
          // reads and the click happen before the flag check.
          gaugeSeen = wait->Gauge1()->value();
          mainDisabledSeen = !main.isEnabled();
          QTest::mouseClick(wait->btnAbort(), Qt::LeftButton);  // the user presses Stop
        },
        Qt::BlockingQueuedConnection);
    EXPECT_EQ(wait->AbortFlag.load(), 1);
    send(WM_WAIT_CLOSE);
    // The exit is queued so that exec returns 0 only after the close has been handled.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  // After 20 s this exits with 1, so a hang fails the test instead of blocking forever.
  QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // Join only after exec returns; by then the worker has queued the exit and has nothing left to
  // run.
  worker.join();
  EXPECT_EQ(gaugeSeen, 55);
  EXPECT_TRUE(mainDisabledSeen);
  EXPECT_EQ(wait->windowTitle(), caption);
  EXPECT_FALSE(wait->isVisible());
  EXPECT_TRUE(main.isEnabled());
}

}  // namespace
