// Where a window opens. It fits the work area of its screen: a window larger than the
// work area (a large scale factor on a small screen) would have its buttons, or the lower
// rows and scroll bars of its contents, out of reach.
// And while a window that stays above the others is shown (such as the camcorder panel): Such a window would cover a dialog opened under it, and a dialog
// centred on the screen or on its owner opens just where it stands. So a dialog opened
// while one is shown becomes its transient, which the window manager keeps above it, and
// is moved clear of it when the screen has room beside it, always fully on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QScreen;
class QWidget;

namespace platform {

// The desktop left between two frames that placeClear keeps apart: the window manager may
// frame a window a pixel or two apart from what was known when it was placed, and frames
// that touch still read as one.
inline constexpr int kClearGap = 4;

// The frame rectangle for a window proposed at `proposed`: moved fully inside `screen`
// (its top-left corner inside when it is larger), and then, when it overlaps a rectangle
// of `keepClear`, moved to the nearest place beside one of them (a few pixels apart) that overlaps none and
// lies inside the screen. Without such a place it stays where the first step put it.
QRect placeClear(const QRect& proposed, const std::vector<QRect>& keepClear, const QRect& screen);

// The frame rectangle for a window framed at `frame` (whose frame may not be smaller than
// `minimum`): no larger than `area` where the minimum allows, and moved inside it (its
// top-left corner inside when it is still larger).
QRect fitInside(const QRect& frame, const QSize& minimum, const QRect& area);

// Puts the window's frame corner (its title bar and border, where a window manager draws
// them) at `corner`. Until the window manager has framed a window, the system takes a point
// given to a window it has made already for the corner of the client area; the window's
// handle is told that the point is the frame's.
void placeFrame(QWidget* window, QPoint corner);

// Where the window's frame lies, or will lie once the window manager has framed it: before
// that, its margins are taken from another framed window of the program.
QRect frameOf(const QWidget* window);

// The screen whose work area the window at `frameCorner` belongs to: the one that holds
// that corner, else the one the window is on, else the primary screen.
QScreen* screenFor(const QWidget* window, QPoint frameCorner);

// Sizes and places a window by fitInside: its frame corner proposed at `frameCorner` (and
// set there, or where the fit moves it), its client area `clientSize`, on the work area of
// the screen that holds that corner (else the one it is on), its frame counted and its
// minimum size kept; `roomBelow` points at the bottom of the work area are left free (for
// a window that goes below this one).
void fitIntoWorkArea(QWidget* window, QPoint frameCorner, QSize clientSize, int roomBelow = 0);
// The same for a window being shown (from its show event, or just before showing it),
// from the place and size it has; it is moved only where it does not fit.
void fitIntoWorkArea(QWidget* window);

// Places a window by placeClear: its frame proposed at `frameCorner`, kept clear of the
// frames `keepClear` on the work area of its screen. False when no place on the screen was
// clear of them.
bool placeClearOf(QWidget* window, QPoint frameCorner, const std::vector<QRect>& keepClear);

// The shown top-level windows that stay on top, other than `except`.
std::vector<QWidget*> stayOnTopWindows(const QWidget* except);

// For a dialog being shown (from its show event, or just before showing it): when windows
// that stay on top are shown, it becomes the transient of the first and is placed by
// placeClear, its frame kept clear of theirs, on its screen's work area.
void placeAboveStayOnTop(QWidget* dialog);

}  // namespace platform
