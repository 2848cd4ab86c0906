// Exporting pictures at the output settings, converting them to BMP, and the work-folder
// clean-up.
#include <filesystem>

#include "engine_fixture.h"

namespace {

using namespace enginetest;
using pictest::Rgb;
namespace fs = std::filesystem;
using engine::CImageOpe;
using engine::OutputFormatSettings;

// The source's only colour, so in the geometry table every exported pixel must be exactly this or
// the fill colour.
constexpr Rgb kInside{10, 200, 30};
constexpr uint32_t kFill = 0x00C08040;  // red 0x40, green 0x80, blue 0xC0
// Must stay equal to kFill read in the byte order noted on it; every border pixel of the geometry
// test is compared with it.
constexpr Rgb kFillRgb{0x40, 0x80, 0xC0};

// One row of the geometry table: the source picture and output settings to export with, then the
// file size expected and the rectangle the picture must cover.
struct GeometryCase {
  int sw, sh;         // source size
  // Copied into settings.SizeMode, OutputWidth, OutputHeight and Rotation before the export.
  int32_t sizeMode, ow, oh, rotation;
  int w, h;           // exported size
  int left, top, iw, ih;  // where the picture stands; the rest is the fill colour
};

// Found by GoogleTest to print a failing row's parameter; it prints only the inputs, since the
// expected values already show in the assertion messages.
void PrintTo(const GeometryCase& c, std::ostream* os) {
  *os << c.sw << "x" << c.sh << " mode " << c.sizeMode << " " << c.ow << "x" << c.oh << " turn " << c.rotation;
}

// Runs the EngineTest fixture once per GeometryCase row, so each row gets its own settings, engine
// and album.
class ExportGeometry : public EngineTest, public ::testing::WithParamInterface<GeometryCase> {};

// Exact sizes, and the picture centred on the fill colour.
TEST_P(ExportGeometry, SizeAndBorders) {
  const GeometryCase& c = GetParam();
  // A solid source makes the check exact: after resizing, turning and centring, a pixel is either
  // the picture's colour or the fill, never a third value.
  const std::string source = solidBmp("src.bmp", c.sw, c.sh, kInside);
  settings.Format = OutputFormatSettings::kBmp;
  settings.SizeMode = c.sizeMode;
  settings.OutputWidth = c.ow;
  settings.OutputHeight = c.oh;
  settings.Rotation = c.rotation;
  // The fill colour is set on the engine, not in the output settings.
  engine->FillColor = kFill;
  const std::string target = (adtest::testDir() / "out.bmp").string();
  ASSERT_TRUE(engine->ExportImage(source, target));
  const auto p = filePixels(target);
  ASSERT_EQ(p.width, c.w);
  ASSERT_EQ(p.height, c.h);
  // Every pixel is checked, and the ASSERT stops at the first wrong one so a bad row reports a
  // single position.
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The picture's rectangle is half-open: columns left to left + iw - 1 and rows top to top +
      // ih - 1.
      const bool inside = x >= c.left && x < c.left + c.iw && y >= c.top && y < c.top + c.ih;
      ASSERT_EQ(p.at(x, y), inside ? kInside : kFillRgb) << "at " << x << "," << y;
    }
  }
  // One export must mark the album busy exactly once and then clear it once, in that order.
  EXPECT_EQ(album.busyCalls, (std::vector<bool>{true, false}));
}

// For example, 640x480 into 320x320 stays 4:3 as 320x240, so (320 - 240) / 2 = 40 rows of fill lie
// above it. 480x640 into 160x120 becomes 90x120 at left (160 - 90) / 2 = 35. 100x100 into 33x10
// becomes 10x10 at left 11, leaving 12 fill columns on the right.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportGeometry,
    ::testing::Values(
        GeometryCase{640, 480, 1, 320, 240, 0, 320, 240, 0, 0, 320, 240},
        GeometryCase{640, 480, 1, 320, 320, 0, 320, 320, 0, 40, 320, 240},
        GeometryCase{480, 640, 2, 160, 120, 0, 160, 120, 35, 0, 90, 120},
        GeometryCase{641, 480, 1, 321, 321, 0, 321, 321, 0, 40, 321, 240},   // 480 x 321 / 641 = 240 rows
        GeometryCase{100, 100, 1, 33, 10, 0, 33, 10, 11, 0, 10, 10},
        GeometryCase{640, 480, 0, 1, 1, 1, 480, 640, 0, 0, 480, 640},         // a quarter turn, no sizing
        GeometryCase{640, 480, 1, 320, 320, 2, 320, 320, 40, 0, 240, 320},    // sized, then turned
        GeometryCase{640, 480, 3, 0, 0, 0, 720, 540, 0, 0, 720, 540},
        GeometryCase{1920, 1080, 3, 0, 0, 1, 720, 540, 0, 0, 720, 540},       // no turn in the wide format
        GeometryCase{2000, 500, 3, 0, 0, 0, 720, 540, 0, 150, 720, 240}));

