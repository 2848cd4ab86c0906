// The kernels of the encoder (Kernels::forwardDct, classifyBlock, quantise and
// rgbToYccRow, behind dv_encoder.cpp): the colour conversion of the input, the forward
// transform with the choice of DCT mode, the classing and the quantising of a block.
// Compiled once per instruction set (see dv_kernel_vectors.h).
#pragma once

#include <algorithm>
#include <cstdlib>

#include "dv_encoder.h"
#include "dv_kernel_vectors.h"
#include "dv_kernels.h"
#include "dv_tables.h"

namespace zebdv {
namespace {

// The sums of the eight lines of a block.
inline void lineSums(const int8_t* samples, int32_t sums[8]) {
#if defined(__AVX2__)
  // Unsigned bytes (each + 128) summed eight at a time; less 8 x 128 a line.
  const __m256i flip = _mm256_set1_epi8(int8_t(0x80));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_sad_epu8(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)), flip), zero);
  const __m256i b =
      _mm256_sad_epu8(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 32)), flip), zero);
  alignas(32) int64_t s[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s), a);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s + 4), b);
  for (int y = 0; y < 8; ++y) sums[y] = int32_t(s[y]) - 1024;
#else
  for (int y = 0; y < 8; ++y) {
    int32_t sum = 0;
    for (int x = 0; x < 8; ++x) sum += samples[8 * y + x];
    sums[y] = sum;
  }
#endif
}

// The 64 rounded coefficients (in the order 8 row + h) to the scan order.
inline void toScanOrder(const int16_t* natural, const uint8_t* scan, int16_t* coefficients) {
#if defined(__AVX512BW__)
  const __m512i lo = _mm512_loadu_si512(natural), hi = _mm512_loadu_si512(natural + 32);
  const __m512i first = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scan)));
  const __m512i second = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scan + 32)));
  // The DC's place keeps what is there (the caller's DC goes there after).
  _mm512_mask_storeu_epi16(coefficients, 0xFFFFFFFEu, _mm512_permutex2var_epi16(lo, first, hi));
  _mm512_storeu_si512(coefficients + 32, _mm512_permutex2var_epi16(lo, second, hi));
#else
  for (int k = 1; k < 64; ++k) coefficients[k] = natural[scan[k]];
#endif
}

// The mode of a block and its DC from its line sums.
inline int blockMode(const int8_t* samples, int16_t* dc) {
  int32_t line[8];
  lineSums(samples, line);
  const int32_t sum = line[0] + line[1] + line[2] + line[3] + line[4] + line[5] + line[6] + line[7];
  const int32_t halves = line[0] + line[1] + line[2] + line[3] - line[4] - line[5] - line[6] - line[7];
  const int32_t fields = line[0] + line[2] + line[4] + line[6] - line[1] - line[3] - line[5] - line[7];
  *dc = int16_t(sum / 32);  // toward zero
  return std::abs(fields) > std::abs(halves) ? 1 : 0;
}

// The transform of forwardDct over vectors of eight lanes per block: rows[y] holds line y
// of the samples (lanes: columns); out[f] the vertical frequency f (2-4-8: 0-3 of the
// sums, 4-7 of the differences of the line pairs), lanes: horizontal frequencies. V is
// one block (8 lanes) or two (16 lanes, block by block), all of the same mode.
template <typename V>
inline void forwardTransform(V* v, int mode, const float* eight, const float* four, V* out) {
  // Columns of samples (lanes: lines), then the horizontal transform t[h] (lanes: lines),
  // turned into rows (lanes: horizontal frequencies) for the vertical transform.
  transpose8(v);
  V t[8];
  for (int h = 0; h < 8; ++h) {
    V acc = splatOf<V>(eight[8 * h]) * v[0];
    for (int x = 1; x < 8; ++x) acc += splatOf<V>(eight[8 * h + x]) * v[x];
    t[h] = acc;
  }
  transpose8(t);  // t[y]: line y, lanes h
  if (mode == 0) {
    for (int f = 0; f < 8; ++f) {
      V acc = splatOf<V>(eight[8 * f]) * t[0];
      for (int y = 1; y < 8; ++y) acc += splatOf<V>(eight[8 * f + y]) * t[y];
      out[f] = acc;
    }
    return;
  }
  V sums[4], differences[4];
  for (int z = 0; z < 4; ++z) {
    sums[z] = t[2 * z] + t[2 * z + 1];
    differences[z] = t[2 * z] - t[2 * z + 1];
  }
  for (int r = 0; r < 4; ++r) {
    V s = splatOf<V>(four[4 * r]) * sums[0], d = splatOf<V>(four[4 * r]) * differences[0];
    for (int z = 1; z < 4; ++z) {
      s += splatOf<V>(four[4 * r + z]) * sums[z];
      d += splatOf<V>(four[4 * r + z]) * differences[z];
    }
    out[r] = s;
    out[4 + r] = d;
  }
}

