// One rule for transparent pixels in every reader: one picture with alpha stored as BMP
// (an alpha mask), PNG (an alpha channel; a palette with tRNS), TIFF (associated and
// unassociated alpha) reads as the same pixels, laid over white, or over the PNG file's
// own background colour (bKGD); fully opaque pixels keep their colours exactly. A BMP
// whose alpha bytes are all 0, or that gives no alpha mask, is opaque.
#include <tiffio.h>

#include <gtest/gtest.h>

#include "large_pictures.h"
#include "picture_util.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"

namespace {

using namespace pictest;

constexpr uint32_t kW = 37, kH = 23;

// Colour and alpha: transparent in the first column, opaque in every fourth row, and
// alpha rising across in between.
Rgb colourAt(uint32_t x, uint32_t y) { return fixturePixel(static_cast<int>(x), static_cast<int>(y)); }
uint8_t alphaAt(uint32_t x, uint32_t y) {
  if (x == 0) return 0;
  if (y % 4 == 0) return 255;
  return static_cast<uint8_t>(x * 255 / (kW - 1));
}
uint8_t over(uint8_t c, uint8_t a, uint8_t bg) { return static_cast<uint8_t>((c * a + bg * (255 - a) + 127) / 255); }

Pixels expected(Rgb bg) {
  Pixels p;
  p.width = kW;
  p.height = kH;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      const Rgb c = colourAt(x, y);
      const uint8_t a = alphaAt(x, y);
      p.rgb.push_back({over(c.r, a, bg.r), over(c.g, a, bg.g), over(c.b, a, bg.b)});
    }
  }
  return p;
}

// Red, green, blue, alpha; colours multiplied by alpha when `premultiplied`.
RawRow rgbaRows(bool premultiplied = false) {
  return [=](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < kW; ++x, row += 4) {
      const Rgb c = colourAt(x, y);
      const uint8_t a = alphaAt(x, y);
      const auto m = [&](uint8_t v) { return premultiplied ? static_cast<uint8_t>((v * a + 127) / 255) : v; };
      row[0] = m(c.r);
      row[1] = m(c.g);
      row[2] = m(c.b);
      row[3] = a;
    }
  };
}

// A 32-bit BMP: a V5 head with bit fields (red, green, blue, alpha masks), or the 40-byte
// head with none (BI_RGB), the fourth byte of each pixel as `fourth` gives it.
std::string bmp32(bool alphaMask, const std::function<uint8_t(uint32_t, uint32_t)>& fourth) {
  const uint32_t header = alphaMask ? 124 : 40;
  std::string b = "BM";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
  };
  le(14 + header + kW * kH * 4, 4);
  le(0, 4);
  le(14 + header, 4);
  le(header, 4);
  le(kW, 4);
  le(kH, 4);
  le(1, 2);
  le(32, 2);
  le(alphaMask ? 3 : 0, 4);
  le(kW * kH * 4, 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  if (alphaMask) {
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) le(m, 4);
    b.append(header - 56, '\0');
  }
  for (uint32_t y = kH; y-- > 0;) {
    for (uint32_t x = 0; x < kW; ++x) {
      const Rgb c = colourAt(x, y);
      b += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), static_cast<char>(fourth(x, y))};
    }
  }
  return b;
}

PngSpec rgbaPng() {
  PngSpec s;
  s.width = kW;
  s.height = kH;
  s.colour = 6;  // RGBA
  return s;
}

TiffSpec rgbaTiff(uint16_t extra) {
  TiffSpec s;
  s.width = kW;
  s.height = kH;
  s.samples = 4;
  s.extraSamples = {extra};
  s.compression = COMPRESSION_LZW;
  return s;
}

Pixels load(const std::string& path) {
  QmHandle pic = ImageFileLoad(path.c_str());
  Pixels p = read(pic);
  ImageFree(pic);
  return p;
}

std::string at(const std::string& name) { return (adtest::testDir() / name).string(); }