// A quarter turn moves every pixel exactly; sizing keeps the source's rows in order.
TEST_F(EngineTest, TurnsAndBandsMovePixelsWhereExpected) {
  // Red and green carry x and y, both below 256 for a 64x48 picture, so each output pixel shows
  // which source position it came from.
  auto colour = [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), uint8_t((x + y) & 0xFF)}; };
  const std::string source = bmpFile("src.bmp", 64, 48, colour);
  settings.Format = OutputFormatSettings::kBmp;
  settings.SizeMode = OutputFormatSettings::kKeepSize;
  const std::string target = (adtest::testDir() / "out.bmp").string();
  // Both quarter turns, with no sizing, must give a 48x64 picture.
  for (int32_t rotation : {1, 2}) {
    settings.Rotation = rotation;
    ASSERT_TRUE(engine->ExportImage(source, target));
    const auto p = filePixels(target);
    ASSERT_EQ(p.width, 48);
    ASSERT_EQ(p.height, 64);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Clockwise (x, y) goes to (h - 1 - y, x); counter-clockwise to (y, w - 1 - x).
        const Rgb got = rotation == 1 ? p.at(47 - y, x) : p.at(y, 63 - x);
        ASSERT_EQ(got, colour(x, y)) << "turn " << rotation << " from " << x << "," << y;
      }
    }
  }
  // The wide format takes the middle band of a 4:3 picture: rows 60..419 of 640 x 480.
  const std::string rows = bmpFile("rows.bmp", 640, 480, [](int, int y) {
    return Rgb{uint8_t(y / 2), uint8_t(y >= 60 && y < 420 ? 255 : 0), 0};
  });
  settings.SizeMode = OutputFormatSettings::kSize720x540;
  ASSERT_TRUE(engine->ExportImage(rows, target));
  const auto band = filePixels(target);
  // Samples columns 0, 71, ..., 710: eleven columns across the 720-pixel width.
  for (int x = 0; x < 720; x += 71) {
    EXPECT_EQ(band.at(x, 0).g, 255) << "nothing of the top 60 rows";
    EXPECT_EQ(band.at(x, 539).g, 255) << "nothing of the bottom 60 rows";
    // 30 = 60 / 2 and 209 = 419 / 2: the first output row comes from source row 60 and the last
    // from row 419, the two ends of the band.
    EXPECT_EQ(band.at(x, 0).r, 30);
    EXPECT_EQ(band.at(x, 539).r, 209);
  }
}

// Each output format must produce the picture type the file library reports for it, at the
// source's width of 64. The title format writes an EXIF JPEG.
TEST_F(EngineTest, ExportFormats) {
  const std::string source = solidBmp("src.bmp", 64, 48, kInside);
  settings.SizeMode = OutputFormatSettings::kKeepSize;
  struct Case {
    int32_t format;
    uint16_t type;
  } cases[] = {{OutputFormatSettings::kJpeg, QM_TYPE_JPEG}, {OutputFormatSettings::kBmp, QM_TYPE_BMP},
               {OutputFormatSettings::kTitle, QM_TYPE_JPEG_EXIF}};
  for (const Case& c : cases) {
    settings.Format = c.format;
    // One target per format, named without an extension, so the file type can come only from
    // settings.Format.
    const std::string target = (adtest::testDir() / ("out" + std::to_string(c.format))).string();
    ASSERT_TRUE(engine->ExportImage(source, target)) << c.format;
    ImageFileInfoRecord info;
    ASSERT_NE(ImageFileInfo(target.c_str(), &info), 0);
    EXPECT_EQ(info.pictureType, c.type);
    EXPECT_EQ(info.width, 64);
  }
  // Failures: an unreadable source (error 2), an unwritable target (error 7).
  EXPECT_FALSE(engine->ExportImage(pictest::fixture("gif89.gif"), (adtest::testDir() / "x.jpg").string()));
  EXPECT_EQ(engine->ErrorCode, CImageOpe::kUnreadable);
  // The export does not create the missing folders, so writing fails.
  EXPECT_FALSE(engine->ExportImage(source, (adtest::testDir() / "no/folder/x.jpg").string()));
  EXPECT_EQ(engine->ErrorCode, CImageOpe::kExportFailed);
}