void forwardDctOne(const int8_t* samples, const float* eight, const float* four, EncoderBlock* block) {
  int16_t dc;
  const int mode = blockMode(samples, &dc);
  v8sf v[8], out[8];
  for (int y = 0; y < 8; ++y) v[y] = __builtin_convertvector(widen8(samples + 8 * y), v8sf);
  forwardTransform(v, mode, eight, four, out);
  alignas(64) int16_t natural[64];
  for (int f = 0; f < 8; ++f) {
    const v8hi rounded = __builtin_convertvector(roundAway(out[f]), v8hi);
    std::memcpy(natural + 8 * f, &rounded, sizeof rounded);
  }
  toScanOrder(natural, mode ? kScan248 : kScan88, block->coefficients);
  block->coefficients[0] = dc;
  block->mode = uint8_t(mode);
}

#if defined(__AVX512F__)
// Two blocks of the same mode at once.
void forwardDctTwo(const int8_t* a, const int8_t* b, int mode, const float* eight, const float* four,
                   EncoderBlock* blockA, EncoderBlock* blockB) {
  v16sf v[8], out[8];
  for (int y = 0; y < 8; ++y) {
    const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 8 * y)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * y)));
    v[y] = (v16sf)_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(bytes));
  }
  forwardTransform(v, mode, eight, four, out);
  alignas(64) int16_t natural[2][64];
  for (int f = 0; f < 8; ++f) {
    const __m256i words = _mm512_cvtepi32_epi16((__m512i)roundAway(out[f]));
    _mm_store_si128(reinterpret_cast<__m128i*>(natural[0] + 8 * f), _mm256_castsi256_si128(words));
    _mm_store_si128(reinterpret_cast<__m128i*>(natural[1] + 8 * f), _mm256_extracti128_si256(words, 1));
  }
  const uint8_t* scan = mode ? kScan248 : kScan88;
  toScanOrder(natural[0], scan, blockA->coefficients);
  toScanOrder(natural[1], scan, blockB->coefficients);
  blockA->mode = blockB->mode = uint8_t(mode);
}
#endif

void forwardDct(const int8_t* samples, int count, const float* eight, const float* four, EncoderBlock* blocks) {
#if defined(__AVX512F__)
  // Blocks of the same mode in pairs; one of each mode may be left over.
  int waiting[2] = {-1, -1};
  for (int i = 0; i < count; ++i) {
    int16_t dc;
    const int mode = blockMode(samples + 64 * i, &dc);
    blocks[i].coefficients[0] = dc;
    if (waiting[mode] < 0) {
      waiting[mode] = i;
      continue;
    }
    const int j = waiting[mode];
    waiting[mode] = -1;
    forwardDctTwo(samples + 64 * j, samples + 64 * i, mode, eight, four, &blocks[j], &blocks[i]);
  }
  for (int j : waiting) {
    if (j >= 0) forwardDctOne(samples + 64 * j, eight, four, &blocks[j]);
  }
#else
  for (int i = 0; i < count; ++i) forwardDctOne(samples + 64 * i, eight, four, &blocks[i]);
#endif
}

// The class of a largest AC magnitude, before the offset.
inline int classOf(int largest) { return largest < 12 ? 0 : (largest < 24 ? 1 : (largest < 36 ? 2 : 3)); }

