// PCX files with 8 bits (a 256-colour palette at the end) or 24 bits (three planes), read
// from the file a line at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/dib/dib.h"
#include "toolkit/file/formats.h"
#include "toolkit/file/qm6file.h"

namespace qm6file {

namespace {

constexpr size_t kHeaderBytes = 128;

struct Layout {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bits = 0;    // per pixel and plane
  uint8_t planes = 0;
  uint32_t lineBytes = 0;  // per plane
  bool encoded = true;
};

bool parse(const uint8_t* d, size_t size, Layout& l) {
  if (size < kHeaderBytes || d[0] != 0x0A || d[1] > 5 || d[2] > 1) return false;
  l.encoded = d[2] == 1;
  l.bits = d[3];
  const int32_t xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
  l.planes = d[65];
  l.lineBytes = le16(d + 66);
  if (xmax < xmin || ymax < ymin || l.planes < 1 || l.planes > 4) return false;
  if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8) return false;
  l.width = xmax - xmin + 1;
  l.height = ymax - ymin + 1;
  return qm6dib::sizeAllowed(l.width, l.height);
}

}  // namespace

bool describePcx(const uint8_t* data, size_t size, Description& d) {
  Layout l;
  if (!parse(data, size, l)) return false;
  d.bitCount = static_cast<uint16_t>(l.bits * l.planes);
  d.width = l.width;
  d.height = l.height;
  d.type = QM_TYPE_PCX;
  return true;
}

bool readPcx(const FileView& f, qm6dib::PixelSink& sink) {
  Layout l;
  if (!parse(f.head, f.headSize, l) || l.bits != 8 || (l.planes != 1 && l.planes != 3)) return false;
  if (l.lineBytes < static_cast<uint32_t>(l.width)) return false;
  const uint64_t total = static_cast<uint64_t>(l.lineBytes) * l.planes * static_cast<uint64_t>(l.height);
  // Every byte of the data costs at least one byte of the file (more with runs of one),
  // unless it comes in runs; runs give at most 63 bytes for two.
  if (total > 32 * f.size) return false;

  // An 8-bit file keeps its palette behind a 0x0C byte in its last 769 bytes.
  uint8_t palette[769];
  if (l.planes == 1 && (f.size < kHeaderBytes + 769 || f.read(f.size - 769, palette, 769) != 769 || palette[0] != 0x0C)) {
    return false;
  }
  if (!sink.begin(l.width, l.height, 1)) return false;
  // Runs may go on from one line to the next: a run cut by a line's end goes on in the next.
  const size_t lineBytes = static_cast<size_t>(l.lineBytes) * l.planes;
  std::vector<uint8_t> line(lineBytes), bgr(3 * static_cast<size_t>(l.width));
  ByteStream data(f.read, kHeaderBytes, f.size);
  uint8_t value = 0;
  size_t run = 0;
  for (int32_t y = 0; y < l.height; ++y) {
    for (size_t n = 0; n < lineBytes;) {
      if (run == 0) {
        if (!data.next(value)) return false;  // cut short
        run = 1;
        if (l.encoded && value >= 0xC0) {
          run = value & 0x3F;
          if (!data.next(value)) return false;
        }
      }
      const size_t k = std::min(run, lineBytes - n);
      std::memset(&line[n], value, k);
      n += k;
      run -= k;
    }
    const uint8_t* s = line.data();
    uint8_t* o = bgr.data();
    for (int32_t x = 0; x < l.width; ++x, o += 3) {
      if (l.planes == 1) {
        const uint8_t* rgb = palette + 1 + 3 * s[x];
        o[0] = rgb[2];
        o[1] = rgb[1];
        o[2] = rgb[0];
      } else {
        o[0] = s[x + 2 * l.lineBytes];
        o[1] = s[x + l.lineBytes];
        o[2] = s[x];
      }
    }
    sink.put(0, y, 1, 0, bgr.data(), l.width);
  }
  return true;
}

}  // namespace qm6file