// Capture files export through a temporary BMP that must be their own: a failed
// conversion fails the export even when an old "tmp.bmp" lies in the work folder.
TEST_F(EngineTest, CaptureFilesExportThroughTheirOwnBitmap) {
  settings.Format = OutputFormatSettings::kBmp;
  settings.SizeMode = OutputFormatSettings::kKeepSize;
  const std::string target = (adtest::testDir() / "out.bmp").string();
  // A 720x240 YUV field comes out 720x540, and the temporary tmp.bmp in the work folder is gone
  // afterwards.
  ASSERT_TRUE(engine->ExportImage(yuvFile("f.yuv", 720, 240, 128, 128, 128), target));
  auto p = filePixels(target);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 540);
  EXPECT_FALSE(fs::exists(work + "tmp.bmp"));

  // A leftover tmp.bmp of a plausible size is planted in the work folder. If the export read it
  // instead of its own conversion, it would wrongly succeed.
  solidBmp("stale.bmp", 720, 480, Rgb{1, 2, 3});
  fs::copy_file(adtest::testDir() / "stale.bmp", work + "tmp.bmp");
  fs::remove(target);
  // A YUV file the conversion rejects must fail with kUnreadable and leave no target.
  EXPECT_FALSE(engine->ExportImage(yuvFile("bad.yuv", 720, 480, 1, 1, 1, 60), target));
  EXPECT_EQ(engine->ErrorCode, CImageOpe::kUnreadable);
  EXPECT_FALSE(fs::exists(target));
  // ConvertImage takes the target first. With the rejected YUV as its source it also fails and
  // writes nothing.
  EXPECT_FALSE(engine->ConvertImage(target, (adtest::testDir() / "bad.yuv").string(), 100, 75));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(EngineTest, ConvertToBmp) {
  const std::string target = (adtest::testDir() / "c.bmp").string();
  // A 24-bit BMP is copied as it is.
  ASSERT_TRUE(engine->ConvertToBmp(pictest::fixture("bmp24.bmp"), target, 0));
  // Compared byte for byte: the file is copied unchanged, not re-encoded.
  EXPECT_EQ(adtest::readFile(target), adtest::readFile(pictest::fixture("bmp24.bmp")));
  // Other kinds become 24-bit BMPs of the same pixels.
  for (const char* file : {"png_rgb.png", "pcx24.pcx", "tiff_lzw.tif"}) {
    ASSERT_TRUE(engine->ConvertToBmp(pictest::fixture(file), target, 0)) << file;
    // Extension holds the extension of the file last converted.
    EXPECT_EQ(engine->Extension, engine::FileName(file).GetExt());
    ImageFileInfoRecord info;
    ASSERT_NE(ImageFileInfo(target.c_str(), &info), 0);
    EXPECT_EQ(info.bitCount, 24);
    // The decoded pixels of the BMP and the source must match exactly.
    EXPECT_EQ(pictest::maxDifference(filePixels(target), filePixels(pictest::fixture(file))), 0);
  }
  // A field of a YUV0 frame is stretched to 4:3.
  ASSERT_TRUE(engine->ConvertToBmp(yuvFile("f.yuv", 720, 240, 81, 90, 240), target, 0));
  const auto p = filePixels(target);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 540);
  EXPECT_EQ(engine->Height, 540);
  // The centre pixel checks the YUV-to-RGB conversion exactly.
  EXPECT_EQ(p.at(360, 270), (Rgb{238, 14, 13}));
  // A corrupt file and a missing file both make the conversion fail.
  EXPECT_FALSE(engine->ConvertToBmp(pictest::fixture("broken_text.bmp"), target, 0));
  EXPECT_FALSE(engine->ConvertToBmp(pictest::fixture("no_such.png"), target, 0));
}

// The type comes from the target's extension in any case, so "small.JPG" gives a JPEG. For both a
// picture file and a capture file, the width reaches the limit given.
TEST_F(EngineTest, ConvertImageMakesSmallCopies) {
  struct Case {
    const char* target;
    int maxW, maxH;
    uint16_t type;
  } cases[] = {{"small.bmp", 100, 75, QM_TYPE_BMP}, {"small.JPG", 80, 60, QM_TYPE_JPEG}};
  const std::string yuv = yuvFile("f.yuv", 720, 480, 128, 128, 128);
  for (const Case& c : cases) {
    for (const std::string& source : {pictest::fixture("jpeg_baseline.jpg"), yuv}) {
      const std::string target = (adtest::testDir() / c.target).string();
      ASSERT_TRUE(engine->ConvertImage(target, source, c.maxW, c.maxH)) << source;
      ImageFileInfoRecord info;
      ASSERT_NE(ImageFileInfo(target.c_str(), &info), 0);
      EXPECT_EQ(info.pictureType, c.type);
      EXPECT_EQ(info.width, c.maxW);
    }
  }
}