void classifyBlock(EncoderBlock* block, int classOffset) {
  int16_t* c = block->coefficients;
#if defined(__AVX512BW__)
  const __m512i lo = _mm512_loadu_si512(c), hi = _mm512_loadu_si512(c + 32);
  const __mmask32 ac = 0xFFFFFFFEu;  // the DC (lane 0 of lo) takes no part
  const __m512i m512 = _mm512_max_epu16(_mm512_maskz_abs_epi16(ac, lo), _mm512_abs_epi16(hi));
  const __m256i m256 = _mm256_max_epu16(_mm512_castsi512_si256(m512),
                                        _mm512_castsi512_si256(_mm512_shuffle_i64x2(m512, m512, 0xEE)));
  const __m128i m128 = _mm_max_epu16(_mm256_castsi256_si128(m256), _mm256_extracti128_si256(m256, 1));
  // The largest of eight: the smallest of their complements, complemented.
  const int largest = 0xFFFF - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(m128, _mm_set1_epi32(-1)))) & 0xFFFF);
  const int cls = std::min(3, classOf(largest) + classOffset);
  __m512i a = lo, b = hi;
  if (cls == 3) {
    // halvedTowardZero as (v - (v >> 15)) >> 1, the DC left as it is.
    a = _mm512_mask_srai_epi16(lo, ac, _mm512_sub_epi16(lo, _mm512_srai_epi16(lo, 15)), 1);
    b = _mm512_srai_epi16(_mm512_sub_epi16(hi, _mm512_srai_epi16(hi, 15)), 1);
    _mm512_storeu_si512(c, a);
    _mm512_storeu_si512(c + 32, b);
  }
  const __m512i ma = _mm512_maskz_abs_epi16(ac, a), mb = _mm512_abs_epi16(b);
  _mm512_storeu_si512(block->magnitude, ma);
  _mm512_storeu_si512(block->magnitude + 32, mb);
  block->nonzero = uint64_t(_mm512_test_epi16_mask(ma, ma)) | uint64_t(_mm512_test_epi16_mask(mb, mb)) << 32;
  block->cls = uint8_t(cls);
#elif defined(__AVX2__)
  __m256i v[4], m[4];
  for (int i = 0; i < 4; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16 * i));
  const __m256i notDc = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i m256 = _mm256_max_epu16(_mm256_max_epu16(_mm256_and_si256(_mm256_abs_epi16(v[0]), notDc), _mm256_abs_epi16(v[1])),
                                        _mm256_max_epu16(_mm256_abs_epi16(v[2]), _mm256_abs_epi16(v[3])));
  const __m128i m128 = _mm_max_epu16(_mm256_castsi256_si128(m256), _mm256_extracti128_si256(m256, 1));
  // The largest of eight: the smallest of their complements, complemented.
  const int largest = 0xFFFF - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(m128, _mm_set1_epi32(-1)))) & 0xFFFF);
  const int cls = std::min(3, classOf(largest) + classOffset);
  if (cls == 3) {
    // halvedTowardZero as (v - (v >> 15)) >> 1; the DC is put back after.
    const int16_t dc = c[0];
    for (int i = 0; i < 4; ++i) {
      v[i] = _mm256_srai_epi16(_mm256_sub_epi16(v[i], _mm256_srai_epi16(v[i], 15)), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 16 * i), v[i]);
    }
    c[0] = dc;
  }
  m[0] = _mm256_and_si256(_mm256_abs_epi16(v[0]), notDc);
  for (int i = 1; i < 4; ++i) m[i] = _mm256_abs_epi16(v[i]);
  uint64_t nonzero = 0;
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 4; i += 2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->magnitude + 16 * i), m[i]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->magnitude + 16 * (i + 1)), m[i + 1]);
    const __m256i zeros = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(m[i], zero), _mm256_cmpeq_epi16(m[i + 1], zero)), 0xD8);
    nonzero |= uint64_t(~uint32_t(_mm256_movemask_epi8(zeros))) << (16 * i);
  }
  block->nonzero = nonzero;
  block->cls = uint8_t(cls);
#else
  int largest = 0;
  for (int k = 1; k < 64; ++k) largest = std::max(largest, std::abs(int(c[k])));
  const int cls = std::min(3, classOf(largest) + classOffset);
  if (cls == 3) {
    for (int k = 1; k < 64; ++k) c[k] = int16_t(halvedTowardZero(c[k]));
  }
  uint64_t nonzero = 0;
  block->magnitude[0] = 0;
  for (int k = 1; k < 64; ++k) {
    block->magnitude[k] = uint16_t(std::abs(int(c[k])));
    nonzero |= uint64_t(c[k] != 0) << k;
  }
  block->nonzero = nonzero;
  block->cls = uint8_t(cls);
#endif
}

