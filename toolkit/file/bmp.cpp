// BMP files: every common kind read, from the file a few rows at a time, 24-bit written.
// Alpha counts only where the head gives an alpha mask (a header of 56 bytes or more with
// bit fields, or the alpha bit-field coding): such pixels are laid over white. Files
// commonly leave 0 in every pixel's unused byte, so a picture whose alpha is 0 throughout
// is taken as opaque.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "toolkit/dib/alpha.h"
#include "toolkit/dib/dib.h"
#include "toolkit/file/formats.h"
#include "toolkit/file/qm6file.h"

namespace qm6file {

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Layout {
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  const uint8_t* palette = nullptr;  // within the head
  uint32_t paletteEntries = 0;
  uint32_t entryBytes = 4;
  uint32_t pixelOffset = 0;
};

// Reads the bit-field masks: in the header from 52 bytes on (alpha from 56), or behind a
// 40-byte one, where `paletteAt` is moved past them.
bool readMasks(const uint8_t* d, size_t size, uint32_t headerBytes, uint64_t& paletteAt, Layout& l) {
  const int count = l.compression == kAlphaBitFields ? 4 : 3;
  if (headerBytes >= 52) {
    for (int i = 0; i < 3; ++i) l.masks[i] = le32(d + 54 + 4 * i);
    if (headerBytes >= 56) l.masks[3] = le32(d + 66);
    return true;
  }
  if (size < paletteAt + 4 * count) return false;
  for (int i = 0; i < count; ++i) l.masks[i] = le32(d + paletteAt + 4 * i);
  paletteAt += 4 * count;
  return true;
}

// The head: `d` holds the first `size` bytes of a file of `fileSize` bytes.
bool parse(const uint8_t* d, size_t size, uint64_t fileSize, Layout& l) {
  if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
  l.pixelOffset = le32(d + 10);
  const uint32_t headerBytes = le32(d + 14);
  uint64_t paletteAt = 14ull + headerBytes;
  uint32_t used = 0;
  if (headerBytes == 12) {
    l.width = le16(d + 18);
    l.height = le16(d + 20);
    l.bits = le16(d + 24);
    l.entryBytes = 3;
  } else if (headerBytes >= 40 && headerBytes <= 124) {
    if (size < 14ull + headerBytes) return false;
    l.width = static_cast<int32_t>(le32(d + 18));
    const auto h = static_cast<int32_t>(le32(d + 22));
    if (h == INT32_MIN) return false;
    l.topDown = h < 0;
    l.height = h < 0 ? -h : h;
    l.bits = le16(d + 28);
    l.compression = le32(d + 30);
    used = le32(d + 46);
    if (headerBytes == 64 && l.compression >= kBitFields) return false;  // the OS/2 codings
    if ((l.compression == kBitFields || l.compression == kAlphaBitFields) &&
        !readMasks(d, size, headerBytes, paletteAt, l)) {
      return false;
    }
  } else {
    return false;
  }
  if (!qm6dib::sizeAllowed(l.width, l.height)) return false;
  switch (l.bits) {
    case 1: case 4: case 8: case 24:
      if (!(l.compression == kRgb || (l.compression == kRle8 && l.bits == 8) || (l.compression == kRle4 && l.bits == 4)))
        return false;
      break;
    case 16: case 32:
      if (l.compression == kRgb) {
        if (l.bits == 16) {
          l.masks[0] = 0x7C00; l.masks[1] = 0x03E0; l.masks[2] = 0x001F;
        } else {
          l.masks[0] = 0xFF0000; l.masks[1] = 0xFF00; l.masks[2] = 0xFF;
        }
      } else if (l.compression != kBitFields && l.compression != kAlphaBitFields) {
        return false;
      }
      break;
    default:
      return false;
  }
  if (l.topDown && (l.compression == kRle8 || l.compression == kRle4)) return false;
  if (l.bits <= 8) {
    const uint32_t full = 1u << l.bits;
    l.paletteEntries = (used == 0 || used > full) ? full : used;
    // A palette cut short by the file keeps the entries it has; the rest are black. (The
    // palette ends within the first 1200 bytes, so the head holds all the file has.)
    const uint64_t present = paletteAt < size ? (size - paletteAt) / l.entryBytes : 0;
    l.paletteEntries = static_cast<uint32_t>(std::min<uint64_t>(l.paletteEntries, present));
    l.palette = d + paletteAt;
  }
  return l.pixelOffset < fileSize;
}

// One colour channel from a bit-field mask, scaled to 0..255 by repeating its bits
// (5 bits abcde give abcdeabc), so that 0 and the largest value map to 0 and 255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::bit_width(m >> shift);
  }
  uint8_t operator()(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    uint32_t out = 0;
    for (int pos = 8; pos > 0;) {
      pos -= bits;
      out |= pos >= 0 ? v << pos : v >> -pos;
    }
    return static_cast<uint8_t>(out);
  }
};

