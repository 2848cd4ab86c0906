/*
 * Writes an album picture's export, and optionally its thumbnail, by decoding the working copy
 * itself when the output settings allow it, and otherwise hands the call to the picture engine
 * unchanged. Export and ExportWithThumbnail first check Covered, then Load fills a Read, either
 * reduced through ReadReduced or at full size through LoadAlbumPicture. WriteExport and
 * WriteThumbnail then scale from the Read's full size, so a reduced reading lands at the same
 * sizes and offsets as a full one. A failed reading sets kUnreadable on the engine, and a failed
 * save sets kExportFailed.
 */
#include "exporters/picture_writer.h"

#include <algorithm>
#include <cctype>

#include "cards/card_pictures.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "engine/file_name.h"
#include "engine/image_ope.h"
#include "engine/output_format.h"
#include "engine/picture_save.h"

namespace exporters {

using engine::OutputFormatSettings;

namespace {

// A failed size query gives a zero Extent, which callers take as no picture.
Extent sizeOf(QmHandle picture) {
  Extent e;
  return cards::PictureSize(picture, e.width, e.height) ? e : Extent{};
}

bool isCaptureFile(const std::string& path) {
  std::string ext = engine::FileName(path).GetExt();
  // Lowered so "DVF" and "Dvf" also match; the cast to unsigned char keeps tolower defined for
  // bytes above 127.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "dvf" || ext == "yuv";
}

// Side by side maximum: one reading that serves two targets must be at least as large as both in
// each dimension.
Extent larger(Extent a, Extent b) {
  return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

}  // namespace

// Aspect ratios are compared by cross multiplication in 64 bits so large sides cannot overflow.
// Example: 800x600 into 640x640 gives 512000 > 384000, so the width fills 640, the height is
// 640*600/800 = 480, left is 0 and top is (640-480)/2 = 80. Equal ratios take the second branch
// and fill both sides.
Placement FitInto(int32_t w, int32_t h, int32_t W, int32_t H) {
  int64_t sw, sh;
  if (static_cast<int64_t>(w) * H > static_cast<int64_t>(h) * W) {
    sw = W;
    sh = std::max<int64_t>(1, static_cast<int64_t>(W) * h / w);
  } else {
    sh = H;
    sw = std::max<int64_t>(1, static_cast<int64_t>(H) * w / h);
  }
  return {static_cast<int32_t>(sw), static_cast<int32_t>(sh), static_cast<int32_t>((W - sw) / 2),
          static_cast<int32_t>((H - sh) / 2)};
}

// A working copy's picture, read at its full size or reduced, and its full size.
class PictureWriter::Read {
 public:
  cards::OwnedPicture picture;
  Extent full;
  // Recomputed from the held picture on each call, so it reflects any reduction done while
  // reading.
  Extent size() const { return sizeOf(picture.get()); }
  // True when the reading was not reduced below the file's full size.
  bool fullSize() const { return size() == full; }
};

PictureWriter::PictureWriter(engine::CImageOpe& engine, const OutputFormatSettings& settings)
    : engine_(engine), settings_(settings) {}

// Only keep, free and preset sizes, no rotation, JPEG or BMP output and a positive output box take
// the shortcut; any other combination goes to the engine.
bool PictureWriter::Covered() const {
  return (settings_.SizeMode == OutputFormatSettings::kKeepSize || settings_.SizeMode == OutputFormatSettings::kFreeSize ||
          settings_.SizeMode == OutputFormatSettings::kPresetSize) &&
         settings_.Rotation == OutputFormatSettings::kNoRotation &&
         (settings_.Format == OutputFormatSettings::kJpeg || settings_.Format == OutputFormatSettings::kBmp) &&
         settings_.OutputWidth >= 1 && settings_.OutputHeight >= 1;
}

Extent PictureWriter::ExportTarget(Extent full) const {
  if (settings_.SizeMode == OutputFormatSettings::kKeepSize) return full;
  // For example, 800x600 into a 640x640 box exports at 640x480.
  const Placement p = FitInto(full.width, full.height, settings_.OutputWidth, settings_.OutputHeight);
  return {p.width, p.height};
}

bool PictureWriter::Load(const std::string& source, uint32_t filterMode,
                         const std::function<Extent(Extent)>& target, Read& read) {
  if (!isCaptureFile(source)) {
    unsigned reduction = 1;
    // ReadReduced reports the file's full size in read.full. A null result falls through to the
    // full decode below.
    read.picture.reset(engine::ReadReduced(source, target, 2, read.full, reduction));
    if (read.picture) return true;
  }
  read.picture.reset(cards::LoadAlbumPicture(engine_, source, filterMode));
  // The fallback decodes at full size, so its size is the full size.
  read.full = read.size();
  return read.full.width > 0;
}

bool PictureWriter::WriteExport(const Read& read, const std::string& target) {
  cards::OwnedPicture shaped;
  QmHandle out = read.picture.get();
  if (settings_.SizeMode != OutputFormatSettings::kKeepSize) {
    const int32_t W = settings_.OutputWidth, H = settings_.OutputHeight;
    // Reshaping is skipped only for an unreduced picture that is already exactly W x H; a reduced
    // reading always differs from full and is resized.
    if (!(read.fullSize() && read.full == Extent{W, H})) {
      // The placement comes from the full size, not the reduced one, so both readings give the
      // same geometry.
      const Placement p = FitInto(read.full.width, read.full.height, W, H);
      shaped.reset(ImageResize(read.picture.get(), p.width, p.height));
      if (!shaped.get()) return false;
      if (p.width != W || p.height != H) {
        const uint32_t c = engine_.FillColor;
        // The fill colour's three low bytes are passed lowest first.
        cards::OwnedPicture canvas(ImageCreate(W, H, 24, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        if (!canvas.get()) return false;
        shaped.reset(ImageOverlay(canvas.get(), shaped.get(), p.left, p.top));
        if (!shaped.get()) return false;
      }
      out = shaped.get();
    }
  } else if (!read.fullSize()) {
    // Keep-size output cannot rescale, so a reduced reading is refused here without setting an
    // error code.
    return false;
  }
  const bool ok = settings_.Format == OutputFormatSettings::kJpeg
                      ? engine::SavePictureJpeg(target, out, 0, settings_.JpegQuality, 0)
                      : engine::SavePictureBmp(target, out);
  // Only a failed save sets kExportFailed; resize and canvas failures above return false with the
  // error code untouched.
  if (!ok) engine_.ErrorCode = engine::CImageOpe::kExportFailed;
  return ok;
}

bool PictureWriter::WriteThumbnail(const Read& read, const std::string& thumbnail, int32_t maxW, int32_t maxH) {
  const Extent t = ThumbnailSize(read.full.width, read.full.height, maxW, maxH);
  // An unreduced picture that the thumbnail rule leaves unchanged goes straight to the engine.
  if (read.fullSize() && t == read.full) return engine_.SaveImage(thumbnail, read.picture.get(), maxW, maxH);
  cards::OwnedPicture small(ImageResize(read.picture.get(), t.width, t.height));
  // At the thumbnail's size the engine writes the picture as it is.
  return small.get() && ThumbnailSize(t.width, t.height, maxW, maxH) == t &&
         engine_.SaveImage(thumbnail, small.get(), maxW, maxH);
}

bool PictureWriter::Export(const std::string& source, const std::string& target) {
  if (!Covered()) return engine_.ExportImage(source, target);
  Read read;
  if (!Load(source, static_cast<uint32_t>(settings_.CorrectionCode), [this](Extent f) { return ExportTarget(f); },
            read)) {
    engine_.ErrorCode = engine::CImageOpe::kUnreadable;
    return false;
  }
  return WriteExport(read, target);
}

bool PictureWriter::ExportWithThumbnail(const std::string& source, const std::string& target,
                                        const std::string& thumbnail, int32_t maxW, int32_t maxH) {
  // The thumbnail is converted first, and the export runs only if it succeeded.
  if (!Covered()) return engine_.ConvertImage(thumbnail, source, maxW, maxH) && engine_.ExportImage(source, target);
  // A DV or YUV0 frame's thumbnail is decoded without a filter, its picture with the
  // settings' correction: two readings when they differ.
  const bool twoReadings = isCaptureFile(source) && settings_.CorrectionCode != 0;
  const auto thumbnailTarget = [&](Extent f) { return ThumbnailSize(f.width, f.height, maxW, maxH); };
  // One reading large enough for both the export and the thumbnail.
  const auto bothTargets = [&](Extent f) { return larger(ExportTarget(f), thumbnailTarget(f)); };
  Read read;
  // For a capture file Load never consults the target, since it skips the reduced reading.
  if (!Load(source, 0, twoReadings ? std::function<Extent(Extent)>(thumbnailTarget) : bothTargets, read)) {
    engine_.ErrorCode = engine::CImageOpe::kUnreadable;
    return false;
  }
  if (!WriteThumbnail(read, thumbnail, maxW, maxH)) return false;
  // The second reading goes through Export, which reloads with the settings' correction code as
  // the filter.
  return twoReadings ? Export(source, target) : WriteExport(read, target);
}

}  // namespace exporters
