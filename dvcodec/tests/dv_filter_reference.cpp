// The picture filters written plainly from their rule, pixel by pixel and step by step:
// the reference that the library's filters (its row kernels and its byte-wise loops for
// the other layouts) must equal byte for byte. Nothing here follows the library's loops:
// every pixel is read as three numbers through the descriptor's offsets, each output
// value is worked out from its named neighbours, and the mask's steps keep their sums in
// buffers of their own.
#include "dv_filter_reference.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dv_resample.h"

namespace dvref {

using namespace zebdv;
using zebdv::motion::kInterpolate;
using zebdv::motion::kMoving;
using zebdv::motion::kRunLinked;

namespace {

// One pixel's channels as numbers: Y unsigned, Cr and Cb signed.
struct Ycc {
  int y, cr, cb;
};

Ycc readPixel(const PixelDesc& p, int32_t row, int32_t x) {
  const uint8_t* px = p.buffer + size_t(row) * p.stride + size_t(x) * p.pixelSize;
  return {px[p.offsets[0]], int8_t(px[p.offsets[1]]), int8_t(px[p.offsets[2]])};
}

// Writes the three channels only: any other byte of the pixel stays.
void writePixel(const PixelDesc& p, int32_t row, int32_t x, const Ycc& v) {
  uint8_t* px = p.buffer + size_t(row) * p.stride + size_t(x) * p.pixelSize;
  px[p.offsets[0]] = uint8_t(v.y);
  px[p.offsets[1]] = uint8_t(v.cr);
  px[p.offsets[2]] = uint8_t(v.cb);
}

bool channelsInside(const PixelDesc& p) {
  return p.buffer && p.pixelSize >= 3 && std::max({p.offsets[0], p.offsets[1], p.offsets[2]}) < p.pixelSize;
}

bool isYcc(uint32_t tag) { return tag == kTagYCC || tag == kTagYCCa || tag == kTagaYCC; }

// floor((a + b) / 2), for the unsigned Y and the signed colour differences alike.
int meanRoundedDown(int a, int b) {
  const int sum = a + b;
  return sum >= 0 ? sum / 2 : -((1 - sum) / 2);
}

Ycc mean(const Ycc& a, const Ycc& b) {
  return {meanRoundedDown(a.y, b.y), meanRoundedDown(a.cr, b.cr), meanRoundedDown(a.cb, b.cb)};
}

// The pixel between rows r - 1 and r + 1 at column x, straight down.
Ycc verticalMean(const PixelDesc& p, int32_t r, int32_t x) {
  return mean(readPixel(p, r - 1, x), readPixel(p, r + 1, x));
}

// The directional mean at (r, x), 1 <= x <= w - 2: five costs from the luminance of the
// six neighbours AL, A, AR (row r - 1) and BL, B, BR (row r + 1), each with the pair it
// averages; the smallest cost wins, the earlier of equal ones.
Ycc directionalMean(const PixelDesc& p, int32_t r, int32_t x) {
  const int al = readPixel(p, r - 1, x - 1).y, a = readPixel(p, r - 1, x).y, ar = readPixel(p, r - 1, x + 1).y;
  const int bl = readPixel(p, r + 1, x - 1).y, b = readPixel(p, r + 1, x).y, br = readPixel(p, r + 1, x + 1).y;
  struct Direction {
    int cost;
    int above, below;  // the columns of the pair, from x
  };
  const Direction directions[5] = {
      {std::max({std::abs(al - br), std::abs(a - br), std::abs(ar - br)}), -1, +1},
      {std::max({std::abs(al - br), std::abs(al - b), std::abs(al - bl)}), -1, +1},
      {std::abs(a - b), 0, 0},
      {std::max({std::abs(ar - bl), std::abs(a - bl), std::abs(al - bl)}), +1, -1},
      {std::max({std::abs(ar - bl), std::abs(ar - b), std::abs(ar - br)}), +1, -1},
  };
  const Direction& best = *std::min_element(std::begin(directions), std::end(directions),
                                            [](const Direction& u, const Direction& v) { return u.cost < v.cost; });
  return mean(readPixel(p, r - 1, x + best.above), readPixel(p, r + 1, x + best.below));
}

// The rows a field's filters replace: 1, 3, 5, ... (field 0) or 2, 4, 6, ... (field 1),
// each with a row below it.
std::vector<int32_t> replacedRows(int32_t height, int field) {
  std::vector<int32_t> rows;
  for (int32_t r = field == 1 ? 2 : 1; r + 1 < height; r += 2) rows.push_back(r);
  return rows;
}

}  // namespace

DvcResult lineAverage(const PixelDesc& picture, int field) {
  if (!channelsInside(picture)) return DVC_ERR_BAD_ARGUMENT;
  for (int32_t r : replacedRows(picture.height, field)) {
    for (int32_t x = 0; x < picture.width; ++x) writePixel(picture, r, x, verticalMean(picture, r, x));
  }
  return DVC_OK;
}

DvcResult edgeInterpolate(const PixelDesc& picture, int field) {
  if (!channelsInside(picture) || !isYcc(picture.tag)) return DVC_ERR_BAD_ARGUMENT;
  // Each pixel reads the rows above and below it, which no replaced row is.
  const int32_t w = picture.width;
  for (int32_t r : replacedRows(picture.height, field)) {
    for (int32_t x = 0; x < w; ++x) {
      const bool edge = x == 0 || x == w - 1;
      writePixel(picture, r, x, edge ? verticalMean(picture, r, x) : directionalMean(picture, r, x));
    }
  }
  return DVC_OK;
}

namespace motion {

namespace {

// 2-3 give 1, 4-7 give 2, 8-15 give 3, ..., 128 and above 7.
uint8_t level(int d) {
  uint8_t l = 0;
  for (int bound = 2; bound <= d && l < 7; bound *= 2) ++l;
  return l;
}

// The (1 2 1) mean of a channel around pixel x of a row: the sum divided by 4 toward
// zero, which for the never negative Y sums is rounding down.
int threeTapMean(const PixelDesc& p, int32_t row, int32_t x, int Ycc::*channel) {
  const int left = readPixel(p, row, x - 1).*channel, centre = readPixel(p, row, x).*channel,
            right = readPixel(p, row, x + 1).*channel;
  return (left + 2 * centre + right) / 4;
}

// How much a channel at (r, x) stands out of its column: the row's mean against those of
// the rows above and below when both lie on the same side of it, else 0.
int columnDifference(const PixelDesc& p, int32_t r, int32_t x, int Ycc::*channel) {
  const int c = threeTapMean(p, r, x, channel);
  const int u = threeTapMean(p, r - 1, x, channel) - c, v = threeTapMean(p, r + 1, x, channel) - c;
  const bool sameSide = (u > 0 && v > 0) || (u < 0 && v < 0);
  return sameSide ? std::abs(u) + std::abs(v) : 0;
}

}  // namespace

void measure(const PixelDesc& picture, int32_t first, uint8_t* mask, int32_t rows, int32_t width) {
  for (int32_t m = 0; m < rows; ++m) {
    const int32_t r = first + 2 * m;
    uint8_t* out = mask + size_t(m) * size_t(width);
    out[0] = 0;
    out[width - 1] = 0;
    for (int32_t x = 1; x <= width - 2; ++x) {
      const int dy = columnDifference(picture, r, x, &Ycc::y);
      if (dy >= 2) {
        out[x] = level(dy);
        continue;
      }
      // Cr, then Cb, each where it stands out: Cb's level is the one kept when both do.
      uint8_t value = 0;
      const int dcr = columnDifference(picture, r, x, &Ycc::cr), dcb = columnDifference(picture, r, x, &Ycc::cb);
      if (dcr >= 2) value = level(dcr);
      if (dcb >= 2) value = level(dcb);
      out[x] = value;
    }
  }
}

void smooth(uint8_t* mask, int32_t rows, int32_t width) {
  static constexpr int kAcross[15] = {1, 1, 1, 2, 2, 3, 3, 6, 3, 3, 2, 2, 1, 1, 1};
  static constexpr int kDown[5] = {1, 2, 4, 2, 1};
  // 32 x 10 x 1.8 with 1.8 as a 32-bit float: the single-precision product rounds to 576
  // (truncating the exact product of that float would give 575). The recorded pictures
  // were made with 576.
  const int threshold = 576;
  const size_t n = size_t(width);
  auto byteAt = [&](int32_t row, int32_t x) -> uint8_t& { return mask[size_t(row) * n + size_t(x)]; };
  // The weighted sums across each row's levels (taps outside the row left out), kept to
  // eight bits as a byte of the mask holds them.
  std::vector<uint8_t> across(size_t(rows) * n);
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t x = 0; x < width; ++x) {
      int sum = 0;
      for (int t = 0; t < 15; ++t) {
        const int32_t column = x + t - 7;
        if (column >= 0 && column < width) sum += kAcross[t] * byteAt(j, column);
      }
      across[size_t(j) * n + size_t(x)] = uint8_t(sum);
    }
  }
  // Those sums summed down the rows j - 2 .. j + 2 (rows outside the mask's left out):
  // moving above the threshold.
  std::vector<uint8_t> smoothed(size_t(rows) * n);
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t x = 0; x < width; ++x) {
      int sum = 0;
      for (int t = 0; t < 5; ++t) {
        const int32_t row = j + t - 2;
        if (row >= 0 && row < rows) sum += kDown[t] * across[size_t(row) * n + size_t(x)];
      }
      smoothed[size_t(j) * n + size_t(x)] = sum > threshold ? kMoving : 0;
    }
  }
  // The mask as the step leaves it, working in the mask alone: each row's sums across
  // went five rows down, and the smoothed rows then took the place of the first rows;
  // so the five scratch rows below them hold the sums across of the last five rows (a
  // scratch row above row 5 keeps what it held).
  for (int32_t j = std::max(0, rows - 5); j < rows; ++j) {
    std::copy_n(&across[size_t(j) * n], n, &byteAt(j + 5, 0));
  }
  std::copy(smoothed.begin(), smoothed.end(), mask);
}

