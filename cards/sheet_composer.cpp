/*
 * Composes the whole sheet in memory and writes it with one save call. Each filled cell's picture
 * is loaded and letterboxed to its SheetCell rectangle in the background colour, then laid on the
 * canvas. The canvas is saved as JPEG or BMP according to job.format.
 */
#include "sheet_composer.h"

#include <cstdio>

#include "cards/card_pictures.h"
#include "cards/sheet_layout.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "engine/image_ope.h"
#include "engine/picture_save.h"

namespace cards {

SheetResult ComposeSheet(const SheetJob& job, const std::string& target, engine::CImageOpe& engine,
                         const std::function<bool()>& stopped, const std::function<void()>& pending) {
  const uint32_t c = job.background;
  // The low byte of 0x00BBGGRR goes first, so 0x0000FF gives 255, 0, 0.
  OwnedPicture canvas(ImageCreate(job.width, job.height, 24, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  if (!canvas || job.grid < 1) return SheetResult::Failed;
  const int n = job.grid;
  // Only the first n x n entries count; a shorter list leaves the remaining cells as background.
  for (int i = 0; i < n * n && i < static_cast<int>(job.cells.size()); ++i) {
    if (job.cells[static_cast<size_t>(i)].empty()) continue;
    // The stop check runs only before filled cells, and returns before anything is written.
    if (stopped && stopped()) return SheetResult::Stopped;
    const CellRect cell = SheetCell(i, n, job.width, job.height);
    OwnedPicture picture(LoadAlbumPicture(engine, job.cells[static_cast<size_t>(i)]));
    QmHandle fitted = 0;
    if (picture && engine.Letterbox(picture.get(), cell.width, cell.height, c, fitted)) {
      OwnedPicture owned(fitted);
      LayOver(canvas.get(), owned.get(), cell.left, cell.top, false);
    } else {
      std::fprintf(stderr, "albumdesk: sheet cell %d left empty: %s cannot be read\n", i + 1,
                   job.cells[static_cast<size_t>(i)].c_str());
    }
    if (pending) pending();
  }
  const bool written = job.format == 0 ? engine::SavePictureJpeg(target, canvas.get(), 0, job.quality, 0)
                                       : engine::SavePictureBmp(target, canvas.get());
  return written ? SheetResult::Written : SheetResult::Failed;
}

}  // namespace cards
