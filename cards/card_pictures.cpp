/*
 * Wraps toolkit picture handles with small helpers: scoped ownership, a size query, temporary
 * files in the work folder, loading pictures, laying one picture onto a 24-bit canvas, and copying
 * a picture into a QImage. LoadAlbumPicture uses UniqueWorkFile for the BMP that the engine
 * converts DVF and YUV frames into. It loads that BMP and then deletes it. LayOver and
 * PictureImage both read source rows through bgrRow into a scratch buffer one row long. The caller
 * owns each loaded handle unless it is given to an OwnedPicture.
 */
#include "card_pictures.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/dib/dib.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "engine/file_name.h"
#include "engine/image_ope.h"

namespace cards {

// The old handle is freed only when it is nonzero. A self-move still keeps the picture, because
// release() zeroes h_ before reset checks it.
void OwnedPicture::reset(QmHandle h) {
  if (h_) ImageFree(h_);
  h_ = h;
}

bool PictureSize(QmHandle picture, int& width, int& height) {
  ImageKindRecord info;
  // On false, width and height are left as they were.
  if (!picture || !ImageInfo(picture, &info) || info.width < 1 || info.height < 1) return false;
  width = info.width;
  height = info.height;
  return true;
}

std::string UniqueWorkFile(const std::string& workDir, const std::string& extension) {
  std::string name = workDir + "zbmXXXXXX" + extension;
  // mkstemps replaces the six X's, keeps the last extension.size() characters as the suffix, and
  // creates the file, so no later call can get the same name.
  const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  ::close(fd);
  // The descriptor is closed, but the empty file stays for callers to overwrite by name.
  return name;
}

QmHandle LoadAlbumPicture(engine::CImageOpe& engine, const std::string& path, uint32_t filterMode) {
  std::string ext = engine::FileName(path).GetExt();
  // Lower-casing lets "DVF" or "Yuv" take the conversion path as well.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext != "dvf" && ext != "yuv") return ImageFileLoad(path.c_str());
  const std::string bmp = UniqueWorkFile(engine.WorkDir(), ".bmp");
  if (bmp.empty()) return 0;
  const QmHandle picture = engine.ConvertToBmp(path, bmp, filterMode) ? ImageFileLoad(bmp.c_str()) : 0;
  ::unlink(bmp.c_str());
  return picture;
}

bool LayOver(QmHandle canvas, QmHandle picture, int left, int top, bool whiteClear) {
  qm6dib::Locked dst(canvas);
  qm6dib::Locked src(picture);
  if (!dst.ok() || !src.ok() || dst.bits() != 24) return false;
  // Clipping example: left = -10, source width 50, canvas width 100 gives x0 = 0 and x1 = min(100,
  // 40) = 40, and the row below starts at source column 10. The 64-bit sums keep left + width from
  // overflowing.
  const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(dst.width(), int64_t(left) + src.width());
  const int64_t y0 = std::max<int64_t>(0, top), y1 = std::min<int64_t>(dst.height(), int64_t(top) + src.height());
  // A buffer of width * 3 bytes for bgrRow. Rows are always read through the pointer it returns.
  std::vector<uint8_t> scratch(static_cast<size_t>(src.width()) * 3);
  for (int64_t y = y0; y < y1; ++y) {
    // The source row is y - top, and its first copied pixel is column x0 - left.
    const uint8_t* from = src.bgrRow(static_cast<int32_t>(y - top), scratch.data()) + 3 * (x0 - left);
    uint8_t* to = dst.row(static_cast<int32_t>(y)) + 3 * x0;
    if (!whiteClear) {
      std::memcpy(to, from, static_cast<size_t>(3 * (x1 - x0)));
      continue;
    }
    for (int64_t x = x0; x < x1; ++x, from += 3, to += 3) {
      // Only exactly white (all three bytes 255) is skipped. Near-white pixels are still copied.
      if (from[0] != 255 || from[1] != 255 || from[2] != 255) std::memcpy(to, from, 3);
    }
  }
  return true;
}

QImage PictureImage(QmHandle picture) {
  qm6dib::Locked pic(picture);
  if (!pic.ok()) return {};
  // QImage may pad each scan line, so rows are written one by one through scanLine rather than as
  // one block.
  QImage image(pic.width(), pic.height(), QImage::Format_RGB888);
  std::vector<uint8_t> scratch(static_cast<size_t>(pic.width()) * 3);
  for (int32_t y = 0; y < pic.height(); ++y) {
    const uint8_t* bgr = pic.bgrRow(y, scratch.data());
    uchar* rgb = image.scanLine(y);
    for (int32_t x = 0; x < pic.width(); ++x) {
      // The toolkit rows are BGR and the QImage is RGB, so the first and third bytes swap.
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
  }
  return image;
}

}  // namespace cards
