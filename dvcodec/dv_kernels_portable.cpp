// The kernels for any x86-64 (or other) processor.
#define ZEBDV_KERNEL_TABLE_FN portableKernelTable
#define ZEBDV_KERNEL_NAME "portable"
#include "dv_encoder_kernels.h"
#include "dv_filter_kernels.h"
#include "dv_idct_kernels.h"
#include "dv_pixel_kernels.h"
#include "dv_reduced_kernels.h"
#include "dv_resample_kernels.h"
#include "dv_writers_kernels.h"

#include "dv_kernel_table.h"