void runs(uint8_t* mask, int32_t rows, int32_t width) {
  // The mask is one sequence of bytes, and a run is known by the place of its first byte;
  // it does not end with its row. Rows 2 .. rows - 1 are passed in order, columns 0 to
  // width - 3 of each; the byte below the last row is the first scratch row's.
  const int64_t kNoRun = -1;
  int64_t start = kNoRun;
  // A run is interpolated up to `end` (not included) when its first byte is linked and
  // it spans two bytes or more.
  auto interpolate = [&](int64_t end) {
    if (!(mask[start] & kRunLinked) || start + 1 >= end) return false;
    for (int64_t i = start; i < end; ++i) mask[i] |= kInterpolate;
    return true;
  };
  for (int32_t q = 2; q < rows; ++q) {
    const int64_t rowStart = int64_t(q) * width;
    for (int32_t x = 0; x + 2 < width; ++x) {
      const int64_t at = rowStart + x;
      const bool moving = (mask[at] & kMoving) != 0;
      mask[at] = uint8_t(mask[at] & ~kMoving);  // passed
      if (moving) {
        if (start == kNoRun) start = at;
        // Motion directly above (as that byte stands now) or below links the run.
        if ((mask[at - width] & kMoving) || (mask[at + width] & kMoving)) mask[start] |= kRunLinked;
      } else if (start != kNoRun) {
        interpolate(at);
        start = kNoRun;
      }
    }
    // An open run goes on into the next row; when it passes the test against column
    // width - 2 its bytes so far are interpolated and it starts again there.
    if (start != kNoRun && interpolate(rowStart + width - 2)) start = rowStart + width - 2;
  }
}

}  // namespace motion