TEST(Alpha, OnePictureInEveryKindReadsTheSameOverWhite) {
  const Pixels white = expected({255, 255, 255});
  adtest::writeFile(at("a.bmp"), bmp32(true, alphaAt));
  writePng(at("a.png"), rgbaPng(), rgbaRows());
  writeTiff(at("straight.tif"), rgbaTiff(EXTRASAMPLE_UNASSALPHA), rgbaRows());
  writeTiff(at("premultiplied.tif"), rgbaTiff(EXTRASAMPLE_ASSOCALPHA), rgbaRows(true));
  for (const char* file : {"a.bmp", "a.png", "straight.tif", "premultiplied.tif"}) {
    SCOPED_TRACE(file);
    const Pixels p = load(at(file));
    EXPECT_EQ(maxDifference(p, white), 0);
    // Opaque pixels as stored; transparent ones white.
    EXPECT_EQ(p.at(5, 4), colourAt(5, 4));
    EXPECT_EQ(p.at(0, 5), (Rgb{255, 255, 255}));
  }
}

TEST(Alpha, PngPalettesAndGreyTakeTheFilesBackground) {
  // A palette picture whose entries' transparency comes from tRNS, over white.
  PngSpec palette;
  palette.width = kW;
  palette.height = kH;
  palette.colour = 3;  // palette
  for (uint32_t i = 0; i < kW; ++i) palette.palette.insert(palette.palette.end(), {uint8_t(i * 7), 200, uint8_t(255 - i)});
  for (uint32_t i = 0; i < kW; ++i) palette.trns.push_back(alphaAt(i, 1));
  writePng(at("p.png"), palette, [](uint32_t, uint8_t* row) {
    for (uint32_t x = 0; x < kW; ++x) row[x] = static_cast<uint8_t>(x);
  });
  const Pixels p = load(at("p.png"));
  ASSERT_EQ(p.width, static_cast<int>(kW));
  for (uint32_t x = 0; x < kW; ++x) {
    EXPECT_EQ(p.at(static_cast<int>(x), 3), (Rgb{over(uint8_t(x * 7), alphaAt(x, 1), 255), over(200, alphaAt(x, 1), 255),
                                                 over(uint8_t(255 - x), alphaAt(x, 1), 255)}));
  }
  // The RGBA picture with a background colour of its own (16-bit values in the chunk).
  PngSpec own = rgbaPng();
  own.bkgd = {0, 10, 0, 128, 0, 250};
  writePng(at("b.png"), own, rgbaRows());
  EXPECT_EQ(maxDifference(load(at("b.png")), expected({10, 128, 250})), 0);
  // Grey with alpha over a grey background.
  PngSpec grey;
  grey.width = kW;
  grey.height = kH;
  grey.colour = 4;  // grey and alpha
  grey.bkgd = {0, 60};
  writePng(at("g.png"), grey, [](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < kW; ++x) {
      row[2 * x] = colourAt(x, y).g;
      row[2 * x + 1] = alphaAt(x, y);
    }
  });
  const Pixels g = load(at("g.png"));
  ASSERT_EQ(g.width, static_cast<int>(kW));
  for (uint32_t x = 0; x < kW; ++x) {
    const uint8_t v = over(colourAt(x, 2).g, alphaAt(x, 2), 60);
    EXPECT_EQ(g.at(static_cast<int>(x), 2), (Rgb{v, v, v}));
  }
}

// Files commonly leave 0 (or anything) in the unused byte of 32-bit pixels: without an
// alpha mask, or with alpha 0 throughout, the stored colours are shown.
TEST(Alpha, BmpWithoutAMaskOrWithAlphaZeroThroughoutIsOpaque) {
  Pixels stored;
  stored.width = kW;
  stored.height = kH;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) stored.rgb.push_back(colourAt(x, y));
  }
  adtest::writeFile(at("zero.bmp"), bmp32(true, [](uint32_t, uint32_t) { return uint8_t{0}; }));
  adtest::writeFile(at("fake.bmp"), bmp32(false, alphaAt));
  EXPECT_EQ(maxDifference(load(at("zero.bmp")), stored), 0);
  EXPECT_EQ(maxDifference(load(at("fake.bmp")), stored), 0);
}

}  // namespace
