// Inside the toolkit: the arithmetic of scaling a picture to an exact size, shared by the
// effect library's resampling of a whole picture and the file library's reading of a
// picture scaled as its rows come, so that both give the same pixels to the last bit.
//
// Along each axis a new pixel draws on a few source pixels with weights of 14 bits that
// add up to one exactly: the source area behind it when shrinking, its two nearest
// neighbours when enlarging. A new row is made down first: the weighted sum of the source
// rows behind it at the source's width (`sum`), rounded to 8 fraction bits (`column`),
// then across.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm6dib {

inline constexpr uint32_t kWeightBits = 14;
inline constexpr uint32_t kWeightOne = 1u << kWeightBits;

// For each new pixel along one axis: the source pixels it draws on and their weights.
struct Taps {
  std::vector<int32_t> first;   // first source pixel of each new pixel
  std::vector<int32_t> count;   // how many source pixels
  std::vector<int32_t> offset;  // where its weights start in `weights`
  std::vector<uint32_t> weights;
};

Taps makeTaps(int32_t sourceLength, int32_t targetLength);

// The down pass's sums (blue, green, red values at the source width) rounded to 8
// fraction bits.
void roundColumn(const uint32_t* sum, uint16_t* column, size_t values);
// The across pass: a new row of `across.first.size()` pixels from a rounded column.
void scaleAcross(const uint16_t* column, const Taps& across, uint8_t* out);

}  // namespace qm6dib
