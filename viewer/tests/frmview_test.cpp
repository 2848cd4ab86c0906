// The viewer on offscreen widgets, opened from the main window as the user opens it:
// what it paints at each zoom and scroll position, its zoom commands and keys, moving
// through the album with the menu, the keys and the button bar, the slide show on a
// manual clock, and its settings.
#include "viewer/frmview.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/dialog_placement.h"
#include "platform/dialogs.h"
#include "toolkit/file/qm6file.h"
#include "viewer/controls.h"
#include "viewer/frmsstime.h"
#include "viewer/frmviewbtn.h"
#include "viewer/interval_timer.h"
#include "viewer/viewer_forms.h"
#include "viewer_fixture.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "engine/profile.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

using viewer::TfrmView;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr QRgb kGrey = 0xFF696969;

// Fixture for driving the viewer the way the user reaches it, from the main window, with helpers
// for its actions, scroll bars, keys and the manual slide-show clock.
class Viewer : public viewertest::ViewerProgram {
 public:
  // The viewer opens with a client area of w x h.
  void open(int w = 400, int h = 300) {
    // Stores the viewer's place and size in the profile's frmView section before opening, so the
    // viewer starts at 20,20 with the requested size; each write is checked so a failed store
    // shows up here rather than as a wrong zoom later.
    for (auto [key, value] : {std::pair{"Left", 20}, {"Top", 20}, {"Width", w}, {"Height", h}})
      EXPECT_TRUE(engine::Profile->WriteInt("frmView", key, value));
    // Opens through the main window's menu action, so the viewer is created and loaded exactly as
    // for the user.
    mainAction("mnuView")->trigger();
    ASSERT_TRUE(view()->isVisible());
    // Keys sent with key() go to the active window, and some slide-show stops depend on
    // activation, so the viewer is made active right away.
    QApplication::setActiveWindow(view());
  }
  QAction* action(const char* name) const { return view()->Action(name); }
  QScrollBar* hbar() const { return view()->sbView()->horizontalScrollBar(); }
  QScrollBar* vbar() const { return view()->sbView()->verticalScrollBar(); }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view(), static_cast<Qt::Key>(k), m); }
  // Moves the test clock forward and then polls the viewer's timer, so any interval that has come
  // due is handled within this call instead of waiting on real time.
  void tick(std::chrono::milliseconds d) {
    viewertest::clock().advance(d);
    view()->Timer1()->Poll();
  }

  // Checks what the viewer paints for the quarters picture of pw x ph: where the
  // picture lies (centred when smaller than the view, scrolled when larger), and the
  // colour of points across the whole view, away from edges.
  void expectPainted(int pw, int ph, QRgb background) {
    QCoreApplication::processEvents();  // the scroll bars come and go after the layout
    QWidget* port = view()->sbView()->viewport();
    const int z = view()->Zoom;
    // Expected size of the picture widget, with integer division: 200 x 100 at 37 percent gives 74
    // x 37.
    const int cw = pw * z / 100, ch = ph * z / 100;
    ASSERT_EQ(view()->imgView()->size(), QSize(cw, ch));
    // When the picture is at least as wide as the viewport it starts at minus the scroll value;
    // otherwise it is centred, e.g. port 400 and picture 200 gives 100. At equal widths both
    // formulas give 0.
    const int ox = port->width() <= cw ? -hbar()->value() : (port->width() - cw) / 2;
    const int oy = port->height() <= ch ? -vbar()->value() : (port->height() - ch) / 2;
    EXPECT_EQ(view()->imgView()->mapTo(port, QPoint(0, 0)), QPoint(ox, oy));
    // A scroll bar is expected only when the picture is strictly larger than the viewport in that
    // direction.
    EXPECT_EQ(hbar()->isVisible(), port->width() < cw);
    EXPECT_EQ(vbar()->isVisible(), port->height() < ch);
    const QImage shot = port->grab().toImage();
    // Two pixels of tolerance on either side of an edge.
    auto near = [](int v, int edge) { return std::abs(v - edge) <= 2; };
    int checked = 0;
    for (int y = 1; y < shot.height(); y += 7) {
      for (int x = 1; x < shot.width(); x += 7) {
        const int cx = x - ox, cy = y - oy;
        // Skips samples near the picture's borders and its middle lines, where the quarter colours
        // meet and scaling may blend neighbouring colours.
        if (near(cx, 0) || near(cx, cw) || near(cy, 0) || near(cy, ch) || near(cx, cw / 2) || near(cy, ch / 2)) continue;
        const bool inside = cx >= 0 && cx < cw && cy >= 0 && cy < ch;
        // Maps the viewport point back into picture coordinates through the zoom, e.g. cx 150 at
        // 200 percent is picture column 75; outside the picture the background is expected.
        const QRgb expected = inside ? viewertest::quarterColour(cx * 100 / z, cy * 100 / z, pw, ph) : background;
        ASSERT_EQ(shot.pixel(x, y), expected) << "at " << x << "," << y << " zoom " << z;
        ++checked;
      }
    }
    // Guards against a sample grid that skips nearly everything; a 400 x 300 port sampled every 7
    // pixels gives about 2400 points before skipping.
    EXPECT_GT(checked, 500);
  }
};

