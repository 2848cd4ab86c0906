/*
 * Picture files for tests are written here, each built from a row callback. PNG and TIFF go
 * through libpng and libtiff, while BMP run-length and PCX files are assembled byte by byte. A
 * small Deflate helper and a fixed noise generator feed hand-built TIFF pieces, and `largeFiles()`
 * builds once a table of large files whose writers run only when a test calls them. `inChild`
 * forks a process, caps its address space if asked, and reports its peak resident memory.
 */
#include "large_pictures.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pictest {

// The row callback runs once for each row of each pass. With interlacing,
// `png_set_interlace_handling` gives seven passes and libpng picks each pass's pixels from full
// rows, so the callback runs height × 7 times.
void writePng(const std::string& path, const PngSpec& s, const RawRow& row) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any later libpng error jumps back here, so the write struct is freed and the file closed
  // before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("libpng failed on " + path);
  }
  png_init_io(png, f);
  png_set_compression_level(png, s.level);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // The palette is read as whole triples and any one or two trailing bytes are dropped, e.g. 9
  // bytes give 3 entries and 10 give 3 too.
  for (size_t i = 0; i + 2 < s.palette.size(); i += 3) palette.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  // The chunks libpng would check against the head are written as they stand.
  if (!s.trns.empty()) png_write_chunk(png, reinterpret_cast<png_const_bytep>("tRNS"), s.trns.data(), s.trns.size());
  if (!s.bkgd.empty()) png_write_chunk(png, reinterpret_cast<png_const_bytep>("bKGD"), s.bkgd.data(), s.bkgd.size());
  const int passes = s.interlaced ? png_set_interlace_handling(png) : 1;
  std::vector<uint8_t> raw(png_get_rowbytes(png, info) + 16);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < s.height; ++y) {
      row(y, raw.data());
      png_write_row(png, raw.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Tags are set first, then data goes out as scanlines or as tiles. The callback always yields
// contiguous samples; with separate planes every row is asked for again for each plane, so it runs
// height × planes times.
void writeTiff(const std::string& path, const TiffSpec& s, const RawRow& row) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
  if (!s.extraSamples.empty()) {
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(s.extraSamples.size()), s.extraSamples.data());
  }
  if (s.ycbcrH) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, s.ycbcrH, s.ycbcrV);
  if (s.compression == COMPRESSION_JPEG && s.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const bool tiled = s.tileWidth > 0;
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tileLength);
  } else {
    // A `rowsPerStrip` of 0 leaves the strip height to libtiff's default for this file.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : TIFFDefaultStripSize(t, 0));
  }
  const bool separate = s.planar == PLANARCONFIG_SEPARATE;
  const uint16_t planes = separate ? s.samples : 1;
  const uint32_t perPixel = separate ? 1 : s.samples;
  // Rows round up to whole bytes: 13 pixels of 3 eight-bit samples take 39 bytes, and 13 one-bit
  // pixels take (13 + 7) / 8 = 2.
  const size_t contigBytes = (size_t{s.width} * s.samples * s.bits + 7) / 8;
  const size_t planeBytes = (size_t{s.width} * perPixel * s.bits + 7) / 8;
  std::vector<uint8_t> contig(contigBytes + 16);
  // Samples of 8 or 16 bits only are split into planes.
  const size_t sampleBytes = s.bits / 8;
  auto split = [&](const uint8_t* from, uint16_t plane, uint8_t* to) {
    if (!separate) {
      std::copy_n(from, contigBytes, to);
      return;
    }
    for (uint32_t x = 0; x < s.width; ++x) {
      // Sample `plane` of pixel x sits at (x × samples + plane) × sampleBytes. For 16-bit RGB,
      // pixel 2, plane 1 is at (6 + 1) × 2 = 14.
      std::copy_n(from + (size_t{x} * s.samples + plane) * sampleBytes, sampleBytes, to + x * sampleBytes);
    }
  };
  if (!tiled) {
    std::vector<uint8_t> line(planeBytes + 16);
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < s.height; ++y) {
        row(y, contig.data());
        split(contig.data(), p, line.data());
        if (TIFFWriteScanline(t, line.data(), y, p) < 0) throw std::runtime_error("libtiff failed on " + path);
      }
    }
  } else {
    // `tileRow` is the byte length of one tile row within one plane. `band` holds `tileLength`
    // picture rows plus one spare `tileRow`, so the copy for the rightmost tile stays inside it.
    const size_t tileRow = (size_t{s.tileWidth} * perPixel * s.bits + 7) / 8;
    std::vector<uint8_t> band(planeBytes * s.tileLength + tileRow), tile(static_cast<size_t>(TIFFTileSize(t)));
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t y0 = 0; y0 < s.height; y0 += s.tileLength) {
        // Zeroing the band leaves rows below the picture's bottom as zeros in the last band of
        // tiles.
        std::fill(band.begin(), band.end(), 0);
        for (uint32_t r = 0; r < s.tileLength && y0 + r < s.height; ++r) {
          row(y0 + r, contig.data());
          split(contig.data(), p, &band[r * planeBytes]);
        }
        for (uint32_t x0 = 0; x0 < s.width; x0 += s.tileWidth) {
          std::fill(tile.begin(), tile.end(), 0);
          // The tile's column byte offset is found first. `n` is then clipped to the bytes left in
          // the row, and the rest of an edge tile stays zero. With width 100, 64-pixel tiles and
          // 8-bit grey, the second tile gets from = 64 and n = min(64, 36) = 36.
          const size_t from = (size_t{x0} * perPixel * s.bits) / 8;
          const size_t n = std::min(tileRow, planeBytes - from);
          for (uint32_t r = 0; r < s.tileLength; ++r) std::copy_n(&band[r * planeBytes + from], n, &tile[r * tileRow]);
          if (TIFFWriteTile(t, tile.data(), x0, y0, 0, p) < 0) throw std::runtime_error("libtiff failed on " + path);
        }
      }
    }
  }
  TIFFClose(t);
}

