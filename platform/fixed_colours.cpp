/*
 * Builds palettes that pin a widget's background and text colours, and marks refused edit values
 * in red. fixedPalette sets the fill roles to the background and the text roles to the text
 * colour, then derives muted text and bevel shades from those two; setFixedColours applies that
 * palette and turns on background filling.
 */
#include "fixed_colours.h"

#include <QApplication>
#include <QWidget>

namespace platform {

namespace {

// Averages each channel with integer division, so white and black give (127,127,127); alpha is not
// carried over.
QColor halfway(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

}  // namespace

QPalette fixedPalette(const QColor& background, const QColor& text) {
  // An empty palette: the roles not set here stay the desktop's.
  QPalette p;
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
    p.setColor(role, background);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, text);
  p.setColor(QPalette::PlaceholderText, halfway(text, background));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, halfway(text, background));
  p.setColor(QPalette::Light, background.lighter(150));
  p.setColor(QPalette::Midlight, background.lighter(125));
  p.setColor(QPalette::Mid, background.darker(150));
  p.setColor(QPalette::Dark, background.darker(200));
  p.setColor(QPalette::Shadow, background.darker(300));
  return p;
}

void setFixedColours(QWidget* w, const QColor& background, const QColor& text) {
  w->setPalette(fixedPalette(background, text));
  // Without auto-fill the widget would not paint the palette's background.
  w->setAutoFillBackground(true);
}

void showRefused(QWidget* edit, bool refused) {
  // The application palette for this widget, so clearing the mark restores the desktop's text
  // colour.
  const QPalette desktop = QApplication::palette(edit);
  QPalette p = edit->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Disabled text never turns red, even while refused.
    const bool red = refused && group != QPalette::Disabled;
    p.setColor(group, QPalette::Text, red ? QColor(Qt::red) : desktop.color(group, QPalette::Text));
  }
  edit->setPalette(p);
}

}  // namespace platform
