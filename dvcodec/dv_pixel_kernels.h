// The kernels of the decoder's colour conversion (Kernels::yccaToBgr24Row,
// planesToBgr24Row and planes420ToBgr24Rows, behind dv_pixel.cpp's conversions): YCbCr
// to 24-bit B, G, R as yccToRgb (dv_color.h) converts, eight or sixteen pixels a step,
// and the stores of 3-byte pixels that the resampling rows share. Compiled once per
// instruction set (see dv_kernel_vectors.h).
#pragma once

#include "dv_color.h"
#include "dv_kernel_vectors.h"
#include "dv_writers_kernels.h"

namespace zebdv {
namespace {

inline v8si clamp255(v8si v) { return vmin(vmax(v, splat(0)), splat(255)); }

// Eight pixels of Y (unsigned) and Cr, Cb (signed) to B, G, R in the low three bytes of
// each lane; `round` is the rounding term of the 22-bit products.
inline v8si yccToBgr8(v8si y, v8si cr, v8si cb, int32_t round) {
  const v8si lowMask = splat(0x3FFFFF);
  const v8si yy = (y - 16) * kCoefY + round;
  const v8si r = clamp255((cr * kCoefRCr + yy) >> 22);
  const v8si g = clamp255((cr * kCoefGCr + cb * kCoefGCb + yy) >> 22);
  // The blue sum can pass 2^31 for bright, blue pixels: add the two halves separately.
  const v8si bb = cb * kCoefBCb;
  const v8si b = clamp255((yy >> 22) + (bb >> 22) + (((yy & lowMask) + (bb & lowMask)) >> 22));
  return b | (g << 8) | (r << 16);
}

// Eight 'YCCa' pixels to B, G, R, rounded to nearest.
inline v8si yccaToBgr8(v8si px) { return yccToBgr8(px & splat(0xFF), (px << 16) >> 24, (px << 8) >> 24, kRound22); }

// Stores eight pixels (B, G, R in the low three bytes of each lane) as 3-byte pixels:
// columns j..j+7 of a row of n (only those below n are stored). With AVX2 the bytes are
// packed with shuffles and written with a whole 32-byte store while three more columns
// follow (the next group rewrites the extra bytes); elsewhere pixel by pixel.
inline void storeBgr(uint8_t* dst, v8si bgr, int32_t j, int32_t n) {
#if defined(__AVX2__)
  // Within each 16-byte half first, then the two halves side by side.
  const __m256i lanes = _mm256_shuffle_epi8(
      (__m256i)bgr, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                     10, 12, 13, 14, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
#if defined(__AVX512BW__) && defined(__AVX512VL__)
  // Exactly the bytes of the pixels below n.
  const int32_t count = n - j < 8 ? n - j : 8;
  _mm256_mask_storeu_epi8(dst, __mmask32((1ull << (3 * count)) - 1), packed);
  return;
#endif
  if (j + 11 <= n) {
    std::memcpy(dst, &packed, 32);
  } else if (j + 8 <= n) {
    std::memcpy(dst, &packed, 24);
  } else {
    uint8_t bytes[32];
    std::memcpy(bytes, &packed, 32);
    std::memcpy(dst, bytes, size_t(n - j) * 3);
  }
#else
  const int32_t count = n - j < 8 ? n - j : 8;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pixel = uint32_t(bgr[i]);
    dst[3 * i] = uint8_t(pixel);
    dst[3 * i + 1] = uint8_t(pixel >> 8);
    dst[3 * i + 2] = uint8_t(pixel >> 16);
  }
#endif
}

void yccaToBgr24Row(const uint8_t* src, uint8_t* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8, src += 32, dst += 24) storeBgr(dst, yccaToBgr8(loadi(src)), x, n);
  for (; x < n; ++x, src += 4, dst += 3) {
    yccToRgb(src[0], int8_t(src[1]), int8_t(src[2]), kRound22, dst + 2, dst + 1, dst);
  }
}

// Eight unsigned bytes widened to 32-bit lanes.
inline v8si widen8u(const uint8_t* p) {
#if defined(__AVX2__)
  return (v8si)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
#else
  return v8si{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
#endif
}

#if defined(__AVX512VBMI__)
// The blue products moved up by 288 x 2^22, so that the blue sum of yccToBgr (which can
// pass 2^31) stays within an unsigned 32-bit lane and shifts down logically.
inline constexpr int32_t kBlueBias = 288;
inline v16si blueTerm(v16si cb) { return (v16si)((v16su)(cb * kCoefBCb) + (uint32_t(kBlueBias) << 22)); }

// Sixteen pixels of B, G, R from their luminance terms yy = (y - 16) x kCoefY + round and
// colour terms (Cr x kCoefRCr, Cr x kCoefGCr + Cb x kCoefGCb, Cb x kCoefBCb + the bias):
// the sums shifted down as yccToBgr does, clamped to 0-255 by saturating packs, and put
// in pixel order: 48 bytes.
inline __m512i bgrOfTerms(v16si yy, v16si red, v16si green, v16su blueBiased) {
  const v16si r = (red + yy) >> 22, g = (green + yy) >> 22;
  const v16si b = (v16si)((blueBiased + (v16su)yy) >> 22) - kBlueBias;
  // Per 128-bit lane: B, G, R and R again of four pixels.
  const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32((__m512i)b, (__m512i)g),
                                            _mm512_packs_epi32((__m512i)r, (__m512i)r));
  alignas(64) static const uint8_t kOrder[64] = {
      0,  4,  8,  1,  5,  9,  2,  6,  10, 3,  7,  11, 16, 20, 24, 17, 21, 25, 18, 22, 26, 19, 23, 27,
      32, 36, 40, 33, 37, 41, 34, 38, 42, 35, 39, 43, 48, 52, 56, 49, 53, 57, 50, 54, 58, 51, 55, 59};
  return _mm512_permutexvar_epi8(_mm512_load_si512(kOrder), bytes);
}
#endif

// Four samples from p, each twice.
inline v8si pairSamples(const int8_t* p) {
#if defined(__AVX2__)
  int32_t four;
  std::memcpy(&four, p, 4);
  return (v8si)_mm256_permutevar8x32_epi32(_mm256_cvtepi8_epi32(_mm_cvtsi32_si128(four)),
                                           _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
#else
  return v8si{p[0], p[0], p[1], p[1], p[2], p[2], p[3], p[3]};
#endif
}

// Samples g + A (lanes 0-3) and g + B (lanes 4-7) of a line of count samples; a sample
// past the line is the line's last one.
template <int A, int B>
inline v8si groupSamples(const int8_t* p, int32_t g, int32_t count) {
  const int32_t a = g + A < count ? g + A : count - 1, b = g + B < count ? g + B : count - 1;
  const int32_t sa = p[a], sb = p[b];
  return v8si{sa, sa, sa, sa, sb, sb, sb, sb};
}

// The colour difference of pixel x of a line of planes (see planesToBgr24Row).
inline int32_t planeChroma(const int8_t* c, int32_t x, int32_t count, int fourOneOne) {
  if (!fourOneOne) return c[x >> 1];
  const int32_t g = x >> 2, k = x & 3;
  const int32_t at = c[g], next = g + 1 < count ? c[g + 1] : at;
  return (4 * at + k * (next - at)) >> 2;
}

void planesToBgr24Row(const uint8_t* y, const int8_t* cr, const int8_t* cb, uint8_t* dst, int32_t n,
                      int32_t count, int fourOneOne) {
  int32_t x = 0;
#if defined(__AVX512VBMI__)
  // Sixteen pixels a step. The colour differences: sixteen samples from the step's first
  // one (those past the line read as 0 and never used), spread over the pixels; 4:1:1
  // steps each group towards the next sample, the line's last group towards its own.
  const __m512i at411 = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m512i next411 = _mm512_setr_epi32(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4);
  const __m512i pairs = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const v16si k = v16si{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  for (; x < n; x += 16) {
    const int32_t left = n - x < 16 ? n - x : 16;
    const v16si luma = (v16si)_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(__mmask16((1u << left) - 1), y + x));
    v16si chroma[2];
    const int8_t* planes[2] = {cr, cb};
    const int32_t first = fourOneOne ? x >> 2 : x >> 1;
    const int32_t samples = count - first < 16 ? count - first : 16;
    for (int c = 0; c < 2; ++c) {
      const __m512i s16 = _mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(__mmask16((1u << samples) - 1), planes[c] + first));
      if (fourOneOne) {
        const v16si at = (v16si)_mm512_permutexvar_epi32(at411, s16);
        v16si next = (v16si)_mm512_permutexvar_epi32(next411, s16);
        if (samples < 5) next = (v16si)_mm512_mask_blend_epi32(__mmask16(0xFFFFu << (4 * (samples - 1))), (__m512i)next, (__m512i)at);
        chroma[c] = ((at << 2) + k * (next - at)) >> 2;
      } else {
        chroma[c] = (v16si)_mm512_permutexvar_epi32(pairs, s16);
      }
    }
    const v16si yy = luma * kCoefY + (kRound22 - 16 * kCoefY);
    _mm512_mask_storeu_epi8(dst + 3 * size_t(x), __mmask64((1ull << (3 * left)) - 1),
                            bgrOfTerms(yy, chroma[0] * kCoefRCr, chroma[0] * kCoefGCr + chroma[1] * kCoefGCb,
                                       (v16su)blueTerm(chroma[1])));
  }
#else
  for (; x + 8 <= n; x += 8) {
    v8si chroma[2];
    const int8_t* planes[2] = {cr, cb};
    for (int c = 0; c < 2; ++c) {
      const int8_t* p = planes[c];
      if (fourOneOne) {
        // Two groups: samples g and g + 1 (both on the line), each stepping to the next.
        const int32_t g = x >> 2;
#if defined(__AVX2__)
        if (g + 4 <= count) {
          int32_t four;
          std::memcpy(&four, p + g, 4);
          const __m256i s = _mm256_cvtepi8_epi32(_mm_cvtsi32_si128(four));
          chroma[c] = stepGroups((v8si)_mm256_permutevar8x32_epi32(s, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)),
                                 (v8si)_mm256_permutevar8x32_epi32(s, _mm256_setr_epi32(1, 1, 1, 1, 2, 2, 2, 2)));
          continue;
        }
#endif
        chroma[c] = stepGroups(groupSamples<0, 1>(p, g, count), groupSamples<1, 2>(p, g, count));
      } else {
        chroma[c] = pairSamples(p + (x >> 1));
      }
    }
    storeBgr(dst + 3 * size_t(x), yccToBgr8(widen8u(y + x), chroma[0], chroma[1], kRound22), x, n);
  }
#endif
  for (; x < n; ++x) {
    uint8_t* px = dst + 3 * size_t(x);
    yccToRgb(y[x], planeChroma(cr, x, count, fourOneOne), planeChroma(cb, x, count, fourOneOne), kRound22, px + 2,
             px + 1, px);
  }
}

