#include "toolkit/dib/scale.h"

#include <algorithm>

namespace qm6dib {

namespace {

// Scales the real weights to kWeightOne and gives the rounding remainder to the largest.
void addNormalised(Taps& taps, const std::vector<int64_t>& raw, int64_t total) {
  uint32_t sum = 0;
  size_t largest = 0;
  const size_t start = taps.weights.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto w = static_cast<uint32_t>((raw[i] * kWeightOne + total / 2) / total);
    taps.weights.push_back(w);
    sum += w;
    if (raw[i] > raw[largest]) largest = i;
  }
  taps.weights[start + largest] += kWeightOne - sum;
}

}  // namespace

Taps makeTaps(int32_t sourceLength, int32_t targetLength) {
  Taps taps;
  const int64_t s = sourceLength;
  const int64_t d = targetLength;
  taps.first.reserve(static_cast<size_t>(d));
  taps.count.reserve(static_cast<size_t>(d));
  taps.offset.reserve(static_cast<size_t>(d));
  std::vector<int64_t> raw;
  for (int64_t i = 0; i < d; ++i) {
    raw.clear();
    int64_t first = 0;
    if (d <= s) {
      // Area: new pixel i covers [i s, (i + 1) s) and source pixel j covers [j d, (j + 1) d),
      // both in units of 1 / d source pixels.
      const int64_t from = i * s;
      const int64_t to = from + s;
      first = from / d;
      const int64_t last = (to - 1) / d;
      for (int64_t j = first; j <= last; ++j) {
        raw.push_back(std::min(to, (j + 1) * d) - std::max(from, j * d));
      }
      addNormalised(taps, raw, s);
    } else {
      // Linear: the centre of new pixel i lies at ((2 i + 1) s - d) / (2 d) in source pixels.
      const int64_t num = (2 * i + 1) * s - d;
      const int64_t den = 2 * d;
      int64_t j0 = num >= 0 ? num / den : -((-num + den - 1) / den);
      int64_t frac = num - j0 * den;  // 0 .. den - 1
      if (j0 < 0) {
        j0 = 0;
        frac = 0;
      }
      if (j0 >= s - 1) {
        j0 = s - 1;
        frac = 0;
      }
      first = j0;
      raw.push_back(den - frac);
      if (frac > 0) raw.push_back(frac);
      addNormalised(taps, raw, den);
    }
    taps.first.push_back(static_cast<int32_t>(first));
    taps.count.push_back(static_cast<int32_t>(raw.size()));
    taps.offset.push_back(static_cast<int32_t>(taps.weights.size() - raw.size()));
  }
  return taps;
}

void roundColumn(const uint32_t* sum, uint16_t* column, size_t values) {
  for (size_t i = 0; i < values; ++i) {
    column[i] = static_cast<uint16_t>((sum[i] + (1u << (kWeightBits - 9))) >> (kWeightBits - 8));
  }
}

void scaleAcross(const uint16_t* column, const Taps& across, uint8_t* out) {
  const size_t width = across.first.size();
  for (size_t x = 0; x < width; ++x) {
    const uint16_t* src = &column[static_cast<size_t>(across.first[x]) * 3];
    const uint32_t* aw = &across.weights[static_cast<size_t>(across.offset[x])];
    uint32_t b = 0, g = 0, r = 0;
    for (int32_t k = 0; k < across.count[x]; ++k, src += 3) {
      b += aw[k] * src[0];
      g += aw[k] * src[1];
      r += aw[k] * src[2];
    }
    constexpr uint32_t shift = kWeightBits + 8;
    constexpr uint32_t half = 1u << (shift - 1);
    out[3 * x] = static_cast<uint8_t>((b + half) >> shift);
    out[3 * x + 1] = static_cast<uint8_t>((g + half) >> shift);
    out[3 * x + 2] = static_cast<uint8_t>((r + half) >> shift);
  }
}

}  // namespace qm6dib