uint64_t quantise(const EncoderBlock* block, const QuantShifts* shifts, uint16_t* q) {
#if defined(__AVX512BW__)
  const __m512i limit = _mm512_set1_epi16(255);
  uint64_t mask = 0;
  for (int i = 0; i < 2; ++i) {
    const __m512i m = _mm512_loadu_si512(block->magnitude + 32 * i);
    const __m512i v = _mm512_min_epu16(_mm512_srlv_epi16(m, _mm512_loadu_si512(shifts->shift + 32 * i)), limit);
    _mm512_storeu_si512(q + 32 * i, v);
    mask |= uint64_t(_mm512_test_epi16_mask(v, v)) << (32 * i);
  }
  return mask;
#elif defined(__AVX2__)
  // x >> s as the high half of 2x times 2^(15 - s).
  const __m256i limit = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
  uint64_t mask = 0;
  for (int i = 0; i < 4; i += 2) {
    __m256i v[2];
    for (int j = 0; j < 2; ++j) {
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block->magnitude + 16 * (i + j)));
      const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shifts->multiplier + 16 * (i + j)));
      v[j] = _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_add_epi16(m, m), f), limit);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 16 * (i + j)), v[j]);
    }
    // Bytes of the zero lanes, in order: the pack takes 128-bit halves in turn.
    const __m256i zeros = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(v[0], zero), _mm256_cmpeq_epi16(v[1], zero)), 0xD8);
    mask |= uint64_t(~uint32_t(_mm256_movemask_epi8(zeros))) << (16 * i);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (uint64_t m = block->nonzero; m; m &= m - 1) {
    const int k = __builtin_ctzll(m);
    const uint16_t v = uint16_t(std::min(block->magnitude[k] >> shifts->shift[k], 255));
    q[k] = v;
    mask |= uint64_t(v != 0) << k;
  }
  return mask;
#endif
}

// Eight pixels' Y, Cr and Cb from their R, G and B.
inline void rgbToYcc8(v8si r, v8si g, v8si b, v8si out[3]) {
  out[0] = vmin(vmax(((r * 1077047 + g * 2114472 + b * 410647 + 0x200000) >> 22) - 112, splat(-128)), splat(127));
  out[1] = vmin(vmax((r * 1842204 - g * 1542615 - b * 299588) >> 22, splat(-128)), splat(127));
  out[2] = vmin(vmax((r * -621691 - g * 1220512 + b * 1842204) >> 22, splat(-128)), splat(127));
}

// The low bytes of eight lanes, stored.
inline void storeLowBytes(int8_t* to, v8si v, int32_t count) {
#if defined(__AVX2__)
  if (count == 8) {
    const __m256i w = _mm256_packs_epi32((__m256i)v, (__m256i)v);  // the values fit: no saturation
    const __m128i b = _mm_packs_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    const int32_t lo = _mm_cvtsi128_si32(b), hi = _mm_extract_epi32(b, 2);
    std::memcpy(to, &lo, 4);
    std::memcpy(to + 4, &hi, 4);
    return;
  }
#endif
  for (int32_t i = 0; i < count; ++i) to[i] = int8_t(v[i]);
}

// Y, or Cr and Cb, of the pixels 0, step, 2 step, ... of a row of n pixels: into out[0],
// or out[1] and out[2], one after the other.
void rgbToYccPixels(const uint8_t* src, uint32_t pixelSize, const uint8_t* offsets, int32_t n, int32_t step,
                    bool luma, int8_t* const out[3]) {
  const int32_t ps = int32_t(pixelSize) * step;
  const int32_t count = (n + step - 1) / step;
  const v8si lanes = v8si{0, ps, 2 * ps, 3 * ps, 4 * ps, 5 * ps, 6 * ps, 7 * ps};
  const v8si s0 = splat(8 * offsets[0]), s1 = splat(8 * offsets[1]), s2 = splat(8 * offsets[2]);
  v8si ycc[3];
  int32_t j = 0;
  // Whole groups whose four-byte reads stay inside the row's pixels (with 3-byte pixels
  // the last pixel's read would take a byte after the row).
  if (pixelSize >= 3 && offsets[0] < 4 && offsets[1] < 4 && offsets[2] < 4) {
    for (; (j + 7) * ps + 4 <= n * int32_t(pixelSize) && j + 8 <= count; j += 8) {
      const v8si px = gather8(src + size_t(j) * size_t(ps), lanes);
      rgbToYcc8((px >> s0) & splat(0xFF), (px >> s1) & splat(0xFF), (px >> s2) & splat(0xFF), ycc);
      if (luma) {
        storeLowBytes(out[0] + j, ycc[0], 8);
      } else {
        storeLowBytes(out[1] + j, ycc[1], 8);
        storeLowBytes(out[2] + j, ycc[2], 8);
      }
    }
  }
  for (; j < count; j += 8) {
    const int32_t left = count - j < 8 ? count - j : 8;
    v8si r = splat(0), g = splat(0), b = splat(0);
    for (int32_t i = 0; i < left; ++i) {
      const uint8_t* p = src + size_t(j + i) * size_t(ps);
      r[i] = p[offsets[0]];
      g[i] = p[offsets[1]];
      b[i] = p[offsets[2]];
    }
    rgbToYcc8(r, g, b, ycc);
    if (luma) {
      storeLowBytes(out[0] + j, ycc[0], left);
    } else {
      storeLowBytes(out[1] + j, ycc[1], left);
      storeLowBytes(out[2] + j, ycc[2], left);
    }
  }
}