void paletteColour(const Layout& l, uint32_t index, uint8_t* out) {
  if (index < l.paletteEntries) {
    std::memcpy(out, l.palette + static_cast<size_t>(index) * l.entryBytes, 3);
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

// A row of the file's pixels as blue, green, red.
class RowConverter {
 public:
  RowConverter(const Layout& l, bool alpha)
      : l_(l), red_(l.masks[0]), green_(l.masks[1]), blue_(l.masks[2]), alpha_(alpha ? l.masks[3] : 0) {}

  void operator()(const uint8_t* s, uint8_t* o) const {
    const auto w = static_cast<size_t>(l_.width);
    switch (l_.bits) {
      case 1: case 4: case 8: {
        const uint32_t per = 8 / l_.bits;
        const uint32_t mask = (1u << l_.bits) - 1;
        for (size_t x = 0; x < w; ++x) {
          const uint32_t shift = 8 - l_.bits * (1 + static_cast<uint32_t>(x % per));
          paletteColour(l_, (s[x / per] >> shift) & mask, o + 3 * x);
        }
        break;
      }
      case 24:
        std::memcpy(o, s, 3 * w);
        break;
      default:
        for (size_t x = 0; x < w; ++x, o += 3) {
          const uint32_t v = l_.bits == 16 ? le16(s + 2 * x) : le32(s + 4 * x);
          o[0] = blue_(v);
          o[1] = green_(v);
          o[2] = red_(v);
          if (alpha_.bits == 0) continue;
          const uint8_t a = alpha_(v);
          for (int c = 0; c < 3; ++c) o[c] = qm6dib::over(o[c], a, 255);
        }
    }
  }

 private:
  const Layout& l_;
  Channel red_, green_, blue_, alpha_;
};

// The rows of an uncompressed bitmap, file order, a megabyte at a time.
class Rows {
 public:
  Rows(const FileView& f, const Layout& l)
      : f_(f), at_(l.pixelOffset), stride_(qm6dib::rowBytes(l.bits, static_cast<uint32_t>(l.width))),
        perPiece_(std::max<size_t>(1, (size_t{1} << 20) / stride_)),
        piece_(stride_ * std::min<size_t>(perPiece_, static_cast<size_t>(l.height))) {}
  // Row `row`, rows being asked for in order from 0; null when the file ends before it.
  const uint8_t* row(int32_t row) {
    const size_t k = static_cast<size_t>(row) % perPiece_;
    if (k == 0) {
      filled_ = f_.read(at_ + static_cast<uint64_t>(row) * stride_, piece_.data(), piece_.size());
    }
    return (k + 1) * stride_ <= filled_ ? &piece_[k * stride_] : nullptr;
  }

 private:
  const FileView& f_;
  uint64_t at_;
  size_t stride_, perPiece_;
  std::vector<uint8_t> piece_;
  size_t filled_ = 0;
};

// Whether any pixel of a bitmap with an alpha mask is other than 0 there.
bool anyAlpha(const FileView& f, const Layout& l) {
  Rows rows(f, l);
  const size_t bytes = l.bits / 8;
  for (int32_t y = 0; y < l.height; ++y) {
    const uint8_t* s = rows.row(y);
    if (!s) return false;
    for (int32_t x = 0; x < l.width; ++x, s += bytes) {
      if (((bytes == 2 ? le16(s) : le32(s)) & l.masks[3]) != 0) return true;
    }
  }
  return false;
}

bool readUncompressed(const FileView& f, const Layout& l, qm6dib::PixelSink& sink) {
  const uint64_t stride = qm6dib::rowBytes(l.bits, static_cast<uint32_t>(l.width));
  if (stride * static_cast<uint64_t>(l.height) > f.size - l.pixelOffset) return false;  // cut short
  const bool alpha = (l.bits == 16 || l.bits == 32) && l.masks[3] != 0 && anyAlpha(f, l);
  if (!sink.begin(l.width, l.height, 1)) return false;
  const RowConverter convert(l, alpha);
  Rows rows(f, l);
  std::vector<uint8_t> bgr(3 * static_cast<size_t>(l.width));
  for (int32_t row = 0; row < l.height; ++row) {
    const uint8_t* s = rows.row(row);
    if (!s) return false;  // the file changed under us
    convert(s, bgr.data());
    // `row` counts in file order: from the bottom unless the file is top-down.
    sink.put(0, l.topDown ? row : l.height - 1 - row, 1, 0, bgr.data(), l.width);
  }
  return true;
}

// RLE8 or RLE4 data, decoded a row at a time, bottom row first; pixels the data does not
// reach keep index 0.
bool readRle(const FileView& f, const Layout& l, qm6dib::PixelSink& sink) {
  // Runs give at most 255 pixels for two bytes, but jumps and the end codes leave any
  // number of pixels unset without data: the coding itself bounds nothing. A bitmap
  // that leaves most of itself unset is refused beyond 512 pixels a byte of its file.
  if (static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) > 512 * f.size) return false;
  if (!sink.begin(l.width, l.height, 1)) return false;
  const auto w = static_cast<size_t>(l.width);
  const bool four = l.compression == kRle4;
  std::vector<uint8_t> index(w, 0), bgr(3 * w);
  int32_t y = 0;  // in file order
  size_t x = 0;
  // Hands on rows y up to `end` (the current one, then untouched ones).
  const auto finishRows = [&](int64_t end) {
    for (; y < end && y < l.height; ++y) {
      for (size_t i = 0; i < w; ++i) paletteColour(l, index[i], &bgr[3 * i]);
      sink.put(0, l.height - 1 - y, 1, 0, bgr.data(), l.width);
      std::fill(index.begin(), index.end(), 0);
    }
  };
  const auto put = [&](uint8_t v) {
    if (x < w) index[x] = v;
    ++x;
  };
  ByteStream data(f.read, l.pixelOffset, f.size);
  uint8_t literal[256];
  while (y < l.height) {
    uint8_t n = 0, c = 0;
    if (!data.next(n) || !data.next(c)) break;
    if (n > 0) {
      for (uint32_t i = 0; i < n; ++i) put(four ? ((i & 1) ? (c & 15) : (c >> 4)) : c);
      continue;
    }
    if (c == 0) {
      finishRows(int64_t{y} + 1);
      x = 0;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      uint8_t dx = 0, dy = 0;
      if (!data.next(dx) || !data.next(dy)) break;
      x += dx;
      finishRows(int64_t{y} + dy);
    } else {
      const size_t bytes = four ? (c + 1u) / 2 : c;
      if (!data.take(literal, bytes)) break;
      for (uint32_t i = 0; i < c; ++i) put(four ? ((i & 1) ? (literal[i / 2] & 15) : (literal[i / 2] >> 4)) : literal[i]);
      if (bytes & 1) data.next(literal[0]);
    }
  }
  finishRows(l.height);
  return true;
}

}  // namespace

