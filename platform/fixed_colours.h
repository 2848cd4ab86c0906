// Colours the program sets on widgets itself, kept readable under every colour scheme of
// the desktop. A widget painted on a background of the program's own (the white page of
// the icon bar and of the thumbnail grid) draws its text in a colour of the program's own
// too: with the desktop's, a dark scheme's light text would vanish on the white page. And
// text the program colours on the desktop's background (a refused value in red) keeps the
// desktop's own colour otherwise, never a fixed black that a dark scheme hides.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace platform {

// A palette with `background` in every role a widget fills (window, base, button) and
// `text` in every role text is drawn in; disabled text lies halfway between the two, and
// the shades of frames and bevels are made from the background. The selection colours
// and the rest are left to the desktop.
QPalette fixedPalette(const QColor& background, const QColor& text);

// Gives `w` and the widgets on it that palette and has `w` fill its background.
void setFixedColours(QWidget* w, const QColor& background, const QColor& text);

// The text of an edit in red while it holds a value that is refused, in the desktop's own
// text colour otherwise.
void showRefused(QWidget* edit, bool refused);

}  // namespace platform
