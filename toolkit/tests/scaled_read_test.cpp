// Pictures read scaled as their rows come (ImageFileLoadScaled) are the pictures scaling
// the whole reading gives, to the last bit, for every kind of file and every way its rows
// come: rows, strips, tiles, passes, bottom-up, turned. The TIFF reader, which hands
// libtiff's conversion routines a piece at a time, gives the colours libtiff's reading of
// the whole raster gives.
#include <tiffio.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "large_pictures.h"
#include "picture_util.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"

namespace {

using namespace pictest;

constexpr uint32_t kW = 301, kH = 203;

// A picture with detail everywhere: smooth shades and a fine pattern.
uint8_t sample(uint32_t x, uint32_t y, int c) {
  // Each sample mixes a slope in x and y, which differs per channel, with a 64 added wherever bit
  // 4 of x^y is set, giving squares that flip every 16 pixels. For example, x=16, y=0, c=0 gives
  // 48 + 64 = 112, while x=1, y=2, c=0 gives 3 + 10 = 13.
  return static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x ^ y) & 16) * 4) & 0xFF);
}

// Fills one row of `samples` interleaved channels, each written `bytes` times. A fourth channel is
// a ramp from 0 at x=0 to 255 at x=300. With bytes=2 both bytes hold v, so the 16-bit sample is
// v*257 whichever byte order is used.
RawRow rgbRows(int samples, int bytes = 1) {
  return [=](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < kW; ++x) {
      for (int c = 0; c < samples; ++c) {
        const uint8_t v = c == 3 ? static_cast<uint8_t>(x * 255 / (kW - 1)) : sample(x, y, c);
        for (int b = 0; b < bytes; ++b) row[(size_t{x} * samples + c) * bytes + b] = v;
      }
    }
  };
}

// Packs `bits`-bit values most significant first, 8/bits to a byte. For bits=4, x=3 lands in byte
// 1 at shift 8-4*2=0, the low nibble. The row is zeroed first because values are OR-ed in.
RawRow indexRows(int bits) {
  return [=](uint32_t y, uint8_t* row) {
    const uint32_t per = 8 / bits;
    std::fill_n(row, (kW * bits + 7) / 8, 0);
    for (uint32_t x = 0; x < kW; ++x) {
      const uint32_t v = sample(x, y, 0) % (1u << bits);
      row[x / per] |= static_cast<uint8_t>(v << (8 - bits * (1 + x % per)));
    }
  };
}

// A file kind named for the test output, with the function that writes a picture of that kind to a
// path.
struct Kind {
  const char* name;
  std::function<void(const std::string&)> write;
};

// Strips of 16 rows: 203 rows make 12 full strips and a last one of 11.
TiffSpec tiff(uint16_t samples, uint16_t photometric, uint16_t compression) {
  TiffSpec s;
  s.width = kW;
  s.height = kH;
  s.samples = samples;
  s.photometric = photometric;
  s.compression = compression;
  s.rowsPerStrip = 16;
  return s;
}

