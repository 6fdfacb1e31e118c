// Local output records of one GPU of a 3D program: the outc rows of its
// output range, in pinned host memory, and the GPU's output arrays.
#include "output_records.h"

#include <cstddef>

#include <cuda_runtime.h>

#include "cuda_call.h"
#include "output_partition.h"

void build_output_records_3d(int checked, const int* outc, int ncoordsout, int nY, int nZ,
                             int gpu_domain_local_nx, int output_local_nx, int output_start, int output_end,
                             int* ncoordsout_local, int** out_coords_host, float** out_values, int** out_coords,
                             int** out_index)
{
    int* rows = const_cast<int*>(outc);
    *out_coords_host = nullptr; // a zero-byte pinned allocation may leave it unset
    *ncoordsout_local =
        count_coordsout_local(rows, ncoordsout, gpu_domain_local_nx, nY, nZ, output_start, output_end, 8);
    CUDA_CALL(checked, cudaMallocHost(out_coords_host, static_cast<size_t>(*ncoordsout_local) * 16));
    separate_coordsout_local(*out_coords_host, ncoordsout, *ncoordsout_local, rows, output_local_nx, nY, nZ,
                             output_start, output_end, 8);
    allocate_output_arrays(checked, *ncoordsout_local, 4, *out_coords_host, out_values, out_coords, out_index);
}