namespace {

// The value is appended low byte first in `bytes` bytes, e.g. 40 in 4 bytes gives 28 00 00 00.
void putLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

// The head is written before the body. A failed open or a short write closes the file, if it
// opened, and throws.
void writeAll(const std::string& path, const std::string& head, const std::string& body) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(head.data(), 1, head.size(), f) != head.size() ||
      std::fwrite(body.data(), 1, body.size(), f) != body.size()) {
    if (f) std::fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  std::fclose(f);
}

}  // namespace

// Rows are stored bottom up as encoded-mode runs. Each row ends with 00 00 and the file ends with
// 00 01. The head records the body size and a colour count of palette.size() / 4.
void writeRleBmp(const std::string& path, uint32_t width, uint32_t height, int bits, const std::vector<uint8_t>& palette,
                 const RawRow& indices) {
  std::string body;
  std::vector<uint8_t> row(width + 16);
  for (uint32_t y = 0; y < height; ++y) {
    indices(height - 1 - y, row.data());  // bottom row first
    for (uint32_t x = 0; x < width;) {
      // A run of one index (RLE8), or of a pair of alternating ones (RLE4).
      const uint8_t a = row[x], b = bits == 4 && x + 1 < width ? row[x + 1] : a;
      uint32_t n = 1;
      while (x + n < width && n < 255 && row[x + n] == ((n & 1) ? b : a)) ++n;
      body += static_cast<char>(n);
      body += static_cast<char>(bits == 4 ? (a << 4 | b) : a);
      x += n;
    }
    body += std::string("\0\0", 2);
  }
  body += std::string("\0\1", 2);
  std::string head = "BM";
  // The data starts after the 14-byte file head, the 40-byte info head and the palette's 4-byte
  // quads.
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  putLe(head, offset + static_cast<uint32_t>(body.size()), 4);
  putLe(head, 0, 4);
  putLe(head, offset, 4);
  putLe(head, 40, 4);
  putLe(head, width, 4);
  putLe(head, height, 4);
  putLe(head, 1, 2);
  putLe(head, static_cast<uint32_t>(bits), 2);
  putLe(head, bits == 8 ? 1 : 2, 4);
  putLe(head, static_cast<uint32_t>(body.size()), 4);
  putLe(head, 2835, 4);
  putLe(head, 2835, 4);
  putLe(head, static_cast<uint32_t>(palette.size() / 4), 4);
  putLe(head, 0, 4);
  head.append(palette.begin(), palette.end());
  writeAll(path, head, body);
}