// PNG colour types follow the PNG standard: 2 is RGB, 6 is RGBA, 0 is grey and 3 is palette.
std::vector<Kind> kinds() {
  std::vector<Kind> k;
  const auto png = [](uint8_t depth, uint8_t colour, bool interlaced) {
    PngSpec s;
    s.width = kW;
    s.height = kH;
    s.depth = depth;
    s.colour = colour;
    s.interlaced = interlaced;
    return s;
  };
  k.push_back({"png rgb", [=](const std::string& p) { writePng(p, png(8, 2, false), rgbRows(3)); }});
  k.push_back({"png rgb interlaced", [=](const std::string& p) { writePng(p, png(8, 2, true), rgbRows(3)); }});
  k.push_back({"png rgba 16 interlaced", [=](const std::string& p) { writePng(p, png(16, 6, true), rgbRows(4, 2)); }});
  k.push_back({"png grey 1 interlaced", [=](const std::string& p) { writePng(p, png(1, 0, true), indexRows(1)); }});
  k.push_back({"png palette 4", [=](const std::string& p) {
                 PngSpec s = png(4, 3, false);
                 // Sixteen RGB triples, one for each 4-bit index.
                 for (int i = 0; i < 16; ++i) s.palette.insert(s.palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * i)});
                 writePng(p, s, indexRows(4));
               }});
  k.push_back({"bmp 24", [](const std::string& p) {
                 // Written by the toolkit's own BMP saver, from the same samples the other kinds
                 // use.
                 QmHandle pic = make(kW, kH, [](int x, int y) { return Rgb{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)}; });
                 EXPECT_TRUE(ImageFileSaveBmp(p.c_str(), pic));
                 ImageFree(pic);
               }});
  for (int bits : {8, 4}) {
    k.push_back({bits == 8 ? "bmp rle8" : "bmp rle4", [bits](const std::string& p) {
                   std::vector<uint8_t> palette;
                   // BMP palette entries take four bytes, the last left 0. The index pattern
                   // changes only every 7 columns and 5 rows, so the rows have runs to code.
                   for (int i = 0; i < (1 << bits); ++i) palette.insert(palette.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(255 - i), 0});
                   writeRleBmp(p, kW, kH, bits, palette, [bits](uint32_t y, uint8_t* row) {
                     for (uint32_t x = 0; x < kW; ++x) row[x] = static_cast<uint8_t>(((x / 7) ^ (y / 5)) % (1u << bits));
                   });
                 }});
  }
  k.push_back({"pcx 24", [](const std::string& p) { writePcx(p, kW, kH, 24, {}, rgbRows(3)); }});
  // TIFF files of the picture's samples, each the RGB settings with a few of them changed.
  const auto tiffKind = [&k](const char* name, TiffSpec s, const std::function<void(TiffSpec&)>& change) {
    // The change is made to a copy that the writer captures by value, so each kind keeps its own
    // settings. rgbRows is given bits/8 bytes per sample, which is 2 for the 16-bit grey kind.
    change(s);
    k.push_back({name, [s](const std::string& p) { writeTiff(p, s, rgbRows(s.samples, s.bits / 8)); }});
  };
  const TiffSpec rgb = tiff(3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  tiffKind("tiff lzw strips", rgb, [](TiffSpec&) {});
  tiffKind("tiff tiles", rgb, [](TiffSpec& s) {
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    s.tileWidth = s.tileLength = 64;
  });
  tiffKind("tiff separate planes", rgb, [](TiffSpec& s) { s.planar = PLANARCONFIG_SEPARATE; });
  // JPEG-compressed YCbCr with chroma subsampled 2 by 2.
  tiffKind("tiff jpeg ycbcr", tiff(3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG), [](TiffSpec& s) { s.ycbcrH = s.ycbcrV = 2; });
  tiffKind("tiff grey 16", tiff(1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), [](TiffSpec& s) { s.bits = 16; });
  tiffKind("tiff cmyk", tiff(4, PHOTOMETRIC_SEPARATED, COMPRESSION_PACKBITS), [](TiffSpec&) {});
  // TIFF orientation 3 is turned half round; 6 is turned a quarter, so width and height swap.
  tiffKind("tiff turned half", rgb, [](TiffSpec& s) { s.orientation = 3; });
  tiffKind("tiff turned quarter", rgb, [](TiffSpec& s) { s.orientation = 6; });
  tiffKind("tiff tiles turned", rgb, [](TiffSpec& s) {
    s.compression = COMPRESSION_NONE;
    s.tileWidth = s.tileLength = 32;
    s.orientation = 8;
  });
  return k;
}

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class ScaledReads : public ::testing::TestWithParam<Kind> {};

TEST_P(ScaledReads, AreTheWholePictureScaled) {
  const std::string path = (adtest::testDir() / "picture").string();
  GetParam().write(path);
  // The count must come back to this value once every handle below is freed.
  const uint32_t blocks = QmGlobalCount();
  QmHandle whole = ImageFileLoad(path.c_str());
  ASSERT_NE(whole, 0u);
  ImageKindRecord kind{};
  ASSERT_NE(ImageInfo(whole, &kind), 0);
  // Shrunk (to a thumbnail's size and by an odd factor), enlarged along one side, and
  // to a single pixel.
  const std::pair<int32_t, int32_t> sizes[] = {{100, 67}, {kind.width / 3, std::abs(kind.height) / 7}, {40, 400}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    QmHandle expected = ImageResize(whole, w, h);
    QmHandle scaled = ImageFileLoadScaled(path.c_str(), w, h);
    ASSERT_NE(scaled, 0u);
    // Exact equality is required: any difference of even one level fails.
    EXPECT_EQ(maxDifference(read(scaled), read(expected)), 0);
    ImageFree(scaled);
    ImageFree(expected);
  }
  ImageFree(whole);
  EXPECT_EQ(QmGlobalCount(), blocks);
}

