// PNG files through libpng: any kind, read a row at a time as 8-bit blue, green, red
// (16-bit samples are scaled). Interlaced files are read pass by pass, each row of a pass
// handed on as the pixels it holds, so no kind needs the picture held twice. Pixels with
// alpha, or made transparent by a tRNS chunk, are laid over the file's background colour
// (its bKGD chunk), else over white.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/read_file.h"
#include "toolkit/dib/alpha.h"
#include "toolkit/dib/dib.h"
#include "toolkit/file/formats.h"

namespace qm6file {

namespace {

void quiet(png_structp, png_const_charp) {}
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// A sample of `depth` bits as 8 bits, as libpng scales the picture's own samples.
uint8_t eightBits(uint32_t v, int depth) {
  if (depth == 16) return static_cast<uint8_t>((v * 255 + 32895) >> 16);
  if (depth == 8) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// The file's background colour, white without one.
qm6dib::Background backgroundOf(png_structp png, png_infop info, int depth, int colour) {
  qm6dib::Background bg;
  png_color_16p b = nullptr;
  if (!png_get_bKGD(png, info, &b) || !b) return bg;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) && b->index < entries) {
      bg.bgr[0] = palette[b->index].blue;
      bg.bgr[1] = palette[b->index].green;
      bg.bgr[2] = palette[b->index].red;
    }
  } else if (colour & PNG_COLOR_MASK_COLOR) {
    bg.bgr[0] = eightBits(b->blue, depth);
    bg.bgr[1] = eightBits(b->green, depth);
    bg.bgr[2] = eightBits(b->red, depth);
  } else {
    bg.bgr[0] = bg.bgr[1] = bg.bgr[2] = eightBits(b->gray, depth);
  }
  return bg;
}

// The decoding itself, between setjmp and libpng's error exit: nothing here owns
// anything that needs a destructor. `row` holds a row of the largest picture allowed
// at 4 bytes a pixel.
bool decode(png_structp png, png_infop info, FILE* file, uint64_t fileSize, qm6dib::PixelSink& sink, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, qm6dib::kMaxSide, qm6dib::kMaxSide);
  // Only the chunks that make up the picture are read (head, palette, transparency,
  // background, data); every other one (text, profiles, Exif and the rest) is passed
  // over, which takes no memory: libpng would allocate what such a chunk's length claims
  // before it reads the chunk. (A background chunk is a few bytes.)
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, reinterpret_cast<png_const_bytep>("bKGD"), 1);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colour = png_get_color_type(png, info);
  // The picture's data is Deflate data within the file, and holds every pixel's bits
  // (interlaced or not): a file that cannot hold them is refused before any memory is
  // taken for the picture.
  const uint64_t pixelBits = static_cast<uint64_t>(depth) * png_get_channels(png, info);
  if (!canHold(fileSize, kDeflate, static_cast<unsigned __int128>(w) * h * pixelBits)) return false;
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  const qm6dib::Background background = backgroundOf(png, info, depth, colour);
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_read_update_info(png, info);
  const unsigned channels = alpha ? 4 : 3;
  if (png_get_rowbytes(png, info) != channels * uint64_t{w}) return false;
  // The passes of an interlaced picture come one after the other, each over the whole
  // picture.
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  if (!sink.begin(static_cast<int32_t>(w), static_cast<int32_t>(h), interlaced ? static_cast<int32_t>(h) : 1)) {
    return false;
  }
  for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
    const png_uint_32 cols = interlaced ? PNG_PASS_COLS(w, pass) : w;
    const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
    if (cols == 0 || rows == 0) continue;  // a pass with no pixels has no data
    const auto x0 = static_cast<int32_t>(interlaced ? PNG_PASS_START_COL(pass) : 0);
    const int32_t dx = interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, row, nullptr);
      if (alpha) qm6dib::layOver(row, row, cols, background, false);
      const auto y = static_cast<int32_t>(interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r);
      sink.put(x0, y, dx, 0, row, static_cast<int32_t>(cols));
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool readPng(const std::string& path, uint64_t fileSize, qm6dib::PixelSink& sink) {
  FILE* file = platform::openStreamToRead(path);
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info) {
    std::vector<png_byte> row(4 * size_t{qm6dib::kMaxSide});
    ok = decode(png, info, file, fileSize, sink, row.data());
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(file);
  return ok;
}

}  // namespace qm6file
