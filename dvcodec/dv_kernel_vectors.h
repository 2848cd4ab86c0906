// The vector types and small helpers that every stage's kernels share (see dv_kernels.h).
// The stage headers (dv_idct_kernels.h, dv_writers_kernels.h, dv_pixel_kernels.h,
// dv_resample_kernels.h, dv_reduced_kernels.h, dv_encoder_kernels.h and
// dv_filter_kernels.h) are compiled three times, once per instruction set, by
// dv_kernels_portable.cpp, dv_kernels_avx2.cpp and dv_kernels_avx512.cpp; everything in
// them has internal linkage so the builds never mix. They use the compiler's vector
// types (GCC and Clang), which become plain SSE2 code in the portable build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
// GCC 12's AVX-512 intrinsics that take part of a register start from an undefined one,
// which its uninitialised-use warning mistakes for a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

// 32-byte vectors pass between these internal functions only (all inlined), so the
// calling convention for them outside AVX builds does not matter.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zebdv {
namespace {

typedef float v8sf __attribute__((vector_size(32)));
typedef int32_t v8si __attribute__((vector_size(32)));
typedef int8_t v32qi __attribute__((vector_size(32)));
typedef uint8_t v32qu __attribute__((vector_size(32)));
typedef float v16sf __attribute__((vector_size(64)));
typedef int16_t v16hi __attribute__((vector_size(32)));
typedef int32_t v16si __attribute__((vector_size(64)));
typedef uint32_t v16su __attribute__((vector_size(64)));
typedef int8_t v16qi __attribute__((vector_size(16)));
typedef uint8_t v16qu __attribute__((vector_size(16)));
typedef int16_t v8hi __attribute__((vector_size(16)));

// A vector of type V from the bytes at p, at any alignment.
template <typename V>
inline V loadVector(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline v8sf loadf(const float* p) { return loadVector<v8sf>(p); }
inline void storef(float* p, v8sf v) { std::memcpy(p, &v, sizeof v); }
inline v8si loadi(const uint8_t* p) { return loadVector<v8si>(p); }
inline void storei(uint8_t* p, v8si v) { std::memcpy(p, &v, sizeof v); }
inline v8si loadLanes(const int32_t* p) { return loadVector<v8si>(p); }
inline v16si load16px(const uint8_t* p) { return loadVector<v16si>(p); }
inline v16hi loadh(const int16_t* p) { return loadVector<v16hi>(p); }
inline v8si splat(int32_t x) { return v8si{x, x, x, x, x, x, x, x}; }
inline v8sf splatf(float x) { return v8sf{x, x, x, x, x, x, x, x}; }
inline v8si vmax(v8si a, v8si b) {
#if defined(__AVX2__)
  return (v8si)_mm256_max_epi32((__m256i)a, (__m256i)b);
#else
  v8si m = a > b;
  return (a & m) | (b & ~m);
#endif
}
inline v8si vmin(v8si a, v8si b) {
#if defined(__AVX2__)
  return (v8si)_mm256_min_epi32((__m256i)a, (__m256i)b);
#else
  v8si m = a < b;
  return (a & m) | (b & ~m);
#endif
}

template <typename V>
inline V splatOf(float x);
template <>
inline v8sf splatOf<v8sf>(float x) {
  return splatf(x);
}
template <>
inline v16sf splatOf<v16sf>(float x) {
  return v16sf{x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x};
}

// Eight rows of eight lanes turned into eight columns.
inline void transpose8(v8sf* r) {
#if defined(__SSE2__) && !defined(__AVX__)
  // Without 32-byte registers: four 4 x 4 transposes of the quarters.
  __m128 lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    std::memcpy(&lo[i], &r[i], 16);
    std::memcpy(&hi[i], reinterpret_cast<const float*>(&r[i]) + 4, 16);
  }
  _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
  _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
  _MM_TRANSPOSE4_PS(lo[4], lo[5], lo[6], lo[7]);
  _MM_TRANSPOSE4_PS(hi[4], hi[5], hi[6], hi[7]);
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&r[i], &lo[i], 16);
    std::memcpy(reinterpret_cast<float*>(&r[i]) + 4, &lo[4 + i], 16);
    std::memcpy(&r[4 + i], &hi[i], 16);
    std::memcpy(reinterpret_cast<float*>(&r[4 + i]) + 4, &hi[4 + i], 16);
  }
