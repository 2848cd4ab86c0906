#include "engine/file_kinds.h"

#include <gtest/gtest.h>

#include "toolkit/com/qm6com.h"

using namespace engine;

namespace {

// The kind of a file by its extension, in any case; a name without a known extension (or
// without any, or with one only in a folder's name) is a picture, read by its contents.
TEST(FileKinds, ByExtensionInAnyCase) {
  const struct {
    const char* path;
    FileKind kind;
  } cases[] = {
      {"/a/b.qla", FileKind::Album},       {"/a/b.QLA", FileKind::Album},
      {"/a/b.wza", FileKind::FrameAlbum},  {"/a/b.Wza", FileKind::FrameAlbum},
      {"/a/b.dvf", FileKind::DvFrame},     {"/a/b.YUV", FileKind::YuvFrame},
      {"/a/b.ttl", FileKind::Title},       {"/a/b.jpg", FileKind::Picture},
      {"/a/b.qlax", FileKind::Picture},    {"/a/b.ql", FileKind::Picture},
      {"/a/qla", FileKind::Picture},       {"/a.qla/b", FileKind::Picture},
      {"/a/b.tif.dvf", FileKind::DvFrame},
  };
  for (const auto& c : cases) EXPECT_EQ(FileKindOf(c.path), c.kind) << c.path;
  EXPECT_TRUE(IsAlbumKind(FileKind::Album));
  EXPECT_TRUE(IsAlbumKind(FileKind::FrameAlbum));
  EXPECT_FALSE(IsAlbumKind(FileKind::DvFrame));
  EXPECT_TRUE(IsCaptureKind(FileKind::DvFrame));
  EXPECT_TRUE(IsCaptureKind(FileKind::YuvFrame));
  EXPECT_FALSE(IsCaptureKind(FileKind::Title));
}

// Every picture type the file library reports has the extension of its working copy;
// GIF and unknown types have none (the import refuses them).
TEST(FileKinds, WorkingCopyExtensionByPictureType) {
  const struct {
    uint16_t type;
    const char* extension;
  } cases[] = {
      {QM_TYPE_BMP, ".bmp"},         {QM_TYPE_BMP_RLE4, ".rle"},      {QM_TYPE_BMP_RLE8, ".rle"},
      {QM_TYPE_JPEG, ".jpg"},        {QM_TYPE_JPEG_PROGRESSIVE, ".jpg"}, {QM_TYPE_JPEG_EXIF, ".jpg"},
      {QM_TYPE_TIFF, ".tif"},        {QM_TYPE_TIFF_LZW, ".tif"},      {QM_TYPE_TIFF_OTHER, ".tif"},
      {QM_TYPE_PNG, ".png"},         {QM_TYPE_FPX, ".fpx"},           {QM_TYPE_FPX_LAST, ".fpx"},
      {QM_TYPE_PCX, ".pcx"},         {QM_TYPE_GIF87, ""},             {QM_TYPE_GIF89, ""},
      {0, ""},                       {20, ""},                        {0xFFFF, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkingExtension(c.type), c.extension) << c.type;
}

}  // namespace
