// The kernels built for AVX2 (this file is compiled with -mavx2 where the compiler
// targets x86-64; it is only called when the processor has AVX2).
#define ZEBDV_KERNEL_TABLE_FN avx2KernelTable
#define ZEBDV_KERNEL_NAME "avx2"
#include "dv_encoder_kernels.h"
#include "dv_filter_kernels.h"
#include "dv_idct_kernels.h"
#include "dv_pixel_kernels.h"
#include "dv_reduced_kernels.h"
#include "dv_resample_kernels.h"
#include "dv_writers_kernels.h"

#include "dv_kernel_table.h"
