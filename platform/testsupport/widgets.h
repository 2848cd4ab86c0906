// Helpers of the tests that drive the program's windows.
#pragma once

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

namespace adtest {

// Runs `act` once `window` is shown (a modal window: from inside its showing): its showing
// has ended and its window is on the screen, not just about to be.
inline void whenShown(QWidget* window, std::function<void()> act) {
  auto* poll = new QTimer(window);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, window, [window, poll, act] {
    if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act();
  });
  poll->start();
}

// A desktop in a dark colour scheme, as Fusion's dark palette has it (dark window and
// base, light text), from construction until destruction; the palette before it comes back.
class DarkScheme {
 public:
  DarkScheme() : before_(QApplication::palette()) {
    QPalette p;
    const QColor window(53, 53, 53), base(42, 42, 42), text(240, 240, 240), grey(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
      p.setColor(role, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      p.setColor(QPalette::Disabled, role, grey);
    p.setColor(QPalette::Light, QColor(75, 75, 75));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, grey);
    QApplication::setPalette(p);
  }
  ~DarkScheme() { QApplication::setPalette(before_); }
  DarkScheme(const DarkScheme&) = delete;
  DarkScheme& operator=(const DarkScheme&) = delete;

 private:
  QPalette before_;
};

// The contrast ratio of two colours as WCAG measures it: 1 for equal colours, 21 for black
// and white. Text reads from about 3 on (the ratio pure red has on white is 4).
inline double contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What is drawn in `area` of `image` against the area's background, its commonest colour:
// how many pixels stand out from it by a contrast of at least `least` (the strokes of text
// that reads), and the background itself.
struct Ink {
  int pixels = 0;
  QColor background;
};
inline Ink inkIn(const QImage& image, const QRect& area, double least = 3) {
  const QRect r = area.intersected(image.rect());
  QHash<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  Ink ink;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ink.background = QColor::fromRgb(it.key());
    }
  }
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (contrast(QColor::fromRgb(it.key()), ink.background) >= least) ink.pixels += it.value();
  return ink;
}

// The picture of `w` and everything on it, as it paints itself.
inline QImage picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace adtest
