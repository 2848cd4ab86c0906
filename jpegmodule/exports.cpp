// The module's four exported functions.
#include <cerrno>

#include "jpegmodule/codec.h"

using namespace qm6jpeg;

extern "C" {

// A null record is refused before the file is opened, with status QM_STATUS_FAILED. Passing true
// for copyWanted makes readInfo copy the Exif values and decode the thumbnail into the record.
QmBool _QMJpegExifInfo(const char* path, EXIFINFO* info) {
  if (!info) {
    SetErrorStatus(QM_STATUS_FAILED);
    return 0;
  }
  return readInfo(path, nullptr, info, true) ? 1 : 0;
}

QmBool _QMJpegFileInfo(const char* path, JPEGFILEINFO* info) {
  // The scratch record gives readInfo somewhere to clear. With copyWanted false, nothing is copied
  // into it.
  EXIFINFO scratch;
  return readInfo(path, info, &scratch, false) ? 1 : 0;
}

QmHandle _QMJpegFileLoad(const char* path, intptr_t progressContext, int32_t dialog1, int32_t dialog2,
                         int32_t dialog3) {
  EXIFINFO scratch;
  // The information pass is the gate for the load. A file that is not a readable JPEG returns 0
  // here, before any dialog opens, and keeps the status that readInfo set.
  if (!readInfo(path, nullptr, &scratch, false)) return 0;
  // readInfo left the status at OK, so it is reset to FAILED here. Only a returned bitmap sets it
  // back to OK.
  SetErrorStatus(QM_STATUS_FAILED);
  bool ownDialog = progressContext == 0;
  if (ownDialog && !PercentDlgOpen(dialog1, dialog2, dialog3)) {
    SetErrorStatus(QM_STATUS_NO_DIALOG);
    return 0;
  }
  bool stopped = false;
  QmHandle dib = readDib(path, nullptr, 0, progressContext, &stopped, kMaxDibBytes);
  if (ownDialog) PercentDlgClose();
  if (dib) SetErrorStatus(QM_STATUS_OK);
  // This is checked after the OK status, so a library stop reports LOAD_FAILED. That holds even
  // when readDib kept a bitmap whose rows were complete, and that bitmap is still returned.
  if (stopped) SetErrorStatus(QM_STATUS_LOAD_FAILED);
  return dib;
}

QmBool _QMJpegFileSave(const char* path, QmHandle dib, int32_t progressive, int32_t quality, int32_t sampling,
                       const char* comment, intptr_t progressContext, int32_t dialog1, int32_t dialog2,
                       int32_t dialog3) {
  SetErrorStatus(QM_STATUS_FAILED);
  ImageKindRecord kind;
  GetImageKind(&kind, dib);
  // Only 24-bit bitmaps and 8-bit grey bitmaps are accepted. errno is cleared so the caller does
  // not read a stale reason.
  if (!(kind.bitCount == 24 || (kind.bitCount == 8 && kind.grey == 1))) {
    SetErrorStatus(QM_STATUS_BAD_KIND);
    errno = 0;
    return 0;
  }
  bool ownDialog = progressContext == 0;
  if (ownDialog && !PercentDlgOpen(dialog1, dialog2, dialog3)) {
    SetErrorStatus(QM_STATUS_NO_DIALOG);
    errno = 0;
    return 0;
  }
  // A failed save has already removed its temporary file; the target is untouched. Its
  // reason, in errno, outlasts the progress display.
  bool written = writeDibFile(path, dib, progressive, quality, sampling, comment, progressContext);
  const int error = errno;
  if (ownDialog) PercentDlgClose();
  if (written) SetErrorStatus(QM_STATUS_OK);
  errno = error;
  return written ? 1 : 0;
}

}  // extern "C"
