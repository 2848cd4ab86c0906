/*
 * Pure integer geometry. DropCell tests points against the same CellPanel rectangles the editor
 * lays out, so a drop always lands in the panel under the pointer.
 */
#include "sheet_layout.h"

#include <algorithm>
#include <cctype>

#include "engine/file_name.h"

namespace cards {

CellRect CellPanel(int i, int n, int areaWidth, int areaHeight) {
  const int pitchX = areaWidth / n, pitchY = areaHeight / n;
  // With a 3 x 3 grid on 240 x 186, the pitch is 80 x 62, so cell 4 lies at (81, 63) and is 79 x
  // 61.
  return CellRect{(i % n) * pitchX + 1, (i / n) * pitchY + 1, pitchX - 1, pitchY - 1};
}

int VerticalLineX(int j, int n, int areaWidth) { return (j + 1) * (areaWidth / n); }

int HorizontalLineY(int j, int n, int areaHeight) { return (j + 1) * (areaHeight / n); }

CellRect CellImage(int pw, int ph, int w, int h) {
  CellRect r{0, 0, pw, ph};
  if (w <= 0 || h <= 0) return r;
  // Comparing w * 3 with h * 4 tests the 4:3 aspect without division, in 64 bits. An 800 x 400
  // picture in a 79 x 61 panel gets a height of 400 * 79 / 800 = 39 and a top of (61 - 39) / 2 =
  // 11.
  if (int64_t(w) * 3 > int64_t(h) * 4) {
    r.width = pw;
    r.height = static_cast<int>(int64_t(h) * pw / w);
  } else {
    r.width = static_cast<int>(int64_t(ph) * w / h);
    r.height = ph;
  }
  r.left = (pw - r.width) / 2;
  r.top = (ph - r.height) / 2;
  return r;
}

CellRect SheetCell(int i, int n, int sheetWidth, int sheetHeight) {
  const int w = sheetWidth / n, h = sheetHeight / n;
  return CellRect{(i % n) * w, (i / n) * h, w, h};
}

uint32_t GridLineColour(uint32_t background) {
  background &= 0xFFFFFF;
  // A background of 0x202020 gives 0xDFDFDF.
  return background == 0x808080 ? 0xFFFFFF : 0xFFFFFF - background;
}

int DropCell(int x, int y, int n, int count) {
  for (int i = 0; i < count; ++i) {
    if (CellPanel(i, n).StrictlyContains(x, y)) return i;
  }
  return count;
}

std::string WithSheetExtension(const std::string& name, const std::string& ext) {
  std::string current = engine::FileName(name).GetExt();
  std::transform(current.begin(), current.end(), current.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (current == ext) return name;
  // The folder stays whatever dots it holds; a name that is all extension keeps none.
  const size_t slash = name.rfind('/');
  // The search starts after the last slash, so "/a.b/pic.tar.jpeg" with "jpg" becomes
  // "/a.b/pic.jpg"; a name with no dot keeps all of itself before ".jpg".
  const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
  return name.substr(0, dot) + "." + ext;
}

}  // namespace cards
