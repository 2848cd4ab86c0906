#include "engine/file_kinds.h"

#include <cctype>

#include "engine/file_name.h"
#include "toolkit/com/qm6com.h"

namespace engine {

namespace {

// The picture types (QM_TYPE_*) first..last; none when first > last.
struct Types {
  uint16_t first;
  uint16_t last;
};
constexpr Types kNoTypes{1, 0};

// Each extension the engine knows, with its dot: the kind of file that has it, and the
// picture types whose working copies take it.
struct Extension {
  std::string_view name;
  FileKind kind;
  Types types;
};

constexpr Extension kExtensions[] = {
    {".qla", FileKind::Album, kNoTypes},
    {".wza", FileKind::FrameAlbum, kNoTypes},
    {".dvf", FileKind::DvFrame, kNoTypes},
    {".yuv", FileKind::YuvFrame, kNoTypes},
    {".ttl", FileKind::Title, kNoTypes},
    {".bmp", FileKind::Picture, {QM_TYPE_BMP, QM_TYPE_BMP}},
    {".rle", FileKind::Picture, {QM_TYPE_BMP_RLE4, QM_TYPE_BMP_RLE8}},
    {".jpg", FileKind::Picture, {QM_TYPE_JPEG, QM_TYPE_JPEG_PROGRESSIVE}},
    {".jpg", FileKind::Picture, {QM_TYPE_JPEG_EXIF, QM_TYPE_JPEG_EXIF}},
    {".tif", FileKind::Picture, {QM_TYPE_TIFF, QM_TYPE_TIFF_OTHER}},
    {".png", FileKind::Picture, {QM_TYPE_PNG, QM_TYPE_PNG}},
    {".fpx", FileKind::Picture, {QM_TYPE_FPX, QM_TYPE_FPX_LAST}},
    {".pcx", FileKind::Picture, {QM_TYPE_PCX, QM_TYPE_PCX}},
};

// `extension` (any case, without the dot) is the table's `name`.
bool named(std::string_view extension, std::string_view name) {
  if (extension.size() + 1 != name.size()) return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(extension[i])) != name[i + 1]) return false;
  }
  return true;
}

}  // namespace

FileKind FileKindOfExtension(std::string_view extension) {
  for (const Extension& e : kExtensions) {
    if (named(extension, e.name)) return e.kind;
  }
  return FileKind::Picture;
}

FileKind FileKindOf(const std::string& path) { return FileKindOfExtension(FileName(path).GetExt()); }

bool IsAlbumKind(FileKind kind) { return kind == FileKind::Album || kind == FileKind::FrameAlbum; }

bool IsCaptureKind(FileKind kind) { return kind == FileKind::DvFrame || kind == FileKind::YuvFrame; }

std::string_view WorkingExtension(uint16_t type) {
  for (const Extension& e : kExtensions) {
    if (e.types.first <= type && type <= e.types.last) return e.name;
  }
  return {};
}

}  // namespace engine
