/*
 * Two pixel sinks that picture readers feed. PictureSink copies each run straight into a locked
 * 24-bit bottom-up picture, where upright row y lies y strides below top_. ScalingSink's begin
 * builds, for every source row, the list of new rows it feeds with their down weights. Each
 * arriving pixel is then added into per-new-row sums, allocated when the row first needs them.
 * When a new row's pending count reaches zero it is rounded, scaled across and its sums freed.
 * begin must come before put; finish unlocks the picture and gives it to the caller, so the
 * destructor then frees nothing.
 */
#include "toolkit/dib/sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "toolkit/dib/dib.h"

namespace qm6dib {

namespace {

// The top row of a locked new picture made by create24 (bottom-up, no palette).
uint8_t* topRow(QmHandle picture, int32_t height, uint32_t stride) {
  // Left locked until finish or the destructor unlocks it, since top_ points into this memory.
  auto* base = static_cast<uint8_t*>(QmGlobalLock(picture));
  // Rows follow the header bottom-up, so the top row is the last one, height - 1 strides in:
  // height 3, stride 12 puts it 24 bytes past the header.
  return base + sizeof(QmBitmapInfoHeader) + static_cast<size_t>(height - 1) * stride;
}

}  // namespace

// ---- the whole picture ---------------------------------------------------------------------

PictureSink::~PictureSink() {
  // Still held means finish never took it, so it is unlocked and then freed here.
  if (picture_) {
    QmGlobalUnlock(picture_);
    QmGlobalFree(picture_);
  }
}

bool PictureSink::begin(int32_t width, int32_t height, int32_t) {
  // A second begin is refused, so the first picture is not lost.
  if (picture_) return false;
  picture_ = create24(width, height);
  if (!picture_) return false;
  stride_ = rowBytes(24, static_cast<uint32_t>(width));
  top_ = topRow(picture_, height, stride_);
  return true;
}

void PictureSink::put(int32_t x, int32_t y, int32_t dx, int32_t dy, const uint8_t* bgr, int32_t n) {
  if (!picture_) return;
  // A run along a row is contiguous in memory, so one copy covers all n pixels.
  if (dx == 1 && dy == 0) {
    std::memcpy(top_ - static_cast<ptrdiff_t>(y) * stride_ + 3 * static_cast<ptrdiff_t>(x), bgr, 3 * static_cast<size_t>(n));
    return;
  }
  // Moving down the upright picture by one row moves up one stride in memory, hence top_ - y *
  // stride_.
  for (int32_t i = 0; i < n; ++i, x += dx, y += dy, bgr += 3) {
    std::memcpy(top_ - static_cast<ptrdiff_t>(y) * stride_ + 3 * static_cast<ptrdiff_t>(x), bgr, 3);
  }
}

QmHandle PictureSink::finish() {
  // Clearing picture_ hands ownership over, so the destructor will not free the caller's picture.
  const QmHandle picture = picture_;
  if (picture) QmGlobalUnlock(picture);
  picture_ = 0;
  return picture;
}

// ---- the picture scaled as it comes --------------------------------------------------------

ScalingSink::ScalingSink(int32_t width, int32_t height) : width_(width), height_(height) {}

ScalingSink::~ScalingSink() {
  if (picture_) {
    QmGlobalUnlock(picture_);
    QmGlobalFree(picture_);
  }
}

bool ScalingSink::begin(int32_t width, int32_t height, int32_t rowsAtOnce) {
  if (picture_ || !sizeAllowed(width, height) || !sizeAllowed(width_, height_)) return false;
  // The new rows open at once: those behind the rows being filled, and one more at
  // either end whose other source rows come before or after them.
  const uint64_t filled = static_cast<uint64_t>(std::clamp(rowsAtOnce, 1, height)) + 1;
  // Source rows in flight map to about filled * height_ / height new rows, rounded up, plus two at
  // the ends and capped at height_. For example, 1000 source rows to 100 new, one row at a time:
  // (2 * 100 + 999) / 1000 + 2 = 3 open rows, each holding width * 3 sums.
  const uint64_t open = std::min<uint64_t>(height_, (filled * height_ + height - 1) / height + 2);
  if (open * static_cast<uint64_t>(width) * 3 * sizeof(uint32_t) > kMaxHeldBytes) {
    // Kept apart from a size refusal so the caller can still read the picture whole.
    refusedForOrder_ = true;
    return false;
  }
  sourceWidth_ = width;
  across_ = makeTaps(width, width_);
  const Taps down = makeTaps(height, height_);
  // Counting sort: each source row's number of targets is counted at index y + 1, and the prefix
  // sums below turn these counts into start offsets.
  start_.assign(static_cast<size_t>(height) + 1, 0);
  for (size_t t = 0; t < down.first.size(); ++t) {
    for (int32_t k = 0; k < down.count[t]; ++k) ++start_[static_cast<size_t>(down.first[t] + k) + 1];
  }
  for (size_t y = 1; y < start_.size(); ++y) start_[y] += start_[y - 1];
  targets_.resize(start_.back());
  // One write cursor per source row, starting at its first slot in targets_.
  std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
  missing_.resize(down.first.size());
  for (size_t t = 0; t < down.first.size(); ++t) {
    // Every one of the row's count source rows delivers width pixels, and each put pixel counts
    // down by one.
    missing_[t] = static_cast<uint64_t>(down.count[t]) * static_cast<uint64_t>(width);
    for (int32_t k = 0; k < down.count[t]; ++k) {
      const uint32_t weight = down.weights[static_cast<size_t>(down.offset[t] + k)];
      targets_[next[static_cast<size_t>(down.first[t] + k)]++] = {weight, static_cast<int32_t>(t)};
    }
  }
  sums_.resize(static_cast<size_t>(height_));
  column_.resize(static_cast<size_t>(width) * 3);
  picture_ = create24(width_, height_);
  // On failure picture_ stays 0, so put does nothing and finish returns 0.
  if (!picture_) return false;
  top_ = topRow(picture_, height_, rowBytes(24, static_cast<uint32_t>(width_)));
  return true;
}

uint32_t* ScalingSink::sums(int32_t row) {
  std::unique_ptr<uint32_t[]>& s = sums_[static_cast<size_t>(row)];
  if (!s) {
    // Zeroed and nothrow: a shortage sets failed_ and returns null. Callers then skip the adding
    // but still count the row down, and finish discards the picture.
    s.reset(new (std::nothrow) uint32_t[static_cast<size_t>(sourceWidth_) * 3]());
    if (!s) failed_ = true;
  }
  return s.get();
}

void ScalingSink::make(int32_t row) {
  std::unique_ptr<uint32_t[]>& s = sums_[static_cast<size_t>(row)];
  // A row with no sums was either already made or never allocated, so a repeated call does
  // nothing; finish relies on this.
  if (!s) return;
  const uint32_t stride = rowBytes(24, static_cast<uint32_t>(width_));
  roundColumn(s.get(), column_.data(), column_.size());
  scaleAcross(column_.data(), across_, top_ - static_cast<ptrdiff_t>(row) * stride);
  // Freeing the sums bounds memory to the open rows and marks the row as made.
  s.reset();
}

void ScalingSink::add(int32_t sourceRow, int32_t x, const uint8_t* bgr) {
  const auto y = static_cast<size_t>(sourceRow);
  for (uint32_t i = start_[y]; i < start_[y + 1]; ++i) {
    const Target t = targets_[i];
    if (uint32_t* s = sums(t.row)) {
      uint32_t* acc = s + 3 * static_cast<size_t>(x);
      // A 14-bit weight times 255, summed over weights totalling kWeightOne, stays below 2^22.
      for (int c = 0; c < 3; ++c) acc[c] += t.weight * bgr[c];
    }
    uint64_t& missing = missing_[static_cast<size_t>(t.row)];
    // The zero check keeps a row that is already complete from wrapping around.
    if (missing > 0 && --missing == 0) make(t.row);
  }
}

void ScalingSink::put(int32_t x, int32_t y, int32_t dx, int32_t dy, const uint8_t* bgr, int32_t n) {
  if (!picture_) return;
  if (dy != 0 || dx != 1) {
    for (int32_t i = 0; i < n; ++i, x += dx, y += dy, bgr += 3) add(y, x, bgr);
    return;
  }
  // Part of one row, left to right: each new row behind it takes it at once.
  const auto row = static_cast<size_t>(y);
  const size_t values = 3 * static_cast<size_t>(n);
  for (uint32_t i = start_[row]; i < start_[row + 1]; ++i) {
    const Target t = targets_[i];
    if (uint32_t* s = sums(t.row)) {
      uint32_t* acc = s + 3 * static_cast<size_t>(x);
      // The run's values are consecutive blue, green, red triples, matching the layout of acc.
      for (size_t v = 0; v < values; ++v) acc[v] += t.weight * bgr[v];
    }
    uint64_t& missing = missing_[static_cast<size_t>(t.row)];
    // Clamped so the count cannot pass below zero.
    missing -= std::min<uint64_t>(missing, static_cast<uint64_t>(n));
    if (missing == 0) make(t.row);
  }
}

QmHandle ScalingSink::finish() {
  if (!picture_) return 0;
  // Rows some of whose pixels never came (left black, as a whole picture leaves them).
  for (int32_t row = 0; row < height_; ++row) make(row);
  QmHandle picture = picture_;
  QmGlobalUnlock(picture);
  picture_ = 0;
  // When sums memory ran short, the picture is freed rather than handed out with unmade rows, and
  // QmGlobalFree's return becomes the result.
  if (failed_) picture = QmGlobalFree(picture);
  return picture;
}

}  // namespace qm6dib