// Test names may hold only letters, digits and underscores, so "png rgb interlaced" becomes
// "png_rgb_interlaced".
INSTANTIATE_TEST_SUITE_P(Kinds, ScaledReads, ::testing::ValuesIn(kinds()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// libtiff's reading of the whole file into one raster, as the reader worked before it
// read a piece at a time.
Pixels libtiffRaster(const std::string& path) {
  // If libtiff cannot read the raster, p comes back as default-built and the comparison fails.
  // ORIENTATION_TOPLEFT makes libtiff turn the raster so that row 0 is the top.
  Pixels p;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t{w} * h);
  if (TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    for (uint32_t v : raster) p.rgb.push_back({uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetB(v))});
  }
  TIFFClose(t);
  return p;
}

TEST(TiffPieces, GiveTheColoursOfTheWholeRaster) {
  for (const Kind& k : kinds()) {
    const std::string name = k.name;
    // rfind with position 0 tests only for the "tiff" prefix. Turned kinds are left out, and
    // TilesTurnLikeStrips checks them against each other instead.
    if (name.rfind("tiff", 0) != 0 || name.find("turned") != std::string::npos) continue;
    SCOPED_TRACE(name);
    const std::string path = (adtest::testDir() / "picture.tif").string();
    k.write(path);
    QmHandle pic = ImageFileLoad(path.c_str());
    EXPECT_EQ(maxDifference(read(pic), libtiffRaster(path)), 0);
    ImageFree(pic);
  }
}

// A LogLuv picture (high dynamic range, run-length coded: at most 129 bytes of a byte
// plane for two bytes) reads as libtiff turns it into 8-bit RGB, in strips and in tiles.
TEST(TiffPieces, LogLuvReads) {
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    const std::string path = (adtest::testDir() / "luv.tif").string();
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    // Samples are given as floats, which libtiff codes as LogLuv.
    TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 64);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 64);
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    }
    // XYZ values of smooth colours.
    const auto xyz = [](uint32_t x, uint32_t y, int c) { return 0.05f + (sample(x, y, c) / 255.0f) * 0.9f; };
    if (tiled) {
      std::vector<float> tile(64 * 64 * 3);
      for (uint32_t y0 = 0; y0 < kH; y0 += 64) {
        for (uint32_t x0 = 0; x0 < kW; x0 += 64) {
          // Sample i of the tile is pixel i/3: column x0 + its remainder mod 64, row y0 + its
          // quotient by 64, channel i%3. For i=200 that is x0+2, y0+1, channel 2. Tiles at the
          // right and bottom edges carry values beyond the picture.
          for (uint32_t i = 0; i < 64 * 64 * 3; ++i) tile[i] = xyz(x0 + i / 3 % 64, y0 + i / 3 / 64, int(i % 3));
          ASSERT_GE(TIFFWriteTile(t, tile.data(), x0, y0, 0, 0), 0);
        }
      }
    } else {
      std::vector<float> row(kW * 3);
      for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t i = 0; i < kW * 3; ++i) row[i] = xyz(i / 3, y, int(i % 3));
        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
      }
    }
    TIFFClose(t);
    QmHandle pic = ImageFileLoad(path.c_str());
    ASSERT_NE(pic, 0u);
    const Pixels theirs = libtiffRaster(path);
    ASSERT_EQ(theirs.width, static_cast<int>(kW));
    // Without this check, a reader and libtiff that both gave one flat colour would still agree.
    EXPECT_NE(theirs.at(0, 0), theirs.at(kW - 1, kH / 2)) << "a picture, not one colour";
    EXPECT_EQ(maxDifference(read(pic), theirs), 0);
    ImageFree(pic);
  }
}

// A turned picture reads the same from tiles as from strips.
TEST(TiffPieces, TilesTurnLikeStrips) {
  // All eight TIFF orientations, each written once in strips and once in tiles.
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TiffSpec s = tiff(3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    s.orientation = orientation;
    const std::string strips = (adtest::testDir() / "strips.tif").string();
    writeTiff(strips, s, rgbRows(3));
    // Tiles of 48 do not divide 301 (6 tiles and 13 columns) or 203, so the edge tiles are partial
    // in both directions.
    s.tileWidth = s.tileLength = 48;
    const std::string tiles = (adtest::testDir() / "tiles.tif").string();
    writeTiff(tiles, s, rgbRows(3));
    QmHandle a = ImageFileLoad(strips.c_str()), b = ImageFileLoad(tiles.c_str());
    EXPECT_EQ(maxDifference(read(a), read(b)), 0);
    ImageFree(a);
    ImageFree(b);
  }
}

}  // namespace