// Replaces the program's colour dialogs for its lifetime with one that answers from answer, and
// puts the previous ones back on destruction.
class ChosenColour final : public platform::ColourDialogs {
 public:
  ChosenColour() : previous_(platform::setColourDialogs(this)) {}
  ~ChosenColour() override { platform::setColourDialogs(previous_); }
  // Each call counts as one showing; an invalid answer acts as a cancelled dialog and leaves
  // colour untouched.
  bool choose(QWidget*, QColor& colour) override {
    ++shown;
    if (!answer.isValid()) return false;
    colour = answer;
    return true;
  }
  QColor answer;
  int shown = 0;

 private:
  platform::ColourDialogs* previous_;
};

// One picture, 200 x 100, is shown at a series of zooms, and every step's painting is checked
// against the quarters pattern.
TEST_F(Viewer, PaintsThePictureCentredOrScrolledAtEveryZoom) {
  add(viewertest::writeImage("q.bmp", viewertest::quarters(200, 100)));
  open();
  ASSERT_EQ(view()->sbView()->viewport()->size(), QSize(400, 300));
  // Opened fitted: 400 wide for 200 is 200 percent; 300 high would allow more.
  EXPECT_EQ(view()->Zoom, 200);
  EXPECT_EQ(view()->AutoFit, 1);
  EXPECT_EQ(view()->windowTitle().toStdString(), msg("TI_VEWER") + " [ Image001 200% ]");
  // kGrey is the colour expected outside the picture, before any background is chosen.
  expectPainted(200, 100, kGrey);

  struct Step {
    const char* what;
    std::function<void(Viewer&)> act;
    int zoom;
  };
  // Steps run in order on one viewer, so each zoom follows from the previous one: zoom out from
  // 100 gives 50, Ctrl - from 37 stops at the least, 20, then Ctrl + doubles to 40 and Ctrl = to
  // 80.
  const Step steps[] = {
      {"actual size", [](Viewer& t) { t.action("pmZoomR")->trigger(); }, 100},
      {"menu zoom out", [](Viewer& t) { t.action("pmZoomOut")->trigger(); }, 50},
      {"a reduced view", [](Viewer& t) { t.view()->SetZoom(37); }, 37},
      {"Ctrl - to the least", [](Viewer& t) { t.key(Qt::Key_Minus, Qt::ControlModifier); }, 20},
      {"Ctrl + from the keypad", [](Viewer& t) { t.key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier); }, 40},
      {"Ctrl = as Ctrl +", [](Viewer& t) { t.key(Qt::Key_Equal, Qt::ControlModifier); }, 80},
      {"larger than the view: scroll bars, centre kept", [](Viewer& t) { t.view()->SetZoom(400); }, 400},
      {"the wheel scrolls one step down", [](Viewer& t) {
         const int before = t.vbar()->value();
         QWheelEvent wheel(QPointF(50, 50), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         QApplication::sendEvent(t.view()->imgView(), &wheel);
         // A wheel delta of -120 is one notch down; the vertical bar must move by exactly one
         // single step, clamped at its maximum.
         EXPECT_EQ(t.vbar()->value(), std::min(before + t.vbar()->singleStep(), t.vbar()->maximum()));
       }, 400},
      {"scrolled by hand", [](Viewer& t) {
         t.hbar()->setValue(123);
         t.vbar()->setValue(45);
       }, 400},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    EXPECT_EQ(view()->Zoom, s.zoom);
    // Any zoom chosen by command or key turns fitting off.
    EXPECT_EQ(view()->AutoFit, 0);
    EXPECT_EQ(view()->windowTitle().toStdString(), msg("TI_VEWER") + " [ Image001 " + std::to_string(s.zoom) + "% ]");
    expectPainted(200, 100, kGrey);
  }
}

