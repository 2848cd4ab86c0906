// The kernels of the resampling rows (Kernels::yccaResampleNearestRow,
// yccaResampleFilteredRow and rgb32ToBgr24Row, behind dv_resample.cpp): 'YCCa' rows
// resampled and converted without the rounding term in one pass, and rows of 32-bit RGB
// pixels to 24-bit B, G, R. Compiled once per instruction set (see dv_kernel_vectors.h).
#pragma once

#include "dv_kernel_vectors.h"
#include "dv_kernels.h"
#include "dv_pixel_kernels.h"

namespace zebdv {
namespace {

void yccaResampleNearestRow(const uint8_t* src, uint8_t* dst, int32_t n, const int32_t* offsets) {
  for (int32_t j = 0; j < n; j += 8, dst += 24) {
    const v8si px = gather8(src, loadLanes(offsets + j));
    const v8si bgr = yccToBgr8(px & splat(0xFF), (px << 16) >> 24, (px << 8) >> 24, 0);
    storeBgr(dst, bgr, j, n);
  }
}

// Lanes of a 16-pixel window: index i < 8 from lo, else from hi.
inline v8si select16(v8si lo, v8si hi, v8si index) {
#if defined(__AVX2__)
  const __m256i a = _mm256_permutevar8x32_epi32((__m256i)lo, (__m256i)index);
  const __m256i b = _mm256_permutevar8x32_epi32((__m256i)hi, (__m256i)index);
  return (v8si)_mm256_blendv_epi8(a, b, (__m256i)(index > 7));
#else
  v8si v;
  for (int i = 0; i < 8; ++i) v[i] = index[i] < 8 ? lo[index[i]] : hi[index[i] - 8];
  return v;
#endif
}

void yccaResampleFilteredRow(const uint8_t* src, uint8_t* dst, int32_t n, const int32_t* taps,
                             const int32_t* groups, int32_t stride) {
#if defined(__AVX512VBMI__) && defined(__AVX512VL__) && defined(__AVX512BW__)
  // Each channel's five pixels per column as 16-bit pairs, gathered from the window's 64
  // bytes by one byte permute per pair (the high bytes zeroed), and summed with their
  // taps by pairs: the same sums as below.
  (void)taps;
  (void)stride;
  const __m256i bias = _mm256_set1_epi32(0x00808000);  // Cr and Cb + 128
  const __m256i one = _mm256_set1_epi8(1);
  const __mmask32 lowBytes = 0x55555555u;
  for (int32_t j = 0; j < n; j += 8, dst += 24, groups += kResampleGroupInts) {
    const int32_t base = groups[0];
    const __m256i lo = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * base)), bias);
    const __m256i hi = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * base + 32)), bias);
    __m256i sum[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int pair = 0; pair < 3; ++pair) {
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups + kResamplePairTaps + 8 * pair));
      __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups + kResamplePairBytes + 8 * pair));
      for (int c = 0; c < 3; ++c, index = _mm256_add_epi8(index, one)) {
        const __m256i values = _mm256_maskz_permutex2var_epi8(lowBytes, lo, index, hi);
        sum[c] = _mm256_add_epi32(sum[c], _mm256_madd_epi16(values, t));
      }
    }
    const v8si sy = (v8si)sum[0], sr = (v8si)sum[1], sb = (v8si)sum[2];
    const v8si bgr = yccToBgr8(clamp255(sy >> 8), clamp255(sr >> 8) - 128, clamp255(sb >> 8) - 128, 0);
    storeBgr(dst, bgr, j, n);
  }
#else
  for (int32_t j = 0; j < n; j += 8, dst += 24, groups += kResampleGroupInts) {
    // The group's five source pixels per column lie in 16 pixels from `base`; the
    // table gives each lane's pixel in that window, tap by tap.
    const int32_t base = groups[0];
    const v8si lo = loadi(src + 4 * base), hi = loadi(src + 4 * base + 32);
    v8si sy = splat(0), sr = splat(0), sb = splat(0);
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const v8si px = select16(lo, hi, loadLanes(groups + 8 + 8 * k));
      const v8si t = loadLanes(taps + k * stride + j);
      sy += t * (px & splat(0xFF));
      sr += t * (((px >> 8) & splat(0xFF)) ^ splat(0x80));  // Cr + 128
      sb += t * (((px >> 16) & splat(0xFF)) ^ splat(0x80));
    }
    const v8si bgr = yccToBgr8(clamp255(sy >> 8), clamp255(sr >> 8) - 128, clamp255(sb >> 8) - 128, 0);
    storeBgr(dst, bgr, j, n);
  }
#endif
}

void rgb32ToBgr24Row(const uint8_t* src, uint8_t* dst, int32_t n, const int32_t* offsets, int argb) {
  for (int32_t j = 0; j < n; j += 8, dst += 24) {
    v8si px;
    if (offsets) {
      px = gather8(src, loadLanes(offsets + j));
    } else if (j + 8 <= n) {
      px = loadi(src + 4 * size_t(j));
    } else {
      px = splat(0);
      std::memcpy(&px, src + 4 * size_t(j), 4 * size_t(n - j));
    }
    const v8si bgr = argb ? (((px >> 24) & splat(0xFF)) | ((px >> 8) & splat(0xFF00)) | ((px << 8) & splat(0xFF0000)))
                          : px & splat(0xFFFFFF);
    storeBgr(dst, bgr, j, n);
  }
}

}  // namespace
}  // namespace zebdv
