// Local output records of every GPU of a 2D program: the outc rows of its
// output range, in pinned host memory, and the GPU's output arrays.
#include "output_records.h"

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "device_arrays.h"
#include "output_partition.h"

void build_output_records_2d(const char* file, int line, const char* function, const int* outc, int ncoordsout,
                             int nY, int ngpu, x_decomposition_tables x_planes, int* ncoordsout_local,
                             int** out_coords_host, float** out_values, int** out_coords, int** out_index)
{
    int* rows = const_cast<int*>(outc);
    for (int i = 0; i < ngpu; ++i) {
        __check_cuda(cudaSetDevice(i), file, line, function);
        const int start = x_planes[output_start][i];
        const int end = x_planes[output_end][i];
        ncoordsout_local[i] = count_coordsout_local(rows, ncoordsout, x_planes[gpu_domain_local_nx][i], nY, start,
                                                    end, halo);
        allocate_pinned(file, line, function, 3 * ncoordsout_local[i], &out_coords_host[i]);
        separate_coordsout_local(out_coords_host[i], ncoordsout, ncoordsout_local[i], rows,
                                 x_planes[output_local_nx][i], nY, start, end, halo);
        allocate_output_arrays(file, line, function, ncoordsout_local[i], 3, out_coords_host[i], &out_values[i],
                               &out_coords[i], &out_index[i]);
    }
}