TEST_F(Viewer, ZoomingKeepsTheCentreOfTheView) {
  add(viewertest::writeImage("q.bmp", viewertest::quarters(400, 300)));
  open(200, 150);
  // Fitted on opening: 400 x 300 into about 200 x 150 is 50 percent.
  ASSERT_EQ(view()->Zoom, 50);
  view()->SetZoom(200);  // 800 x 600 in a view of about 200 x 150: the centre stays the middle
  const QSize port = view()->sbView()->viewport()->size();
  // The point shown in the view's centre is the picture's centre (400, 300 at 200 percent).
  EXPECT_NEAR(hbar()->value() + port.width() / 2, 400, 10);
  EXPECT_NEAR(vbar()->value() + port.height() / 2, 300, 10);
  // With both bars at 0, the view's centre is at hx, hy in the 800 x 600 picture.
  hbar()->setValue(0);
  vbar()->setValue(0);
  const int hx = port.width() / 2, hy = port.height() / 2;
  view()->SetZoom(400);
  // Doubling the zoom keeps that point in the centre: (0 + hx) * 1600 / 800 - hx, e.g. hx 100
  // gives a scroll value of 100.
  EXPECT_EQ(hbar()->value(), (0 + hx) * 1600 / 800 - hx);
  EXPECT_EQ(vbar()->value(), (0 + hy) * 1200 / 600 - hy);
  expectPainted(400, 300, kGrey);
}

// The zoom commands stop at their limits: the menu zooms only between 50 and 200, while the keys
// double or halve between 20 and 400.
TEST_F(Viewer, ZoomCommandsStopAtTheirLimitsAndFittingComesBack) {
  addSolid(2, 200, 100);
  open();
  struct Step {
    const char* what;
    std::function<void(Viewer&)> act;
    int zoom;
    uint8_t autoFit;
  };
  // Steps run in sequence. Ctrl + at 300 is clamped to 400 rather than doubling to 600, and Ctrl -
  // at 40 halves to 20, below the menu's own limit.
  const Step steps[] = {
      {"menu in from 200", [](Viewer& t) { t.action("pmZoomIn")->trigger(); }, 400, 0},
      {"menu in above 200 does nothing", [](Viewer& t) { t.action("pmZoomIn")->trigger(); }, 400, 0},
      {"Ctrl + at 400 does nothing", [](Viewer& t) { t.key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier); }, 400, 0},
      {"Ctrl -", [](Viewer& t) { t.key(Qt::Key_Minus, Qt::ControlModifier); }, 200, 0},
      {"actual size", [](Viewer& t) { t.action("pmZoomR")->trigger(); }, 100, 0},
      {"300 percent", [](Viewer& t) { t.view()->SetZoom(300); }, 300, 0},
      {"Ctrl + at 300 gives 400", [](Viewer& t) { t.key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier); }, 400, 0},
      {"40 percent", [](Viewer& t) { t.view()->SetZoom(40); }, 40, 0},
      {"menu out below 50 does nothing", [](Viewer& t) { t.action("pmZoomOut")->trigger(); }, 40, 0},
      {"Ctrl - at 40 gives 20", [](Viewer& t) { t.key(Qt::Key_Minus, Qt::ControlModifier); }, 20, 0},
      {"Ctrl - at 20 does nothing", [](Viewer& t) { t.key(Qt::Key_Minus, Qt::ControlModifier); }, 20, 0},
      {"a zoom chosen stays for the next picture", [](Viewer& t) { t.key(Qt::Key_Right); }, 20, 0},
      {"fit to window (Ctrl+F)", [](Viewer& t) { t.key(Qt::Key_F, Qt::ControlModifier); }, 200, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    EXPECT_EQ(view()->Zoom, s.zoom);
    // Only Ctrl+F turns fitting back on, refitting the 200 x 100 picture to 200 percent.
    EXPECT_EQ(view()->AutoFit, s.autoFit);
  }
}