bool describeBmp(const FileView& f, Description& d) {
  Layout l;
  if (!parse(f.head, f.headSize, f.size, l)) return false;
  d.bitCount = l.bits;
  d.width = l.width;
  d.height = l.height;
  d.type = l.compression == kRle4 ? QM_TYPE_BMP_RLE4 : l.compression == kRle8 ? QM_TYPE_BMP_RLE8 : QM_TYPE_BMP;
  return true;
}

bool readBmp(const FileView& f, qm6dib::PixelSink& sink) {
  Layout l;
  if (!parse(f.head, f.headSize, f.size, l)) return false;
  if (l.compression == kRle8 || l.compression == kRle4) return readRle(f, l, sink);
  return readUncompressed(f, l, sink);
}

bool writeBmp(const std::string& path, QmHandle picture) {
  qm6dib::Locked pic(picture);
  if (!pic.ok()) return false;
  const auto w = static_cast<uint32_t>(pic.width());
  const auto h = static_cast<uint32_t>(pic.height());
  const uint32_t stride = qm6dib::rowBytes(24, w);
  const uint64_t imageBytes = static_cast<uint64_t>(stride) * h;
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, static_cast<uint32_t>(54 + imageBytes));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  head[26] = 1;
  head[28] = 24;
  put32(34, static_cast<uint32_t>(imageBytes));
  put32(38, static_cast<uint32_t>(pic.header().biXPelsPerMeter));
  put32(42, static_cast<uint32_t>(pic.header().biYPelsPerMeter));

  platform::AtomicFileWriter file(path);
  if (!file.open() || !file.write(head, sizeof head)) return false;
  // Rows go out bottom-up, gathered into pieces of about a megabyte.
  const uint32_t rowsPerPiece = std::max<uint32_t>(1, (1u << 20) / stride);
  std::vector<uint8_t> piece(static_cast<size_t>(stride) * std::min(rowsPerPiece, h), 0);
  std::vector<uint8_t> scratch(static_cast<size_t>(w) * 3);
  for (uint32_t done = 0; done < h;) {
    const uint32_t n = std::min(rowsPerPiece, h - done);
    for (uint32_t i = 0; i < n; ++i) {
      const auto y = static_cast<int32_t>(h - 1 - (done + i));
      std::memcpy(&piece[static_cast<size_t>(i) * stride], pic.bgrRow(y, scratch.data()), 3 * static_cast<size_t>(w));
    }
    if (!file.write(piece.data(), static_cast<size_t>(n) * stride)) return false;
    done += n;
  }
  return file.commit();
}

}  // namespace qm6file
