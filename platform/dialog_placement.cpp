#include "dialog_placement.h"

#include <QApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

QMargins marginsOf(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

bool framed(const QWidget* w) { return !(w->windowFlags() & Qt::FramelessWindowHint); }

// The margins the window manager's frame adds around `w`: its own once it has been shown
// in a frame, else those of another framed window of the program that is shown (before its
// first showing a window's frame is not known yet).
QMargins frameMarginsOf(const QWidget* w) {
  if (!framed(w)) return {};
  if (QMargins m = marginsOf(w); !m.isNull()) return m;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == w || !other->isVisible() || !framed(other)) continue;
    if (QMargins m = marginsOf(other); !m.isNull()) return m;
  }
  return {};
}

QRect insideScreen(QRect r, const QRect& screen) {
  if (r.right() > screen.right()) r.moveRight(screen.right());
  if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
  if (r.left() < screen.left()) r.moveLeft(screen.left());
  if (r.top() < screen.top()) r.moveTop(screen.top());
  return r;
}

QScreen* screenOf(const QWidget* w) { return w->screen() ? w->screen() : QGuiApplication::primaryScreen(); }

}  // namespace

QRect fitInside(const QRect& frame, const QSize& minimum, const QRect& area) {
  const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimum);
  return insideScreen(QRect(frame.topLeft(), size), area);
}

void placeFrame(QWidget* window, QPoint corner) {
  window->move(corner);
  if (QWindow* handle = window->isWindow() ? window->windowHandle() : nullptr) handle->setFramePosition(corner);
}

QRect frameOf(const QWidget* window) { return QRect(window->pos(), window->size().grownBy(frameMarginsOf(window))); }

QScreen* screenFor(const QWidget* window, QPoint frameCorner) {
  if (QScreen* s = QGuiApplication::screenAt(frameCorner)) return s;
  return screenOf(window);
}

namespace {

// Fits the window at the frame corner and client size given; `place`: its frame corner is
// set even where it does not move (a window the program has not placed yet stays where the
// window manager puts it otherwise).
void fit(QWidget* window, QPoint frameCorner, QSize clientSize, bool place, int roomBelow = 0) {
  QScreen* screen = screenFor(window, frameCorner);
  if (!screen) return;
  QRect area = screen->availableGeometry();
  area.setBottom(std::max(area.top(), area.bottom() - roomBelow));
  const QMargins margins = frameMarginsOf(window);
  // Never below what its layout needs: smaller, its controls would lie on each other.
  const QSize frameMinimum = window->minimumSize().expandedTo(window->minimumSizeHint()).grownBy(margins);
  // A stored size may be as large as a number holds: bounded before the frame is added.
  const QRect frame(frameCorner, clientSize.boundedTo(area.size()).grownBy(margins));
  const QRect fitted = fitInside(frame, frameMinimum, area);
  const QSize client = fitted.size().shrunkBy(margins);
  if (client != window->size()) window->resize(client);
  if (place || fitted.topLeft() != window->pos()) placeFrame(window, fitted.topLeft());
}

}  // namespace

void fitIntoWorkArea(QWidget* window, QPoint frameCorner, QSize clientSize, int roomBelow) {
  fit(window, frameCorner, clientSize, true, roomBelow);
}

void fitIntoWorkArea(QWidget* window) { fit(window, window->pos(), window->size(), false); }

bool placeClearOf(QWidget* window, QPoint frameCorner, const std::vector<QRect>& keepClear) {
  QScreen* screen = screenFor(window, frameCorner);
  if (!screen) return false;
  const QRect proposed(frameCorner, window->size().grownBy(frameMarginsOf(window)));
  const QRect placed = placeClear(proposed, keepClear, screen->availableGeometry());
  if (placed.topLeft() != window->pos()) placeFrame(window, placed.topLeft());
  return std::none_of(keepClear.begin(), keepClear.end(), [&](const QRect& k) { return k.intersects(placed); });
}

QRect placeClear(const QRect& proposed, const std::vector<QRect>& keepClear, const QRect& screen) {
  const QRect start = insideScreen(proposed, screen);
  auto overlapsAny = [&](const QRect& r) {
    return std::any_of(keepClear.begin(), keepClear.end(), [&](const QRect& k) { return k.intersects(r); });
  };
  if (!overlapsAny(start)) return start;
  std::optional<QRect> best;
  int bestDistance = 0;
  for (const QRect& k : keepClear) {
    QRect left = start, right = start, above = start, below = start;
    left.moveRight(k.left() - 1 - kClearGap);
    right.moveLeft(k.right() + 1 + kClearGap);
    above.moveBottom(k.top() - 1 - kClearGap);
    below.moveTop(k.bottom() + 1 + kClearGap);
    for (const QRect& c : {left, right, above, below}) {
      if (!screen.contains(c) || overlapsAny(c)) continue;
      const int distance = std::abs(c.left() - start.left()) + std::abs(c.top() - start.top());
      if (!best || distance < bestDistance) {
        best = c;
        bestDistance = distance;
      }
    }
  }
  return best.value_or(start);
}

std::vector<QWidget*> stayOnTopWindows(const QWidget* except) {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w == except || !w->isVisible() || w->isMinimized() || (type != Qt::Window && type != Qt::Dialog)) continue;
    if (w->windowFlags() & Qt::WindowStaysOnTopHint) out.push_back(w);
  }
  return out;
}

void placeAboveStayOnTop(QWidget* dialog) {
  if (!dialog->windowHandle()) dialog->winId();
  QWindow* window = dialog->windowHandle();
  const std::vector<QWidget*> onTop = stayOnTopWindows(dialog);
  if (onTop.empty()) {
    // Shown before above a window that is gone now: back to its owner.
    if (QWindow* t = window->transientParent(); t && !t->isVisible())
      window->setTransientParent(dialog->parentWidget() ? dialog->parentWidget()->window()->windowHandle() : nullptr);
    return;
  }
  // A transient is kept above the window it belongs to, in that window's layer.
  window->setTransientParent(onTop.front()->windowHandle());
  std::vector<QRect> keepClear;
  for (const QWidget* w : onTop) keepClear.push_back(w->frameGeometry());
  placeClearOf(dialog, dialog->pos(), keepClear);
}

}  // namespace platform
