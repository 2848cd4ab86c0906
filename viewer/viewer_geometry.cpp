/*
 * Holds the integer arithmetic behind the viewer's zoom, scrolling and title, and maps unmodified
 * keys to navigation commands. No function keeps state. Wide products use 64-bit or unsigned
 * 32-bit values, so large pictures at high zoom do not overflow.
 */
#include "viewer_geometry.h"

#include <algorithm>

namespace viewer {

int ClampZoom(int zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

int32_t Scaled(int32_t side, int zoom) {
  // Negative sides count as 0. The product is unsigned, so 65535 x 400 = 26214000 is formed safely
  // before the division by 100.
  return static_cast<int32_t>(static_cast<uint32_t>(std::max(side, 0)) * static_cast<uint32_t>(zoom) / 100u);
}

std::optional<int> FitZoom(int32_t clientW, int32_t clientH, int32_t pictureW, int32_t pictureH) {
  if (clientH <= 0 || pictureW <= 0 || pictureH <= 0) return std::nullopt;
  // Compares aspect ratios in thousandths, so that the comparison stays in integers: 400 x 300
  // gives 1333. A negative client width counts as 0 and gives zoom 0.
  const int64_t client = int64_t{std::max(clientW, 0)} * 1000 / clientH;
  const int64_t picture = int64_t{pictureW} * 1000 / pictureH;
  const int64_t zoom = client >= picture ? int64_t{clientH} * 100 / pictureH : int64_t{std::max(clientW, 0)} * 100 / pictureW;
  // Capped at 2^30, so that a huge client over a one-pixel picture still fits an int.
  return static_cast<int>(std::min<int64_t>(zoom, 1 << 30));
}

int32_t KeepCentre(int32_t position, int32_t half, int32_t oldSize, int32_t newSize) {
  if (oldSize <= 0) return 0;
  return static_cast<int32_t>((int64_t{position} + half) * newSize / oldSize - half);
}

std::optional<int> MenuZoomIn(int zoom) {
  if (zoom > 200) return std::nullopt;
  return zoom * 2;
}

std::optional<int> MenuZoomOut(int zoom) {
  if (zoom < 50) return std::nullopt;
  return zoom / 2;
}

std::optional<int> KeyZoomIn(int zoom) {
  if (zoom >= kMaxZoom) return std::nullopt;
  return std::min(zoom * 2, kMaxZoom);
}

std::optional<int> KeyZoomOut(int zoom) {
  if (zoom <= kMinZoom) return std::nullopt;
  return std::max(zoom / 2, kMinZoom);
}

std::optional<Command> NavigationKey(int key, Qt::KeyboardModifiers modifiers) {
  // Any modifier other than the keypad flag rejects the key; the keypad flag alone passes, so
  // keypad Enter counts.
  if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return std::nullopt;
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space: case Qt::Key_Right: return kNext;
    case Qt::Key_Left: return kPrevious;
    case Qt::Key_Up: return kFirst;
    case Qt::Key_Down: return kLast;
    default: return std::nullopt;
  }
}

QString Caption(const QString& base, int index, int zoom) {
  // %03d pads to three digits but never cuts a longer number.
  return base + " [ Image" + QString::asprintf("%03d ", index + 1) + QString::number(zoom) + "% ]";
}

}  // namespace viewer