// The head is 128 bytes. Line bytes round the width up to even, e.g. 13 gives 14. Each row is
// split into planes padded with zeros, and the whole line, all planes together, is run-length
// coded.
void writePcx(const std::string& path, uint32_t width, uint32_t height, int bits, const std::vector<uint8_t>& palette,
              const RawRow& pixels) {
  const int planes = bits == 24 ? 3 : 1;
  const uint32_t lineBytes = (width + 1) & ~1u;
  std::string head(128, '\0');
  head[0] = 0x0A;
  head[1] = 5;
  head[2] = 1;
  head[3] = 8;
  auto le16 = [&](size_t at, uint32_t v) {
    head[at] = static_cast<char>(v);
    head[at + 1] = static_cast<char>(v >> 8);
  };
  le16(8, width - 1);
  le16(10, height - 1);
  head[65] = static_cast<char>(planes);
  le16(66, lineBytes);
  std::string body;
  std::vector<uint8_t> px(size_t{width} * planes + 16), line(size_t{lineBytes} * planes);
  for (uint32_t y = 0; y < height; ++y) {
    pixels(y, px.data());
    std::fill(line.begin(), line.end(), 0);
    for (int p = 0; p < planes; ++p) {
      for (uint32_t x = 0; x < width; ++x) line[p * lineBytes + x] = px[size_t{x} * planes + p];
    }
    for (size_t i = 0; i < line.size();) {
      size_t n = 1;
      while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
      if (n > 1 || line[i] >= 0xC0) body += static_cast<char>(0xC0 | n);
      body += static_cast<char>(line[i]);
      i += n;
    }
  }
  // Only one-plane files get the 0x0C marker and a 768-byte palette, padded with zeros or cut to
  // 768 bytes.
  if (planes == 1) {
    body += '\x0C';
    body.append(palette.begin(), palette.end());
    body.append(768 - std::min<size_t>(768, palette.size()), '\0');
  }
  writeAll(path, head, body);
}

std::string deflated(const std::string& bytes, int level) {
  // The output gets `compressBound` bytes of room, `compress2` writes a zlib stream, and the
  // string is cut to the size it reports. Any zlib failure throws.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                bytes.size(), level) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  out.resize(size);
  return out;
}

}  // namespace pictest

#include "hostile.h"

namespace pictest {

namespace {

// Bytes that do not compress: a fixed sequence of a simple generator.
std::string noise(size_t n) {
  // A linear congruential generator with a fixed seed gives the same bytes on every run. Each byte
  // is its state's top byte.
  std::string out(n, '\0');
  uint32_t v = 12345;
  for (char& c : out) {
    v = v * 1103515245u + 12345u;
    c = static_cast<char>(v >> 24);
  }
  return out;
}

// A 1-bit grey TIFF whose strips or tiles all point to one Deflate piece of noise.
std::string sharedPieceTiff(uint32_t side, bool tiles) {
  // The single Deflate piece decodes to one full strip or tile. For side 25000 a strip is 3125 ×
  // 320 = 1,000,000 bytes, and a tile is 256 × 2048 = 524,288 bytes. Noise keeps the piece near
  // that size, so the file stays small only because every strip or tile shares it.
  TinyTiff t;
  t.width = t.height = side;
  t.bits = 1;
  t.compression = COMPRESSION_ADOBE_DEFLATE;
  t.photometric = PHOTOMETRIC_MINISBLACK;
  if (tiles) {
    t.tileWidth = t.tileLength = 2048;
    t.data = deflated(noise(size_t{2048} / 8 * 2048), 1);
  } else {
    t.rowsPerStrip = 320;
    t.data = deflated(noise(size_t{(side + 7) / 8} * 320), 1);
  }
  return tinyTiff(t);
}

void writeBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("cannot write " + path);
  std::fclose(f);
}

// Grey shades across, in runs of 80 pixels.
void shades(uint32_t y, uint8_t* row, uint32_t width) {
  // The byte is (x / 80 + y / 1000) × 7 cut to 8 bits, e.g. x = 200, y = 2500 gives (2 + 2) × 7 =
  // 28.
  for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((x / 80 + y / 1000) * 7);
}

std::vector<uint8_t> greyPalette(int entries, int bytes) {
  std::vector<uint8_t> p;
  for (int i = 0; i < entries; ++i) {
    // Entries spread evenly from 0 to 255, e.g. 16 entries step by 17. With 4 bytes an entry, the
    // fourth byte is 0.
    const auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
    for (int k = 0; k < bytes; ++k) p.push_back(k == 3 ? 0 : v);
  }
  return p;
}

}  // namespace

