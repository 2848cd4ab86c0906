// Where a dialog goes: inside the work area, no larger than it; and while windows that stay
// on top are shown, clear of them where the screen has room.
#include <gtest/gtest.h>

#include "platform/dialog_placement.h"

using platform::placeClear;

TEST(DialogPlacement, ADialogGoesOnTheScreenAndBesideTheWindowsItWouldMeet) {
  const QRect small(0, 0, 800, 600), large(0, 0, 1280, 1024);
  const QRect centredPanel(484, 410, 312, 203);  // 312 x 203 in the middle of the large screen
  struct Row {
    const char* what;
    QRect proposed;
    std::vector<QRect> keepClear;
    QRect screen;
    QRect placed;
  } rows[] = {
      {"clear already", {100, 100, 200, 100}, {{400, 400, 100, 100}}, small, {100, 100, 200, 100}},
      {"past the right and bottom edges", {700, 550, 200, 100}, {}, small, {600, 500, 200, 100}},
      {"past the left and top edges", {-30, -5, 200, 100}, {}, {0, 24, 800, 576}, {0, 24, 200, 100}},
      {"larger than the screen: its corner on it", {-50, -50, 900, 700}, {}, small, {0, 0, 900, 700}},
      {"centred under the panel: the nearest side with room", {410, 320, 460, 384}, {centredPanel}, large,
       {410, 617, 460, 384}},
      {"a message box under the panel", {530, 460, 220, 110}, {centredPanel}, large, {530, 617, 220, 110}},
      {"the panel at the left edge: to its right", {170, 120, 460, 360}, {{0, 200, 312, 203}}, small,
       {316, 120, 460, 360}},
      {"the nearest side is taken by another window", {170, 200, 400, 150}, {{0, 180, 312, 203}, {600, 150, 200, 120}},
       small, {170, 26, 400, 150}},
      {"no room on any side: it stays, on the screen", {170, 120, 460, 360}, {{244, 198, 312, 203}}, small,
       {170, 120, 460, 360}},
      {"no room, and off the screen", {500, 120, 460, 360}, {{244, 198, 312, 203}}, small, {340, 120, 460, 360}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const QRect p = placeClear(r.proposed, r.keepClear, r.screen);
    EXPECT_EQ(p, r.placed) << p.x() << "," << p.y() << " " << p.width() << "x" << p.height();
    EXPECT_EQ(p.size(), r.proposed.size());
  }
}

// A dialog larger than the work area is made as large as the work area, never smaller than
// its minimum, and moved inside it.
TEST(DialogPlacement, ADialogFitsTheWorkArea) {
  const QRect area(0, 0, 512, 384), panelled(0, 24, 512, 360);
  struct Row {
    const char* what;
    QRect frame;
    QSize minimum;
    QRect workArea;
    QRect fitted;
  } rows[] = {
      {"inside already", {40, 30, 300, 200}, {}, area, {40, 30, 300, 200}},
      {"a file dialog larger than the screen", {0, 0, 626, 425}, {325, 195}, area, {0, 0, 512, 384}},
      {"wider only, placed right of the middle", {100, 50, 600, 200}, {}, area, {0, 50, 512, 200}},
      {"taller than the work area under a panel", {20, 0, 300, 400}, {300, 100}, panelled, {20, 24, 300, 360}},
      {"a fixed size larger than the screen: its corner on it", {-20, -20, 620, 460}, {620, 460}, area,
       {0, 0, 620, 460}},
      {"past the bottom right corner", {400, 300, 200, 150}, {}, area, {312, 234, 200, 150}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const QRect f = platform::fitInside(r.frame, r.minimum, r.workArea);
    EXPECT_EQ(f, r.fitted) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
  }
}
