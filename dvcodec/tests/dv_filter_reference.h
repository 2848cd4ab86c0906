// The picture filters written plainly from their rule (dv_filter.h says what each does):
// the reference for the library's output. The motion mask's steps take the mask as the
// library lays it out: a byte a pixel of each examined row and five scratch rows.
#pragma once

#include <cstdint>

#include "dv_filter.h"
#include "dv_pixel.h"

namespace dvref {

DvcResult lineAverage(const zebdv::PixelDesc& picture, int field);
DvcResult edgeInterpolate(const zebdv::PixelDesc& picture, int field);
DvcResult deinterlaceMotion(const zebdv::PixelDesc& src, const zebdv::PixelDesc& dst, int field);

namespace motion {
void measure(const zebdv::PixelDesc& picture, int32_t first, uint8_t* mask, int32_t rows, int32_t width);
void smooth(uint8_t* mask, int32_t rows, int32_t width);
void runs(uint8_t* mask, int32_t rows, int32_t width);
}  // namespace motion

}  // namespace dvref