DvcResult deinterlaceMotion(const PixelDesc& src, const PixelDesc& dst, int field) {
  if (!channelsInside(src) || !channelsInside(dst)) return DVC_ERR_BAD_ARGUMENT;
  if (src.width != dst.width || src.height != dst.height || src.stride != dst.stride ||
      src.pixelSize != dst.pixelSize) {
    return DVC_ERR_BAD_ARGUMENT;
  }
  const int32_t w = dst.width, h = dst.height;
  if (w < 1 || h < 2) return DVC_OK;
  if (src.buffer != dst.buffer) (void)copyPicture(src, dst);
  if (!isYcc(dst.tag)) return DVC_ERR_NO_INPUT;

  // Every replaced row is examined: mask row m is picture row first + 2 m. The mask has
  // five scratch rows below the examined ones, which start with no motion.
  const std::vector<int32_t> replaced = replacedRows(h, field);
  const int32_t rows = int32_t(replaced.size());
  std::vector<uint8_t> mask(size_t(w) * size_t(rows + 5), 0);
  if (rows > 0) {
    motion::measure(dst, replaced[0], mask.data(), rows, w);
    motion::smooth(mask.data(), rows, w);
    motion::runs(mask.data(), rows, w);
  }
  // The kept field's edge row is copied over the row beyond it, then the replaced rows
  // take the vertical mean at both ends and the directional mean where marked.
  const int32_t from = field == 1 ? 1 : h - 2, to = field == 1 ? 0 : h - 1;
  for (int32_t x = 0; x < w; ++x) writePixel(dst, to, x, readPixel(dst, from, x));
  for (int32_t m = 0; m < rows; ++m) {
    const int32_t r = replaced[size_t(m)];
    for (int32_t x = 0; x < w; ++x) {
      if (x == 0 || x == w - 1) {
        writePixel(dst, r, x, verticalMean(dst, r, x));
      } else if (mask[size_t(m) * size_t(w) + size_t(x)] & kInterpolate) {
        writePixel(dst, r, x, directionalMean(dst, r, x));
      }
    }
  }
  return DVC_OK;
}

}  // namespace dvref
