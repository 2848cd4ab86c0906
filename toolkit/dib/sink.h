// Inside the toolkit: where a picture reader puts the pixels it decodes. A reader works
// through its file a piece at a time (rows, strips, tiles, passes) and hands each piece's
// pixels on at once, so that what it holds besides the picture is a bounded working set.
// Two sinks take them: the whole picture, and the picture scaled to a size of the
// caller's as the pixels come, which is the picture resampling the whole picture to that
// size gives (toolkit/dib/scale.h), without the whole picture ever being held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/com/qm6com.h"
#include "toolkit/dib/scale.h"

namespace qm6dib {

class PixelSink {
 public:
  virtual ~PixelSink() = default;
  // Before any pixel: the upright picture's size, and how many of its rows the reader
  // fills at once (1 row after row, a tile's height for tiles, the height for pixels
  // that come in any order). False when the sink cannot take the picture: then the
  // reader stops and gives nothing.
  virtual bool begin(int32_t width, int32_t height, int32_t rowsAtOnce) = 0;
  // n pixels of blue, green, red at (x, y), (x + dx, y + dy), ... of the upright picture:
  // part of a row (dy 0) or of a column (dx 0), within the picture. Every pixel of the
  // picture comes once.
  virtual void put(int32_t x, int32_t y, int32_t dx, int32_t dy, const uint8_t* bgr, int32_t n) = 0;
  // The picture, once every pixel came; 0 when there is none. The caller's.
  virtual QmHandle finish() = 0;
};

// The whole picture, 24-bit. Pixels that never come stay black.
class PictureSink final : public PixelSink {
 public:
  PictureSink() = default;
  ~PictureSink() override;
  PictureSink(const PictureSink&) = delete;
  PictureSink& operator=(const PictureSink&) = delete;
  bool begin(int32_t width, int32_t height, int32_t rowsAtOnce) override;
  void put(int32_t x, int32_t y, int32_t dx, int32_t dy, const uint8_t* bgr, int32_t n) override;
  QmHandle finish() override;

 private:
  QmHandle picture_ = 0;
  uint8_t* top_ = nullptr;  // the top row; rows lie bottom-up
  uint32_t stride_ = 0;
};

// The picture scaled to width x height. It holds, for each new row not yet made, the
// down pass's sums at the source's width, taken when the first pixel behind it comes and
// given up when the last one came; so a picture read row after row needs two or three
// such rows at once, one whose pixels come in any order all of them.
class ScalingSink final : public PixelSink {
 public:
  // The most the sums may take at once; beyond it the picture is better read whole.
  static constexpr uint64_t kMaxHeldBytes = uint64_t{128} << 20;

  ScalingSink(int32_t width, int32_t height);
  ~ScalingSink() override;
  ScalingSink(const ScalingSink&) = delete;
  ScalingSink& operator=(const ScalingSink&) = delete;
  // Refuses a picture larger than the libraries may make whole (as a whole reading of it
  // would), and one whose rows come in an order that would hold more than kMaxHeldBytes.
  bool begin(int32_t width, int32_t height, int32_t rowsAtOnce) override;
  void put(int32_t x, int32_t y, int32_t dx, int32_t dy, const uint8_t* bgr, int32_t n) override;
  QmHandle finish() override;
  // Whether begin refused the picture for the order of its rows alone (a whole reading
  // would take it).
  bool refusedForOrder() const { return refusedForOrder_; }

 private:
  struct Target {
    uint32_t weight;
    int32_t row;
  };
  uint32_t* sums(int32_t row);
  void add(int32_t sourceRow, int32_t x, const uint8_t* bgr);
  void make(int32_t row);

  int32_t width_, height_;
  int32_t sourceWidth_ = 0;
  QmHandle picture_ = 0;
  uint8_t* top_ = nullptr;
  bool refusedForOrder_ = false;
  bool failed_ = false;  // memory for sums was short
  Taps across_;
  // For each source row, the new rows it goes into: targets_[start_[y] .. start_[y + 1]).
  std::vector<uint32_t> start_;
  std::vector<Target> targets_;
  std::vector<uint64_t> missing_;  // per new row: values still to come
  std::vector<std::unique_ptr<uint32_t[]>> sums_;
  std::vector<uint16_t> column_;
};

}  // namespace qm6dib