TEST_F(Viewer, MovesThroughTheAlbumByMenuKeysAndButtons) {
  addSolid(4);
  // Only picture 2 is selected, so the viewer must open on it rather than on the first picture.
  workspace::Flames->SelectAll(false);
  workspace::Flames->Cell(2)->Select(true);
  open();  // on the first selected picture
  EXPECT_EQ(view()->Index, 2);
  auto* b = bar();
  ASSERT_TRUE(b->isVisible());
  // The bar sits at the viewer's lower left corner, just below the viewer, off its picture.
  EXPECT_EQ(b->frameGeometry().left(), view()->frameGeometry().left());
  // QRect::bottom() is one row above the frame's end, so + 1 gives the first row below the viewer;
  // the bar starts kClearGap further down.
  EXPECT_EQ(b->frameGeometry().top(), view()->frameGeometry().bottom() + 1 + platform::kClearGap);

  struct Step {
    const char* what;
    std::function<void(Viewer&)> act;
    int index;
  };
  // Steps run in order across four pictures, starting at index 2. The last three show that arrow
  // and Space keys on the bar's focused button move through the album instead of pressing that
  // button.
  const Step steps[] = {
      {"Up: the first", [](Viewer& t) { t.key(Qt::Key_Up); }, 0},
      {"Left at the first does nothing", [](Viewer& t) { t.key(Qt::Key_Left); }, 0},
      {"Enter", [](Viewer& t) { t.key(Qt::Key_Return); }, 1},
      {"Space", [](Viewer& t) { t.key(Qt::Key_Space); }, 2},
      {"Left", [](Viewer& t) { t.key(Qt::Key_Left); }, 1},
      {"Down: the last", [](Viewer& t) { t.key(Qt::Key_Down); }, 3},
      {"Right at the last does nothing", [](Viewer& t) { t.key(Qt::Key_Right); }, 3},
      {"F9: the first", [](Viewer& t) { t.key(Qt::Key_F9); }, 0},
      {"F11: next", [](Viewer& t) { t.key(Qt::Key_F11); }, 1},
      {"F12: the last", [](Viewer& t) { t.key(Qt::Key_F12); }, 3},
      {"F10: previous", [](Viewer& t) { t.key(Qt::Key_F10); }, 2},
      {"btnPrev", [](Viewer& t) { QTest::mouseClick(t.bar()->Button("btnPrev"), Qt::LeftButton); }, 1},
      {"btnLast", [](Viewer& t) { QTest::mouseClick(t.bar()->Button("btnLast"), Qt::LeftButton); }, 3},
      {"btnFirst", [](Viewer& t) { QTest::mouseClick(t.bar()->Button("btnFirst"), Qt::LeftButton); }, 0},
      {"btnNext", [](Viewer& t) { QTest::mouseClick(t.bar()->Button("btnNext"), Qt::LeftButton); }, 1},
      {"Right on btnFirst is next, not a click", [](Viewer& t) { QTest::keyClick(t.bar()->Button("btnFirst"), Qt::Key_Right); }, 2},
      {"Space on btnFirst too", [](Viewer& t) { QTest::keyClick(t.bar()->Button("btnFirst"), Qt::Key_Space); }, 3},
      {"Up on btnFirst", [](Viewer& t) { QTest::keyClick(t.bar()->Button("btnFirst"), Qt::Key_Up); }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    EXPECT_EQ(view()->Index, s.index);
    // First and Previous, in both menu and bar, are disabled only at index 0; Next and Last only
    // at index 3.
    const bool first = s.index == 0, last = s.index == 3;
    EXPECT_EQ(action("pmFirst")->isEnabled(), !first);
    EXPECT_EQ(action("pmPrevious")->isEnabled(), !first);
    EXPECT_EQ(b->Button("btnFirst")->isEnabled(), !first);
    EXPECT_EQ(b->Button("btnPrev")->isEnabled(), !first);
    EXPECT_EQ(action("pmNext")->isEnabled(), !last);
    EXPECT_EQ(action("pmLast")->isEnabled(), !last);
    EXPECT_EQ(b->Button("btnNext")->isEnabled(), !last);
    EXPECT_EQ(b->Button("btnLast")->isEnabled(), !last);
    // The title's number is built as "Image00" plus one digit, which holds for these four
    // pictures.
    EXPECT_EQ(view()->windowTitle().toStdString(),
              msg("TI_VEWER") + " [ Image00" + std::to_string(s.index + 1) + " " + std::to_string(view()->Zoom) + "% ]");
  }
}

TEST_F(Viewer, DoubleClickOpensTheViewerRestoredOnThatPicture) {
  addSolid(3);
  open();
  // Minimised first, so the double click must both restore the viewer and move it to the clicked
  // picture.
  view()->showMinimized();
  // A single click precedes the double click, as in a real user's click sequence, at a point
  // inside the cell's panel.
  QTest::mouseClick(workspace::Flames->Cell(1)->panel(), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseDClick(workspace::Flames->Cell(1)->panel(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_TRUE(view()->isVisible());
  EXPECT_FALSE(view()->isMinimized());
  EXPECT_EQ(view()->Index, 1);
  EXPECT_TRUE(view()->HasPicture());
}

TEST_F(Viewer, SlideShowTicksOnTheClockWrapsAndStopsOnTheUser) {
  addSolid(3);
  open();
  key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(view()->SlideShowRunning, 1);
  EXPECT_TRUE(bar()->ShowsRunning());
  // With nothing stored, the interval defaults to 5000 ms.
  EXPECT_EQ(view()->Timer1()->Interval(), 5000ms);
  struct Tick {
    std::chrono::milliseconds after;
    int index;
  };
  // The interval counts from the end of each load; the last picture is followed by the first.
  for (const Tick& t : {Tick{4999ms, 0}, Tick{1ms, 1}, Tick{4999ms, 1}, Tick{1ms, 2}, Tick{5000ms, 0}, Tick{5000ms, 1}}) {
    // 4999 ms leaves the picture in place and the next 1 ms advances it; from the last picture,
    // 5000 ms wraps to index 0.
    tick(t.after);
    EXPECT_EQ(view()->Index, t.index);
    EXPECT_EQ(view()->SlideShowRunning, 1);
  }

  struct Stop {
    const char* what;
    std::function<void(Viewer&)> act;
  };
  // Each way that must stop a running show, tried one after another on the same viewer.
  const Stop stops[] = {
      {"a mouse button on the picture",
       [](Viewer& t) { QTest::mousePress(t.view()->imgView(), Qt::LeftButton, {}, QPoint(5, 5)); }},
      {"a mouse button beside the picture",
       [](Viewer& t) { QTest::mousePress(t.view()->sbView()->viewport(), Qt::RightButton, {}, QPoint(1, 1)); }},
      {"another window activated", [](Viewer&) { QApplication::setActiveWindow(workspace::frmMain); }},
      {"navigation", [](Viewer& t) { t.key(Qt::Key_Right); }},
      {"btnStop", [](Viewer& t) { QTest::mouseClick(t.bar()->Button("btnStop"), Qt::LeftButton); }},
      {"the viewer disabled by a long command", [](Viewer& t) {
         t.view()->setEnabled(false);
         // A tick that falls due while the viewer is disabled must stop the show rather than
         // advance the picture.
         t.tick(5000ms);
         t.view()->setEnabled(true);
       }},
      {"closing", [](Viewer& t) { t.view()->close(); }},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    // Reopens the viewer if an earlier case left it closed.
    if (!view()->isVisible()) open();
    // Reactivated because the activation case moved the focus to the main window.
    QApplication::setActiveWindow(view());
    // Restarted from the bar's button before each case, so every case begins with a running show.
    QTest::mouseClick(bar()->Button("btnSS"), Qt::LeftButton);  // starts again
    ASSERT_EQ(view()->SlideShowRunning, 1);
    const int index = view()->Index;
    s.act(*this);
    EXPECT_EQ(view()->SlideShowRunning, 0);
    EXPECT_FALSE(bar()->ShowsRunning());
    EXPECT_FALSE(view()->Timer1()->Enabled());
    const int after = view()->Index;
    // Ten seconds covers two intervals; the picture must stay where the stop left it.
    tick(10s);
    EXPECT_EQ(view()->Index, after);
    // Navigation moves the picture by itself, so only the other stops must also leave the index
    // unchanged.
    if (std::string(s.what) != "navigation") {
      EXPECT_EQ(after, index);
    }
  }
  EXPECT_FALSE(bar()->isVisible()) << "the bar closes with the viewer";
}

TEST_F(Viewer, OnePictureHasNoSlideShowAndNoNavigation) {
  addSolid(1);
  open();
  // The slide-show submenu's enabled state is checked while the popup menu is shown.
  view()->PopupMenu1()->popup(view()->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(view()->findChild<QMenu*>("pmSlideShow")->menuAction()->isEnabled());
  view()->PopupMenu1()->hide();
  for (const char* name : {"pmFirst", "pmPrevious", "pmNext", "pmLast"}) EXPECT_FALSE(action(name)->isEnabled()) << name;
  // All three ways of starting a show (menu, Ctrl+S and the bar's button) are tried, and none may
  // start it with one picture.
  action("pmSSAuto")->trigger();
  key(Qt::Key_S, Qt::ControlModifier);
  QTest::mouseClick(bar()->Button("btnSS"), Qt::LeftButton);
  EXPECT_EQ(view()->SlideShowRunning, 0);
  // A second picture added while the viewer is open enables the submenu again.
  addSolid(1);
  view()->PopupMenu1()->popup(view()->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(view()->findChild<QMenu*>("pmSlideShow")->menuAction()->isEnabled());
  view()->PopupMenu1()->hide();
}

TEST_F(Viewer, StaysWithinAnAlbumThatShrinksUnderIt) {
  addSolid(5);
  open();
  // Down goes to the last of five pictures, index 4.
  key(Qt::Key_Down);
  ASSERT_EQ(view()->Index, 4);
  view()->StartSlideShow();
  // Pictures 2 to 4 are deleted from the main window while the viewer shows picture 4.
  workspace::Flames->SelectAll(false);
  for (int i = 2; i < 5; ++i) workspace::Flames->Cell(i)->Select(true);
  // Answers Yes to the delete confirmation that the main window asks.
  boxes.queue(platform::MsgAnswer::Yes);
  mainAction("mnuDelete")->trigger();
  ASSERT_EQ(workspace::Flames->Count(), 2);
  tick(5000ms);  // the show goes on with the first picture
  EXPECT_EQ(view()->Index, 0);
  // Index is set past the album's new end, which holds two pictures. Right must do nothing, Left
  // must fall back to the last existing picture, 1, and ShowPicture with an index out of range
  // must change nothing.
  view()->Index = 4;
  key(Qt::Key_Right);  // nothing after the last
  EXPECT_EQ(view()->Index, 4);
  key(Qt::Key_Left);
  EXPECT_EQ(view()->Index, 1);
  view()->ShowPicture(7);
  EXPECT_EQ(view()->Index, 1);
  // An album emptied under a running show: nothing is shown and the show stops.
  view()->StartSlideShow();
  workspace::Flames->SelectAll(true);
  boxes.queue(platform::MsgAnswer::Yes);
  mainAction("mnuDelete")->trigger();
  ASSERT_EQ(workspace::Flames->Count(), 0);
  tick(5000ms);
  // With nothing left to show, the tick clears the picture, stops the show and leaves the picture
  // widget with no size.
  EXPECT_FALSE(view()->HasPicture());
  EXPECT_EQ(view()->SlideShowRunning, 0);
  EXPECT_TRUE(view()->imgView()->size().isEmpty());
}

TEST_F(Viewer, IntervalComesFromTheSettingsAndTheIntervalDialog) {
  addSolid(2);
  struct Case {
    const char* stored;  // nullptr: none
    int seconds;
  };
  // Stored values outside 1..60, or not a number, fall back to 5 seconds; 1 and 60 are taken as
  // stored. The first case runs before anything is written.
  for (const Case& c : {Case{nullptr, 5}, Case{"0", 5}, Case{"61", 5}, Case{"x", 5}, Case{"1", 1}, Case{"60", 60}}) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    if (c.stored) {
      ASSERT_TRUE(engine::Profile->WriteString("INIT", "SLIDESHOW", c.stored));
    }
    // The setting is read when the viewer opens, so each case reopens it after storing.
    open();
    EXPECT_EQ(view()->IntervalSeconds, c.seconds);
    view()->StartSlideShow();
    EXPECT_EQ(view()->Timer1()->Interval(), std::chrono::milliseconds(c.seconds * 1000));
    view()->close();
  }

  open();
  viewer::TfrmSSTime* dialog = viewer::SSTimeForm();
  // Triggering pmSSSet blocks in the dialog's modal loop, so the typing and the click are queued
  // with a zero timer and run inside that loop.
  auto runDialog = [&](const char* typed, const char* button) {
    QTimer::singleShot(0, dialog, [=, this] {
      // The dialog opens showing the viewer's current interval.
      EXPECT_EQ(dialog->csTime()->value(), view()->IntervalSeconds);
      dialog->csTime()->selectAll();
      QTest::keyClicks(dialog->csTime(), typed);
      QTest::mouseClick(dialog->component<QPushButton>(button), Qt::LeftButton);
    });
    action("pmSSSet")->trigger();
  };
  // OK takes the new interval and writes it under INIT/SLIDESHOW.
  runDialog("12", "btnOk");
  EXPECT_EQ(view()->IntervalSeconds, 12);
  int32_t stored = 0;
  EXPECT_TRUE(engine::Profile->ReadInt("INIT", "SLIDESHOW", stored));
  EXPECT_EQ(stored, 12);
  // Cancel leaves both the viewer's interval and the stored value at 12.
  runDialog("30", "btnCancel");
  EXPECT_EQ(view()->IntervalSeconds, 12);
  EXPECT_TRUE(engine::Profile->ReadInt("INIT", "SLIDESHOW", stored));
  EXPECT_EQ(stored, 12);
}

TEST_F(Viewer, BackgroundFrameAndPlaceAreKept) {
  addSolid(1, 40, 30);
  open();
  view()->SetZoom(100);
  // Every colour dialog in this test is answered by colours.
  ChosenColour colours;
  colours.answer = QColor(10, 20, 30);
  action("pmColor")->trigger();
  EXPECT_EQ(view()->Background(), QColor(10, 20, 30));
  // At 100 percent the 40 x 30 picture is centred in a 400 x 300 view, so point 2,2 shows the
  // background.
  EXPECT_EQ(view()->sbView()->viewport()->grab().toImage().pixel(2, 2), qRgb(10, 20, 30));
  int32_t stored = 0;
  ASSERT_TRUE(engine::Profile->ReadInt("INIT", "VIEW_BG", stored));
  // The colour is stored with red in the low byte: 10 is 0x0A, 20 is 0x14 and 30 is 0x1E.
  EXPECT_EQ(stored, 0x1E140A);
  colours.answer = QColor();  // cancelled
  action("pmColor")->trigger();
  // The dialog was shown both times; the cancelled second showing keeps the chosen colour.
  EXPECT_EQ(colours.shown, 2);
  EXPECT_EQ(view()->Background(), QColor(10, 20, 30));

  // pmFrm toggles the viewer's frame and records the state in the action's tag, 1 for frameless;
  // its text switches between PM_SHOWFRM and PM_HIDEBTN.
  QAction* frame = action("pmFrm");
  frame->trigger();
  EXPECT_EQ(view()->borderStyle(), platform::BorderStyle::None);
  EXPECT_EQ(platform::tagOf(frame), 1);
  EXPECT_EQ(frame->text().toStdString(), msg("PM_SHOWFRM"));
  EXPECT_TRUE(view()->isVisible());
  frame->trigger();
  EXPECT_EQ(view()->borderStyle(), platform::BorderStyle::Sizeable);
  EXPECT_EQ(platform::tagOf(frame), 0);
  EXPECT_EQ(frame->text().toStdString(), msg("PM_HIDEBTN"));

  view()->move(60, 70);
  view()->resize(333, 222);
  // Closing writes the place and size to the profile and drops the shown picture.
  view()->close();
  EXPECT_FALSE(view()->HasPicture());
  int32_t v = 0;
  for (auto [key, value] : {std::pair{"Left", 60}, {"Top", 70}, {"Width", 333}, {"Height", 222}}) {
    EXPECT_TRUE(engine::Profile->ReadInt("frmView", key, v)) << key;
    EXPECT_EQ(v, value) << key;
  }
  // The next showing restores the place and the colour.
  mainAction("mnuView")->trigger();
  EXPECT_EQ(view()->pos(), QPoint(60, 70));
  EXPECT_EQ(view()->size(), QSize(333, 222));
  EXPECT_EQ(view()->Background(), QColor(10, 20, 30));
}

TEST_F(Viewer, CaptureFramesAreDecodedForShowingWithoutLeftovers) {
  add(enginetest::yuvFile("frame.yuv", 360, 240, 180, 128, 128));
  ASSERT_EQ(workspace::Flames->Record(0)->type, engine::kTypeYuvFrame);
  open();
  // The frame is shown as the capture reader makes it: stretched to 4:3.
  EXPECT_EQ(view()->PictureWidth, 360);
  EXPECT_EQ(view()->PictureHeight, 270);
  ASSERT_TRUE(view()->HasPicture());
  const QRgb centre = view()->Painted().pixel(view()->Painted().width() / 2, view()->Painted().height() / 2);
  EXPECT_NEAR(qRed(centre), 180, 3);
  EXPECT_NEAR(qGreen(centre), 180, 3);
  EXPECT_NEAR(qBlue(centre), 180, 3);
  // The frame is decoded without leaving these temporary bitmaps in the work directory.
  EXPECT_FALSE(fs::exists(workspace::WorkDir + "zbmview.bmp"));
  EXPECT_FALSE(fs::exists(workspace::WorkDir + "tmp.bmp"));
}

TEST_F(Viewer, GreyPicturesAreShownInColourDepth) {
  QImage grey(64, 48, QImage::Format_Grayscale8);
  grey.fill(90);
  const std::string path = (adtest::testDir() / "src" / "grey.jpg").string();
  fs::create_directories(adtest::testDir() / "src");
  ASSERT_TRUE(grey.save(QString::fromStdString(path), "JPG", 95));
  add(path);
  ImageFileInfoRecord info{};
  ASSERT_TRUE(ImageFileInfo(workspace::Flames->Record(0)->workPath.c_str(), &info));
  // Checks that the file really loads as 8-bit grey, so the test covers that case.
  ASSERT_EQ(info.bitCount, 8) << "the toolkit reads it as 8-bit grey";
  open();
  ASSERT_TRUE(view()->HasPicture());
  view()->SetZoom(100);
  // Point 200,150 is the middle of the default 400 x 300 view, inside the centred 64 x 48 picture,
  // and must show equal red, green and blue.
  const QRgb centre = view()->sbView()->viewport()->grab().toImage().pixel(200, 150);
  EXPECT_NEAR(qRed(centre), 90, 2);
  EXPECT_EQ(qRed(centre), qGreen(centre));
  EXPECT_EQ(qRed(centre), qBlue(centre));
}

// What paint copies from, as pixels.
pictest::Pixels pixelsOf(const QImage& image) {
  pictest::Pixels p;
  p.width = image.width();
  p.height = image.height();
  p.bits = 24;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const QRgb c = image.pixel(x, y);
      p.rgb.push_back(pictest::Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
    }
  return p;
}

// A large JPEG fitted to at most half its size is shown from a reading reduced in the
// decoder, looking as the whole picture reduced would; zooms within what that holds
// keep it, a zoom past it (or to 1:1) reads the whole picture, and the next fitted
// picture is read reduced again.
TEST_F(Viewer, LargeJpegIsFirstShownFromAReducedReading) {
  // The quarters shaded across, with a disc and a fine grain.
  QImage picture = viewertest::quarters(1600, 1200);
  // Halves the quarter colours and adds gradients across and down, a disc on green with radius 250
  // around 500,700, and grain from 0 to 8, so the picture has smooth and sharp detail.
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const QRgb q = picture.pixel(x, y);
      const int disc = (x - 500) * (x - 500) + (y - 700) * (y - 700) < 250 * 250 ? 60 : 0;
      const int grain = ((x * 7 + y * 13) ^ (x * y)) % 9;
      picture.setPixel(x, y, qRgb(qRed(q) / 2 + x * 100 / 1600 + grain, qGreen(q) / 2 + disc + grain,
                                  qBlue(q) / 2 + y * 100 / 1200 + grain));
    }
  }
  const std::string jpeg = viewertest::writeImage("large.jpg", picture);
  add(jpeg);
  // The same large JPEG is added twice, so the next picture is also large; the small one comes
  // third.
  add(jpeg);
  // 700 x 500 fits 400 x 300 at 57 percent (the smaller of 57 and 60), more than half.
  add(viewertest::writeImage("small.jpg", viewertest::quarters(700, 500)));  // fitted to more than half
  open(400, 300);
  // 1600 x 1200 fitted into 400 x 300 is 25 percent.
  ASSERT_EQ(view()->Zoom, 25);
  // 1600 / 4 = 400 and 1200 / 4 = 300.
  EXPECT_EQ(view()->HeldSize(), QSize(400, 300)) << "reduced by 4 in the decoder";
  EXPECT_EQ(view()->PictureWidth, 1600);
  EXPECT_EQ(view()->PictureHeight, 1200);
  QmHandle whole = ImageFileLoad(workspace::Flames->Record(0)->workPath.c_str());
  QmHandle reduced = ImageResize(whole, 400, 300);
  // The shown picture is compared with the toolkit's whole-picture load resized to 400 x 300, and
  // must reach at least 40 dB.
  const double psnr = pictest::psnr(pictest::read(reduced), pixelsOf(view()->Painted()));
  std::printf("shown from the reduced reading: PSNR %.2f dB against the whole picture reduced\n", psnr);
  EXPECT_GE(psnr, 40.0);
  ImageFree(reduced);
  ImageFree(whole);

  struct Step {
    const char* what;
    std::function<void(Viewer&)> act;
    int zoom;
    QSize held;
  };
  // Steps run in order. 20 percent needs 320 x 240, which the reduced 400 x 300 still holds; 40
  // percent needs 640 x 480, which it does not.
  const Step steps[] = {
      {"Ctrl - stays within the reduced picture", [](Viewer& t) { t.key(Qt::Key_Minus, Qt::ControlModifier); }, 20,
       QSize(400, 300)},
      {"Ctrl + past it reads the whole picture", [](Viewer& t) { t.key(Qt::Key_Plus, Qt::ControlModifier); }, 40,
       QSize(1600, 1200)},
      {"fitted again, the whole picture is kept", [](Viewer& t) { t.key(Qt::Key_F, Qt::ControlModifier); }, 25,
       QSize(1600, 1200)},
      {"the next picture fitted is read reduced", [](Viewer& t) { t.key(Qt::Key_Right); }, 25, QSize(400, 300)},
      {"1:1 reads it whole", [](Viewer& t) { t.action("pmZoomR")->trigger(); }, 100, QSize(1600, 1200)},
      {"not fitted: read whole", [](Viewer& t) { t.key(Qt::Key_Left); }, 100, QSize(1600, 1200)},
      {"fitted to more than half: read whole", [](Viewer& t) {
         t.key(Qt::Key_F, Qt::ControlModifier);
         t.key(Qt::Key_Down);
       }, 57, QSize(700, 500)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    EXPECT_EQ(view()->Zoom, s.zoom);
    EXPECT_EQ(view()->HeldSize(), s.held);
    // Below 100 percent the painted size is the picture's size scaled, e.g. 1600 * 20 / 100 = 320;
    // at 100 percent it is the held size.
    EXPECT_EQ(view()->Painted().size(), s.zoom < 100 ? QSize(view()->PictureWidth * s.zoom / 100,
                                                             view()->PictureHeight * s.zoom / 100)
                                                       : s.held);
  }
  // Painted at 1:1 from the whole picture.
  key(Qt::Key_Up);
  action("pmZoomR")->trigger();
  EXPECT_EQ(view()->Painted().size(), QSize(1600, 1200));
}

TEST_F(Viewer, UnreadablePictureShowsNothing) {
  addSolid(2);
  // Picture 1's work file is overwritten with text, so it can no longer be read.
  adtest::writeFile(workspace::Flames->Record(1)->workPath, "not a picture");
  open();
  key(Qt::Key_Right);
  EXPECT_EQ(view()->Index, 1);
  EXPECT_FALSE(view()->HasPicture());
  EXPECT_TRUE(view()->Painted().isNull());
  view()->sbView()->viewport()->grab();  // painting draws nothing, and does not fail
  key(Qt::Key_Left);
  // Going back to a readable picture shows it again.
  EXPECT_TRUE(view()->HasPicture());
}

}  // namespace
