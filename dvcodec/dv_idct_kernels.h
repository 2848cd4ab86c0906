// The kernels of the inverse transforms (Kernels::idct88, idct248, idctToRows; the
// weights and tables they take are dv_idct.cpp's): one fast factorisation of the 8-point
// inverse DCT, across and then down the block, and the 4-point one of the 2-4-8 mode's
// line sums and differences. Compiled once per instruction set (see dv_kernel_vectors.h).
#pragma once

#include "dv_kernel_vectors.h"

namespace zebdv {
namespace {

// One fast 8-point inverse DCT across eight vectors (lane-wise). The inputs carry the
// factorisation's pre-scales; the DC passes with gain 1.
template <typename V>
inline void idct8(V* v) {
  const V c1414 = splatOf<V>(1.414213562f);
  const V c1847 = splatOf<V>(1.847759065f);
  const V c1082 = splatOf<V>(1.082392200f);
  const V c2613 = splatOf<V>(2.613125930f);
  // Even part.
  V tmp10 = v[0] + v[4];
  V tmp11 = v[0] - v[4];
  V tmp13 = v[2] + v[6];
  V tmp12 = (v[2] - v[6]) * c1414 - tmp13;
  V e0 = tmp10 + tmp13, e3 = tmp10 - tmp13, e1 = tmp11 + tmp12, e2 = tmp11 - tmp12;
  // Odd part.
  V z13 = v[5] + v[3], z10 = v[5] - v[3], z11 = v[1] + v[7], z12 = v[1] - v[7];
  V o7 = z11 + z13;
  V o11 = (z11 - z13) * c1414;
  V z5 = (z10 + z12) * c1847;
  V o10 = z5 - z12 * c1082;
  V o12 = z5 - z10 * c2613;
  V o6 = o12 - o7;
  V o5 = o11 - o6;
  V o4 = o10 - o5;
  v[0] = e0 + o7;
  v[7] = e0 - o7;
  v[1] = e1 + o6;
  v[6] = e1 - o6;
  v[2] = e2 + o5;
  v[5] = e2 - o5;
  v[3] = e3 + o4;
  v[4] = e3 - o4;
}

// The even half of the above: a 4-point inverse DCT of v[0..3] (pre-scaled by the
// factors of frequencies 0, 2, 4 and 6).
template <typename V>
inline void idct4(V* v) {
  const V c1414 = splatOf<V>(1.414213562f);
  V tmp10 = v[0] + v[2];
  V tmp11 = v[0] - v[2];
  V tmp13 = v[1] + v[3];
  V tmp12 = (v[1] - v[3]) * c1414 - tmp13;
  v[0] = tmp10 + tmp13;
  v[1] = tmp11 + tmp12;
  v[2] = tmp11 - tmp12;
  v[3] = tmp10 - tmp13;
}

// Rounds, clamps to -128..127 and stores eight rows of eight bytes, each `stride` bytes
// after the one before, every byte exclusive-ored with `bias` (0x80: + 128).
inline void storeSamples(const v8sf* rows, uint8_t* out, ptrdiff_t stride, uint8_t bias) {
  v8si v[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) v[y] = roundAway(rows[y]);
#if defined(__AVX2__)
  // Saturating packs clamp on the way: int32 -> int16 -> int8, then restore the order.
  __m256i w01 = _mm256_packs_epi32((__m256i)v[0], (__m256i)v[1]);
  __m256i w23 = _mm256_packs_epi32((__m256i)v[2], (__m256i)v[3]);
  __m256i w45 = _mm256_packs_epi32((__m256i)v[4], (__m256i)v[5]);
  __m256i w67 = _mm256_packs_epi32((__m256i)v[6], (__m256i)v[7]);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i flip = _mm256_set1_epi8(char(bias));
  const __m256i halves[2] = {
      _mm256_xor_si256(_mm256_permutevar8x32_epi32(_mm256_packs_epi16(w01, w23), order), flip),
      _mm256_xor_si256(_mm256_permutevar8x32_epi32(_mm256_packs_epi16(w45, w67), order), flip)};
  if (stride == 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), halves[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), halves[1]);
    return;
  }
  for (int h = 0; h < 2; ++h) {
    const __m128i lo = _mm256_castsi256_si128(halves[h]), hi = _mm256_extracti128_si256(halves[h], 1);
    uint8_t* at = out + 4 * h * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + stride), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * stride), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * stride), _mm_unpackhi_epi64(hi, hi));
  }
#elif defined(__SSE2__)
  const __m128i flip = _mm_set1_epi8(char(bias));
  for (int y = 0; y < 8; y += 2) {
    __m128i a[4];
    std::memcpy(a, &v[y], 32);
    std::memcpy(a + 2, &v[y + 1], 32);
    __m128i r0 = _mm_packs_epi32(a[0], a[1]), r1 = _mm_packs_epi32(a[2], a[3]);
    const __m128i two = _mm_xor_si128(_mm_packs_epi16(r0, r1), flip);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (y + 1) * stride), _mm_unpackhi_epi64(two, two));
  }
#else
  for (int y = 0; y < 8; ++y) {
    const v8si c = vmin(vmax(v[y], splat(-128)), splat(127));
    for (int x = 0; x < 8; ++x) out[y * stride + x] = uint8_t(int8_t(c[x])) ^ bias;
  }
#endif
}

// Loads the coefficient vectors (one per horizontal frequency) times their weights and
// clears the block.
inline void loadCoefficients(float* c, const float* weights, v8sf* v) {
  const v8sf zero = splatf(0.0f);
#pragma GCC unroll 8
  for (int h = 0; h < 8; ++h) {
    v[h] = loadf(c + 8 * h) * loadf(weights + 8 * h);
    storef(c + 8 * h, zero);
  }
}

// The inverse transforms of the loaded input (v[h] holds horizontal frequency h, lanes
// the vertical frequencies).
inline void inverse88(v8sf* v, uint8_t* out, ptrdiff_t stride, uint8_t bias) {
  idct8(v);       // horizontal: v[x] holds column x, lanes are vertical frequencies
  transpose8(v);  // v[f] holds vertical frequency f, lanes are columns
  idct8(v);       // vertical: v[y] is row y
  storeSamples(v, out, stride, bias);
}

inline void inverse248(v8sf* v, uint8_t* out, ptrdiff_t stride, uint8_t bias) {
  idct8(v);
  transpose8(v);
  // Rows 0-3 hold the sums of the line pairs, rows 4-7 their differences.
  idct4(v);
  idct4(v + 4);
  v8sf rows[8];
#pragma GCC unroll 4
  for (int z = 0; z < 4; ++z) {
    rows[2 * z] = v[z] + v[4 + z];
    rows[2 * z + 1] = v[z] - v[4 + z];
  }
  storeSamples(rows, out, stride, bias);
}

void idct88(float* coefficients, const float* weights, int8_t* samples) {
  v8sf v[8];
  loadCoefficients(coefficients, weights, v);
  inverse88(v, reinterpret_cast<uint8_t*>(samples), 8, 0);
}

void idct248(float* coefficients, const float* weights, int8_t* samples) {
  v8sf v[8];
  loadCoefficients(coefficients, weights, v);
  inverse248(v, reinterpret_cast<uint8_t*>(samples), 8, 0);
}

void idctToRows(float* coefficients, const float* weights, int mode, uint8_t* out, ptrdiff_t stride, uint8_t bias) {
  v8sf v[8];
  loadCoefficients(coefficients, weights, v);
  if (mode) {
    inverse248(v, out, stride, bias);
  } else {
    inverse88(v, out, stride, bias);
  }
}

}  // namespace
}  // namespace zebdv
