/*
 * Reads and writes a window's place in the profile under a section named after the window's
 * objectName. Loading checks the stored corner against the screens and pulls a corner above or
 * left of the work area onto it. It falls back to a centred default, and every placement ends in
 * platform::fitIntoWorkArea. Saving writes the four keys and reports a failed write through
 * TellSettingsNotKept.
 */
#include "form_position.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/dialog_placement.h"
#include "platform/form.h"
#include "engine/profile.h"
#include "program.h"

namespace workspace {

namespace {

bool sizeable(const QWidget* form) {
  auto* f = qobject_cast<const platform::Form*>(form);
  // A window that is not a platform::Form counts as sizeable.
  return f ? f->isSizeable() : true;
}

bool onSomeScreen(QPoint corner) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->availableGeometry().contains(corner)) return true;
  }
  return false;
}

}  // namespace

bool LoadFormPosition(QWidget* form, const engine::CProfile& profile) {
  const std::string section = form->objectName().toStdString();
  QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, a 640 x 480 area is assumed.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
  const QSize screenSize = screen ? screen->geometry().size() : area.size();

  int32_t top = 0, left = 0, width = 0, height = 0;
  // A window that cannot be sized needs only Top and Left; its width and height stay 0 and its
  // current size is used instead.
  bool stored = profile.ReadInt(section, "Top", top) && profile.ReadInt(section, "Left", left);
  if (stored && sizeable(form)) {
    stored = profile.ReadInt(section, "Width", width) && profile.ReadInt(section, "Height", height) &&
             width >= 1 && height >= 1;
  }
  if (stored) {
    QPoint corner(left, top);
    if (!onSomeScreen(corner)) {
      // A corner above or left of the work area comes onto it; one beyond it is lost.
      corner.setY(std::max(top, area.top()));
      // Example: Left -50 on a work area starting at 0 becomes 0; a corner beyond the right or
      // bottom edge still fails the check that follows.
      corner.setX(std::max(left, area.left()));
      stored = corner.y() <= area.bottom() && corner.x() <= area.right() && onSomeScreen(corner);
    }
    if (stored) {
      platform::fitIntoWorkArea(form, corner, sizeable(form) ? QSize(width, height) : form->size());
      return true;
    }
  }
  const QSize size = sizeable(form) ? QSize(screenSize.width() / 2, screenSize.height() / 2) : form->size();
  // Adds the frame's excess so that the outer size is what gets centred. Example: on a 1920 x 1080
  // screen, 960 x 540 plus a 10 x 30 frame gives the corner (475, 255).
  const QSize frame = size + (platform::frameOf(form).size() - form->size());
  platform::fitIntoWorkArea(
      form, QPoint((screenSize.width() - frame.width()) / 2, (screenSize.height() - frame.height()) / 2), size);
  return false;
}

void ResizeForm(QWidget* form, QSize size) { platform::fitIntoWorkArea(form, form->pos(), size); }

void SaveFormPosition(QWidget* form, engine::CProfile& profile) {
  const std::string section = form->objectName().toStdString();
  QPoint corner = form->pos();
  QSize size = form->size();
  if (form->isMaximized() || form->isMinimized() || form->isFullScreen()) {
    // The frame's offset from the client area, carried over to the restored place.
    const QPoint frameOffset = form->geometry().topLeft() - form->frameGeometry().topLeft();
    // Subtracting the frame offset turns the restored client corner into the frame corner that Top
    // and Left hold.
    corner = form->normalGeometry().topLeft() - frameOffset;
    size = form->normalGeometry().size();
  }
  // With &=, every key is still written after one write fails, and a single report covers them
  // all.
  bool kept = profile.WriteInt(section, "Top", corner.y());
  kept &= profile.WriteInt(section, "Left", corner.x());
  kept &= profile.WriteInt(section, "Height", size.height());
  kept &= profile.WriteInt(section, "Width", size.width());
  if (!kept) TellSettingsNotKept(profile.SettingsPath(), form);
  QCoreApplication::processEvents();
}

}  // namespace workspace
