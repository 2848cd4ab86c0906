/*
 * Helpers that build test input for the JPEG module and read its output back. Pictures are made
 * from a repeatable generator, packed into bottom-up bitmaps in global memory, and read back from
 * those blocks or from BMP bytes, such as djpeg's output. JPEGs come from the outside cjpeg tool
 * or from libjpeg in memory, the latter optionally with a scan script that gives an exact number
 * of progressive scans. TiffBuilder lays out Exif payloads in two passes, first offsets and then
 * bytes, and the segment helpers splice them into a JPEG stream. RecordingHook installs static
 * callbacks that record into the one live object through a global pointer.
 */
#include "jpeg_test_util.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

namespace jt {

Picture makePicture(int width, int height, int channels, uint32_t seed) {
  Picture p{width, height, channels, {}};
  p.pixels.resize(size_t(width) * height * channels);
  // The state comes from the seed and moves on once per sample, so the same arguments always give
  // the same bytes.
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        s = s * 1664525u + 1013904223u;
        // Horizontal ramp weighted by c+1 plus vertical ramp weighted by 3-c, over 4. For width
        // 24, x = 23, y = 0, c = 0, this gives 255/4 = 63. max(1, …) keeps a width or height of 1
        // from dividing by zero.
        int v = (x * 255 / std::max(1, width - 1) * (c + 1) + y * 255 / std::max(1, height - 1) * (3 - c)) / 4;
        // The top 4 bits of the state give 0..15; minus 8 this is noise of -8..7, and the clamp
        // keeps the sum in 0..255.
        v += static_cast<int>(s >> 28) - 8;
        p.pixels[(size_t(y) * width + x) * channels + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return p;
}

void writePnm(const fs::path& path, const Picture& p) {
  std::string s = (p.channels == 1 ? "P5\n" : "P6\n") + std::to_string(p.width) + " " + std::to_string(p.height) +
                  "\n255\n";
  s.append(p.pixels.begin(), p.pixels.end());
  writeFile(path, s);
}

QmHandle makeDib(const Picture& p, int32_t xPpm, int32_t yPpm, std::vector<uint32_t> palette) {
  // One channel gives an 8-bit bitmap whose pixel bytes are palette indexes. Without a palette, a
  // 256-entry grey ramp is used.
  int bits = p.channels == 1 ? 8 : 24;
  if (bits == 8 && palette.empty()) {
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(i | i << 8 | i << 16);
  }
  // Rows are padded to 4 bytes. At 24 bits, width 24 gives 576 bits → 72 bytes, and width 5 gives
  // 120 bits → 16 bytes.
  size_t rowBytes = (size_t(bits) * p.width + 31) / 32 * 4;
  size_t paletteBytes = palette.size() * 4;
  // One block: the 40-byte header, then the palette, then the rows.
  QmHandle dib = QmGlobalAlloc(40 + paletteBytes + rowBytes * p.height);
  auto* base = static_cast<uint8_t*>(QmGlobalLock(dib));
  QmBitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = p.width;
  h.biHeight = p.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biSizeImage = static_cast<uint32_t>(rowBytes * p.height);
  h.biXPelsPerMeter = xPpm;
  h.biYPelsPerMeter = yPpm;
  h.biClrUsed = static_cast<uint32_t>(palette.size());
  std::memcpy(base, &h, 40);
  if (paletteBytes) std::memcpy(base + 40, palette.data(), paletteBytes);
  uint8_t* rows = base + 40 + paletteBytes;
  for (int y = 0; y < p.height; ++y) {
    // The picture's top row goes to the last bitmap row, since the bitmap is stored bottom row
    // first.
    uint8_t* out = rows + rowBytes * (p.height - 1 - y);
    const uint8_t* in = p.pixels.data() + size_t(y) * p.width * p.channels;
    for (int x = 0; x < p.width; ++x) {
      if (bits == 8) {
        out[x] = in[x];
      } else {
        // Red, green and blue are written in the bitmap's blue, green, red order.
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    }
  }
  QmGlobalUnlock(dib);
  return dib;
}

Raster dibRaster(QmHandle dib) {
  Raster r;
  auto* base = static_cast<const uint8_t*>(QmGlobalLock(dib));
  // A block that cannot be locked gives an empty raster.
  if (!base) return r;
  QmBitmapInfoHeader h;
  std::memcpy(&h, base, 40);
  r.width = h.biWidth;
  r.height = h.biHeight;
  r.bits = h.biBitCount;
  r.xPpm = h.biXPelsPerMeter;
  r.yPpm = h.biYPelsPerMeter;
  // An 8-bit bitmap is taken to have 1024 palette bytes (256 entries), whatever biClrUsed says.
  // Every byte from the end of the palette to the end of the block counts as rows.
  size_t pal = h.biBitCount == 8 ? 1024 : 0;
  r.palette.assign(base + 40, base + 40 + pal);
  size_t size = QmGlobalSize(dib);
  r.rows.assign(base + 40 + pal, base + size);
  QmGlobalUnlock(dib);
  return r;
}

namespace {
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Little-endian: the byte at at+3 becomes the top byte.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
}  // namespace

Raster bmpRaster(const std::string& bmp) {
  Raster r;
  // Below 54 bytes (14-byte file header plus 40-byte info header) the raster stays empty.
  if (bmp.size() < 54) return r;
  uint32_t offBits = le32(bmp, 10);
  r.width = static_cast<int32_t>(le32(bmp, 18));
  r.height = static_cast<int32_t>(le32(bmp, 22));
  r.bits = static_cast<uint8_t>(bmp[28]) | static_cast<uint8_t>(bmp[29]) << 8;
  r.xPpm = static_cast<int32_t>(le32(bmp, 38));
  r.yPpm = static_cast<int32_t>(le32(bmp, 42));
  // The palette lies between the end of the headers and the pixel offset read from byte 10.
  r.palette.assign(bmp.begin() + 54, bmp.begin() + offBits);
  r.rows.assign(bmp.begin() + offBits, bmp.end());
  return r;
}

std::string readFile(const fs::path& path) { return adtest::readFile(path); }
void writeFile(const fs::path& path, const std::string& bytes) { adtest::writeFile(path, bytes); }

std::string run(const std::vector<std::string>& argv, bool warningsAllowed) {
  std::string out, err;
  int rc = adtest::runProgram(argv, &out, &err);
  std::string cmd;
  for (const auto& a : argv) cmd += a + " ";
  // The joined command line and standard error go into the failure message. Exit code 2 is
  // accepted only when warnings are allowed.
  EXPECT_TRUE(rc == 0 || (warningsAllowed && rc == 2)) << cmd << " exited with " << rc << "\n" << err;
  return out;
}

std::string cjpeg(const fs::path& pnm, const std::vector<std::string>& options) {
  std::vector<std::string> argv{"cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(pnm.string());
  return run(argv);
}

// djpeg ends with 2 when the data only drew warnings (a file that ends early).
Raster djpegBmp(const fs::path& jpeg) { return bmpRaster(run({"djpeg", "-bmp", jpeg.string()}, true)); }

namespace {

// The scan script of jpegWithScans.
std::vector<jpeg_scan_info> scanScript(int scans) {
  const auto scan = [](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
    return s;
  };
  // The DC scan always comes first, and each scan covers one component.
  std::vector<jpeg_scan_info> script{scan(0, 0, 0, 0)};
  if (scans <= 64) {
    const int bands = scans - 1;
    // The scans after DC split coefficients 1..63 into equal bands. With scans = 4: 1–21, 22–42,
    // 43–63.
    for (int b = 0; b < bands; ++b) script.push_back(scan(1 + 63 * b / bands, 63 * (b + 1) / bands, 0, 0));
    return script;
  }
  // Every coefficient first with its top bits (the library takes shifts up to 10), then
  // one bit more at a time.
  constexpr int kFirstShift = 10;
  // 63 first scans each send one coefficient shifted by 10, which makes 64 scans with DC. Each
  // coefficient then gets up to 10 refinement scans until the count is reached, at most 1 + 63 +
  // 630 = 694.
  for (int k = 1; k <= 63; ++k) script.push_back(scan(k, k, 0, kFirstShift));
  for (int k = 1; k <= 63; ++k) {
    for (int a = kFirstShift; a > 0 && static_cast<int>(script.size()) < scans; --a) script.push_back(scan(k, k, a, a - 1));
  }
  return script;
}

}  // namespace

std::string libraryJpeg(int width, int height, int components, J_COLOR_SPACE in,
                        const std::function<void(jpeg_compress_struct&)>& setup,
                        const std::function<const uint8_t*(int y)>& row) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the output buffer; it is copied into the string and released with free.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  // setup runs after the defaults so it can replace any of them.
  setup(c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const; the rows are only read.
    JSAMPROW r = const_cast<uint8_t*>(row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

std::string jpegWithScans(const Picture& grey, int scans) {
  std::vector<jpeg_scan_info> script = scanScript(scans);
  // A script of a different length would give a file with a different number of scans, so the
  // length is checked.
  EXPECT_EQ(static_cast<int>(script.size()), scans);
  return libraryJpeg(
      grey.width, grey.height, 1, JCS_GRAYSCALE,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 90, TRUE);
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
      },
      [&](int y) { return grey.pixels.data() + size_t(y) * grey.width; });
}

size_t firstScanData(const std::string& jpeg) {
  size_t at = 2;
  // Starts after the 2-byte SOI and walks the segments by their lengths. The walk stops on a byte
  // that is not 0xFF or when fewer than 4 bytes remain.
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    const size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    // The length counts its own 2 bytes, so the next marker is at at + 2 + length.
    at += 2 + length;
    if (marker == 0xDA) return at;
  }
  ADD_FAILURE() << "no scan in the file";
  return jpeg.size();
}

std::string segment(uint8_t marker, const std::string& data) {
  // The length field counts itself, so it is the data size plus 2.
  size_t n = data.size() + 2;
  std::string s{'\xFF', static_cast<char>(marker), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  return s + data;
}

std::string insertAfterSoi(const std::string& jpeg, const std::string& seg) {
  return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

std::string insertAfterApp0(const std::string& jpeg, const std::string& seg) {
  // APP0 must follow SOI directly. It spans 4 + n bytes from the start of the file, so a 16-byte
  // JFIF APP0 puts the new segment at offset 20.
  if (jpeg.size() > 6 && static_cast<uint8_t>(jpeg[3]) == 0xE0) {
    size_t n = static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]);
    return jpeg.substr(0, 4 + n) + seg + jpeg.substr(4 + n);
  }
  return insertAfterSoi(jpeg, seg);
}

std::string TiffBuilder::u16(uint16_t v) const {
  return big_ ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
}
std::string TiffBuilder::u32(uint32_t v) const {
  // Built from two 16-bit halves, with the high half first in big-endian order.
  return big_ ? u16(uint16_t(v >> 16)) + u16(uint16_t(v)) : u16(uint16_t(v)) + u16(uint16_t(v >> 16));
}

TiffBuilder::Entry TiffBuilder::shortEntry(uint16_t tag, std::vector<uint16_t> values) const {
  std::string d;
  for (uint16_t v : values) d += u16(v);
  // The count is the number of values. One or two values fit in 4 bytes and stay inside the entry.
  return Entry{tag, 3, static_cast<uint32_t>(values.size()), d};
}
TiffBuilder::Entry TiffBuilder::longEntry(uint16_t tag, uint32_t value) const { return Entry{tag, 4, 1, u32(value)}; }
TiffBuilder::Entry TiffBuilder::rationalEntry(uint16_t tag, uint32_t num, uint32_t den) const {
  return Entry{tag, 5, 1, u32(num) + u32(den)};
}
TiffBuilder::Entry TiffBuilder::textEntry(uint16_t tag, const std::string& text, uint16_t type) const {
  // The count is the text's full byte length, including any zero bytes in it.
  return Entry{tag, type, static_cast<uint32_t>(text.size()), text};
}

int TiffBuilder::addIfd(std::vector<Entry> entries) {
  ifds_.push_back(std::move(entries));
  // The returned index is what chain, subIfd and setThumbnail refer to.
  return static_cast<int>(ifds_.size()) - 1;
}

std::string TiffBuilder::build() const {
  // Layout: header, each directory followed by its long values, then the thumbnail.
  std::vector<uint32_t> at(ifds_.size());
  // First pass: each directory takes 2 + 12 per entry + 4 bytes after the 8-byte header. It also
  // reserves room for every value longer than 4 bytes, rounded up to an even length. Two entries
  // with one rational take 8 + 30 + 8 = 46.
  uint32_t pos = 8;
  for (size_t i = 0; i < ifds_.size(); ++i) {
    at[i] = pos;
    pos += 2 + 12 * static_cast<uint32_t>(ifds_[i].size()) + 4;
    for (const Entry& e : ifds_[i]) {
      if (e.data.size() > 4) pos += static_cast<uint32_t>(e.data.size() + (e.data.size() & 1));
    }
  }
  // The thumbnail follows everything reserved for the last directory.
  uint32_t thumbAt = pos;
  std::string out = big_ ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4);
  // The header points at the first chained directory, or at 0 when there is no chain.
  out += u32(chain_.empty() ? 0 : at[chain_[0]]);
  for (size_t i = 0; i < ifds_.size(); ++i) {
    uint32_t next = 0;
    // The next pointer is the directory that follows i in the chain; it is 0 when i is last or not
    // chained.
    for (size_t k = 0; k + 1 < chain_.size(); ++k) {
      if (chain_[k] == static_cast<int>(i)) next = at[chain_[k + 1]];
    }
    std::string dir = u16(static_cast<uint16_t>(ifds_[i].size()));
    std::string values;
    // This directory's out-of-line values start right after its next pointer.
    uint32_t valuesAt = at[i] + 2 + 12 * static_cast<uint32_t>(ifds_[i].size()) + 4;
    for (const Entry& e : ifds_[i]) {
      dir += u16(e.tag) + u16(e.type) + u32(e.count);
      // An override comes first, then a sub-IFD offset, then the thumbnail position for tag 513.
      // After that, short data is placed inline and padded with zeros, and longer data gets an
      // offset into values.
      if (e.offsetOverride) {
        dir += u32(e.offset);
      } else if (e.subIfd >= 0) {
        dir += u32(at[e.subIfd]);
      } else if (e.tag == 513 && static_cast<int>(i) == thumbIfd_) {
        dir += u32(thumbAt);
      } else if (e.data.size() <= 4) {
        dir += e.data + std::string(4 - e.data.size(), '\0');
      } else {
        dir += u32(valuesAt + static_cast<uint32_t>(values.size()));
        values += e.data;
        // An odd-length value gets a zero byte, matching the even rounding of the first pass.
        if (e.data.size() & 1) values += '\0';
      }
    }
    dir += u32(next);
    out += dir + values;
  }
  return out + thumb_;
}

std::string exifSegment(const std::string& tiff, const std::string& id) { return segment(0xE1, id + tiff); }

namespace {
// The callbacks are lambdas without captures, so they reach the recording object only through this
// pointer. A second RecordingHook would take the pointer over.
RecordingHook* g_hook = nullptr;
}

RecordingHook::RecordingHook() {
  g_hook = this;
  QmProgressHook h{};
  h.open = [](void*, int32_t a, int32_t b, int32_t c) -> QmBool {
    g_hook->opens++;
    g_hook->openValues = {a, b, c};
    // Refusing the open returns 0 when openFails is set.
    return g_hook->openFails ? 0 : 1;
  };
  h.close = [](void*) { g_hook->closes++; };
  h.progress = [](void*, int32_t cur, int32_t total, int32_t lo, int32_t hi, intptr_t ctx) -> QmBool {
    g_hook->calls.push_back({cur, total, lo, hi, ctx});
    // The call is recorded before the count is compared, so the first call is number 1. A
    // cancelAtCall of 0 never matches.
    return static_cast<int>(g_hook->calls.size()) == g_hook->cancelAtCall ? 0 : 1;
  };
  QmSetProgressHook(&h);
}

RecordingHook::~RecordingHook() {
  // The hook is removed before the pointer is cleared; the callbacks use g_hook without a null
  // check.
  QmSetProgressHook(nullptr);
  g_hook = nullptr;
}

}  // namespace jt