void planes420ToBgr24Rows(const uint8_t* y0, const uint8_t* y1, const int8_t* cr, const int8_t* cb, uint8_t* dst0,
                          uint8_t* dst1, int32_t n) {
#if defined(__AVX512VBMI__)
  // Thirty-two pixels of both rows a step. The colour-difference products of sixteen
  // samples are made once and spread over the pixels of both rows, each sample's two
  // columns; then each pixel's luminance joins them as yccToBgr does.
  const __m512i lower = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i upper = _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
  const uint8_t* lumaRows[2] = {y0, y1};
  uint8_t* outRows[2] = {dst0, dst1};
  const int rowCount = y1 ? 2 : 1;
  for (int32_t x = 0; x < n; x += 32) {
    const int32_t samples = (n - x + 1) / 2 < 16 ? (n - x + 1) / 2 : 16;
    const __mmask16 sampleMask = __mmask16((1u << samples) - 1);
    const v16si vr = (v16si)_mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(sampleMask, cr + x / 2));
    const v16si vb = (v16si)_mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(sampleMask, cb + x / 2));
    const v16si terms[3] = {vr * kCoefRCr, vr * kCoefGCr + vb * kCoefGCb, blueTerm(vb)};
    for (int half = 0; half < 2; ++half) {
      const int32_t at = x + 16 * half;
      if (at >= n) break;
      const int32_t left = n - at < 16 ? n - at : 16;
      const __m512i spread = half ? upper : lower;
      v16si t[3];
      for (int i = 0; i < 3; ++i) t[i] = (v16si)_mm512_permutexvar_epi32(spread, (__m512i)terms[i]);
      for (int row = 0; row < rowCount; ++row) {
        const v16si luma =
            (v16si)_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(__mmask16((1u << left) - 1), lumaRows[row] + at));
        const v16si yy = luma * kCoefY + (kRound22 - 16 * kCoefY);
        _mm512_mask_storeu_epi8(outRows[row] + 3 * size_t(at), __mmask64((1ull << (3 * left)) - 1),
                                bgrOfTerms(yy, t[0], t[1], (v16su)t[2]));
      }
    }
  }
#else
  planesToBgr24Row(y0, cr, cb, dst0, n, (n + 1) / 2, 0);
  if (y1) planesToBgr24Row(y1, cr, cb, dst1, n, (n + 1) / 2, 0);
#endif
}

}  // namespace
}  // namespace zebdv
