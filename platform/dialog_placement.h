// Where a dialog opens. It fits the work area of its screen: a dialog larger than the
// work area (a large scale factor on a small screen) would have its buttons out of reach.
// And while a window that stays above the others is shown (such as the camcorder panel): Such a window would cover a dialog opened under it, and a dialog
// centred on the screen or on its owner opens just where it stands. So a dialog opened
// while one is shown becomes its transient, which the window manager keeps above it, and
// is moved clear of it when the screen has room beside it, always fully on the screen.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace platform {

// The frame rectangle for a window proposed at `proposed`: moved fully inside `screen`
// (its top-left corner inside when it is larger), and then, when it overlaps a rectangle
// of `keepClear`, moved to the nearest place beside one of them (a few pixels apart) that overlaps none and
// lies inside the screen. Without such a place it stays where the first step put it.
QRect placeClear(const QRect& proposed, const std::vector<QRect>& keepClear, const QRect& screen);

// The frame rectangle for a window framed at `frame` (whose frame may not be smaller than
// `minimum`): no larger than `area` where the minimum allows, and moved inside it (its
// top-left corner inside when it is still larger).
QRect fitInside(const QRect& frame, const QSize& minimum, const QRect& area);

// For a dialog being shown (from its show event, or just before showing it): sized and
// placed by fitInside on its screen's work area, its frame counted, its minimum size kept.
void fitIntoWorkArea(QWidget* dialog);

// The shown top-level windows that stay on top, other than `except`.
std::vector<QWidget*> stayOnTopWindows(const QWidget* except);

// For a dialog being shown (from its show event, or just before showing it): when windows
// that stay on top are shown, it becomes the transient of the first and is placed by
// placeClear, its frame kept clear of theirs, on its screen's work area.
void placeAboveStayOnTop(QWidget* dialog);

}  // namespace platform