TEST_F(EngineTest, DeleteFilesTakesMatchingFilesOnly) {
  for (const char* name : {"zbm1000.jpg", "zbm1000TN.bmp", "zbmt", "ZBMT0001.DVF", "MVTMP001.BMP", "mvtmp002.bmp",
                           "kbx40.ini", "temp.dvf"}) {
    adtest::writeFile(work + name, "x");
  }
  fs::create_directory(work + "zbm.folder");
  // Made read-only; the "zbm*.*" pattern must still delete it.
  fs::permissions(work + "zbm1000.jpg", fs::perms::owner_read);  // loses its attributes first

  // Names match without regard to case, so this pattern also removes mvtmp002.bmp.
  EXPECT_TRUE(engine->DeleteFiles(work + "MVTMP*.BMP"));
  EXPECT_FALSE(fs::exists(work + "MVTMP001.BMP"));
  EXPECT_FALSE(fs::exists(work + "mvtmp002.bmp"));
  // This pattern removes zbm1000.jpg, zbm1000TN.bmp, ZBMT0001.DVF and even "zbmt", which has no
  // dot, but leaves the folder zbm.folder.
  EXPECT_TRUE(engine->DeleteFiles(work + "zbm*.*"));
  // DeleteFiles returns false when no file matched.
  EXPECT_FALSE(engine->DeleteFiles(work + "zbm*.*")) << "nothing left to match";
  EXPECT_FALSE(engine->DeleteFiles(work + "nothing?.*"));
  // A pattern without a folder looks in the current folder.
  std::filesystem::current_path(work);
  adtest::writeFile(work + "zbm9.bmp", "x");
  // "?" stands for exactly one character, and case is ignored here too.
  EXPECT_TRUE(engine->DeleteFiles("ZBM?.BMP"));
  EXPECT_FALSE(fs::exists(work + "zbm9.bmp"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only non-matching files and the folder are left.
  EXPECT_EQ(left, (std::vector<std::string>{"kbx40.ini", "temp.dvf", "zbm.folder"}));
}

// Geometry operations on pictures the toolkit cannot take, and sizes of 0, fail.
TEST_F(EngineTest, GeometryRefusals) {
  // Starts non-zero so the test can see a refusal reset the result to 0.
  QmHandle result = 1;
  EXPECT_FALSE(engine->Letterbox(0, 10, 10, 0, result));
  EXPECT_EQ(result, 0u);
  QmHandle pic = ImageCreate(8, 6, 24, 1, 1, 1);
  EXPECT_FALSE(engine->Letterbox(pic, 0, 10, 0, result));
  // A turn code of 3 is refused; the exports use only 0, 1 and 2.
  EXPECT_FALSE(engine->Rotate(pic, 3, result));
  EXPECT_FALSE(engine->Resize(pic, 0, 5, result));
  EXPECT_FALSE(engine->Fit720x540(0, 0, result));
  // Letterboxing to the picture's own size succeeds and returns a separate handle with the same
  // pixels; both handles are freed.
  ASSERT_TRUE(engine->Letterbox(pic, 8, 6, 0, result));
  EXPECT_EQ(pictest::maxDifference(pictest::read(result), pictest::read(pic)), 0) << "same size: a copy";
  ImageFree(result);
  ImageFree(pic);
}

// SetDefaults resets the source size, permissions, quality, format, sizing, turn and correction
// code. It leaves OutputWidth, OutputHeight and PresetIndex as they were.
TEST(OutputFormat, SetDefaults) {
  engine::OutputFormatSettings s;
  // 4001x3000 becomes 640x480 whatever it was.
  s.SourceWidth = 4001;
  s.SourceHeight = 3000;
  s.RotationAllowed = 1;
  s.KeepSizeAllowed = 0;
  s.JpegQuality = 20;
  s.Format = OutputFormatSettings::kTitle;
  s.SizeMode = OutputFormatSettings::kSize720x540;
  s.Rotation = OutputFormatSettings::kClockwise;
  s.CorrectionCode = 0;
  s.OutputWidth = 123;
  s.OutputHeight = 45;
  s.PresetIndex = 6;
  engine::SetDefaults(s);
  EXPECT_EQ(s.SourceWidth, 640);
  EXPECT_EQ(s.SourceHeight, 480);
  EXPECT_EQ(s.RotationAllowed, 0);
  EXPECT_EQ(s.KeepSizeAllowed, 1);
  EXPECT_EQ(s.WidthChanging, 0);
  EXPECT_EQ(s.JpegQuality, 75);
  EXPECT_EQ(s.Format, OutputFormatSettings::kJpeg);
  EXPECT_EQ(s.SizeMode, OutputFormatSettings::kFreeSize);
  EXPECT_EQ(s.Rotation, OutputFormatSettings::kNoRotation);
  EXPECT_EQ(s.CorrectionCode, 3) << "the code of the item the group shows";
  EXPECT_EQ(s.OutputWidth, 123) << "the output size is not reset";
  EXPECT_EQ(s.OutputHeight, 45);
  EXPECT_EQ(s.PresetIndex, 6);
}

}  // namespace