#else
  v8sf t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
  v8sf t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
  v8sf t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
  v8sf t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
  v8sf t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
  v8sf t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
  v8sf t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
  v8sf t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
  v8sf s0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  v8sf s1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  v8sf s2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  v8sf s3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  v8sf s4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
  v8sf s5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
  v8sf s6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
  v8sf s7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
  r[0] = __builtin_shufflevector(s0, s4, 0, 1, 2, 3, 8, 9, 10, 11);
  r[1] = __builtin_shufflevector(s1, s5, 0, 1, 2, 3, 8, 9, 10, 11);
  r[2] = __builtin_shufflevector(s2, s6, 0, 1, 2, 3, 8, 9, 10, 11);
  r[3] = __builtin_shufflevector(s3, s7, 0, 1, 2, 3, 8, 9, 10, 11);
  r[4] = __builtin_shufflevector(s0, s4, 4, 5, 6, 7, 12, 13, 14, 15);
  r[5] = __builtin_shufflevector(s1, s5, 4, 5, 6, 7, 12, 13, 14, 15);
  r[6] = __builtin_shufflevector(s2, s6, 4, 5, 6, 7, 12, 13, 14, 15);
  r[7] = __builtin_shufflevector(s3, s7, 4, 5, 6, 7, 12, 13, 14, 15);
#endif
}

#if defined(__AVX512F__)
// Two blocks side by side: lanes 0-7 the first, 8-15 the second.
inline void transpose8(v16sf* r) {
  __m512 t[8], s[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_ps((__m512)r[2 * i], (__m512)r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_ps((__m512)r[2 * i], (__m512)r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    s[4 * i] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    s[4 * i + 1] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
    s[4 * i + 2] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    s[4 * i + 3] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
  }
  // Within each block: the lower quarters of s[i] and s[4 + i], then the upper ones.
  const __m512i lower = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
  const __m512i upper = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  for (int i = 0; i < 4; ++i) {
    r[i] = (v16sf)_mm512_permutex2var_ps(s[i], lower, s[4 + i]);
    r[4 + i] = (v16sf)_mm512_permutex2var_ps(s[i], upper, s[4 + i]);
  }
}
#endif

// Rounds half away from zero (the truncating conversion after adding 0.5 with the
// value's sign).
inline v8si roundAway(v8sf x) {
  const v8si sign = (v8si)x & splat(int32_t(0x80000000u));
  return __builtin_convertvector(x + (v8sf)(sign | splat(0x3F000000)), v8si);
}

inline v16si roundAway(v16sf x) {
  const v16si sign = (v16si)x & int32_t(0x80000000u);
  return __builtin_convertvector(x + (v16sf)(sign | 0x3F000000), v16si);
}

// Eight signed bytes widened to 32-bit lanes.
inline v8si widen8(const int8_t* p) {
#if defined(__AVX2__)
  return (v8si)_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
#elif defined(__SSE2__)
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i w = _mm_unpacklo_epi8(b, b);  // each byte twice: sign-extend by shifting
  __m128i half[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 24), _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 24)};
  v8si v;
  std::memcpy(&v, half, sizeof v);
  return v;
#else
  return v8si{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
#endif
}

// The 32-bit pixels at eight byte offsets from `base`.
inline v8si gather8(const uint8_t* base, v8si offsets) {
#if defined(__AVX2__)
  return (v8si)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)offsets, 1);
#else
  v8si v;
  for (int i = 0; i < 8; ++i) std::memcpy(reinterpret_cast<int32_t*>(&v) + i, base + offsets[i], 4);
  return v;
#endif
}

}  // namespace
}  // namespace zebdv