void rgbToYccRow(const uint8_t* src, uint32_t pixelSize, const uint8_t* offsets, int8_t* y, int8_t* cr, int8_t* cb,
                 int32_t n, int32_t chromaStep) {
#if defined(__AVX512VBMI__)
  if ((pixelSize == 3 || pixelSize == 4) && offsets[0] < pixelSize && offsets[1] < pixelSize &&
      offsets[2] < pixelSize && (chromaStep == 0 || chromaStep == 1 || chromaStep == 2 || chromaStep == 4)) {
    // Sixteen pixels a step: each channel's bytes moved to the low byte of its pixel's
    // lane by one byte permute, the other bytes zeroed.
    const int32_t ps = int32_t(pixelSize);
    alignas(64) int8_t index[3][64];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 64; ++i) index[c][i] = int8_t((i / 4) * ps + offsets[c]);
    const __m512i ir = _mm512_load_si512(index[0]), ig = _mm512_load_si512(index[1]), ib = _mm512_load_si512(index[2]);
    const __mmask64 low = 0x1111111111111111ull;
    const __mmask16 sampled = chromaStep == 4 ? 0x1111 : (chromaStep == 2 ? 0x5555 : 0xFFFF);
    for (int32_t x = 0; x < n; x += 16) {
      const int32_t count = n - x < 16 ? n - x : 16;
      const __m512i bytes = _mm512_maskz_loadu_epi8(count * ps == 64 ? ~0ull : (1ull << (count * ps)) - 1,
                                                    src + size_t(x) * size_t(ps));
      const v16si r = (v16si)_mm512_maskz_permutexvar_epi8(low, ir, bytes);
      const v16si g = (v16si)_mm512_maskz_permutexvar_epi8(low, ig, bytes);
      const v16si b = (v16si)_mm512_maskz_permutexvar_epi8(low, ib, bytes);
      const v16si lo = v16si{} - 128, hi = v16si{} + 127;
      auto clamp = [&](v16si v) { return (v16si)_mm512_min_epi32(_mm512_max_epi32((__m512i)v, (__m512i)lo), (__m512i)hi); };
      const v16si luma = clamp(((r * 1077047 + g * 2114472 + b * 410647 + 0x200000) >> 22) - 112);
      _mm_mask_storeu_epi8(y + x, __mmask16((1u << count) - 1), _mm512_cvtepi32_epi8((__m512i)luma));
      if (!chromaStep) continue;
      const v16si red = clamp((r * 1842204 - g * 1542615 - b * 299588) >> 22);
      const v16si blue = clamp((r * -621691 - g * 1220512 + b * 1842204) >> 22);
      const int32_t taken = (count + chromaStep - 1) / chromaStep;
      const __mmask16 store = __mmask16((1u << taken) - 1);
      const int32_t at = x / chromaStep;
      _mm_mask_storeu_epi8(cr + at, store, _mm512_cvtepi32_epi8(_mm512_maskz_compress_epi32(sampled, (__m512i)red)));
      _mm_mask_storeu_epi8(cb + at, store, _mm512_cvtepi32_epi8(_mm512_maskz_compress_epi32(sampled, (__m512i)blue)));
    }
    return;
  }
#endif
  int8_t* const out[3] = {y, cr, cb};
  rgbToYccPixels(src, pixelSize, offsets, n, 1, true, out);
  if (chromaStep > 0) rgbToYccPixels(src, pixelSize, offsets, n, chromaStep, false, out);
}

}  // namespace
}  // namespace zebdv
