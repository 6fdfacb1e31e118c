// Output gather of the first output step in 2D: tests each record, stores the
// element index of its point in level 1 of p and the pressure found there.
#pragma once

#include <cuda_runtime.h>

#include "output_gather.h"

// out_coords: ncoordsout_local records {x_local, y, x_global}, record i at 3i.
// With lx = x_local + output_offset, a record passes when
// output_start <= x_global < output_end, 0 <= lx < gpu_domain_local_nx and
// halo <= y < nY - halo; then out_index[i] = k = (lx + gpu_domain_local_nx)*nY + y
// and out_values[i] = p[k]. A failing record gets out_values[i] = 0.0 and
// out_index[i] = failed_output_record.
__global__ void compute_genout_frame_multi(int* out_index, float* out_values, float* p, int* out_coords,
                                           int ncoordsout_local, int gpu_domain_local_nx, int nY, int output_start,
                                           int output_end, int halo, int output_offset);
