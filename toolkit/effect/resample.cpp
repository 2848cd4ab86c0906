#include "resample.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "toolkit/dib/scale.h"

namespace qm6effect {

namespace {

using qm6dib::Taps;

// Makes new rows [from, to) of the target.
void resampleRows(const qm6dib::Locked& source, const qm6dib::Locked& target, const Taps& across,
                  const Taps& down, int32_t from, int32_t to) {
  const size_t rowValues = static_cast<size_t>(source.width()) * 3;
  std::vector<uint32_t> sum(rowValues);
  std::vector<uint16_t> column(rowValues);  // one new row at the source width, 8 fraction bits
  std::vector<uint8_t> scratch(source.bits() == 24 ? 0 : rowValues);

  for (int32_t y = from; y < to; ++y) {
    // Down first: the source rows behind new row y, weighted, at full width.
    std::fill(sum.begin(), sum.end(), 0u);
    const auto yi = static_cast<size_t>(y);
    const int32_t first = down.first[yi];
    const int32_t n = down.count[yi];
    const uint32_t* w = &down.weights[static_cast<size_t>(down.offset[yi])];
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* src = source.bgrRow(first + k, scratch.data());
      const uint32_t weight = w[k];
      uint32_t* acc = sum.data();
      for (size_t i = 0; i < rowValues; ++i) acc[i] += weight * src[i];
    }
    qm6dib::roundColumn(sum.data(), column.data(), rowValues);
    // Then across.
    qm6dib::scaleAcross(column.data(), across, target.row(y));
  }
}

}  // namespace

QmHandle resample(const qm6dib::Locked& source, int32_t width, int32_t height) {
  if (!source.ok()) return 0;
  QmHandle result = qm6dib::create24(width, height);
  if (!result) return 0;
  qm6dib::Locked target(result);
  const Taps across = qm6dib::makeTaps(source.width(), width);
  const Taps down = qm6dib::makeTaps(source.height(), height);

  // Large pictures are shared out among threads by bands of new rows; every new row is
  // made from the source alone, so the bands do not meet.
  const uint64_t work = static_cast<uint64_t>(source.width()) * source.height() +
                        static_cast<uint64_t>(width) * height;
  unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 8);
  if (work < (1u << 20)) threads = 1;
  threads = std::min<unsigned>(threads, static_cast<unsigned>(height));
  if (threads <= 1) {
    resampleRows(source, target, across, down, 0, height);
    return result;
  }
  // Band t begins at row bandStart(t). Workers make bands 1, 2, ...; the calling thread
  // makes band 0 and, from the first worker that cannot be started (no thread or no
  // memory for one), the bands from there on: the picture is whole on fewer threads. The
  // workers are joined as `workers` goes (before `target`), whatever happens here.
  auto bandStart = [&](unsigned t) { return static_cast<int32_t>(static_cast<int64_t>(height) * t / threads); };
  std::vector<std::jthread> workers;
  unsigned started = 1;
  try {
    workers.reserve(threads - 1);
    for (; started < threads; ++started) {
      const int32_t from = bandStart(started), to = bandStart(started + 1);
      workers.emplace_back([&, from, to] { resampleRows(source, target, across, down, from, to); });
    }
  } catch (const std::exception&) {
    // Fewer workers: the bands of those not started stay with this thread.
  }
  resampleRows(source, target, across, down, 0, bandStart(1));
  if (started < threads) resampleRows(source, target, across, down, bandStart(started), height);
  return result;
}

}  // namespace qm6effect
