// The table of one build of the kernels. Each of dv_kernels_portable.cpp,
// dv_kernels_avx2.cpp and dv_kernels_avx512.cpp includes it once, after the stage
// headers, with ZEBDV_KERNEL_TABLE_FN (the name of the function that returns this
// build's table) and ZEBDV_KERNEL_NAME defined.
#pragma once

#include "dv_kernels.h"

namespace zebdv {

const Kernels& ZEBDV_KERNEL_TABLE_FN() {
  static const Kernels table = {
    .name = ZEBDV_KERNEL_NAME,
    .idct88 = idct88,
    .idct248 = idct248,
    .idctToRows = idctToRows,
    .yccaToBgr24Row = yccaToBgr24Row,
    .planesToBgr24Row = planesToBgr24Row,
    .planes420ToBgr24Rows = planes420ToBgr24Rows,
    .writeMacroblock411 = writeMacroblock411,
    .writeMacroblock420 = writeMacroblock420,
    .yccaResampleNearestRow = yccaResampleNearestRow,
    .yccaResampleFilteredRow = yccaResampleFilteredRow,
    .writeHalf411 = writeHalf411,
    .writeHalf420 = writeHalf420,
    .writeQuarter525 = writeQuarter525,
    .writeQuarter625 = writeQuarter625,
    .rgb32ToBgr24Row = rgb32ToBgr24Row,
    .forwardDct = forwardDct,
    .classifyBlock = classifyBlock,
    .quantise = quantise,
    .rgbToYccRow = rgbToYccRow,
    .motionTapsRow = motionTapsRow,
    .motionLevelRow = motionLevelRow,
    .motionInterpolateRow = motionInterpolateRow,
  };
  return table;
}

}  // namespace zebdv
