// Picture files written at test time, fast enough for pictures of hundreds of millions
// of pixels: PNG and TIFF through libpng and libtiff, BMP run-length files and PCX files
// byte by byte. Each takes its rows from a function that fills one row of raw samples,
// as the file stores them (packed below 8 bits, samples of a pixel together).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictest {

using RawRow = std::function<void(uint32_t y, uint8_t* row)>;

struct PngSpec {
  uint32_t width = 1, height = 1;
  uint8_t depth = 8, colour = 2;  // PNG colour type
  bool interlaced = false;
  std::vector<uint8_t> palette;   // red, green, blue triples
  std::vector<uint8_t> trns;      // the tRNS chunk's body as stored
  std::vector<uint8_t> bkgd;      // the bKGD chunk's body as stored
  int level = 6;                  // zlib's
};
void writePng(const std::string& path, const PngSpec& spec, const RawRow& row);

struct TiffSpec {
  uint32_t width = 1, height = 1;
  uint16_t samples = 3, bits = 8, photometric = 2, compression = 1, planar = 1;
  uint32_t rowsPerStrip = 0;                // 0: libtiff's default
  uint32_t tileWidth = 0, tileLength = 0;    // tiled when set
  std::vector<uint16_t> extraSamples;        // EXTRASAMPLE_*
  uint16_t orientation = 1;
  uint16_t ycbcrH = 0, ycbcrV = 0;           // YCbCr subsampling, when set
};
// Rows of contiguous samples; separate planes are split here.
void writeTiff(const std::string& path, const TiffSpec& spec, const RawRow& row);

// A bottom-up RLE8 (bits 8) or RLE4 (bits 4) BMP of the palette given (blue, green, red
// quads); each row is coded from its indices (one a byte) as runs of up to 255 pixels.
void writeRleBmp(const std::string& path, uint32_t width, uint32_t height, int bits,
                 const std::vector<uint8_t>& palette, const RawRow& indices);

// A PCX file of 8 bits (one plane and the palette of red, green, blue triples) or 24 (three
// planes, `pixels` giving red, green, blue triples), run-length coded.
void writePcx(const std::string& path, uint32_t width, uint32_t height, int bits, const std::vector<uint8_t>& palette,
              const RawRow& pixels);

// Deflate data of the bytes (a zlib stream).
std::string deflated(const std::string& bytes, int level = 9);

// Files of hundreds of millions of pixels whose data truly decodes to their size, each
// a few megabytes at most: PNG (1-bit grey, plain and interlaced; palette), BMP (RLE8,
// RLE4), TIFF (1-bit, strips and tiles all sharing one Deflate piece; 8-bit grey in
// Deflate and PackBits strips) and PCX (8-bit).
struct LargeFile {
  std::string name;
  int32_t width, height;
  std::function<void(const std::string& path)> write;
};
const std::vector<LargeFile>& largeFiles();

}  // namespace pictest

namespace pictest {

// `work` run in a child process; with a limit, the child's address space may grow by at
// most `addressLimit` bytes beyond what it holds when it starts (RLIMIT_AS), which a
// sanitizer's reserved shadow memory rules out (limitsUsable()). `ok` when the work gave
// true; `peakBytes` the child's peak resident memory.
struct ChildRun {
  bool ok = false;
  uint64_t peakBytes = 0;
};
ChildRun inChild(const std::function<bool()>& work, uint64_t addressLimit = 0);
bool limitsUsable();

}  // namespace pictest
