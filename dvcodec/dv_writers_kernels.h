// The kernels of the full-size macroblock writers (Kernels::writeMacroblock411 and
// writeMacroblock420, behind dv_writers.cpp): six blocks of samples into whole 'YCCa'
// pixels, and the steps between 4:1:1 colour-difference samples that the conversion of
// planes shares. Compiled once per instruction set (see dv_kernel_vectors.h).
#pragma once

#include "dv_kernel_vectors.h"

namespace zebdv {
namespace {

// Lanes 0-3 from lane A of s, lanes 4-7 from lane B.
template <int A, int B>
inline v8si twoGroups(v8si s) {
  return __builtin_shufflevector(s, s, A, A, A, A, B, B, B, B);
}

// The four pixels of each of two groups, stepping from each group's sample (lanes of
// `at`) towards the next one (lanes of `next`): (4 c + k (c' - c)) / 4 rounded down.
inline v8si stepGroups(v8si at, v8si next) {
  const v8si k = v8si{0, 1, 2, 3, 0, 1, 2, 3};
  return ((at << 2) + k * (next - at)) >> 2;
}

// Eight pixels from their Y samples (signed, stored + 128) and Cr, Cb values.
inline v8si yccaPixels(v8si y, v8si cr, v8si cb) {
  return ((y + 128) & 0xFF) | ((cr & 0xFF) << 8) | ((cb & 0xFF) << 16);
}

void writeMacroblock411(const int8_t* const samples[6], uint8_t* pixels, uint32_t stride, int shape) {
  if (shape == 0) {
    // 32 x 8 pixels: the four luminance blocks side by side; each colour-difference
    // sample covers a group of four pixels of its line. The last group of a line steps
    // towards its own sample for now: its neighbour lies in the next macroblock.
    for (int r = 0; r < 8; ++r) {
      const v8si cr = widen8(samples[4] + 8 * r), cb = widen8(samples[5] + 8 * r);
      const v8si crNext = __builtin_shufflevector(cr, cr, 1, 2, 3, 4, 5, 6, 7, 7);
      const v8si cbNext = __builtin_shufflevector(cb, cb, 1, 2, 3, 4, 5, 6, 7, 7);
      uint8_t* row = pixels + size_t(r) * stride;
      storei(row, yccaPixels(widen8(samples[0] + 8 * r), stepGroups(twoGroups<0, 1>(cr), twoGroups<0, 1>(crNext)),
                             stepGroups(twoGroups<0, 1>(cb), twoGroups<0, 1>(cbNext))));
      storei(row + 32, yccaPixels(widen8(samples[1] + 8 * r), stepGroups(twoGroups<2, 3>(cr), twoGroups<2, 3>(crNext)),
                                  stepGroups(twoGroups<2, 3>(cb), twoGroups<2, 3>(cbNext))));
      storei(row + 64, yccaPixels(widen8(samples[2] + 8 * r), stepGroups(twoGroups<4, 5>(cr), twoGroups<4, 5>(crNext)),
                                  stepGroups(twoGroups<4, 5>(cb), twoGroups<4, 5>(cbNext))));
      storei(row + 96, yccaPixels(widen8(samples[3] + 8 * r), stepGroups(twoGroups<6, 7>(cr), twoGroups<6, 7>(crNext)),
                                  stepGroups(twoGroups<6, 7>(cb), twoGroups<6, 7>(cbNext))));
    }
    return;
  }
  // The right-hand 16 x 16: luminance blocks 0, 1 above 2, 3; the left half of each
  // colour-difference sample row makes the upper eight lines, the right half the lower
  // eight, four groups a line, the last one (the end of the picture line) repeating its
  // sample.
  for (int r = 0; r < 8; ++r) {
    const v8si cr = widen8(samples[4] + 8 * r), cb = widen8(samples[5] + 8 * r);
    const v8si crNext = __builtin_shufflevector(cr, cr, 1, 2, 3, 3, 5, 6, 7, 7);
    const v8si cbNext = __builtin_shufflevector(cb, cb, 1, 2, 3, 3, 5, 6, 7, 7);
    uint8_t* upper = pixels + size_t(r) * stride;
    uint8_t* lower = pixels + size_t(r + 8) * stride;
    storei(upper, yccaPixels(widen8(samples[0] + 8 * r), stepGroups(twoGroups<0, 1>(cr), twoGroups<0, 1>(crNext)),
                             stepGroups(twoGroups<0, 1>(cb), twoGroups<0, 1>(cbNext))));
    storei(upper + 32, yccaPixels(widen8(samples[1] + 8 * r), stepGroups(twoGroups<2, 3>(cr), twoGroups<2, 3>(crNext)),
                                  stepGroups(twoGroups<2, 3>(cb), twoGroups<2, 3>(cbNext))));
    storei(lower, yccaPixels(widen8(samples[2] + 8 * r), stepGroups(twoGroups<4, 5>(cr), twoGroups<4, 5>(crNext)),
                             stepGroups(twoGroups<4, 5>(cb), twoGroups<4, 5>(cbNext))));
    storei(lower + 32, yccaPixels(widen8(samples[3] + 8 * r), stepGroups(twoGroups<6, 7>(cr), twoGroups<6, 7>(crNext)),
                                  stepGroups(twoGroups<6, 7>(cb), twoGroups<6, 7>(cbNext))));
  }
}

void writeMacroblock420(const int8_t* const samples[6], uint8_t* pixels, uint32_t stride, int /*shape*/) {
  // 16 x 16 pixels: luminance blocks 0, 1 above 2, 3; each colour-difference sample
  // covers 2 x 2 pixels.
  for (int r = 0; r < 8; ++r) {
    const v8si cr = widen8(samples[4] + 8 * r), cb = widen8(samples[5] + 8 * r);
    const v8si crLeft = __builtin_shufflevector(cr, cr, 0, 0, 1, 1, 2, 2, 3, 3);
    const v8si crRight = __builtin_shufflevector(cr, cr, 4, 4, 5, 5, 6, 6, 7, 7);
    const v8si cbLeft = __builtin_shufflevector(cb, cb, 0, 0, 1, 1, 2, 2, 3, 3);
    const v8si cbRight = __builtin_shufflevector(cb, cb, 4, 4, 5, 5, 6, 6, 7, 7);
    for (int line = 2 * r; line < 2 * r + 2; ++line) {
      const int8_t* left = samples[line < 8 ? 0 : 2] + 8 * (line & 7);
      const int8_t* right = samples[line < 8 ? 1 : 3] + 8 * (line & 7);
      uint8_t* row = pixels + size_t(line) * stride;
      storei(row, yccaPixels(widen8(left), crLeft, cbLeft));
      storei(row + 32, yccaPixels(widen8(right), crRight, cbRight));
    }
  }
}

}  // namespace
}  // namespace zebdv
