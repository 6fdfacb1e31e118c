// Output gather of the first output step in 3D: tests each record, stores the
// element index of its point in level 1 of p and the pressure found there.
#pragma once

#include <cuda_runtime.h>

#include "output_gather.h"

// out_coords: ncoordsout_local records {x_local, y, z, x_global}, record i at
// 4i. With lx = x_local + output_offset, a record passes when
// output_start <= x_global < output_end, 0 <= lx < gpu_domain_local_nx,
// halo <= y < nY - halo and halo <= z < nZ - halo; then out_index[i] = k =
// ((lx + gpu_domain_local_nx)*nY + y)*nZ + z and out_values[i] = p[k]. A
// failing record gets out_values[i] = 0.0 and out_index[i] = failed_output_record.
__global__ void compute_genout_frame_multi(int* out_index, float* out_values, float* p, int* out_coords,
                                           int ncoordsout_local, int gpu_domain_local_nx, int nY, int nZ,
                                           int output_start, int output_end, int halo, int output_offset);