const std::vector<LargeFile>& largeFiles() {
  // The table is built once, on the first call, as a function-local static. Each entry only
  // describes its file until a test calls its `write` with a path.
  static const std::vector<LargeFile> files = [] {
    std::vector<LargeFile> f;
    for (bool interlaced : {false, true}) {
      f.push_back({interlaced ? "grey1_interlaced.png" : "grey1.png", 25000, 25000, [interlaced](const std::string& p) {
                     PngSpec s;
                     s.width = s.height = 25000;
                     s.depth = 1;
                     s.colour = PNG_COLOR_TYPE_GRAY;
                     s.interlaced = interlaced;
                     s.level = 9;
                     writePng(p, s, [](uint32_t y, uint8_t* row) {
                       // A 1-bit row of 25000 pixels takes 3125 bytes. Every thousandth row is
                       // 0xF0 repeated, and all other rows are black.
                       std::fill_n(row, 3125, y % 1000 == 0 ? 0xF0 : 0);
                     });
                   }});
    }
    f.push_back({"palette.png", 20000, 20000, [](const std::string& p) {
                   PngSpec s;
                   s.width = s.height = 20000;
                   s.colour = PNG_COLOR_TYPE_PALETTE;
                   s.palette = {0, 0, 0, 255, 255, 255, 200, 100, 50};
                   s.level = 9;
                   writePng(p, s, [](uint32_t y, uint8_t* row) { std::fill_n(row, 20000, y % 1000 == 0 ? 2 : 0); });
                 }});
    for (int bits : {8, 4}) {
      f.push_back({bits == 8 ? "rle8.bmp" : "rle4.bmp", 25000, 25000, [bits](const std::string& p) {
                     writeRleBmp(p, 25000, 25000, bits, greyPalette(1 << bits, 4),
                                 [bits](uint32_t y, uint8_t* row) {
                                   // The index changes every 255 pixels, the longest run the
                                   // writer codes. Taking it modulo 2^bits keeps it inside the 16-
                                   // or 256-entry palette.
                                   for (uint32_t x = 0; x < 25000; ++x) row[x] = ((x / 255 + y / 1000) % (1u << bits)) & 0xFF;
                                 });
                   }});
    }
    for (bool tiles : {false, true}) {
      f.push_back({tiles ? "bilevel_tiles.tif" : "bilevel_strips.tif", 25000, 25000,
                   [tiles](const std::string& p) { writeBytes(p, sharedPieceTiff(25000, tiles)); }});
    }
    for (uint16_t compression : {uint16_t{COMPRESSION_ADOBE_DEFLATE}, uint16_t{COMPRESSION_PACKBITS}}) {
      f.push_back({compression == COMPRESSION_PACKBITS ? "grey_packbits.tif" : "grey_deflate.tif", 20000, 20000,
                   [compression](const std::string& p) {
                     TiffSpec s;
                     s.width = s.height = 20000;
                     s.samples = 1;
                     s.photometric = PHOTOMETRIC_MINISBLACK;
                     s.compression = compression;
                     s.rowsPerStrip = 64;
                     writeTiff(p, s, [](uint32_t y, uint8_t* row) { shades(y, row, 20000); });
                   }});
    }
    f.push_back({"grey8.pcx", 16000, 16000, [](const std::string& p) {
                   std::vector<uint8_t> palette;
                   for (int i = 0; i < 256; ++i) palette.insert(palette.end(), 3, static_cast<uint8_t>(i));
                   writePcx(p, 16000, 16000, 8, palette, [](uint32_t y, uint8_t* row) { shades(y, row, 16000); });
                 }});
    return f;
  }();
  return files;
}

}  // namespace pictest

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace pictest {

namespace {

// VmSize is given in kB, and the shift by 10 turns it into bytes. If the line is absent the result
// is 0.
uint64_t addressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) << 10;
  }
  return 0;
}

}  // namespace

// This returns false under AddressSanitizer, detected through GCC's `__SANITIZE_ADDRESS__` or
// Clang's `__has_feature`.
bool limitsUsable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

ChildRun inChild(const std::function<bool()>& work, uint64_t addressLimit) {
  // Stdio buffers are flushed before `fork` so pending output is not written by both processes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (addressLimit) {
      // The soft limit is the child's size at this moment plus `addressLimit`, and the hard limit
      // stays unlimited. If setting it fails, the child exits with 3, which the parent reads as
      // not ok.
      const rlimit limit{addressSpaceNow() + addressLimit, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    }
    const bool ok = work();
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  // A failed fork or wait returns the default run, with ok false and peak 0. `ru_maxrss` is in kB
  // on Linux and is shifted into bytes.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) << 10;
  return run;
}

}  // namespace pictest
